// The art laid out into cells: one case per layout rule, each mend of the
// renderer's faults among them, then the bounds, and the same art added to
// an ArtLayout piece by piece.
#include "canvas/art_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tests/canvas/canvas_test_support.h"
#include "tools/art_generator.h"

namespace scrivlet {
namespace {

using testing::Picture;

struct Probe {
  int row;
  int column;
  int attribute;
};

struct LayoutCase {
  const char* rule;
  std::string art;
  // Characters row by row (the rows' count is the canvas's), blanks at the
  // end of a row left out.
  std::string picture;
  std::vector<Probe> attributes;
  int cursor_row;
  int cursor_column;
  int width = 80;
  bool ice = false;
};

const std::vector<LayoutCase>& Cases() {
  static const std::vector<LayoutCase> cases = {
      {"text in the reset colours", "AB", "AB\n", {{0, 0, 0x07}, {0, 1, 0x07}}, 0, 2},
      {"nothing drawn: no rows, the cursor kept", "\r\n\n", "", {}, 2, 0},
      {"the end mark ends the art",
       "AB\x1a"
       "CD",
       "AB\n",
       {},
       0,
       2},
      {"control bytes other than LF CR TAB ESC are drawn",
       std::string("\x01\x07\x00", 3),
       "\x01\x07" + std::string(1, '\0') + "\n",
       {},
       0,
       3},
      {"drawn control bytes among long text, specials at every offset of a word",
       "0123456\x01"
       "89ABCDEF\x07HIJKLMN\x1b[mOPQRSTU\tV\r\nWXYZabcdefghijkl\x1a"
       "mn",
       "0123456\x01"
       "89ABCDEF\x07HIJKLMNOPQRSTU        V\nWXYZabcdefghijkl\n",
       {},
       1,
       16},
      {"a full row wraps", "ABCDE", "ABCD\nE\n", {}, 1, 1, 4},
      {"CR LF after a full row leaves a row", "ABCD\r\nE", "ABCD\n\nE\n", {}, 2, 1, 4},
      {"the cursor after the last byte at the width is on the next row", "ABCD", "ABCD\n", {}, 1, 0, 4},
      {"CR does nothing, LF starts the next row", "AB\rC\nD", "ABC\nD\n", {}, 1, 1},
      {"TAB moves 8 columns right", "A\tB", "A        B\n", {}, 0, 10},
      // The renderer wraps only a cursor exactly at the width: this X was lost.
      {"mend: text after a TAB past the width goes to the next row", "ABCDEFGH\tX", "ABCDEFGH\nX\n", {}, 1, 1, 10},
      {"ESC not followed by [ : only the ESC is dropped",
       "A\x1b"
       "B\x1b\x1b[1mC",
       "ABC\n",
       {{0, 2, 0x0F}},
       0,
       3},
      {"no final byte among the 14 after ESC [ : ESC, [ and one byte dropped",
       "\x1b[11111111111111Xm",
       "1111111111111Xm\n",
       {},
       0,
       15},
      {"a final byte 14th after ESC [ ends the sequence", "\x1b[0;0;0;0;0;0;1mX", "X\n", {{0, 0, 0x0F}}, 0, 1},
      {"H: row;column from 1", "\x1b[3;5HX\x1b[2fY", "\nY\n    X\n", {}, 1, 1},
      // The renderer put a 0 or missing number before the first row or column.
      {"mend: H with 0 or a missing number is 1", "\x1b[0;0HA\x1b[;3HB\x1b[HC", "C B\n", {}, 0, 1},
      {"mend: H past the width goes to the next row", "\x1b[1;15HXY", "\nXY\n", {}, 1, 2, 10},
      {"A up, not above row 0; 0 means 1", "\n\n\x1b[0AX\x1b[9AY", " Y\nX\n", {}, 0, 2},
      {"B down without a limit", "\x1b[BX\x1b[3BY", "\nX\n\n\n Y\n", {}, 4, 2},
      {"C right, not past the width: at the width the next byte wraps",
       "AB\x1b[CC\x1b[50CX",
       "AB C\nX\n",
       {},
       1,
       1,
       10},
      {"D left, not before column 0", "ABC\x1b[DX\x1b[9DY", "YBX\n", {}, 0, 1},
      {"s and u save and restore the position", "AB\x1b[s\x1b[3;1HC\x1b[uD", "ABD\n\nC\n", {}, 0, 3},
      {"J with 2 clears the canvas and homes the cursor", "AAA\nBBB\nCCC\x1b[2JD", "D\n", {}, 0, 1},
      {"J 2 with nothing after it leaves no rows", "AAA\x1b[2J", "", {}, 0, 0},
      {"other J, K, h, l and p are ignored", "A\x1b[J\x1b[1J\x1b[K\x1b[?7h\x1b[?7l\x1b[1pB", "AB\n", {}, 0, 2},
      {"never-drawn cells are spaces in the reset colours",
       "\x1b[1;33;44m\x1b[2;3HX",
       "\n  X\n",
       {{0, 0, 0x07}, {1, 1, 0x07}, {1, 2, 0x1E}},
       1,
       3},
      // Colours.
      {"0 resets, ANSI numbers become PC colours",
       "\x1b[1;31;44mA\x1b[0mB\x1b[33;46mC\x1b[34;41mD",
       "ABCD\n",
       {{0, 0, 0x1C}, {0, 1, 0x07}, {0, 2, 0x36}, {0, 3, 0x41}},
       0,
       4},
      // The renderer did nothing on ESC[m.
      {"mend: ESC[m resets", "\x1b[1;5;7;31;44mA\x1b[mB", "AB\n", {{0, 1, 0x07}}, 0, 2},
      // The renderer added 8 again, to a colour past the 16.
      {"mend: a second 1 adds nothing", "\x1b[1m\x1b[1mA\x1b[1;1;34mB", "AB\n", {{0, 0, 0x0F}, {0, 1, 0x09}}, 0, 2},
      {"bold makes 30-37 bright until reset",
       "\x1b[1m\x1b[32mA\x1b[0;32mB",
       "AB\n",
       {{0, 0, 0x0A}, {0, 1, 0x02}},
       0,
       2},
      {"blink without iCE stays in bit 7 over a dark background",
       "\x1b[5;41mA\x1b[5;1;47mB",
       "AB\n",
       {{0, 0, 0xC7}, {0, 1, 0xFF}},
       0,
       2},
      {"blink with iCE makes the background bright",
       "\x1b[5m\x1b[42mA\x1b[0;44;5mB",
       "AB\n",
       {{0, 0, 0xA7}, {0, 1, 0x97}},
       0,
       2,
       80,
       true},
      // The renderer added 8 again, past the 16.
      {"mend: a second 5 with iCE adds nothing", "\x1b[44;5;5mA", "A\n", {{0, 0, 0x97}}, 0, 1, 80, true},
      {"7 inverts without iCE as the renderer; 27 ends it",
       "\x1b[1;33;44;7mA\x1b[27mB\x1b[0;5;7mC",
       "ABC\n",
       {{0, 0, 0x69}, {0, 1, 0x1E}, {0, 2, 0xF0}},
       0,
       3},
      // The renderer's sum passed 15.
      {"mend: 7 with iCE swaps the two colours whole", "\x1b[1;33;5;44;7mA", "A\n", {{0, 0, 0xE9}}, 0, 1, 80, true},
      {"a number that is not plain digits counts as 0", "\x1b[1;31m\x1b[1xmA", "A\n", {{0, 0, 0x07}}, 0, 1},
      {"empty numbers are skipped", "\x1b[1;;31mA", "A\n", {{0, 0, 0x0C}}, 0, 1},
      {"22 25 39 49 90-97 100-107 are ignored",
       "\x1b[1;31;44m\x1b[22;25;39;49m\x1b[90;97;100mA",
       "A\n",
       {{0, 0, 0x1C}},
       0,
       1},
      // The renderer read the 5 as blink.
      {"mend: 38;5;n is xterm colour n, nearest of the 16",
       "\x1b[38;5;196mA\x1b[38;5;231mB",
       "AB\n",
       {{0, 0, 0x04}, {0, 1, 0x0F}},
       0,
       2},
      {"48;5;n without iCE only among the dark 8", "\x1b[48;5;15mA", "A\n", {{0, 0, 0x77}}, 0, 1},
      {"48;5;n with iCE among all 16", "\x1b[48;5;15mA", "A\n", {{0, 0, 0xF7}}, 0, 1, 80, true},
      {"38;2;r;g;b nearest; a tie goes to the lower ANSI number",
       "\x1b[38;2;85;85;85mA\x1b[38;2;85;0;0mB",
       "AB\n",
       {{0, 0, 0x08}, {0, 1, 0x00}},
       0,
       2},
      {"38 and 48 take their numbers with them",
       "\x1b[48;2;0;0;5;1mA\x1b[0;38;5mB",
       "AB\n",
       {{0, 0, 0x0F}, {0, 1, 0x07}},
       0,
       2},
      {"t sets a 24-bit foreground (1) or background (0)",
       "\x1b[1;255;85;255tA\x1b[0;0;0;170tB",
       "AB\n",
       {{0, 0, 0x0D}, {0, 1, 0x1D}},
       0,
       2},
      {"t background without iCE only among the dark 8", "\x1b[0;255;255;255tA", "A\n", {{0, 0, 0x77}}, 0, 1},
  };
  return cases;
}

TEST(ArtLayout, EachRuleLaysOutItsCase) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.rule);
    auto result = LayOutArtBytes(c.art, c.width, c.ice);
    ASSERT_TRUE(std::holds_alternative<Canvas>(result)) << std::get<LayoutError>(result).message;
    const Canvas& canvas = std::get<Canvas>(result);
    EXPECT_EQ(canvas.width(), c.width);
    EXPECT_EQ(canvas.ice(), c.ice);
    EXPECT_EQ(Picture(canvas), c.picture);
    for (const Probe& probe : c.attributes) {
      EXPECT_EQ(canvas.at(probe.row, probe.column).attribute, probe.attribute)
          << "at row " << probe.row << " column " << probe.column;
    }
    EXPECT_EQ(canvas.cursor_row(), c.cursor_row);
    EXPECT_EQ(canvas.cursor_column(), c.cursor_column);
  }
}

