// An .ANS file's bytes laid out into a Canvas, as the art scene's renderer
// (ansilove) lays them, with its faults mended: text after a cursor past
// the width, ESC[0H, ESC[m, a doubled bold or blink, an inverted iCE
// colour, a SAUCE comment block drawn as art. Sequences of 256 and 24-bit
// colours become the nearest of the PC's 16 colours.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "canvas/canvas.h"
#include "canvas/sauce.h"

namespace scrivlet {

// The most art laid out (the bytes before the SAUCE block and the first 26).
inline constexpr size_t kMaxArtBytes = size_t{64} << 20;
// The largest file whose art can stay within kMaxArtBytes: the art, its end
// mark and the largest SAUCE block (255 comment lines).
inline constexpr size_t kMaxArtFileBytes = kMaxArtBytes + 1 + 5 + 64 * 255 + 128;

// Told of art that runs past kMaxArtBytes before its first 26, as soon as that is sure.
inline constexpr std::string_view kArtOverBound =
    "the art is over 64 MiB; at most 64 MiB (67,108,864 bytes) can be laid out";

struct LayoutOptions {
  std::optional<int> columns;  // 1 .. kMaxCanvasWidth; else SAUCE's TInfo1, else 80
  std::optional<bool> ice;     // else SAUCE's flag
};

struct LayoutError {
  std::string message;  // plain words, for the user
};

// The width and colours art is laid out in: those of `options`, else those
// of its SAUCE record, else 80 columns without iCE. A record's width past
// kMaxCanvasWidth is refused, and so is a width asked for outside 1 ..
// kMaxCanvasWidth.
struct LayoutShape {
  int width = 80;
  bool ice = false;
};
std::variant<LayoutShape, LayoutError> ShapeOf(const std::optional<SauceRecord>& sauce, const LayoutOptions& options);

// Takes the whole file (SAUCE is at its end).
std::variant<Canvas, LayoutError> LayOutArt(std::string_view file, const LayoutOptions& options);

// Lays out `art`, bytes that are all art (nothing of a SAUCE block; a 26
// still ends it), at `width` columns (1 .. kMaxCanvasWidth).
std::variant<Canvas, LayoutError> LayOutArtBytes(std::string_view art, int width, bool ice);

// Art laid out as it is read, for input whose width and colours are known
// before its art (a file whose SAUCE record is read first): the canvas that
// LayOutArtBytes gives for all the bytes added before the first 26, in
// turn, without them ever in one buffer. Only the last few bytes added are kept, for a sequence
// that goes on in the next ones.
class ArtLayout {
 public:
  // `width` in 1 .. kMaxCanvasWidth.
  ArtLayout(int width, bool ice);
  ~ArtLayout();
  ArtLayout(const ArtLayout&) = delete;
  ArtLayout& operator=(const ArtLayout&) = delete;

  // Lays out the next bytes of the art; the first 26 among them ends it
  // (what follows is not art, as ArtOf cuts it). False once the art passes
  // kMaxArtBytes or the canvas its bounds: Finish tells why.
  bool Add(std::string_view bytes);
  // True once a 26 has ended the art (what follows is not art) or Add failed.
  bool ended() const;
  // The canvas of all the bytes added, or why it cannot be laid out. Once.
  std::variant<Canvas, LayoutError> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace scrivlet
