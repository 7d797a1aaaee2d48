// The real scrivlet-convert --decode: procedures back into art beside them,
// an existing file kept unless -f or -o says otherwise, refusals with their
// place and nothing written, warnings, standard streams, and a signal mid-run.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "convert/procedure_texts.h"
#include "tests/support/child_process.h"
#include "tests/support/convert_binary.h"
#include "tests/support/prg_file.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

using testing::kConvertBinary;

// Runs the scrivlet-convert binary as a child process on files in a temporary directory and
// compares its exit status, its messages and what it leaves on disk with expected values. Table
// cases share one test body, which fills the directory, runs the child and checks the whole
// directory listing, so a stray file fails a case as surely as a missing one. Separate tests cover
// encoding followed by decoding, the standard streams, and a signal while input is awaited. The
// demo art, read from the source tree and cut at its end mark, is the source of the demo procedure
// and also the result expected from decoding it.
std::string DemoArt() { return ReadFileBytes(SCRIVLET_SOURCE_DIR "/examples/DEMO.ANS"); }

// The demo art up to its end mark: what its procedure gives back.
std::string DemoArtUpToItsEnd() {
  // With no end mark, find gives npos and substr returns the whole art, so the cut is harmless for
  // art without a trailer.
  const std::string art = DemoArt();
  return art.substr(0, art.find('\x1a'));
}

// What the dialogue writes for the demo with every answer as proposed.
std::string DemoProcedure() { return BuildPrgFile(ProposedHeader("DEMO.ANS"), DemoArtUpToItsEnd(), kProposedFooter); }

// One run of the binary: the files it starts with, its arguments, and what must be seen
// afterwards. The arguments and the expected messages use names relative to the temporary
// directory.
struct DecodeRun {
  // Becomes the last part of the test's name through the generator at the end of the table, so it
  // must be unique there and hold only characters GoogleTest accepts in a name.
  const char* name;
  // Called once the directory exists and before the child starts. It returns void, which the
  // ASSERT macros need; a failed one leaves only this function, not the test that called it.
  std::function<void(TempDir&)> prepare;
  std::vector<std::string> arguments;
  // 0 when each input was decoded, warnings or not; 1 when at least one input failed, even if
  // others were written; 2 for a usage error.
  int status;
  std::string err;  // exactly
  // The names in the directory with one space between them, upper case sorting before lower case,
  // as in "OUT art.prg". Inputs and links count too, and a leftover temporary would show up here.
  std::string listing;
  std::vector<std::pair<std::string, std::string>> contents;  // files and what they must hold
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const DecodeRun& c, std::ostream* out) { *out << c.name; }

class DecodeBinary : public ::testing::TestWithParam<DecodeRun> {};

TEST_P(DecodeBinary, WritesWhatItMayAndTellsTheRest) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  const DecodeRun& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  testing::ChildProcess child(kConvertBinary, c.arguments);
  const int status = child.Finish();
  // An exit code exists only if the child exited by itself, so a child killed by a signal must
  // stop the test before the code is read.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  // A usage error's hint line after it is the option reader's to word.
  if (c.status == 2) {
    EXPECT_TRUE(child.err.starts_with(c.err)) << child.err;
  } else {
    EXPECT_EQ(child.err, c.err);
  }
  // Holds for the whole table because no case sends its art to standard output; a case with "-o -"
  // would need a field of its own.
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(dir.List(), c.listing);
  // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not the art's
  // control bytes.
  for (const auto& [name, content] : c.contents) EXPECT_TRUE(dir.Read(name) == content) << name;
}

// The start procedure gives "menu". Logo gives "lo", a space for the comma, ESC[0m, then a line
// end from the single ? and "===". Both results are expected below, so a change here must be
// carried into those cases.
const std::string kTwoProcedures =
    "* menu and logo\r\n"
    "?? \"menu\"\r\n"
    "RETURN\r\n"
    "PROCEDURE Logo\r\n"
    "?? \"lo\", CHR(27)+\"[0m\"\r\n"
    "? REPL(\"=\", 3)\r\n"
    "RETURN\r\n";

