/*
 * Pins down the exact bytes a Renderer appends for a Screen, so the order of the escape sequences
 * counts as much as their presence. The fixture draws one frame in its constructor; a test then
 * changes the shared screen, calls Frame and compares what came out. Expectations inside a test
 * build on one another, because the renderer remembers the cells, colours and cursor of the frame
 * before. The colour and cursor shape mappings are checked on their own, without the fixture.
 */
#include "terminal/renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/screen.h"

namespace scrivlet {
namespace {

class RendererTest : public ::testing::Test {
 protected:
  // A screen already on the terminal, so a test sees only what its change sends.
  RendererTest() { Frame(); }

  // Returns what this one call adds, since `out` starts empty. Calling it also makes the present
  // screen the state that the next frame is compared with.
  std::string Frame() {
    std::string out;
    renderer.Render(screen, out);
    return out;
  }

  Screen screen;
  Renderer renderer;
};

TEST_F(RendererTest, FirstFrameClearsTheTerminalAndDrawsEveryCell) {
  Screen fresh;
  Renderer first;
  std::string out;
  first.Render(fresh, out);

  std::string expected = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[37;40m";
  for (int row = 1; row <= kRows; ++row) {
    // Row 1 gets no move, because "\x1b[H" has already put the cursor at the top left.
    if (row > 1) expected += "\x1b[" + std::to_string(row) + ";1H";
    expected += std::string(kColumns, ' ');
  }
  EXPECT_EQ(out, expected);
}

TEST_F(RendererTest, AChangeSendsOnlyItsCellsWithOneMoveAndOneColour) {
  screen.PrintAt(10, 5, kYellow, kBlue, "abc");
  EXPECT_EQ(Frame(), "\x1b[10;5H\x1b[93;44mabc");
}

TEST_F(RendererTest, UnchangedCellsAreNotSentAgain) {
  screen.PrintAt(3, 1, kYellow, kBlue, "abcdef");
  Frame();

  screen.PrintAt(3, 1, kYellow, kBlue, "abcdef");
  EXPECT_EQ(Frame(), "") << "same text in the same colours";

  screen.PrintAt(3, 1, kYellow, kBlue, "abXdeY");
  // Of "abXdeY" just columns 3 and 6 differ from "abcdef", so two moves with one letter each are
  // due, and "de" between them is skipped.
  EXPECT_EQ(Frame(), "\x1b[3;3HX\x1b[3;6HY") << "colours still in force from the last frame";
}

TEST_F(RendererTest, ColoursAreSentOnlyWhenTheyChangeAndOnlyThePartThatChanged) {
  // The first frame left light grey on black in force. So "a" needs just the background (44), "b"
  // just the foreground (97), "c" just the background (41), and "d" nothing.
  screen.PrintAt(1, 1, kLightGrey, kBlue, "a");
  screen.PrintAt(1, 2, kBrightWhite, kBlue, "b");
  screen.PrintAt(1, 3, kBrightWhite, kRed, "c");
  screen.PrintAt(1, 4, kBrightWhite, kRed, "d");
  EXPECT_EQ(Frame(), "\x1b[1;1H\x1b[44ma\x1b[97mb\x1b[41mcd");
}

TEST(RendererColourTest, PcColoursMapToAnsiWithBrightForegroundsAsNinetiesNeverBold) {
  // PC colours count blue as 1 and red as 4, ANSI the other way round: 1 gives 34 and 4 gives 31.
  // The bright half lies 60 higher, so 14 is 93 where 6 is 33.
  const int foregrounds[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  const int backgrounds[8] = {40, 44, 42, 46, 41, 45, 43, 47};
  for (int colour = 0; colour < 16; ++colour) EXPECT_EQ(ForegroundSgr(colour), foregrounds[colour]) << colour;
  for (int colour = 0; colour < 8; ++colour) EXPECT_EQ(BackgroundSgr(colour), backgrounds[colour]) << colour;
}

TEST_F(RendererTest, BytesAreDrawnAsTheirPcGlyphsInUtf8AndNeverAsControlBytes) {
  screen.PrintAt(5, 1, kLightGrey, kBlack, "\x01\x7f\xb0\xff");
  EXPECT_EQ(Frame(), "\x1b[5;1H\u263a\u2302\u2591\u00a0");

  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  for (int row = 0; row < 4; ++row) screen.PrintAt(row + 6, 1, kLightGrey, kBlack, every_byte.substr(row * 64, 64));
  const std::string out = Frame();
  // The loop variable is unsigned because the UTF-8 bytes above 0x7f would be negative in a signed
  // char and fail the comparison.
  for (unsigned char byte : out) EXPECT_TRUE(byte >= 0x20 || byte == 0x1b) << "control byte " << int{byte};
}

TEST_F(RendererTest, AfterTheLastColumnTheNextCellIsPlacedAgain) {
  // With autowrap off the terminal's cursor stays on column 80; the next
  // row's first cell needs its own move.
  screen.PrintAt(24, 80, kLightGrey, kBlack, "A");
  screen.PrintAt(25, 1, kLightGrey, kBlack, "B");
  screen.PrintAt(25, 80, kLightGrey, kBlack, "C");
  EXPECT_EQ(Frame(), "\x1b[24;80HA\x1b[25;1HB\x1b[25;80HC");
}

TEST_F(RendererTest, CursorStaysHiddenUntilTheModelShowsItThenAsAnUnderline) {
  screen.PlaceCursor(5, 10);
  EXPECT_EQ(Frame(), "") << "a hidden cursor's moves send nothing";

  screen.PlaceCursor(5, 10, true, 6, 7);
  // The shape is sent with this first showing; the later frames here omit it because it has not
  // changed.
  EXPECT_EQ(Frame(), "\x1b[3 q\x1b[5;10H\x1b[?25h");

  screen.PlaceCursor(7, 7);
  EXPECT_EQ(Frame(), "\x1b[7;7H") << "a move alone needs no hiding";

  // PrintAt takes the model cursor along, to column 3 after "hi". The terminal's cursor ends there
  // too, so no closing move is sent.
  screen.PrintAt(7, 1, kLightGrey, kBlack, "hi");
  EXPECT_EQ(Frame(), "\x1b[?25l\x1b[7;1Hhi\x1b[?25h") << "the cursor already stands after the text";
}

TEST(RendererShapeTest, ThinShapesAreUnderlinesAndTallOnesBlocks) {
  EXPECT_EQ(CursorShapeFor(Cursor{1, 1, true, 6, 7}), 3);
  EXPECT_EQ(CursorShapeFor(Cursor{1, 1, true, 7, 7}), 3);
  EXPECT_EQ(CursorShapeFor(Cursor{1, 1, true, 0, 7}), 1);
}

TEST_F(RendererTest, AnInvalidatedTerminalIsClearedAndDrawnInFull) {
  screen.PlaceCursor(2, 2, true, 6, 7);
  screen.PrintAt(2, 1, kYellow, kRed, "x");
  Frame();

  renderer.Invalidate();
  const std::string out = Frame();
  // rfind with position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u) << out;
  EXPECT_NE(out.find("\x1b[93;41mx"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[3 q\x1b[2;2H\x1b[?25h")) << "shape sent again, cursor shown at the end";
}

TEST_F(RendererTest, ParkingPutsTheTerminalCursorOnTheModelCursorEvenWhenHidden) {
  screen.SetColours(kYellow, kBlack);
  screen.ClearScreen();
  screen.WriteLine("one");
  screen.WriteLine("two");
  screen.WriteLine(" ");
  Frame();
  std::string out;
  // Three lines after the clear leave the model cursor on row 4, column 1. Frame sent no move for
  // it because it is hidden, so this call has to.
  renderer.ParkCursor(screen, out);
  EXPECT_EQ(out, "\x1b[4;1H");
}

TEST_F(RendererTest, WithoutRow23TheCreditRowsMoveUpAndTheCursorFollows) {
  renderer.SetLayout(RowLayout::kWithoutRow23);
  std::string out = Frame();
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "a new layout is drawn in full";
  EXPECT_NE(out.find("\x1b[24;1H"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;1H"), std::string::npos) << "24 rows drawn, not 25";

  screen.PrintAt(22, 1, kLightGrey, kBlack, "a");
  screen.PrintAt(24, 58, kYellow, kRed, "b");
  screen.PrintAt(25, 80, kYellow, kRed, "c");
  // Row 22 keeps its place, 24 becomes 23 and 25 becomes 24. "c" has the colours of "b" and so
  // needs just a move.
  EXPECT_EQ(Frame(), "\x1b[22;1Ha\x1b[23;58H\x1b[93;41mb\x1b[24;80Hc");

  screen.PlaceCursor(25, 10, true, 6, 7);
  EXPECT_EQ(Frame(), "\x1b[3 q\x1b[24;10H\x1b[?25h");
  screen.PlaceCursor(4, 1);
  out.clear();
  renderer.ParkCursor(screen, out);
  EXPECT_EQ(out, "\x1b[4;1H") << "rows above the one left out stay where they are";

  Frame();
  screen.PrintAt(23, 1, kLightGrey, kBlue, std::string(80, ' '));
  // PrintAt moved the model cursor away; putting it back where the last frame had it leaves the
  // cells of row 23 as the sole change.
  screen.PlaceCursor(4, 1);
  EXPECT_EQ(Frame(), "") << "the row left out is never sent, in any colour";
}

}  // namespace
}  // namespace scrivlet
