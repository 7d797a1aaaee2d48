// Conversions through the real program's dialogue: the file it writes, the
// progress rows it leaves, and how a missing input is told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/line_encoder.h"
#include "e2e/support/program_fixture.h"
#include "tests/support/prg_evaluator.h"

namespace scrivlet::e2e {
namespace {

using ConversionE2eTest = ProgramTest;

// One screen row as a test expects it. An empty text asks for a blank row, and its foreground is
// then not looked at.
struct RowExpectation {
  int row;
  std::string text;  // the whole row without trailing blanks
  int foreground;    // on blue, over the text's length
};

// Compares the listed rows of one captured screen with their expected text and colours. The checks
// are non-fatal, so one run reports several wrong rows together. The colour span is the text's
// size in bytes, taken as columns from 1, so the texts must hold one byte per cell.
void ExpectRows(const PaneScreen& screen, const std::vector<RowExpectation>& rows) {
  for (const RowExpectation& expected : rows) {
    EXPECT_EQ(screen.TrimmedRow(expected.row), expected.text) << "row " << expected.row;
    // A blank row has no text cells whose colours could be compared, so the kBlue given for such
    // rows in the tables below is only a filler.
    if (expected.text.empty()) continue;
    EXPECT_TRUE(screen.HasColours(expected.row, 1, static_cast<int>(expected.text.size()), expected.foreground, kBlue))
        << "row " << expected.row << ": " << screen.ColoursAt(expected.row, 1);
  }
}

TEST_F(ConversionE2eTest, DemoArtIsConvertedIntoAFileThatGivesItsBytesBack) {
  const std::string art = ReadFileBytes(std::string(SCRIVLET_SOURCE_DIR) + "/examples/DEMO.ANS");
  // Byte 26 ends the art: the full file goes to the program, but only the bytes before the first
  // 26 are expected back. Without that mark, substr would keep the whole file and the test would
  // no longer cover the cut.
  const size_t end_mark = art.find('\x1a');
  ASSERT_NE(end_mark, std::string::npos) << "the demo art is expected to carry a trailer after byte 26";
  const std::string converted = art.substr(0, end_mark);
  dir_.Write("DEMO.ANS", art);
  ASSERT_NO_FATAL_FAILURE(Launch());

  AnswerWithProposals("DEMO");
  ASSERT_TRUE(session().WaitForRow(21, kClosingQuestion)) << session().Describe();

  const PrgFileEvaluation prg = EvaluatePrgFile(dir_.Read("DEMO.PRG"));
  ASSERT_TRUE(prg.ok) << prg.error;
  // Evaluating the written procedure must yield the input bytes again, so the check does not
  // depend on how the encoder splits them into lines.
  EXPECT_EQ(prg.bytes, converted);
  EXPECT_EQ(prg.header_line, "* DEMO.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio");
  EXPECT_EQ(prg.footer_line, kProposedFooter);
  EXPECT_EQ(dir_.List(), "DEMO.ANS DEMO.PRG");

  // The line counter counts statements finished by the length rule, as the
  // encoder does.
  LineEncoder encoder;
  // The sink throws the encoded text away, because this second encoding is run only for the line
  // number it ends with.
  encoder.EncodeBlock(converted, [](std::string_view) {});
  // The total shown on screen leaves out the end mark and the trailer, so it comes from the cut
  // string and not from the file's size.
  const std::string total = std::to_string(converted.size());
  const PaneScreen screen = session().Capture();
  // Steps that are done stand in light grey, while the last message stays bright white.
  ExpectRows(screen, {
                         {13, "Opening input file...", kLightGrey},
                         {14, "Creating output file...", kLightGrey},
                         {15, "", kBlue},
                         {16, "Reading byte #" + total + "/" + total, kLightGrey},
                         {17, "Writing line #" + std::to_string(encoder.LineNumber()), kLightGrey},
                         {18, "", kBlue},
                         {19, "Closing files... DONE!", kBrightWhite},
                         {20, "", kBlue},
                         {21, std::string(kClosingQuestion), kYellow},
                     });

  session().SendLiteral("N");
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 0);
  EXPECT_EQ(session().Stderr(), "");
  EXPECT_EQ(dir_.List(), "DEMO.ANS DEMO.PRG");
}

TEST_F(ConversionE2eTest, MissingInputIsToldByTheTrapWithItsToneAndItsReasonAfterTheEnd) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // Marks the end of the output so far, so that a bell from the start-up cannot satisfy the search
  // below.
  const size_t before = session().Output().size();

  AnswerWithProposals("nope");
  ASSERT_TRUE(session().WaitForRow(16, "Try again? (Y/N)")) << session().Describe();
  const PaneScreen screen = session().Capture();
  // Row 13 is still bright white here, unlike the light grey it has after a successful open, and
  // row 14 stays blank because no output file is begun.
  ExpectRows(screen, {
                         {13, "Opening input file...", kBrightWhite},
                         {14, "", kBlue},
                         {15, "Error opening file, Most likely file doesn't exist.", kLightRed},
                         {16, "Try again? (Y/N)", kYellow},
                         {17, "", kBlue},
                         {18, "", kBlue},
                         {19, "", kBlue},
                         {20, "", kBlue},
                         {21, "", kBlue},
                     });
  // The question is 16 characters long from column 1, so the cursor waits in column 17.
  ExpectCursor(CursorPlace{16, 17});
  // The tone is the terminal bell here.
  EXPECT_TRUE(session().WaitForOutput([&](const std::string& bytes) {
    return bytes.find('\a', before) != std::string::npos;
  })) << "no bell among the bytes written";

  session().SendLiteral("N");
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 0);
  // The reason is read once the program has ended. It names the file in capitals although the name
  // was typed in lower case.
  EXPECT_EQ(session().Stderr(), "scrivlet: open NOPE.ANS: No such file or directory\n");
  EXPECT_EQ(dir_.List(), "") << "nothing may be created for a run that could not open its input";
}

}  // namespace
}  // namespace scrivlet::e2e