const std::string kExistsHint = "it already exists (give -f to replace it)";

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeBinary,
    ::testing::Values(
        // The SAUCE record after the demo's end mark was never converted.
        DecodeRun{"DemoBesideItsProcedure",
                  [](TempDir& d) { d.Write("DEMO.PRG", DemoProcedure()); },
                  {"--decode", "DEMO.PRG"},
                  0,
                  "",
                  "DEMO.ANS DEMO.PRG",
                  {{"DEMO.ANS", DemoArtUpToItsEnd()}}},
        DecodeRun{"NamesInTheirOwnCase",
                  [](TempDir& d) {
                    // The ending follows the case of the input's: Prg gives Ans. A name without
                    // that ending, such as menu.txt, keeps all of it and gets .ANS added. Neither
                    // source ends in a line end, so a last statement without one must still be
                    // decoded.
                    d.Write("Art.Prg", "?? \"1\"");
                    d.Write("menu.txt", "?? \"2\"");
                  },
                  {"--decode", "Art.Prg", "menu.txt"},
                  0,
                  "",
                  "Art.Ans Art.Prg menu.txt menu.txt.ANS",
                  {{"Art.Ans", "1"}, {"menu.txt.ANS", "2"}}},
        DecodeRun{"ExistingArtKept",
                  [](TempDir& d) {
                    d.Write("art.prg", "?? \"new\"");
                    d.Write("art.ans", "the original art");
                    // Comes after the refused input on the command line: one failure sets the
                    // status to 1 but does not stop the inputs that follow.
                    d.Write("two.prg", "?? \"two\"");
                  },
                  {"--decode", "art.prg", "two.prg"},
                  1,
                  "scrivlet-convert: art.prg: cannot create art.ans: " + kExistsHint + "\n",
                  "art.ans art.prg two.ans two.prg",
                  {{"art.ans", "the original art"}, {"two.ans", "two"}}},
        DecodeRun{"LinkUnderTheNameKept",
                  [](TempDir& d) {
                    d.Write("art.prg", "?? \"new\"");
                    // The link points at nothing, so a check that followed it would find no file
                    // and go on. The name itself has to count as taken, and the listing shows that
                    // no "elsewhere" was created through the link.
                    ASSERT_EQ(symlink("elsewhere", d.Path("art.ans").c_str()), 0);
                  },
                  {"--decode", "art.prg"},
                  1,
                  "scrivlet-convert: art.prg: cannot create art.ans: " + kExistsHint + "\n",
                  "art.ans art.prg",
                  {}},
        DecodeRun{"ForceReplaces",
                  [](TempDir& d) {
                    d.Write("art.prg", "?? \"new\"");
                    d.Write("art.ans", "old");
                  },
                  {"--decode", "-f", "art.prg"},
                  0,
                  "",
                  "art.ans art.prg",
                  {{"art.ans", "new"}}},
        DecodeRun{"OutputNamedReplaces",
                  [](TempDir& d) {
                    d.Write("art.prg", "?? \"new\"");
                    // Naming the output with -o is leave enough to replace it, so this case passes
                    // no -f.
                    d.Write("OUT", "old");
                  },
                  {"--decode", "-o", "OUT", "art.prg"},
                  0,
                  "",
                  "OUT art.prg",
                  {{"OUT", "new"}}},
        DecodeRun{"OutputThatIsTheInput",
                  [](TempDir& d) { d.Write("art.prg", "?? \"new\""); },
                  {"--decode", "-o", "art.prg", "art.prg"},
                  1,
                  "scrivlet-convert: art.prg: cannot create: the output would replace the input\n",
                  "art.prg",
                  {{"art.prg", "?? \"new\""}}},
        DecodeRun{"RefusedNothingWrittenOldOutputKept",
                  [](TempDir& d) {
                    d.Write("bad.prg", "?? \"fine\"\r\n?? \"so far\" ;\r\n  + CHR(300)\r\n");
                    d.Write("say.prg", "* a screen\n@ 1, 1 SAY \"x\"\n");
                    d.Write("bad.ans", "old");
                  },
                  {"--decode", "-f", "bad.prg", "say.prg"},
                  1,
                  "bad.prg:3:9: CHR(300): a character code is 0 to 255\n"
                  "say.prg:2:1: cannot read @: only ?, ?? and RETURN statements are decoded\n",
                  "bad.ans bad.prg say.prg",
                  {{"bad.ans", "old"}}},
        // Refused at its first byte, having read a block of it.
        DecodeRun{"SixtyFourMebibytesOfZerosOldOutputKept",
                  [](TempDir& d) {
                    d.Write("z.prg", "");
                    // truncate extends the empty file to 64 * 1048576 = 67108864 zero bytes
                    // without writing them, so the case needs no large buffer here.
                    ASSERT_EQ(truncate(d.Path("z.prg").c_str(), off_t{64} << 20), 0);
                    d.Write("z.ans", "old");
                  },
                  {"--decode", "-f", "z.prg"},
                  1,
                  "z.prg:1:1: cannot read \\x00: only ?, ?? and RETURN statements are decoded\n",
                  "z.ans z.prg",
                  {{"z.ans", "old"}}},
        DecodeRun{"AmpersandWarnedAndDecodedAsWritten",
                  [](TempDir& d) { d.Write("amp.prg", "?? \"A&S\", \"&_x\"\n"); },
                  {"--decode", "amp.prg"},
                  0,
                  "amp.prg:1:6: &S may be expanded at run time; decoded as written\n"
                  "amp.prg:1:12: &_x may be expanded at run time; decoded as written\n",
                  "amp.ans amp.prg",
                  {{"amp.ans", "A&S &_x"}}},
        DecodeRun{"QuietKeepsWarningsBack",
                  [](TempDir& d) { d.Write("amp.prg", "?? \"A&S\"\n"); },
                  {"--decode", "-q", "amp.prg"},
                  0,
                  "",
                  "amp.ans amp.prg",
                  {{"amp.ans", "A&S"}}},
        DecodeRun{"QuietStillTellsFailures",
                  [](TempDir& d) {
                    // Given after the refused say.prg in the arguments, so it also shows that -q
                    // silences this file's warning and not the other's error.
                    d.Write("amp.prg", "?? \"A&S\"\n");
                    d.Write("say.prg", "@ 1, 1 SAY \"x\"\n");
                  },
                  {"--quiet", "--decode", "say.prg", "amp.prg"},
                  1,
                  "say.prg:1:1: cannot read @: only ?, ?? and RETURN statements are decoded\n",
                  "amp.ans amp.prg say.prg",
                  {{"amp.ans", "A&S"}}},
        DecodeRun{"StartProcedure",
                  [](TempDir& d) { d.Write("two.prg", kTwoProcedures); },
                  {"--decode", "two.prg"},
                  0,
                  "",
                  "two.ans two.prg",
                  {{"two.ans", "menu"}}},
        // Past the first block of output its temporary had the top-level
        // statements' bytes, which do not run: it is made afresh.
        DecodeRun{"MainAfterAMegabyteOfOtherStart",
                  [](TempDir& d) { d.Write("big.prg", "?? SPACE(1000000)\r\nPROCEDURE Main\r\n?? \"MAIN\"\r\n"); },
                  {"--decode", "big.prg"},
                  0,
                  "",
                  "big.ans big.prg",
                  {{"big.ans", "MAIN"}}},
        DecodeRun{"ProcedureNamed",
                  [](TempDir& d) { d.Write("two.prg", kTwoProcedures); },
                  {"--decode", "--procedure", "logo", "two.prg"},
                  0,
                  "",
                  "two.ans two.prg",
                  {{"two.ans", "lo \x1b[0m\r\n==="}}},
        DecodeRun{"ProcedureNotThere",
                  [](TempDir& d) { d.Write("two.prg", kTwoProcedures); },
                  {"--decode", "--procedure", "Nope", "two.prg"},
                  1,
                  "two.prg: no PROCEDURE or FUNCTION named NOPE\n",
                  "two.prg",
                  {}},
        // A new output is the name in its real directory, not the name as spelled.
        DecodeRun{
            "NewOutputReachedThroughALinkedDirectory",
            [](TempDir& d) {
              // Since "here" links to the directory itself, here/a is the file a, and its output
              // here/a.ANS is the a.ANS that a.PRG also leads to. Neither input wins: both are
              // refused, even with -f, and no a.ANS appears.
              d.Write("a.PRG", "?? \"the art\"");
              d.Write("a", "?? \"other art\"");
              ASSERT_EQ(symlink(".", d.Path("here").c_str()), 0);
            },
            {"--decode", "-f", "a.PRG", "here/a"},
            1,
            "scrivlet-convert: a.PRG: cannot create a.ANS: another input of this call has the same output\n"
            "scrivlet-convert: here/a: cannot create here/a.ANS: another input of this call has the same output\n",
            "a a.PRG here",
            {}},
        DecodeRun{"OneInputTwiceDecodedOnce",
                  [](TempDir& d) { d.Write("a.prg", "?? \"art\""); },
                  {"--decode", "a.prg", "./a.prg"},
                  0,
                  "",
                  "a.ans a.prg",
                  {{"a.ans", "art"}}},
        DecodeRun{"MissingInput",
                  [](TempDir&) {},
                  {"--decode", "gone.prg"},
                  1,
                  "scrivlet-convert: gone.prg: cannot open: No such file or directory\n",
                  "",
                  {}},
        DecodeRun{"EncodingOptionRefused",
                  [](TempDir& d) { d.Write("art.prg", "?? \"new\""); },
                  {"--decode", "--footer", "RETURN", "art.prg"},
                  2,
                  "scrivlet-convert: --footer is not used with --decode\n",
                  "art.prg",
                  {}},
        DecodeRun{"DecodingOptionWithoutDecode",
                  [](TempDir& d) { d.Write("art.ans", "art"); },
                  {"-f", "art.ans"},
                  2,
                  "scrivlet-convert: -f is used only with --decode\n",
                  "art.ans",
                  {}}),
    [](const ::testing::TestParamInfo<DecodeRun>& info) { return std::string(info.param.name); });

