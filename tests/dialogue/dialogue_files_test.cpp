// Whole dialogues, headless, converting real files in a temporary directory.
#include <gtest/gtest.h>

#include "convert/prg_layout.h"
#include "dialogue/dialogue.h"
#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "screen/text.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::ScriptedConsole;
using testing::TempDir;

// The order of the members matters: trap is built from console and state, and conversion from
// trap.
struct Program {
  ScriptedConsole console;
  ProgramState state;
  ErrorTrap trap{console, state.ErrorFlag};
  FileConversion conversion{trap};
  void Run() { RunDialogue(console, state, conversion); }
};

// The art is 11 bytes long: 1 for escape, 6 for the colour sequence, 2 for the letters and 2 for
// the line end. The end mark and the trailer behind it are neither counted nor converted, hence
// #11/11.
TEST(DialogueWithFiles, ArtConvertedToTheExactFile) {
  TempDir dir;
  dir.Write("ART.ANS", "\x1b[1;31mHi\r\n\x1a trailer");
  Program program;
  // The four Enter keys close the input name, the output name, the header and the footer, in that
  // order.
  program.console.Type("art").Press(kEnterKey).Press(kEnterKey).Press(kEnterKey).Press(kEnterKey);
  program.console.Then([](ScriptedConsole& c) {
    EXPECT_EQ(c.screen().RowText(19, 1, 22), "Closing files... DONE!");
    EXPECT_EQ(c.screen().RowText(21, 1, 19), "Another file? (Y/N)");
    EXPECT_EQ(c.screen().RowText(16, 1, 20), PadField("Reading byte #11/11", 20));
  });
  program.console.Type("n");
  program.Run();

  std::string expected;
  AppendPrgLine(expected, "* ART.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio");
  AppendPrgLine(expected, "*");
  // Control bytes become CHR() terms and the printable run between them one quoted string, all
  // joined by plus signs.
  AppendPrgLine(expected, "?? CHR(27)+\"[1;31mHi\"+CHR(13)+CHR(10)");
  AppendPrgLine(expected, "*");
  AppendPrgLine(expected, "RETURN **Return from Procedure**");
  EXPECT_EQ(dir.Read("ART.PRG"), expected);
  EXPECT_TRUE(program.console.tones().empty());
  EXPECT_TRUE(program.trap.reasons().empty());
}

TEST(DialogueWithFiles, MissingInputThenYesBlanksTheTrapLinesAndStartsAgain) {
  TempDir dir;
  Program program;
  program.console.Type("gone").Press(kEnterKey).Press(kEnterKey).Press(kEnterKey).Press(kEnterKey);
  // This look falls between the failed run and the answer. Row 21 is blank because the trap's
  // question on row 16 takes the place of the closing question.
  program.console.Then([](ScriptedConsole& c) {
    const Screen& s = c.screen();
    EXPECT_EQ(s.RowText(15, 1, 51), kTrapMessage.text);
    EXPECT_EQ(s.RowText(16, 1, 16), kTrapQuestion.text);
    EXPECT_EQ(s.cursor().row, 16);
    EXPECT_EQ(s.cursor().column, 17);
    EXPECT_EQ(s.RowText(21), std::string(80, ' '));
    ASSERT_EQ(c.tones().size(), 1u);
    EXPECT_EQ(c.tones()[0].frequency, 1500);
  });
  program.console.Type("y");
  program.console.Then([&program](ScriptedConsole& c) {
    for (int row = 4; row <= 21; ++row) {
      EXPECT_EQ(c.screen().RowText(row), std::string(80, ' ')) << row;
      EXPECT_EQ(c.screen().At(row, 1).attribute, MakeAttribute(kLightCyan, kBlue)) << row;
    }
    // The flag raised by the failed run has to be down again before the second cycle starts.
    EXPECT_EQ(program.state.ErrorFlag, 0);
  });
  program.console.Type("gone").Press(kEnterKey).Press(kEnterKey).Press(kEnterKey).Press(kEnterKey).Type("N");
  program.Run();
  EXPECT_EQ(program.console.screen().RowText(1, 1, 60), kFarewellLine);
  // One reason for each failed run; the second cycle asks for the same missing file.
  EXPECT_EQ(program.trap.reasons().size(), 2u);
  EXPECT_EQ(program.trap.reasons()[0], "open GONE.ANS: No such file or directory");
  EXPECT_EQ(dir.List(), "");
}

// Escape comes on the footer field, the last one before the conversion. The proposal there is
// unchanged, so a single Escape gives up.
TEST(DialogueWithFiles, EscapeOpensNoFile) {
  TempDir dir;
  dir.Write("ART.ANS", "x");
  Program program;
  program.console.Type("art").Press(kEnterKey).Press(kEnterKey).Press(kEnterKey).Press(kEscapeKey);
  program.Run();
  EXPECT_EQ(dir.List(), "ART.ANS");
  EXPECT_EQ(program.state.EscapeFlag, 1);
}

}  // namespace
}  // namespace scrivlet
