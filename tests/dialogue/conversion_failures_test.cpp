// Failures of the conversion run, injected into the file calls, told once
// through the real error trap.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>

#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "screen/text.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::FaultyFileOps;
using testing::FileCall;
using testing::ScriptedConsole;
using testing::TempDir;

struct FailureCase {
  const char* name;
  // Arms one fault in the file calls. It has to run before the conversion does, since the faults
  // are counted by call.
  std::function<void(FaultyFileOps&)> inject;
  std::string reason;  // the line kept for stderr
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class InjectedFailures : public ::testing::TestWithParam<FailureCase> {};

// Runs a whole conversion on real files with one fault armed, then checks what the user sees, what
// is left on disk and what the trap kept.
TEST_P(InjectedFailures, ToldOnceNothingLostNothingLeft) {
  const FailureCase& c = GetParam();
  TempDir dir;
  // Large enough for the output to be written in more than one piece.
  dir.Write("ART.ANS", std::string(300000, 'x'));
  // An output from before gives the test something to lose: a failed run must leave these bytes
  // alone.
  dir.Write("ART.PRG", "the old procedure");

  ScriptedConsole console;
  console.SetFrameEvery(1);
  console.screen().SetColours(kBlack, kBlue);
  console.screen().ClearScreen();
  ProgramState state;
  state.InputName = "ART.ANS";
  state.OutputName = "ART.PRG";
  state.HeaderLine = "* header";
  state.FooterLine = "RETURN";
  // The trap is handed the flag inside state, so state is declared first and outlives it. The same
  // trap then serves the conversion as its failure handler.
  ErrorTrap trap(console, state.ErrorFlag);
  FaultyFileOps ops;
  c.inject(ops);
  FileConversion conversion(trap, ops);

  conversion.Run(console, state);

  EXPECT_EQ(state.ErrorFlag, 69);
  // One tone means the trap ran once. The size is asserted first because indexing an empty list
  // would be undefined.
  ASSERT_EQ(console.tones().size(), 1u);
  EXPECT_EQ(console.tones()[0].frequency, 1500);
  const Screen& screen = console.screen();
  // Padding to 80 compares the whole row, so remains of a longer text that stood there would show
  // up as a difference.
  EXPECT_EQ(screen.RowText(15), PadField(kTrapMessage.text, 80));
  EXPECT_EQ(screen.At(15, 1).attribute, MakeAttribute(kLightRed, kBlue));
  EXPECT_EQ(screen.RowText(16), PadField(kTrapQuestion.text, 80));
  EXPECT_EQ(screen.At(16, 1).attribute, MakeAttribute(kYellow, kBlue));
  EXPECT_EQ(screen.cursor().row, 16);
  EXPECT_EQ(screen.cursor().column, 17);
  // A completed run writes its closing message on row 19, so a blank row shows that this one
  // stopped before it.
  EXPECT_EQ(screen.RowText(19), std::string(80, ' '));
  // Holds for late failures such as close and rename as well, so the new text must not go into
  // ART.PRG itself before the last step succeeds.
  EXPECT_EQ(dir.Read("ART.PRG"), "the old procedure");
  // The exact listing also catches a temporary file left behind by the failed run.
  EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
  ASSERT_EQ(trap.reasons().size(), 1u);
  EXPECT_EQ(trap.reasons()[0], c.reason);
}

// The numbers count calls of one kind: open 2 creates the output after open 1 took the input, and
// read 4 is expected in the second pass. Another input size, read size or order of calls would
// move a fault to a different step, and the expected reason would no longer match.
INSTANTIATE_TEST_SUITE_P(
    Calls, InjectedFailures,
    ::testing::Values(
        FailureCase{"CreateFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kOpen, 2, ENOSPC); },
                    "create ART.PRG: No space left on device"},
        FailureCase{"FirstWriteFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kWrite, 1, EIO); },
                    "write ART.PRG: Input/output error"},
        FailureCase{"SecondWriteFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kWrite, 2, ENOSPC); },
                    "write ART.PRG: No space left on device"},
        FailureCase{"FsyncFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kFsync, 1, EIO); },
                    "fsync ART.PRG: Input/output error"},
        FailureCase{"CloseFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kClose, 2, EIO); },
                    "close ART.PRG: Input/output error"},
        FailureCase{"RenameFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRename, 1, EXDEV); },
                    "rename ART.PRG: Invalid cross-device link"},
        FailureCase{"FirstPassReadFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRead, 1, EIO); },
                    "read ART.ANS: Input/output error"},
        FailureCase{"SecondPassReadFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRead, 4, EIO); },
                    "read ART.ANS: Input/output error"},
        FailureCase{"InputShrinksBetweenPasses", [](FaultyFileOps& ops) { ops.ShrinkOnSecondPass("ART.ANS", 1000); },
                    "read ART.ANS: changed while being read"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ErrorTrap, AFailureWhileTheTrapRunsEndsTheProgram) {
  // A console whose tone itself fails back into the trap.
  struct FailingToneConsole : ScriptedConsole {
    // Console and trap need each other. The console is built first with a null pointer, which must
    // be set before the first failure because SoundTone uses it unchecked.
    ErrorTrap* trap = nullptr;
    // The trap sounds its tone while handling a failure, so this calls Fail again from inside
    // Fail.
    void SoundTone(int, double) override { trap->Fail(FileError{"tone", "bell", EIO, ""}); }
  } console;
  float error_flag = 0;
  ErrorTrap trap(console, error_flag);
  console.trap = &trap;
  try {
    trap.Fail(FileError{"open", "ART.ANS", ENOENT, ""});
    // Reached only if Fail returns. The nested failure has to leave through a ProgramEnd exception
    // instead of asking again.
    FAIL() << "the trap went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  // Both reasons are kept in the order they happened, the original failure before the one it led
  // to.
  ASSERT_GE(trap.reasons().size(), 2u);
  EXPECT_EQ(trap.reasons()[0], "open ART.ANS: No such file or directory");
  EXPECT_EQ(trap.reasons()[1], "tone bell: Input/output error");
}

}  // namespace
}  // namespace scrivlet
