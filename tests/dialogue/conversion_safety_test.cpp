// The dialogue's conversion against files that are not what they seem or
// that change under it: the output that is the input itself, an input that
// grows, shrinks or gains an end mark between the passes, and a long
// counting pass that must still draw and answer signals.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "fileio/input_file.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/prg_file.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::FaultyFileOps;
using testing::FileCall;
using testing::ScriptedConsole;
using testing::TempDir;

// The same two lines go into the ProgramState and into BuildPrgFile, so the expected file and the
// converted one start and end alike.
constexpr std::string_view kHeader = "* header";
constexpr std::string_view kFooter = "RETURN";

// One conversion of ART.ANS into ART.PRG through the real trap.
struct Conversion {
  explicit Conversion(ScriptedConsole& console_in) : console(console_in) {}
  // True when the run completed, false when the trap told a failure.
  bool Run() {
    // ops goes into the conversion, so hooks must be set on it before Run for its file calls to
    // trigger them.
    FileConversion conversion(trap, ops);
    conversion.Run(console, state);
    return state.ErrorFlag != kErrorFlagRaised;
  }
  ScriptedConsole& console;
  FaultyFileOps ops;
  ProgramState state{"ART.ANS", "ART.PRG", std::string(kHeader), std::string(kFooter)};
  // Members are initialised in the order they are declared, so this one stays below console and
  // state, which its initializer uses.
  ErrorTrap trap{console, state.ErrorFlag};
};

// Append mode puts the bytes at the current end of the file. The temporary stream closes at the
// end of the statement, so they are written before the function returns.
void Append(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// Opening for both input and output keeps the contents, where output alone would empty the file.
// The bytes replace those at offset and the rest stays.
void Overwrite(const std::string& path, long offset, std::string_view bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file << bytes;
}

// link returns 0 on success, as symlink and link do, and the test asserts that before it runs the
// conversion.
struct SameFileCase {
  const char* name;
  std::function<int(const char* input, const char* output)> link;
};
void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class OutputThatIsTheInput : public ::testing::TestWithParam<SameFileCase> {};

// ART.PRG already leads to the art when the run starts, so opening it for writing with truncation
// would destroy the input. The refusal has to come before that.
TEST_P(OutputThatIsTheInput, IsNotCreatedAndTheArtStays) {
  TempDir dir;
  dir.Write("ART.ANS", "the art itself");
  ASSERT_EQ(GetParam().link(dir.Path("ART.ANS").c_str(), dir.Path("ART.PRG").c_str()), 0);
  ScriptedConsole console;
  Conversion conversion(console);
  EXPECT_FALSE(conversion.Run());
  EXPECT_EQ(conversion.trap.reasons(), std::vector<std::string>{"create ART.PRG: the output would replace the input"});
  EXPECT_EQ(console.tones().size(), 1u);
  EXPECT_EQ(dir.Read("ART.ANS"), "the art itself");
  EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
}

// A symbolic link reaches the input through its path, while a hard link is a second directory
// entry for the same file. The two names differ in both cases, so comparing names would catch
// neither.
INSTANTIATE_TEST_SUITE_P(
    Links, OutputThatIsTheInput,
    ::testing::Values(SameFileCase{"SymbolicLink", [](const char* in, const char* out) { return symlink(in, out); }},
                      SameFileCase{"HardLink", [](const char* in, const char* out) { return link(in, out); }}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) { return std::string(info.param.name); });

// The hook adds 8 bytes after the first read, while the 300000 bytes are still being counted. The
// expected file is built from the old contents alone.
TEST(ChangingInput, BytesAppendedWhileCountingAreNotConverted) {
  TempDir dir;
  const std::string art(300000, 'x');
  dir.Write("ART.ANS", art);
  ScriptedConsole console;
  Conversion conversion(console);
  conversion.ops.AfterCall(FileCall::kRead, 1, [&dir] { Append(dir.Path("ART.ANS"), "appended"); });
  ASSERT_TRUE(conversion.Run());
  // Compared inside EXPECT_TRUE, so that a failure prints the message and not two very long
  // strings.
  EXPECT_TRUE(dir.Read("ART.PRG") == BuildPrgFile(kHeader, art, kFooter)) << "the appended bytes were converted";
}

struct ChangeCase {
  const char* name;
  std::function<void(const std::string& path)> change;  // made right after the rewind to the first byte
};
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class InputChangedBetweenThePasses : public ::testing::TestWithParam<ChangeCase> {};

// The count is finished when the file changes, so only the second pass can notice that fewer bytes
// are there than were counted. ART.PRG exists beforehand to show that a failed run leaves it as it
// was.
TEST_P(InputChangedBetweenThePasses, FailsOnceAndKeepsTheOldFile) {
  TempDir dir;
  dir.Write("ART.ANS", std::string(300000, 'x'));
  dir.Write("ART.PRG", "the old procedure");
  ScriptedConsole console;
  Conversion conversion(console);
  conversion.ops.AfterCall(FileCall::kSeek, 1, [&dir] { GetParam().change(dir.Path("ART.ANS")); });
  EXPECT_FALSE(conversion.Run());
  EXPECT_EQ(conversion.trap.reasons(), std::vector<std::string>{"read ART.ANS: changed while being read"});
  EXPECT_EQ(console.tones().size(), 1u);
  // Row 19 is where a completed run reports that it closes its files, so a blank row shows that
  // the run did not get that far.
  EXPECT_EQ(console.screen().RowText(19), std::string(80, ' '));
  EXPECT_EQ(dir.Read("ART.PRG"), "the old procedure");
  EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
}

// All three cases leave less art than the 300000 bytes counted: 1000 after the cut, 200000 before
// the later end mark and 10 before the early one. The last two keep the file's length, so a check
// of the size alone would miss them.
INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangedBetweenThePasses,
    ::testing::Values(
        ChangeCase{"Shrunk", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1000), 0); }},
        ChangeCase{"EndMarkBeforeTheCountedEnd", [](const std::string& path) { Overwrite(path, 200000, "\x1a"); }},
        ChangeCase{"EndMarkInTheFirstBlock", [](const std::string& path) { Overwrite(path, 10, "\x1a"); }}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A console whose first look for a due frame finds a terminating signal.