// What ArtLayout gives for `art` added in pieces of `piece` bytes: the
// canvas, or the refusal's words.
std::variant<Canvas, LayoutError> InPieces(std::string_view art, size_t piece, int width, bool ice) {
  ArtLayout layout(width, ice);
  for (size_t at = 0; at < art.size(); at += piece) layout.Add(art.substr(at, piece));
  return layout.Finish();
}

void ExpectSameLayout(const std::variant<Canvas, LayoutError>& got, const std::variant<Canvas, LayoutError>& whole) {
  ASSERT_EQ(got.index(), whole.index());
  if (const auto* refused = std::get_if<LayoutError>(&whole)) {
    EXPECT_EQ(std::get<LayoutError>(got).message, refused->message);
  } else {
    EXPECT_TRUE(std::get<Canvas>(got) == std::get<Canvas>(whole));
  }
}

// A sequence split anywhere between two pieces, ESC [ among the last bytes
// of one or a number across them, lays out as the whole art does, up to
// its first 26.
TEST(ArtLayout, InPiecesLaysOutAsTheWholeArt) {
  std::vector<std::string> arts;
  for (const LayoutCase& c : Cases()) arts.push_back(c.art);
  arts.push_back("\x1b[11111111111111Xm\x1b");  // no final byte in reach, an ESC last
  arts.push_back("AB\x1b[1;3");                 // a sequence cut off by the end
  arts.push_back("\x1b[31mA\x1a\x1b[44mB");     // the end mark inside a piece
  arts.push_back("AB\x1b[2\x1a;5HC");           // the end mark where a final byte is looked for
  ArtGenerator generator(7);
  std::string generated;
  generator.AppendAtLeast(generated, 20000);
  arts.push_back(generated);
  for (const std::string& art : arts) {
    for (size_t piece : {1, 2, 3, 15, 16, 17, 31, 4096}) {
      SCOPED_TRACE(::testing::Message() << "piece " << piece << ", art of " << art.size() << " bytes");
      for (const auto& [width, ice] : {std::pair{80, false}, std::pair{7, true}}) {
        // The art ends at its first 26, as LayOutArt cuts it, even inside a sequence.
        const std::string_view before_mark = std::string_view(art).substr(0, art.find('\x1a'));
        ExpectSameLayout(InPieces(art, piece, width, ice), LayOutArtBytes(before_mark, width, ice));
      }
    }
  }
}

