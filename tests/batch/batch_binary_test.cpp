// The real scrivlet-convert binary: exit statuses, the lines on stderr,
// standard input streamed to standard output, and a signal mid-run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/batch_options.h"
#include "convert/procedure_texts.h"
#include "tests/support/child_process.h"
#include "tests/support/convert_binary.h"
#include "tests/support/prg_file.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

using testing::kConvertBinary;

// The real scrivlet-convert with its three standard streams on pipes.
class Child : public testing::ChildProcess {
 public:
  explicit Child(const std::vector<std::string>& arguments) : ChildProcess(kConvertBinary, arguments) {}
};

// A skip in SetUp keeps the test body from running. The parameterized suites below do not derive
// from this fixture, so their bodies make the same check themselves.
class BatchBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  }
};

struct Invocation {
  // Also becomes the test's name, so it must be unique in its table and hold nothing but letters
  // and digits.
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string err;      // exactly
  // Empty means that standard output must be empty, not that its content is ignored.
  std::string out;      // how it starts
  std::string listing;  // the directory afterwards
};
// GoogleTest finds this by the argument's type and prints the name in its messages instead of the
// bytes of the struct.
void PrintTo(const Invocation& c, std::ostream* out) { *out << c.name; }

class BatchBinaryRuns : public ::testing::TestWithParam<Invocation> {};

TEST_P(BatchBinaryRuns, ExitStatusAndStderr) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  const Invocation& c = GetParam();
  TempDir dir;
  dir.Write("ok.ans", "fine");
  // Over the progress threshold: with stderr not a terminal no progress is drawn.
  dir.Write("BIG.ANS", std::string(5u << 20, 'x'));
  Child child(c.arguments);
  const int status = child.Finish();
  // The exit status has a meaning only after a normal exit, so a death by signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  EXPECT_EQ(child.err, c.err);
  EXPECT_TRUE(child.out.starts_with(c.out)) << child.out;
  // Any text starts with an empty string, so the check above passes whatever was printed when
  // nothing is expected.
  if (c.out.empty()) {
    EXPECT_EQ(child.out, "");
  }
  // The listing catches both a missing output and a stray one. The output's extension follows the
  // case of the input's: BIG.ANS gives BIG.PRG and ok.ans gives ok.prg.
  EXPECT_EQ(dir.List(), c.listing);
}

// Ends the message of each usage error in the table. Those runs exit with 2 and convert nothing.
const std::string kTryHelp = "Try 'scrivlet-convert --help'.\n";

// Status 1 means that some input failed while the others were still converted; status 2 leaves the
// directory as it was. In LineEndInTheHeader the characters count from 1: "* x" takes 1 to 3, so
// the carriage return is at 4. In GroupedAndAbbreviated, -qo is -q and -o with the next argument
// as its value, and --foot is accepted because it fits one option, whereas --s fits two.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchBinaryRuns,
    ::testing::Values(
        Invocation{"Converted", {"ok.ans", "BIG.ANS"}, 0, "", "", "BIG.ANS BIG.PRG ok.ans ok.prg"},
        Invocation{"OneMissingOthersConverted",
                   {"gone.ans", "ok.ans", "also-gone"},
                   1,
                   "scrivlet-convert: gone.ans: cannot open: No such file or directory\n"
                   "scrivlet-convert: also-gone: cannot open: No such file or directory\n",
                   "",
                   "BIG.ANS ok.ans ok.prg"},
        Invocation{"Version",
                   {"--version"},
                   0,
                   "",
                   "scrivlet-convert (Scrivlet Glyph Encoder) 1.1\nCopyright the Scrivlet authors.\nMIT licence",
                   "BIG.ANS ok.ans"},
        Invocation{"Help",
                   {"--help"},
                   0,
                   "",
                   "Usage: scrivlet-convert [-q] [--header TEXT] [--footer TEXT] [-o OUT] [-j N] IN...\n",
                   "BIG.ANS ok.ans"},
        Invocation{"ShortHelp",
                   {"-h"},
                   0,
                   "",
                   "Usage: scrivlet-convert [-q] [--header TEXT] [--footer TEXT] [-o OUT] [-j N] IN...\n",
                   "BIG.ANS ok.ans"},
        Invocation{"NoInput", {}, 2, "scrivlet-convert: no input file given\n" + kTryHelp, "", "BIG.ANS ok.ans"},
        Invocation{"OutputWithTwoInputs",
                   {"-o", "x.prg", "ok.ans", "BIG.ANS"},
                   2,
                   "scrivlet-convert: -o takes a single input; 2 were given\n" + kTryHelp,
                   "",
                   "BIG.ANS ok.ans"},
        Invocation{"LineEndInTheHeader",
                   {"--header", "* x\r\nQUIT", "ok.ans"},
                   2,
                   "scrivlet-convert: --header: a control character (U+000D) at character 4\n" + kTryHelp,
                   "",
                   "BIG.ANS ok.ans"},
        Invocation{"UnknownOption",
                   {"-x", "ok.ans"},
                   2,
                   "scrivlet-convert: unknown option '-x'\n" + kTryHelp,
                   "",
                   "BIG.ANS ok.ans"},
        Invocation{
            "GroupedAndAbbreviated", {"-qo", "x.prg", "ok.ans", "--foot=RETURN"}, 0, "", "", "BIG.ANS ok.ans x.prg"},
        Invocation{"AmbiguousAbbreviation",
                   {"--s", "ok.ans"},
                   2,
                   "scrivlet-convert: option '--s' is ambiguous: --screen, --show\n" + kTryHelp,
                   "",
                   "BIG.ANS ok.ans"}),
    [](const ::testing::TestParamInfo<Invocation>& info) { return std::string(info.param.name); });