class SignalledConsole : public ScriptedConsole {
 public:
  // 128 plus the signal number is the usual exit status for a program ended by a signal; 15 is
  // SIGTERM, which gives 143.
  bool FrameDue() override { throw ProgramEnd{128 + 15}; }
};

// Sixteen blocks need far more than the two reads allowed below, so a counting pass that ignored
// the signal would exceed the limit.
TEST(CountingPass, ShowsItsRowFirstAndAnswersASignalWithinABlock) {
  TempDir dir;
  dir.Write("ART.ANS", std::string(16 * InputFile::kBlockSize, 'x'));
  dir.Write("ART.PRG", "the old procedure");
  SignalledConsole console;
  Conversion conversion(console);
  std::string shown_before_reading;
  conversion.ops.AfterCall(FileCall::kRead, 1, [&console, &shown_before_reading] {
    // Copied only if a frame has been drawn by now. Otherwise the string stays empty and the
    // comparison after the run fails.
    if (console.frames() > 0) shown_before_reading = console.screen().RowText(13, 1, 21);
  });
  try {
    conversion.Run();
    // Reached only when Run returns normally, which would mean that ProgramEnd was swallowed on
    // its way out.
    ADD_FAILURE() << "the signal was not acted on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 143);
  }
  EXPECT_EQ(shown_before_reading, "Opening input file...") << "no frame was drawn before the counting pass";
  EXPECT_LE(conversion.ops.calls(FileCall::kRead), 2) << "the counting pass went on after the signal";
  EXPECT_EQ(dir.Read("ART.PRG"), "the old procedure");
  EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
}

}  // namespace
}  // namespace scrivlet
