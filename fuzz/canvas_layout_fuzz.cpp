// Random art laid out on the canvas: the first byte picks the width (1-256)
// and iCE, the rest is the art. Checked: the canvas stays within its bounds
// with the cursor inside the width; the art laid out with a SAUCE record and
// a trailer after a 26 gives the same canvas; and, for art without ESC, a
// no-op ESC[s ESC[u after every byte (which breaks every run of drawn bytes
// into single bytes) gives the same canvas too, so the word-at-a-time runs
// agree with the byte-at-a-time path at every offset; and the raw bytes (the
// 26 and what follows too) added to an ArtLayout in pieces of lengths the
// input picks give the same canvas, wherever its sequences are split.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "canvas/art_layout.h"
#include "tests/support/sauce_record.h"

namespace {

void Check(bool holds, const char* what) {
  if (!holds) {
    __builtin_printf("canvas_layout_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using scrivlet::Canvas;
  if (size == 0) return 0;
  const int width = 1 + data[0] % 256;
  const bool ice = (data[0] & 0x80) != 0;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view art = raw.substr(0, raw.find('\x1a'));

  auto laid_out = scrivlet::LayOutArtBytes(art, width, ice);
  if (std::holds_alternative<scrivlet::LayoutError>(laid_out)) return 0;
  const Canvas& canvas = std::get<Canvas>(laid_out);
  Check(canvas.width() == width && canvas.ice() == ice, "width or iCE changed");
  Check(canvas.rows() <= scrivlet::kMaxCanvasRows, "too many rows");
  Check(canvas.cells().size() == static_cast<size_t>(canvas.rows()) * static_cast<size_t>(width), "cell count");
  Check(canvas.cursor_column() >= 0 && canvas.cursor_column() < width, "cursor outside the width");
  Check(canvas.cursor_row() >= 0, "cursor above the canvas");

  const std::string file = std::string(art) + "\x1atrailer" +
                           scrivlet::testing::SauceRecordBytes(
                               {.tinfo1 = static_cast<uint16_t>(width), .flags = static_cast<uint8_t>(ice ? 1 : 0)});
  auto from_file = scrivlet::LayOutArt(file, {});
  Check(std::holds_alternative<Canvas>(from_file) && std::get<Canvas>(from_file) == canvas,
        "the file with a SAUCE record and a trailer lays out otherwise");

  {
    // The raw bytes: ArtLayout cuts them at the first 26 itself.
    scrivlet::ArtLayout in_pieces(width, ice);
    std::string_view rest = raw;
    for (size_t k = 0; !rest.empty(); ++k) {
      const size_t piece = std::min(rest.size(), size_t{1} + data[k % size] % 40);
      in_pieces.Add(rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
    auto pieced = in_pieces.Finish();
    Check(std::holds_alternative<Canvas>(pieced) && std::get<Canvas>(pieced) == canvas,
          "the art added in pieces lays out otherwise");
  }

  if (art.find('\x1b') == std::string_view::npos) {
    std::string broken;
    for (char byte : art) {
      broken.push_back(byte);
      broken.append("\x1b[s\x1b[u");
    }
    auto piecewise = scrivlet::LayOutArtBytes(broken, width, ice);
    Check(std::holds_alternative<Canvas>(piecewise) && std::get<Canvas>(piecewise) == canvas,
          "byte by byte the art lays out otherwise");
  }
  return 0;
}
