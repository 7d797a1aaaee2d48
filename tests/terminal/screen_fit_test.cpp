/*
 * Checks how a terminal's size is turned into a row layout, when a screen can do without row 23,
 * and what the user reads when the terminal is too small. LayoutFor decides from the size alone,
 * while ShowsAll and RowsNeeded look at the characters and cursor a Screen holds. TooSmallNotice
 * words the message for a given number of rows, and WrapWords breaks it to a width; the last test
 * runs the two together.
 */
#include "terminal/screen_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"

namespace scrivlet {
namespace {

TEST(ScreenFitTest, TwentyFourRowsLeaveRow23OutAndLessGetsTheNotice) {
  // An empty `size` means the terminal did not tell its size, which counts as large enough. An
  // empty `layout` means no layout fits.
  struct Case {
    std::optional<TerminalSize> size;
    std::optional<RowLayout> layout;
  };
  const Case cases[] = {
      {TerminalSize{25, 80}, RowLayout::kAllRows},
      {TerminalSize{50, 200}, RowLayout::kAllRows},
      {TerminalSize{24, 80}, RowLayout::kWithoutRow23},
      {TerminalSize{24, 132}, RowLayout::kWithoutRow23},
      {TerminalSize{23, 80}, std::nullopt},
      {TerminalSize{25, 79}, std::nullopt},
      {TerminalSize{24, 79}, std::nullopt},
      {std::nullopt, RowLayout::kAllRows},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutFor(c.size), c.layout)
        << (c.size ? std::to_string(c.size->columns) + "x" + std::to_string(c.size->rows) : "size unknown");
  }
  EXPECT_EQ(TerminalRowOf(RowLayout::kWithoutRow23, 22), 22);
  // 0 marks a model row that has no place on the terminal; the rows below it move up by one.
  EXPECT_EQ(TerminalRowOf(RowLayout::kWithoutRow23, 23), 0);
  EXPECT_EQ(TerminalRowOf(RowLayout::kWithoutRow23, 24), 23);
  EXPECT_EQ(BottomTerminalRow(RowLayout::kWithoutRow23), 24);
  EXPECT_EQ(BottomTerminalRow(RowLayout::kAllRows), 25);
}

TEST(ScreenFitTest, AScreenUsingRow23NeedsAllRows) {
  Screen screen;
  screen.SetColours(kLightCyan, kBlue);
  screen.ClearScreen();
  screen.PrintAt(22, 1, kYellow, kBlue, "x");
  screen.PrintAt(23, 1, kYellow, kRed, std::string(80, ' '));
  screen.PlaceCursor(24, 1, true, 6, 7);
  EXPECT_TRUE(ShowsAll(RowLayout::kWithoutRow23, screen)) << "spaces in any colour may be left out";
  EXPECT_EQ(RowsNeeded(screen), 24);

  screen.PlaceCursor(23, 5);
  EXPECT_FALSE(ShowsAll(RowLayout::kWithoutRow23, screen)) << "the cursor stands on it";
  EXPECT_TRUE(ShowsAll(RowLayout::kAllRows, screen));
  screen.PlaceCursor(1, 1);
  screen.PrintAt(23, 80, kBlue, kBlue, "-");
  EXPECT_FALSE(ShowsAll(RowLayout::kWithoutRow23, screen)) << "a character, even one drawn unseen";
  EXPECT_EQ(RowsNeeded(screen), 25);
}

TEST(ScreenFitTest, TheNoticeSaysTheSizeNeededAndHowToQuit) {
  // TerminalSize takes rows first, but the notice names columns first: {20, 60} reads as 60x20.
  EXPECT_EQ(TooSmallNotice(TerminalSize{20, 60}, 24),
            "Scrivlet needs a terminal of at least 80x24; this one is 60x20. Enlarge it to go on, or press Ctrl-C "
            "to quit.");
  EXPECT_EQ(TooSmallNotice(TerminalSize{24, 80}, 25).substr(0, 62),
            "Scrivlet needs a terminal of at least 80x25; this one is 80x24");
}

TEST(ScreenFitTest, WordsWrapAtSpacesAndOnlyAWordWiderThanALineIsCut) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(WrapWords("one two three", 80), Lines{"one two three"});
  EXPECT_EQ(WrapWords("one two three", 7), (Lines{"one two", "three"}));
  // "one two" is exactly 7 wide, so it fits a width of 7 and breaks at 6.
  EXPECT_EQ(WrapWords("one two three", 6), (Lines{"one", "two", "three"}));
  EXPECT_EQ(WrapWords("a  b", 3), Lines{"a b"}) << "runs of spaces count as one break";
  // The long word starts on a line of its own instead of filling up the one with "ab", and is then
  // cut into 3, 3 and 2 letters.
  EXPECT_EQ(WrapWords("ab abcdefgh", 3), (Lines{"ab", "abc", "def", "gh"}));
  // Empty text gives no lines at all, not one empty line.
  EXPECT_EQ(WrapWords("", 10), Lines{});

  const std::string notice = TooSmallNotice(TerminalSize{20, 60}, 24);
  for (int width : {1, 9, 20, 33, 60}) {
    // At width 1 words are cut, so the text cannot be joined again and just line lengths and edge
    // spaces are checked. From 9 up, joining the lines with single spaces must give back the
    // notice, which shows that no word is lost or doubled.
    std::string joined;
    for (const std::string& line : WrapWords(notice, width)) {
      EXPECT_LE(line.size(), static_cast<size_t>(width)) << line;
      EXPECT_FALSE(line.starts_with(' ') || line.ends_with(' ')) << line;
      if (width >= 8 && !joined.empty()) joined += ' ';  // its longest words have 8 letters
      joined += line;
    }
    if (width >= 8) {
      EXPECT_EQ(joined, notice) << "width " << width;
    }
  }
}

}  // namespace
}  // namespace scrivlet