// The parentheses matter: the directory is a string literal, and adding "/" to it first would add
// two pointers, which does not compile.
std::string ReadSource(const std::string& name) { return ReadFileBytes(SCRIVLET_SOURCE_DIR + ("/" + name)); }

// Both directions through the real binary, on the demo and the shipped
// samples: what comes back is the art up to its end mark, byte for byte.
TEST(DecodeBinaryRoundTrip, TheDemoAndTheSamplesComeBackUpToTheirEndMark) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  for (const std::string name : {"examples/DEMO.ANS", "tests/samples/bs-alove.ans", "tests/samples/cl!-al05.ans",
                                 "tests/samples/n-silove.ans"}) {
    const std::string art = ReadSource(name);
    // Without a mark the comparison at the end would be with the whole file and would no longer
    // show that the trailer is dropped.
    ASSERT_NE(art.find('\x1a'), std::string::npos) << name << " has a trailer";
    TempDir dir;
    dir.Write("art.ans", art);
    testing::ChildProcess encode(kConvertBinary, {"art.ans"});
    // Finish gives the raw wait status, which is 0 only for a child that exited with code 0, so no
    // separate check for a signal is needed.
    ASSERT_EQ(encode.Finish(), 0) << name << ": " << encode.err;
    // Reads the art.prg that encoding left beside art.ans. The output needs another name because
    // art.ans still exists and would be kept without -f.
    testing::ChildProcess decode(kConvertBinary, {"--decode", "-o", "back.ans", "art.prg"});
    ASSERT_EQ(decode.Finish(), 0) << name << ": " << decode.err;
    EXPECT_TRUE(dir.Read("back.ans") == art.substr(0, art.find('\x1a'))) << name;
  }
}

