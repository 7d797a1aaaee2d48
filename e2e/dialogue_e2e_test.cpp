// The whole dialogue of the real program in a tmux pane of 80x25 or 80x24:
// what the pane shows, how the program ends and what it leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "e2e/support/program_fixture.h"

namespace scrivlet::e2e {
namespace {

using DialogueE2eTest = ProgramTest;

// Rows that nothing writes between the start and the farewell: blue from
// edge to edge.
void ExpectBlueRow(const PaneScreen& screen, int row) {
  EXPECT_EQ(screen.TrimmedRow(row), "") << "row " << row;
  // Blank text alone would also pass for a row of blanks on another background, so the background
  // is checked cell by cell.
  for (int column = 1; column <= 80; ++column) {
    if (screen.Cell(row, column).background != AnsiColourOfPc(kBlue)) {
      ADD_FAILURE() << "row " << row << " column " << column << " is not blue: " << screen.ColoursAt(row, column);
      // Stops at the first wrong cell, so a bad row gives one failure here instead of up to 80.
      return;
    }
  }
}

// Checks the parts of the 25-row layout that the dialogue leaves alone, which is why the full
// cycle can call it both before the first key and after the conversion. The credit box is 23
// columns wide from column 58, so it ends in column 80.
void ExpectStartScreenFrame(const PaneScreen& screen) {
  EXPECT_EQ(screen.Row(1), kTitleBar);
  EXPECT_TRUE(screen.HasColours(1, 1, 80, kYellow, kRed)) << screen.ColoursAt(1, 1);
  EXPECT_EQ(screen.Text(24, 58, 23), kCreditLine1);
  EXPECT_EQ(screen.Text(25, 58, 23), kCreditLine2);
  EXPECT_TRUE(screen.HasColours(24, 58, 23, kYellow, kRed)) << screen.ColoursAt(24, 58);
  EXPECT_TRUE(screen.HasColours(25, 58, 23, kYellow, kRed)) << screen.ColoursAt(25, 58);
  EXPECT_EQ(screen.Text(24, 1, 57), std::string(57, ' '));
  // Single cells stand for the blue area left of the box: the one touching it on row 24 and the
  // first one on row 25.
  EXPECT_EQ(screen.Cell(24, 57).background, AnsiColourOfPc(kBlue));
  EXPECT_EQ(screen.Cell(25, 1).background, AnsiColourOfPc(kBlue));
  for (int row : {2, 22, 23}) ExpectBlueRow(screen, row);
}

TEST_F(DialogueE2eTest, FullCycleShowsEveryTextInItsColoursAndEndsWithTheFarewell) {
  // This is 17 bytes: 2 for the word, 7 for the escape sequence, 6 for the blank and the second
  // word, and 2 for the line end. The byte counter must therefore end at 17/17.
  dir_.Write("ART.ANS", "Hi\x1b[1;33m there\r\n");
  ASSERT_NO_FATAL_FAILURE(Launch());

  PaneScreen screen = session().Capture();
  ExpectStartScreenFrame(screen);
  EXPECT_TRUE(screen.HasColours(3, 1, 48, kLightCyan, kBlue)) << screen.ColoursAt(3, 1);
  // The name field takes columns 49 to 56, right after the 48 columns of the question. Black on
  // light grey marks the field being edited.
  EXPECT_TRUE(screen.HasColours(3, 49, 8, kBlack, kLightGrey)) << screen.ColoursAt(3, 49);
  // The start asks the terminal for its cursor shape and its meta mode, then
  // for its attributes, which end the wait; tmux answers only the last.
  EXPECT_TRUE(session().Output().starts_with("\x1bP$q q\x1b\\\x1b[?1036$p\x1b[c")) << "no start-up questions";

  session().SendLiteral("art");
  // Text and colours are awaited together, because the screen may be captured while it is only
  // partly drawn. The lower-case letters must show as capitals.
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) {
    return s.Text(3, 49, 8) == "ART     " && s.HasColours(3, 49, 8, kBlack, kLightGrey);
  })) << session().Describe();
  // Three letters from column 49 put the cursor in column 52.
  ExpectCursor(CursorPlace{3, 52});

  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) {
    // The output name is proposed from the input name, with the cursor behind it as if it had been
    // typed.
    return s.Row(5).starts_with(kOutputQuestion) && s.Text(5, 49, 8) == "ART     " &&
           s.HasColours(5, 49, 8, kBlack, kLightGrey);
  })) << session().Describe();
  screen = session().Capture();
  // Once left, a field changes from black on light grey to yellow on blue.
  EXPECT_TRUE(screen.HasColours(3, 49, 8, kYellow, kBlue)) << screen.ColoursAt(3, 49);
  ExpectCursor(CursorPlace{5, 52});

  const std::string header = "* ART.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio";
  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForScreen([&](const PaneScreen& s) {
    return s.Row(7).starts_with(kHeaderQuestion) && s.TrimmedRow(8) == header &&
           s.HasColours(8, 1, 79, kBlack, kLightGrey);
  })) << session().Describe();
  // The header is 68 characters long for this name, so the cursor stands in column 69.
  ExpectCursor(CursorPlace{8, 1 + static_cast<int>(header.size())});

  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) {
    return s.Row(10).starts_with(kFooterQuestion) && s.TrimmedRow(11) == kProposedFooter &&
           s.HasColours(11, 1, 80, kBlack, kLightGrey);
  })) << session().Describe();
  ExpectCursor(CursorPlace{11, 1 + static_cast<int>(kProposedFooter.size())});

  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForRow(21, kClosingQuestion)) << session().Describe();

  screen = session().Capture();
  ExpectStartScreenFrame(screen);
  // The length is kept apart from the text because the two differ: row 8 has a 68-character header
  // in a field of 79 cells, and rows 3 and 5 stop at column 48, where the name field with its own
  // colours begins.
  const struct {
    int row;
    std::string text;
    int foreground;
    int length;  // cells whose colours are checked, from column 1
  } kRows[] = {
      {3, std::string(kInputQuestion) + "ART", kLightCyan, 48},
      {5, std::string(kOutputQuestion) + " ART", kLightCyan, 48},
      {7, std::string(kHeaderQuestion), kLightCyan, 67},
      {8, header, kYellow, 79},
      {10, std::string(kFooterQuestion), kLightCyan, 67},
      {11, std::string(kProposedFooter), kYellow, 80},
      {13, "Opening input file...", kLightGrey, 21},
      {14, "Creating output file...", kLightGrey, 23},
      {16, "Reading byte #17/17", kLightGrey, 19},
      // The only statement is finished by the flush, which counts no line.
      {17, "Writing line #1", kLightGrey, 15},
      {19, "Closing files... DONE!", kBrightWhite, 22},
      {21, std::string(kClosingQuestion), kYellow, 19},
  };
  for (const auto& expected : kRows) {
    EXPECT_EQ(screen.TrimmedRow(expected.row), expected.text) << "row " << expected.row;
    EXPECT_TRUE(screen.HasColours(expected.row, 1, expected.length, expected.foreground, kBlue))
        << "row " << expected.row << ": " << screen.ColoursAt(expected.row, 1);
  }
  // The name fields lie outside the 48 columns checked by the table, so their colours are checked
  // here.
  EXPECT_TRUE(screen.HasColours(3, 49, 8, kYellow, kBlue)) << screen.ColoursAt(3, 49);
  EXPECT_TRUE(screen.HasColours(5, 49, 8, kYellow, kBlue)) << screen.ColoursAt(5, 49);
  // These rows separate the groups of text. Together with rows 2, 22 and 23 in the frame check,
  // they show that nothing was drawn between the groups.
  for (int row : {4, 6, 9, 12, 15, 18, 20}) ExpectBlueRow(screen, row);
  ExpectCursor(CursorPlace{21, 20});
  // The conversion is finished, but the program must still be waiting for the answer to its
  // closing question.
  EXPECT_FALSE(session().Exited());

  session().SendLiteral("n");
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 0);
  EXPECT_EQ(session().Stderr(), "");
  ExpectFarewellLeft();
  ExpectTerminalGivenBack();
  // The list has to match exactly, so a leftover temporary file would fail here as well.
  EXPECT_EQ(dir_.List(), "ART.ANS ART.PRG");
}

