// An .ANS file's bytes laid out into a Canvas, as the art scene's renderer
// (ansilove) lays them, with its faults mended: text after a cursor past
// the width, ESC[0H, ESC[m, a doubled bold or blink, an inverted iCE
// colour, a SAUCE comment block drawn as art. Sequences of 256 and 24-bit
// colours become the nearest of the PC's 16 colours.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "canvas/canvas.h"

namespace scrivlet {

// The most art laid out (the bytes before the SAUCE block and the first 26).
inline constexpr size_t kMaxArtBytes = size_t{64} << 20;
// The largest file whose art can stay within kMaxArtBytes: the art, its end
// mark and the largest SAUCE block (255 comment lines).
inline constexpr size_t kMaxArtFileBytes = kMaxArtBytes + 1 + 5 + 64 * 255 + 128;

struct LayoutOptions {
  std::optional<int> columns;  // 1 .. kMaxCanvasWidth; else SAUCE's TInfo1, else 80
  std::optional<bool> ice;     // else SAUCE's flag
};

struct LayoutError {
  std::string message;  // plain words, for the user
};

// Takes the whole file (SAUCE is at its end).
std::variant<Canvas, LayoutError> LayOutArt(std::string_view file, const LayoutOptions& options);

// Lays out `art`, bytes that are all art (nothing of a SAUCE block; a 26
// still ends it), at `width` columns (1 .. kMaxCanvasWidth).
std::variant<Canvas, LayoutError> LayOutArtBytes(std::string_view art, int width, bool ice);

}  // namespace scrivlet
