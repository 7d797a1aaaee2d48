// The art the screen-form tests convert and paint: every character in every
// colour, `&` and `"` at every column and at the statement-length
// boundaries, art laid out by every cursor and colour rule at several widths
// and with iCE colours, tall art, and where the cursor ends. What a runtime
// must show for each is its canvas, laid out by the canvas layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/xbase/art_cases.h"

namespace scrivlet::xbase {

// A SAUCE record for a character file of `width` columns (0: none given),
// with the iCE flag when asked, to append after a 26.
std::string SauceRecord(int width, bool ice);

// Each of the 256 attributes (bold, blink and the 16 ANSI colours) on
// every character that is drawn (all but CR, LF, TAB, ESC and 26).
ArtCase EveryCharacterInEveryColour();

// `&` before each name of kMacroNames, `"` and control-byte runs at every
// column of a row, inside a run of one colour, at a colour change, across
// the wrap, and the ampersand forms art holds.
std::vector<ArtCase> AmpersandsAndQuotesAtEveryColumn();

// Seeded art of every sequence the layout knows (cursor moves and saves,
// clears, colours of every kind, 256-colour and 24-bit ones, broken and
// unknown sequences), control bytes and text, at `width` columns given by
// its SAUCE record (80: none), iCE colours when asked.
ArtCase LayoutRulesArt(uint32_t seed, int width, bool ice);

// Art-like lines (the benchmarks' kind) with no clearing, `rows` rows tall.
ArtCase TallArt(int rows);

// Where the cursor ends: below the art, at a row's end, past the screen's
// last column, with nothing drawn.
std::vector<ArtCase> CursorEnds();

}  // namespace scrivlet::xbase