TEST_F(DialogueE2eTest, EscapeOnTheUntouchedFirstFieldShowsTheFarewell) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // Nothing is typed first, since the case under test is Escape in a field that is still
  // untouched.
  session().SendKeys({"Escape"});
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 0);
  EXPECT_EQ(session().Stderr(), "");
  ExpectFarewellLeft();
  ExpectTerminalGivenBack();
  EXPECT_EQ(dir_.List(), "");
}

// At 80x24, the default size of most terminal windows: the blank row 23 is
// left out, so the credit box stands on the last two rows and the whole
// dialogue shows; a resize redraws it in the layout of the new size.
TEST_F(DialogueE2eTest, At80x24TheWholeDialogueShowsWithTheCreditBoxOnTheLastTwoRows) {
  dir_.Write("ART.ANS", "Hi\x1b[1;33m there\r\n");
  ASSERT_NO_FATAL_FAILURE(Launch(80, 24));
  // Takes the box's first row because the box moves with the pane's height: row 23 of 24, or row
  // 24 of 25. It returns a bool so that it can serve both in expectations and inside the
  // conditions that are waited for.
  auto credit_box_on = [](const PaneScreen& s, int first_row) {
    return s.Text(first_row, 58, 23) == kCreditLine1 && s.Text(first_row + 1, 58, 23) == kCreditLine2 &&
           s.HasColours(first_row, 58, 23, kYellow, kRed) && s.HasColours(first_row + 1, 58, 23, kYellow, kRed);
  };
  PaneScreen screen = session().Capture();
  EXPECT_EQ(screen.rows(), 24);
  EXPECT_EQ(screen.Row(1), kTitleBar);
  EXPECT_TRUE(credit_box_on(screen, 23)) << screen.Picture();
  // Row 21 is blank only until the closing question is written there, so the later check covers
  // row 22 alone.
  for (int row : {2, 21, 22}) ExpectBlueRow(screen, row);
  EXPECT_EQ(screen.Cell(24, 1).background, AnsiColourOfPc(kBlue));

  AnswerWithProposals("art");
  // The dialogue's rows have the same numbers as at 80x25; only the credit box moves up.
  ASSERT_TRUE(session().WaitForRow(21, kClosingQuestion)) << session().Describe();
  screen = session().Capture();
  EXPECT_EQ(screen.TrimmedRow(13), "Opening input file...");
  EXPECT_EQ(screen.TrimmedRow(16), "Reading byte #17/17");
  EXPECT_EQ(screen.TrimmedRow(19), "Closing files... DONE!");
  ExpectBlueRow(screen, 22);
  EXPECT_TRUE(credit_box_on(screen, 23)) << screen.Picture();
  ExpectCursor(CursorPlace{21, 20});

  // Taller, then back: each size gets the whole screen in its own layout.
  session().Resize(80, 25);
  // Row 23 held the first credit line at the smaller size, so it must be blank again, which shows
  // that the old box was removed and not just drawn a second time lower down.
  ASSERT_TRUE(session().WaitForScreen([&](const PaneScreen& s) {
    return s.rows() == 25 && credit_box_on(s, 24) && s.TrimmedRow(23).empty() && s.TrimmedRow(21) == kClosingQuestion;
  })) << session().Describe();
  session().Resize(80, 24);
  // Row 19 is checked too, so the redraw must bring back the conversion's messages as well as the
  // question and the box.
  ASSERT_TRUE(session().WaitForScreen([&](const PaneScreen& s) {
    return s.rows() == 24 && credit_box_on(s, 23) && s.TrimmedRow(22).empty() && s.TrimmedRow(21) == kClosingQuestion &&
           s.TrimmedRow(19) == "Closing files... DONE!";
  })) << session().Describe();
  // Redrawing the screen moves the cursor about, so it must be put back behind the question.
  ExpectCursor(CursorPlace{21, 20});

  session().SendLiteral("n");
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 0);
  EXPECT_EQ(session().Stderr(), "");
  ExpectFarewellLeft(24);
  ExpectTerminalGivenBack();
  EXPECT_EQ(dir_.List(), "ART.ANS ART.PRG");
}

}  // namespace
}  // namespace scrivlet::e2e