TEST(DecodeBinaryStreams, StandardInputToStandardOutputWarningsOnStderr) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  TempDir dir;
  testing::ChildProcess child(kConvertBinary, {"--decode", "-"});
  // The added line is a comment in the procedure, so its ampersand must bring neither a warning
  // nor any output. The condition passed to Pump is true at once, as there is nothing to wait for.
  ASSERT_TRUE(child.Pump(DemoProcedure() + "* and a note: \"A&B\"\r\n", [] { return true; }));
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.err, "");
  EXPECT_TRUE(child.out == DemoArtUpToItsEnd());

  testing::ChildProcess warned(kConvertBinary, {"--decode", "-"});
  // The first line earns a warning and the second a refusal, so both must appear in source order,
  // under the name "standard input" in place of a file name.
  ASSERT_TRUE(warned.Pump("?? \"A&B\"\n@ 1, 1\n", [] { return true; }));
  EXPECT_EQ(WEXITSTATUS(warned.Finish()), 1);
  EXPECT_EQ(warned.err,
            "standard input:1:6: &B may be expanded at run time; decoded as written\n"
            "standard input:2:1: cannot read @: only ?, ?? and RETURN statements are decoded\n");
  EXPECT_EQ(dir.List(), "");
}

// Standard output cannot take back what it was sent: a public MAIN met
// after the first 256 KiB decoded of another start is refused, and what was
// sent stays; met before, nothing of the other start is sent.
TEST(DecodeBinaryStreams, MainAfterOutputWasSentIsRefused) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  TempDir dir;
  // One byte apart on either side of the limit: 262144 spaces are exactly 256 KiB and have been
  // sent when Main is met, while 262143 are still held back and can be dropped.
  for (const int spaces : {262144, 262143}) {
    testing::ChildProcess child(kConvertBinary, {"--decode", "-"});
    ASSERT_TRUE(
        child.Pump("?? SPACE(" + std::to_string(spaces) + ")\r\nPROC Main\r\n?? \"MAIN\"\r\n", [] { return true; }));
    const int status = child.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (spaces == 262144) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(child.err,
                "standard input:2:1: both runtimes start at this MAIN, but what was decoded before it "
                "has been sent already\n");
      // The spaces already sent are all there is: the refusal adds no "MAIN" after them.
      EXPECT_EQ(child.out, std::string(262144, ' '));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(child.err, "");
      EXPECT_EQ(child.out, "MAIN");
    }
  }
  EXPECT_EQ(dir.List(), "");
}