struct BoundCase {
  const char* rule;
  std::string art;
  int width;
  const char* refusal;  // nullptr when it is laid out
  int rows;
};

TEST(ArtLayout, IsBoundedInRowsCellsAndBytes) {
  const std::vector<BoundCase> cases = {
      {"the 32,767th row", "\x1b[32767HX", 80, nullptr, 32767},
      {"a 32,768th row", "\x1b[32767HX\nY", 80, "the art is taller than 32767 rows", 0},
      {"a cursor far below, nothing drawn there", "X\x1b[999999999B", 80, nullptr, 1},
      {"8,000,000 cells", "\x1b[8000;1000HX", 1000, nullptr, 8000},
      {"8,001,000 cells", "\x1b[8001HX", 1000, "the art needs more than 8,000,000 cells (1000 columns, 8001 rows)", 0},
      {"a width of 0", "X", 0, "a width of 0 columns cannot be laid out (1 to 1000)", 0},
      {"a width of 1001", "X", 1001, "a width of 1001 columns cannot be laid out (1 to 1000)", 0},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.rule);
    auto result = LayOutArtBytes(c.art, c.width, false);
    if (c.width >= 1 && c.width <= kMaxCanvasWidth) ExpectSameLayout(InPieces(c.art, 3, c.width, false), result);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(std::holds_alternative<Canvas>(result)) << std::get<LayoutError>(result).message;
      EXPECT_EQ(std::get<Canvas>(result).rows(), c.rows);
    } else {
      ASSERT_TRUE(std::holds_alternative<LayoutError>(result));
      EXPECT_EQ(std::get<LayoutError>(result).message, c.refusal);
    }
    // A width asked for is held to the same bounds before any art is read.
    if (c.width < 1 || c.width > kMaxCanvasWidth) {
      auto shape = ShapeOf(std::nullopt, LayoutOptions{c.width, std::nullopt});
      ASSERT_TRUE(std::holds_alternative<LayoutError>(shape));
      EXPECT_EQ(std::get<LayoutError>(shape).message, c.refusal);
    }
  }
  // 64 MiB of art is the most; the cursor keeps going home, so no cell is
  // needed past the first row.
  std::string art(kMaxArtBytes, 'A');
  for (size_t at = 77; at + 3 <= art.size(); at += 80) art.replace(at, 3, "\x1b[H");
  EXPECT_TRUE(std::holds_alternative<Canvas>(LayOutArtBytes(art, 80, false)));
  art.push_back('A');
  auto refused = LayOutArtBytes(art, 80, false);
  ASSERT_TRUE(std::holds_alternative<LayoutError>(refused));
  EXPECT_EQ(std::get<LayoutError>(refused).message,
            "the art is 67,108,865 bytes; at most 64 MiB (67,108,864 bytes) can be laid out");
  ExpectSameLayout(InPieces(art, size_t{1} << 18, 80, false), refused);
}

}  // namespace
}  // namespace scrivlet
