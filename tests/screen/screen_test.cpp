/*
 * Draws on a Screen and reads back its cells, row text, cursor and version. Rows and columns count
 * from 1, and a write that ends in column 80 leaves the cursor there instead of on the next row.
 * PrintAt brings its own colours, while ClearScreen fills with those last given to SetColours.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

TEST(ScreenModel, WritesEndingInColumn80NeverScrollOrWrap) {
  Screen screen;
  screen.SetColours(kBlack, kBlue);
  screen.ClearScreen();
  screen.PrintAt(1, 1, kYellow, kRed, std::string(80, 'T'));
  EXPECT_EQ(screen.cursor().row, 1);
  EXPECT_EQ(screen.cursor().column, 80);
  // 58 + 23 - 1 = 80, so both writes end exactly in the last column. A scroll would move the T
  // row, which the check of row 1 would catch.
  screen.PrintAt(24, 58, kYellow, kRed, std::string(23, 'a'));
  screen.PrintAt(25, 58, kYellow, kRed, std::string(23, 'b'));

  EXPECT_EQ(screen.RowText(1), std::string(80, 'T'));
  EXPECT_EQ(screen.RowText(24, 58, 80), std::string(23, 'a'));
  EXPECT_EQ(screen.RowText(25, 58, 80), std::string(23, 'b'));
  EXPECT_EQ(screen.RowText(25, 1, 57), std::string(57, ' '));
  EXPECT_EQ(screen.At(25, 80).attribute, MakeAttribute(kYellow, kRed));
  EXPECT_EQ(screen.cursor().row, 25);
  EXPECT_EQ(screen.cursor().column, 80);

  // Row 22 must keep the colours of the clear; a write that wrapped would touch it or leave the
  // cursor there.
  screen.PrintAt(21, 1, kLightCyan, kBlue, std::string(80, ' '));
  EXPECT_EQ(screen.At(22, 1).attribute, MakeAttribute(kBlack, kBlue));
  EXPECT_EQ(screen.cursor().row, 21);

  screen.PlaceCursor(25, 1);
  EXPECT_EQ(screen.cursor().column, 1);
}

TEST(ScreenModel, ClearScreenUsesCurrentColoursAndHomesTheCursor) {
  Screen screen;
  screen.PlaceCursor(10, 10, true, 6, 7);
  screen.PrintAt(5, 5, kYellow, kBlue, "xyz");
  screen.SetColours(kYellow, kBlack);
  screen.ClearScreen();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(screen.At(row, column), (Cell{' ', MakeAttribute(kYellow, kBlack)}));
    }
  }
  // Only the position goes home: visibility and the 6 and 7 given to PlaceCursor outlast the
  // clear.
  EXPECT_EQ(screen.cursor(), (Cursor{1, 1, true, 6, 7}));
}

TEST(ScreenModel, CursorHiddenUntilAskedForAndKeepsItsShape) {
  Screen screen;
  screen.PrintAt(3, 1, kLightCyan, kBlue, "abc");
  EXPECT_FALSE(screen.cursor().visible);
  EXPECT_EQ(screen.cursor().column, 4);
  screen.PlaceCursor(3, 49, true, 6, 7);
  screen.PrintAt(5, 1, kLightCyan, kBlue, "xy");
  // Two characters from column 1 leave the cursor in column 3, still visible although PrintAt was
  // not asked to show it.
  EXPECT_EQ(screen.cursor(), (Cursor{5, 3, true, 6, 7}));
}

TEST(ScreenModel, WriteLineStartsTheNextRow) {
  Screen screen;
  screen.SetColours(kYellow, kBlack);
  screen.ClearScreen();
  screen.WriteLine("first");
  screen.WriteLine(std::string(60, '='));
  screen.WriteLine(" ");
  EXPECT_EQ(screen.RowText(1, 1, 6), "first ");
  EXPECT_EQ(screen.RowText(2, 1, 61), std::string(60, '=') + " ");
  // Three lines from row 1 end on row 4.
  EXPECT_EQ(screen.cursor().row, 4);
  EXPECT_EQ(screen.cursor().column, 1);
}

TEST(ScreenModel, BytesAreStoredUntranslated) {
  Screen screen;
  std::string all;
  // b runs from 32 to 111, which gives the bytes 176 to 255: eighty values, one full row.
  for (int b = 32; b < 112; ++b) all.push_back(static_cast<char>(b + 144 > 255 ? b : b + 144));
  screen.PrintAt(2, 1, kBlack, kBlue, all);
  EXPECT_EQ(screen.RowText(2), all);
}

TEST(ScreenModel, VersionChangesOnlyWhenSomethingIsDrawn) {
  Screen screen;
  const uint64_t before = screen.version();
  screen.SetColours(kYellow, kBlue);
  screen.WriteText("");
  EXPECT_EQ(screen.version(), before);
  screen.WriteText("a");
  // Only a difference is required, so the size of the version's step stays open.
  EXPECT_NE(screen.version(), before);
}

}  // namespace
}  // namespace scrivlet
