// Colours given as RGB (24-bit sequences, the xterm 256-colour palette)
// taken to the nearest of the PC's 16, since an xBase screen has no others.
#pragma once

#include <cstdint>

namespace scrivlet {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// The 16 colours in ANSI order (0 black, 1 red, ... 7 light grey, 8 dark
// grey, ... 15 white) as the standard VGA palette draws them.
Rgb AnsiColourRgb(int ansi);

// The ANSI number (0 .. `count` - 1; `count` is 8 or 16) of the colour
// nearest to `colour` by squared RGB distance; a tie goes to the lower number.
int NearestAnsiColour(Rgb colour, int count);

// Colour `index` of xterm's 256-colour palette: the 16 system colours, the
// 6x6x6 cube and the 24 greys.
Rgb Xterm256Rgb(int index);

// ANSI colour numbers put red in bit 0 and blue in bit 2; the PC's
// attribute the other way round. The bright bit (3) stays.
constexpr int AnsiToPc(int ansi) { return (ansi & 0x0A) | (ansi & 1) << 2 | (ansi & 4) >> 2; }
constexpr int PcToAnsi(int pc) { return AnsiToPc(pc); }

}  // namespace scrivlet
