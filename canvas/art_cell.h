// One cell of laid-out art as the PC's video memory holds it: a code page
// 437 character and its attribute byte. Not the screen model's Cell
// (screen/screen.h): both are linked into one program.
#pragma once

#include <cstdint>

namespace scrivlet {

struct ArtCell {
  // A code page 437 byte.
  uint8_t character = ' ';
  // The PC text attribute: foreground in bits 0-3, background in bits 4-6,
  // bit 7 blink (without iCE colours) or the bright background bit (with
  // them). The default is the reset colours, light grey on black: a
  // never-drawn cell is the same as a space drawn after ESC[0m.
  uint8_t attribute = 0x07;

  friend bool operator==(const ArtCell&, const ArtCell&) = default;
};

inline constexpr ArtCell kBlankArtCell{};

}  // namespace scrivlet
