// Random art through the canvas, the screen form, its decoding and the
// canvas again.
//
// Input: bytes 0 and 1 pick the width (1 to 1000) and iCE colours (bit 2
// of byte 1), byte 1's bits 4-7 the size of the blocks the decoder is fed
// (1 to 15, or the whole text at once for 0); the rest is the art.
//
// The art's canvas painted by the screen form and decoded back into art
// lays out as the same canvas: its cells, width, colours and cursor; the
// decoding refuses nothing. Art the layout refuses is left out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "canvas/art_layout.h"
#include "convert/screen_encoder.h"
#include "decode/screen_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "screen round trip: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int width = 1 + (data[0] | (data[1] & 3) << 8) % scrivlet::kMaxCanvasWidth;
  const bool ice = (data[1] & 4) != 0;
  const size_t block = data[1] >> 4;
  const std::string_view art(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::variant<scrivlet::Canvas, scrivlet::LayoutError> original = scrivlet::LayOutArt(art, {width, ice});
  if (!std::holds_alternative<scrivlet::Canvas>(original)) return 0;
  const scrivlet::Canvas& canvas = std::get<scrivlet::Canvas>(original);

  std::string procedure = "* header\r\n*\r\n";
  scrivlet::ScreenEncoder encoder;
  encoder.Encode(canvas, [&procedure](std::string_view lines) {
    procedure += lines;
    return true;
  });
  procedure += "*\r\nRETURN\r\n";
  if (scrivlet::KindOfProcedure(procedure) != scrivlet::ProcedureKind::kScreen)
    Fail("not told the screen form", procedure.substr(0, 200));

  std::string decoded;
  scrivlet::ScreenDecoder decoder([&decoded](std::string_view bytes) {
    decoded += bytes;
    return true;
  });
  bool fed = true;
  for (size_t at = 0; fed && at < procedure.size(); at += block == 0 ? procedure.size() : block) {
    fed = decoder.Feed(std::string_view(procedure).substr(at, block == 0 ? procedure.size() : block));
  }
  if (!fed || !decoder.Finish())
    Fail("refused", decoder.refusal() ? decoder.refusal()->Describe("procedure") : "the sink");

  std::variant<scrivlet::Canvas, scrivlet::LayoutError> again = scrivlet::LayOutArt(decoded, {});
  if (!std::holds_alternative<scrivlet::Canvas>(again))
    Fail("decoded art refused", std::get<scrivlet::LayoutError>(again).message);
  const scrivlet::Canvas& back = std::get<scrivlet::Canvas>(again);
  if (!(back == canvas)) {
    Fail("another canvas", std::to_string(canvas.width()) + "x" + std::to_string(canvas.rows()) + " cursor " +
                               std::to_string(canvas.cursor_row()) + "," + std::to_string(canvas.cursor_column()) +
                               " became " + std::to_string(back.width()) + "x" + std::to_string(back.rows()) +
                               " cursor " + std::to_string(back.cursor_row()) + "," +
                               std::to_string(back.cursor_column()));
  }
  return 0;
}