TEST(DecodeBinaryStreams, SignalMidRunEndsByItAndKeepsTheOldOutput) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  TempDir dir;
  dir.Write("OUT.ANS", "the old art");
  // Input comes from a pipe that the test controls, so the run can be held in the middle of its
  // work with its output still unfinished.
  testing::ChildProcess child(kConvertBinary, {"--decode", "-o", "OUT.ANS", "-"});
  // The output's temporary file stands once the run waits for its input.
  const auto temporary_made = [&] { return dir.TemporariesOf(child.pid()) > 0; };
  // Waits until a temporary belonging to this child exists. A signal sent earlier could arrive
  // before there was anything to remove, and the checks below would then pass without proving the
  // cleanup.
  ASSERT_TRUE(child.Pump("?? \"some art, then the input pauses\"\r\n", temporary_made)) << dir.List();
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  const int status = child.Finish();
  // The child must die by the signal itself; one that tidied up and then exited with a code would
  // fail here, and its caller could not tell that it had been interrupted.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(child.err, "");
  // Only the old file is left, so the temporary seen before the signal has been removed.
  EXPECT_EQ(dir.List(), "OUT.ANS");
  EXPECT_EQ(dir.Read("OUT.ANS"), "the old art");
}

}  // namespace
}  // namespace scrivlet