// The real scrivlet-convert with its standard error on a terminal (a pty),
// standard input and output on /dev/null; what reached the terminal, and the
// wait status in `status`.
std::string StderrOnATerminal(const std::vector<std::string>& arguments, int& status) {
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process itself.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The other end cannot be opened until grantpt and unlockpt have succeeded, so both come before
  // the fork.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pty: " << std::strerror(errno);
    if (master >= 0) close(master);
    return {};
  }
  // ptsname returns a static buffer that a later call may overwrite, so the name is copied.
  const std::string slave = ptsname(master);
  std::vector<std::string> argv_text{kConvertBinary};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must stay unchanged until execv. All of this is built
  // before the fork, so that the child allocates nothing between fork and exec.
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves the test's session first, so it does not share the test's controlling
    // terminal when it opens the pty.
    setsid();
    const int terminal = open(slave.c_str(), O_RDWR);
    const int null = open("/dev/null", O_RDWR);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be written a second time.
    if (terminal < 0 || null < 0) _exit(126);
    // Input and output go to the null device, so whatever reaches the pty was written to standard
    // error.
    dup2(null, 0);
    dup2(null, 1);
    dup2(terminal, 2);
    execv(kConvertBinary, argv.data());
    _exit(127);
  }
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // The pty reads EIO once the child and its terminal are gone.
  while (Clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    // A quiet 100 ms is the cue to look whether the child has ended, in case no end of file or
    // error comes from the pty.
    if (poll(&ready, 1, 100) <= 0) {
      // The child is reaped by this call, so the function returns at once: the waitpid after the
      // loop would find no such child and could not set the status.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        close(master);
        return seen;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  // Closing comes before the blocking wait. A child still writing then gets an error instead of
  // blocking on a full terminal that is no longer read.
  close(master);
  waitpid(pid, &status, 0);
  return seen;
}

// On a terminal a large input shows its progress line, wiped at the end;
// -q draws nothing there, while a failure is still told.
TEST_F(BatchBinary, ProgressOnATerminalUnlessQuiet) {
  TempDir dir;
  // 8 MiB is large enough for progress to be drawn, so the silence under -q further down comes
  // from the option and not from the size.
  dir.Write("BIG.ANS", std::string(8u << 20, 'x'));
  // As a wait status, -1 does not read as a normal exit, so a run that never started cannot pass
  // for a success.
  int status = -1;
  const std::string shown = StderrOnATerminal({"BIG.ANS"}, status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(shown.find("scrivlet-convert: BIG.ANS: "), std::string::npos) << shown;
  // Wiping ends with a carriage return, which leaves the cursor at the start of an empty line for
  // whatever is printed next.
  EXPECT_TRUE(shown.ends_with("\r")) << "the line is wiped";

  for (const std::string quiet : {"-q", "--quiet"}) {
    // The terminal turns each line feed into a carriage return and a line feed, hence \r\n where
    // the tests on pipes expect \n.
    EXPECT_EQ(StderrOnATerminal({quiet, "-f", "BIG.ANS"}, status),
              "scrivlet-convert: -f is used only with --decode\r\n"
              "Try 'scrivlet-convert --help'.\r\n");
    EXPECT_EQ(StderrOnATerminal({quiet, "BIG.ANS"}, status), "") << quiet;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // BIG.ANS converts without a word and the missing file is still told, so -q hides progress but
    // not failures.
    EXPECT_EQ(StderrOnATerminal({quiet, "BIG.ANS", "GONE.ANS"}, status),
              "scrivlet-convert: GONE.ANS: cannot open: No such file or directory\r\n")
        << quiet;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

TEST_F(BatchBinary, StandardInputStreamsToStandardOutputInOnePass) {
  TempDir dir;
  std::string art;
  // Each line is 25 bytes, so the loop stops after 167773 lines with 4194325 bytes.
  for (int i = 0; art.size() < (4u << 20); ++i) {
    art += "\x1b[1;3" + std::to_string(i % 8) + "m\xdb\xdb\xb0 art & \"more\"\r\n";
  }
  // The cut at byte 2097162 falls 12 bytes into a line, between the "a" and "r" of "art". The
  // converted text must come out as if the input had never been split.
  const std::string first_half = art.substr(0, art.size() / 2);
  // The expected procedure is built from the art alone, so anything converted from behind byte 26
  // makes the comparison fail.
  const std::string second_half = art.substr(art.size() / 2) +
                                  "\x1a"
                                  "not converted";
  Child child({"-"});
  // Output comes while the input is still open: nothing waits for its end.
  ASSERT_TRUE(child.Pump(first_half, [&] { return child.out.size() > 100000; }))
      << "no output before the end of the input";
  ASSERT_TRUE(child.Pump(second_half, [] { return true; }));
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.err, "");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text. Art from
  // standard input gets its header line from the name STDIN.ANS.
  EXPECT_TRUE(child.out == BuildPrgFile(ProposedHeader("STDIN.ANS"), art, kDefaultFooter));
  EXPECT_EQ(dir.List(), "");
}

TEST_F(BatchBinary, SignalMidRunEndsByItAndRemovesTheTemporaryFile) {
  TempDir dir;
  // An output that already exists shows whether an aborted run touches it.
  dir.Write("OUT.PRG", "the old procedure");
  Child child({"-o", "OUT.PRG", "-"});
  // The output's temporary file stands once the run waits for its input.
  const auto temporary_made = [&] { return dir.TemporariesOf(child.pid()) == 1; };
  // The signal must come after the temporary file exists, or an empty clean-up would pass the
  // test. The input stays open, so the run cannot finish first.
  ASSERT_TRUE(child.Pump("some art, then the input pauses", temporary_made)) << dir.List();
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  const int status = child.Finish();
  // The process has to die by the signal itself. A plain exit with a failure status would hide the
  // cause from the parent that waits for it.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(dir.List(), "OUT.PRG");
  EXPECT_EQ(dir.Read("OUT.PRG"), "the old procedure");
}

// A call of more files than the descriptor limit allows open: the outputs
// waiting for their common sync are as many as the limit leaves, so every
// file converts at a limit as low as 64, sixteen at once.
TEST_F(BatchBinary, EveryFileConvertsAtADescriptorLimitOf64) {
  TempDir dir;
  // With -c, the argument after the script is $0, here the converter's path, and "$@" is the rest.
  // The limit holds for the shell and what it executes, not for the test. exec puts the converter
  // in the shell's place, so the status waited for is the converter's own.
  std::vector<std::string> arguments{"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", kConvertBinary, "-j", "16"};
  // 300 inputs are far more than 64 descriptors, so a run that kept each output open until the end
  // would run out.
  for (int i = 0; i < 300; ++i) {
    arguments.push_back("g" + std::to_string(i) + ".ans");
    dir.Write(arguments.back(), "art " + std::to_string(i));
  }
  testing::ChildProcess child("/bin/sh", arguments);
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.err, "");
  for (int i = 0; i < 300; ++i) {
    const std::string stem = "g" + std::to_string(i);
    // A missing output ends the test here, before it is read, so one failure is not repeated for
    // hundreds of files.
    ASSERT_TRUE(dir.Exists(stem + ".prg")) << stem;
    // The header carries the file name in capitals: g7.ans is announced as G7.ANS, while its
    // output keeps the small letters of g7.prg.
    EXPECT_EQ(dir.Read(stem + ".prg"), BuildPrgFile(ProposedHeader("G" + std::to_string(i) + ".ANS"),
                                                    "art " + std::to_string(i), kDefaultFooter));
  }
}

// Killed outright while its outputs wait, converted, for the common sync, a
// call leaves nothing behind where the file system makes files without a
// name: they were never given one.
TEST_F(BatchBinary, KillNineWhileOutputsWaitLeavesNoTemporaryFile) {
  TempDir dir;
  if (!dir.MakesUnnamedFiles()) GTEST_SKIP() << "this file system makes no files without a name";
  dir.Write("A.ANS", std::string(3u << 20, 'a'));
  dir.Write("A.PRG", "the old procedure");
  dir.Write("B.ANS", "b");
  // Standard input comes last and is left open, which keeps the call from ending while the outputs
  // of A.ANS and B.ANS are ready.
  Child child({"A.ANS", "B.ANS", "-"});
  // Two is the count for A.PRG and B.PRG.
  const auto both_written = [&] { return dir.UnnamedFilesOpenBy(child.pid()) == 2; };
  ASSERT_TRUE(child.Pump("some art, then the input pauses", both_written)) << dir.List();
  // SIGKILL cannot be caught, so no clean-up code of the converter runs. What is gone afterwards
  // was removed by the system when the descriptors closed.
  ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
  const int status = child.Finish();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // There is no B.PRG, because its conversion was finished but never given its name.
  EXPECT_EQ(dir.List(), "A.ANS A.PRG B.ANS");
  EXPECT_EQ(dir.Read("A.PRG"), "the old procedure");
}

// ---------------------------------------------------------------- what the outputs may replace

struct FileRun {
  const char* name;
  // Fills the directory before the run. An ASSERT inside it returns from this function alone: the
  // failure is recorded, and the test body still goes on to start the converter.
  std::function<void(TempDir&)> prepare;
  std::vector<std::string> arguments;
  int status;
  std::string err;  // exactly
  std::string listing;
  // Read by name, so a symbolic link is followed to the file it leads to.
  std::vector<std::pair<std::string, std::string>> contents;  // files and what they must hold
  // Covers what the listing cannot tell: the target of a dangling link, or a file inside a
  // subdirectory, which is listed just by the directory's name.
  std::vector<std::string> absent = {};                       // files that must not be there
};
void PrintTo(const FileRun& c, std::ostream* out) { *out << c.name; }

// The caller passes the name as the header shows it, in capitals and with an extension: for the
// input "c" that is C.ANS.
std::string Procedure(std::string_view header_name, std::string_view art) {
  return BuildPrgFile(ProposedHeader(header_name), art, kDefaultFooter);
}

// With ".ans" or ".prg" this makes 255 bytes, the longest name that common Linux file systems
// take. A temporary name formed by adding to the output's name would not fit.
const std::string kLongStem(251, 'n');

class BatchBinaryOutputs : public ::testing::TestWithParam<FileRun> {};

TEST_P(BatchBinaryOutputs, ReplaceNothingTheyMustNot) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  const FileRun& c = GetParam();
  TempDir dir;
  // The files must stand before the child starts, as their links and names decide which outputs
  // are refused.
  c.prepare(dir);
  Child child(c.arguments);
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  EXPECT_EQ(child.err, c.err);
  EXPECT_EQ(dir.List(), c.listing);
  // Checked after refusals too: an old output or an input that had to be kept is compared byte for
  // byte.
  for (const auto& [name, content] : c.contents) EXPECT_TRUE(dir.Read(name) == content) << name;
  for (const std::string& name : c.absent) EXPECT_FALSE(dir.Exists(name)) << name;
}

// When two inputs lead to one output, both are refused with this reason, so the result does not
// depend on their order.
const std::string kSharedOutput = "another input of this call has the same output";

// The rows turn on when two names mean the same file. Inputs are told apart by their resolved
// names, so two hard links are two inputs. An existing output is compared with the inputs as a
// file, through links of either kind. An output that does not exist yet is known by its name in
// the real directory. A refused input does not stop the others, yet the call ends with 1.
INSTANTIATE_TEST_SUITE_P(
    Table, BatchBinaryOutputs,
    ::testing::Values(
        FileRun{"CaseVariantsEachGetTheirOwnOutput",
                [](TempDir& d) {
                  // The outputs keep the case of their stems and stay apart on a file system that
                  // tells case apart, though both headers read LOGO.ANS.
                  d.Write("Logo.ans", "one");
                  d.Write("logo.ans", "two");
                },
                {"Logo.ans", "logo.ans"},
                0,
                "",
                "Logo.ans Logo.prg logo.ans logo.prg",
                {{"Logo.prg", Procedure("LOGO.ANS", "one")}, {"logo.prg", Procedure("LOGO.ANS", "two")}}},
        FileRun{"OutputOfAnotherCaseLeftAlone",
                [](TempDir& d) {
                  // An old file whose name differs from the output's just in case belongs to other
                  // art and must keep its content.
                  d.Write("a.ans", "new");
                  d.Write("A.prg", "made from A.ans");
                },
                {"a.ans"},
                0,
                "",
                "A.prg a.ans a.prg",
                {{"A.prg", "made from A.ans"}, {"a.prg", Procedure("A.ANS", "new")}}},
        FileRun{"OutputThatIsAnotherInput",
                [](TempDir& d) {
                  d.Write("b", "b's art");
                  d.Write("c", "more art");
                  // b.PRG and c are now one file under two names. Comparing names would not show
                  // that the output of b is the input c.
                  ASSERT_EQ(link(d.Path("c").c_str(), d.Path("b.PRG").c_str()), 0);
                },
                {"b", "c"},
                1,
                "scrivlet-convert: b: cannot create b.PRG: the output would replace an input of this call\n",
                "b b.PRG c c.PRG",
                {{"b.PRG", "more art"}, {"c.PRG", Procedure("C.ANS", "more art")}}},
        // A procedure given as art would become NAME.PRG.PRG; the art around it still converts.
        FileRun{"ProceduresRefusedAsArt",
                [](TempDir& d) {
                  d.Write("DEMO.PRG", "?? \"demo\"\r\n");
                  d.Write("art.ans", "art");
                  // The mixed case shows that a procedure is recognised by its extension whatever
                  // the case of the letters.
                  d.Write("old.Prg", "?? \"old\"\r\n");
                },
                {"DEMO.PRG", "art.ans", "old.Prg"},
                1,
                "scrivlet-convert: DEMO.PRG: cannot convert a procedure: --decode gives its art back\n"
                "scrivlet-convert: old.Prg: cannot convert a procedure: --decode gives its art back\n",
                "DEMO.PRG art.ans art.prg old.Prg",
                {{"art.prg", Procedure("ART.ANS", "art")}}},
        // scrivlet-convert * where art stands beside its procedure: the art converts over it.
        FileRun{"ArtBesideItsProcedure",
                [](TempDir& d) {
                  d.Write("ART.ANS", "new art");
                  // This file is both a refused input and the output of ART.ANS. Having been
                  // refused, it no longer counts as an input to protect, or the new art could not
                  // replace it.
                  d.Write("ART.PRG", "?? \"old art\"\r\n");
                },
                {"ART.ANS", "ART.PRG"},
                1,
                "scrivlet-convert: ART.PRG: cannot convert a procedure: --decode gives its art back\n",
                "ART.ANS ART.PRG",
                {{"ART.PRG", Procedure("ART.ANS", "new art")}}},
        FileRun{"ProcedureRefusedAsArtWithAnOutputNamed",
                [](TempDir& d) { d.Write("A.PRG", "?? \"a\"\r\n"); },
                {"-o", "B.PRG", "A.PRG"},
                1,
                "scrivlet-convert: A.PRG: cannot convert a procedure: --decode gives its art back\n",
                "A.PRG",
                {}},
        // One file named more than once, however spelled, is converted once.
        FileRun{"OneInputTwice",
                [](TempDir& d) { d.Write("x.ans", "x"); },
                {"x.ans", "x.ans"},
                0,
                "",
                "x.ans x.prg",
                {{"x.prg", Procedure("X.ANS", "x")}}},
        FileRun{"OneInputSpelledThreeWays",
                [](TempDir& d) {
                  d.Write("x.ans", "x");
                  // "here" leads back to the directory itself, so here/x.ans is x.ans again. The
                  // missing y.ans shows that dropping the repeats does not drop a later input.
                  ASSERT_EQ(symlink(".", d.Path("here").c_str()), 0);
                },
                {"x.ans", "./x.ans", "here/x.ans", "y.ans"},
                1,
                "scrivlet-convert: y.ans: cannot open: No such file or directory\n",
                "here x.ans x.prg",
                {{"x.prg", Procedure("X.ANS", "x")}}},
        // Its failure is the one file's, told once.
        FileRun{"OneInputTwiceFailsOnce",
                [](TempDir& d) {
                  d.Write("x.ans", "x");
                  // A directory under the output's name makes the conversion fail, and the second
                  // spelling of the input must not repeat the message.
                  std::filesystem::create_directory(d.Path("x.prg"));
                },
                {"x.ans", "./x.ans"},
                1,
                "scrivlet-convert: x.ans: cannot create x.prg: Is a directory\n",
                "x.ans x.prg",
                {}},
        // Two files of one content (hard links) are two inputs, each with its own output.
        FileRun{"HardLinkedInputsEachGetTheirOwnOutput",
                [](TempDir& d) {
                  d.Write("x.ans", "x");
                  // The opposite of the spellings above: the two names share their content but are
                  // separate directory entries, so neither is dropped as a repeat.
                  ASSERT_EQ(link(d.Path("x.ans").c_str(), d.Path("y.ans").c_str()), 0);
                },
                {"x.ans", "y.ans"},
                0,
                "",
                "x.ans x.prg y.ans y.prg",
                {{"x.prg", Procedure("X.ANS", "x")}, {"y.prg", Procedure("Y.ANS", "x")}}},
        // A new output is the name in its real directory, not the name as spelled.
        FileRun{"NewOutputReachedThroughALinkedDirectory",
                [](TempDir& d) {
                  d.Write("a.ANS", "the art");
                  d.Write("a", "other art\r\n");
                  // Both inputs lead to a.PRG: a.ANS by changing its extension, here/a by gaining
                  // one and passing through the link. As a.PRG does not exist yet, there is no
                  // file to compare and the clash must be found from the resolved directory.
                  ASSERT_EQ(symlink(".", d.Path("here").c_str()), 0);
                },
                {"a.ANS", "here/a"},
                1,
                "scrivlet-convert: a.ANS: cannot create a.PRG: " + kSharedOutput +
                    "\n"
                    "scrivlet-convert: here/a: cannot create here/a.PRG: " +
                    kSharedOutput + "\n",
                "a a.ANS here",
                {},
                {"a.PRG"}},
        FileRun{"NewOutputReachedThroughADanglingLink",
                [](TempDir& d) {
                  d.Write("x.ans", "x");
                  d.Write("y.ans", "y");
                  // Writing through x.prg would create y.prg, the very output that y.ans asks for.
                  // The link stays in the listing, but its target must not appear.
                  ASSERT_EQ(symlink("y.prg", d.Path("x.prg").c_str()), 0);
                },
                {"x.ans", "y.ans"},
                1,
                "scrivlet-convert: x.ans: cannot create x.prg: " + kSharedOutput +
                    "\n"
                    "scrivlet-convert: y.ans: cannot create y.prg: " +
                    kSharedOutput + "\n",
                "x.ans x.prg y.ans",
                {},
                {"y.prg"}},
        // "low/.." is "sub", not ".": one output; and "x" beside "low/../x" is another.
        FileRun{"DotDotAfterALinkedDirectory",
                [](TempDir& d) {
                  std::filesystem::create_directories(d.Path("sub/deeper"));
                  // Striking out "low/.." as text would turn low/../x into x in the top directory.
                  // Followed through the link it is sub/x, whose output sub/x.PRG is also that of
                  // sub/x.ANS. The fourth argument is sub/x.ANS once more, so its refusal is not
                  // told twice, while the top x.ANS clashes with nothing and converts.
                  ASSERT_EQ(symlink("sub/deeper", d.Path("low").c_str()), 0);
                  d.Write("sub/x.ANS", "sub's art");
                  d.Write("sub/x", "other art");
                  d.Write("x.ANS", "top art");
                },
                {"sub/x.ANS", "low/../x", "x.ANS", "low/../x.ANS"},
                1,
                "scrivlet-convert: sub/x.ANS: cannot create sub/x.PRG: " + kSharedOutput +
                    "\n"
                    "scrivlet-convert: low/../x: cannot create low/../x.PRG: " +
                    kSharedOutput + "\n",
                "low sub x.ANS x.PRG",
                {{"x.PRG", Procedure("X.ANS", "top art")}},
                {"sub/x.PRG"}},
        FileRun{"TwoOutputsThatAreOneFileThroughALink",
                [](TempDir& d) {
                  d.Write("one.ans", "1");
                  d.Write("two.ans", "2");
                  d.Write("one.prg", "old");
                  // Here the shared target already exists, and its old content must survive the
                  // refusal of both inputs.
                  ASSERT_EQ(symlink("one.prg", d.Path("two.prg").c_str()), 0);
                },
                {"one.ans", "two.ans"},
                1,
                "scrivlet-convert: one.ans: cannot create one.prg: another input of this call has the same output\n"
                "scrivlet-convert: two.ans: cannot create two.prg: another input of this call has the same output\n",
                "one.ans one.prg two.ans two.prg",
                {{"one.prg", "old"}}},
        FileRun{"OutputLinkedToItsInput",
                [](TempDir& d) {
                  d.Write("ART.ANS", "the art");
                  // The output leads back to the one input. The message then speaks of "the
                  // input", where a clash with a different one says "an input of this call".
                  ASSERT_EQ(symlink("ART.ANS", d.Path("ART.PRG").c_str()), 0);
                },
                {"ART.ANS"},
                1,
                "scrivlet-convert: ART.ANS: cannot create ART.PRG: the output would replace the input\n",
                "ART.ANS ART.PRG",
                {{"ART.ANS", "the art"}}},
        FileRun{"LongestNameConverts",
                [](TempDir& d) { d.Write(kLongStem + ".ans", "long"); },
                {kLongStem + ".ans"},
                0,
                "",
                kLongStem + ".ans " + kLongStem + ".prg",
                {{kLongStem + ".prg", Procedure(std::string(251, 'N') + ".ANS", "long")}}}),
    [](const ::testing::TestParamInfo<FileRun>& info) { return std::string(info.param.name); });

TEST_F(BatchBinary, InputThatShrinksWhileReadFailsAndKeepsTheOldOutput) {
  TempDir dir;
  // 64 MiB keeps the conversion busy long enough for the file to be cut while it is still being
  // read.
  dir.Write("BIG.ANS", std::string(64u << 20, 'x'));
  dir.Write("BIG.PRG", "the old procedure");
  Child child({"BIG.ANS"});
  // The output's temporary file stands once the conversion has begun.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (dir.TemporariesOf(child.pid()) == 0 && Clock::now() < deadline) std::this_thread::yield();
  // The file drops from 67108864 bytes to 1000. Cutting it before the conversion had begun would
  // just give a small, valid input.
  ASSERT_EQ(truncate(dir.Path("BIG.ANS").c_str(), 1000), 0);
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The early end must count as a failure. Taken for the normal end of the art, it would replace
  // the old procedure with a truncated one.
  EXPECT_EQ(child.err, "scrivlet-convert: BIG.ANS: cannot read: changed while being read\n");
  EXPECT_TRUE(dir.Read("BIG.PRG") == "the old procedure") << "the old output was replaced";
  EXPECT_EQ(dir.List(), "BIG.ANS BIG.PRG");
}

}  // namespace
}  // namespace scrivlet
