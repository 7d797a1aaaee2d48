/*
 * Converts real files in a temporary directory and checks the outcome, the bytes written, the
 * screen rows and the names left behind. A test first puts its files in a TempDir, then calls
 * Convert, which clears the scripted screen and does one run with a trap that records failures.
 * Expected output is either spelled out through Prg or checked by evaluating the written procedure
 * back into bytes. Later tests cover progress frames, failures caused by the file system itself,
 * and how the output name is resolved.
 */
#include "dialogue/conversion_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "convert/prg_layout.h"
#include "screen/text.h"
#include "tests/support/prg_evaluator.h"
#include "tests/support/prg_file.h"
#include "tests/support/random_bytes.h"
#include "tests/support/read_file.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::ScriptedConsole;
using testing::TempDir;

// Convert passes these two lines to the run and Prg puts them into the expected file, so a change
// here reaches both sides.
constexpr std::string_view kHeader = "* ART.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio";
constexpr std::string_view kFooter = "RETURN **Return from Procedure**";

// Takes the place of the real trap: it keeps the failure, paints two rows and returns. As nothing
// is thrown, the run has to end by itself and report kEndedEarly.
class RecordingTrap : public FailureHandler {
 public:
  explicit RecordingTrap(Console& console) : console_(console) {}
  void Fail(const FileError& failure) override {
    failures.push_back(failure);
    // Rows 15 and 16 are painted over whatever the run had there, which is why failure tests look
    // for the question on row 16.
    console_.screen().PrintAt(15, 1, kLightRed, kBlue, "Error opening file, Most likely file doesn't exist.");
    console_.screen().PrintAt(16, 1, kYellow, kBlue, "Try again? (Y/N)");
  }
  std::vector<FileError> failures;

 private:
  // Held by reference, so the console must outlive the trap. In Convert it belongs to the caller.
  Console& console_;
};

struct Converted {
  RunOutcome outcome;
  std::vector<FileError> failures;
};

// The input must already be on disk, and the caller keeps the console so that it can read the
// screen afterwards.
Converted Convert(ScriptedConsole& console, std::string_view input = "ART.ANS", std::string_view output = "ART.PRG") {
  // The colours are set before clearing, so untouched cells are black on blue. ExpectRow relies on
  // this when it checks an empty row for kBlack.
  console.screen().SetColours(kBlack, kBlue);
  console.screen().ClearScreen();
  RecordingTrap trap(console);
  ConversionRun run;
  const RunOutcome outcome = run.Run(console, ConversionRequest{input, output, kHeader, kFooter}, trap);
  // The failures are copied out because the trap ends with this function.
  return {outcome, trap.failures};
}

// Builds header, "*", the statements, "*" and footer. Prg({}) is therefore the four-line file
// expected when there is no art to convert.
std::string Prg(std::initializer_list<std::string_view> statements) {
  std::string file;
  AppendPrgLine(file, kHeader);
  AppendPrgLine(file, "*");
  for (auto statement : statements) AppendPrgLine(file, statement);
  AppendPrgLine(file, "*");
  AppendPrgLine(file, kFooter);
  return file;
}

// Checks the text from column 1, blanks from there to column 80, and the colour of column 1 alone.
// An empty text thus asks for a fully blank row.
void ExpectRow(const Screen& screen, int row, std::string_view text, int foreground) {
  EXPECT_EQ(screen.RowText(row, 1, static_cast<int>(text.size())), text) << "row " << row;
  EXPECT_EQ(screen.RowText(row, static_cast<int>(text.size()) + 1), std::string(80 - text.size(), ' '))
      << "row " << row;
  EXPECT_EQ(screen.At(row, 1).attribute, MakeAttribute(foreground, kBlue)) << "row " << row;
}

// The rows of a finished run: the steps have gone from bright white to light grey and only the
// closing row is bright. Rows 15 and 18 stay as they were cleared.
void ExpectCompletedRows(const Screen& screen, int64_t total, int64_t lines) {
  ExpectRow(screen, 13, "Opening input file...", kLightGrey);
  ExpectRow(screen, 14, "Creating output file...", kLightGrey);
  ExpectRow(screen, 15, "", kBlack);
  ExpectRow(screen, 16, "Reading byte #" + std::to_string(total) + "/" + std::to_string(total), kLightGrey);
  ExpectRow(screen, 17, "Writing line #" + std::to_string(lines), kLightGrey);
  ExpectRow(screen, 18, "", kBlack);
  ExpectRow(screen, 19, "Closing files... DONE!", kBrightWhite);
}

struct RunCase {
  const char* name;
  std::string input;
  std::string expected_prg;
  // Bytes before the end mark, not the file size: "A", the mark and "BC" count as 1.
  int64_t total;
  // The line being filled, not the number of statements. It starts at 1 even for empty input, and
  // 72 text bytes fill a line, so that case shows 2 with one statement written.
  int64_t lines;
};
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class ConversionTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(ConversionTable, FileRowsAndNoTone) {
  const RunCase& c = GetParam();
  TempDir dir;
  dir.Write("ART.ANS", c.input);
  ScriptedConsole console;
  const Converted result = Convert(console);
  EXPECT_EQ(result.outcome, RunOutcome::kCompleted);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(dir.Read("ART.PRG"), c.expected_prg);
  ExpectCompletedRows(console.screen(), c.total, c.lines);
  EXPECT_TRUE(console.tones().empty());
  EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
}

// The end mark is a separate literal because a hex escape takes in all hex digits after it, so
// "\x1aABC" would be read as one number. The case with a zero byte passes its length, as the
// string would otherwise end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConversionTable,
    ::testing::Values(
        RunCase{"Empty", "", Prg({}), 0, 1},
        RunCase{"FirstByteIsTheEndMark",
                "\x1a"
                "ABC",
                Prg({}), 0, 1},
        RunCase{"TextAfterTheEndMarkIgnored",
                "A\x1a"
                "BC",
                Prg({"?? \"A\""}), 1, 1},
        RunCase{"CrLfKeepsBothBytes", "A\r\nB", Prg({"?? \"A\"+CHR(13)+CHR(10)+\"B\""}), 4, 1},
        RunCase{"LoneCrKeepsTheNextByte", "A\rB", Prg({"?? \"A\"+CHR(13)+\"B\""}), 3, 1},
        RunCase{"CrAsLastByteIsNoFailure", "A\r", Prg({"?? \"A\"+CHR(13)"}), 2, 1},
        RunCase{"CrCrLf", "\r\r\n", Prg({"?? CHR(13)+CHR(13)+CHR(10)"}), 3, 1},
        RunCase{"QuoteAndAmpersandAsTerms", "say \"hi\" &X",
                Prg({"?? \"say \"+CHR(34)+\"hi\"+CHR(34)+\" \"+CHR(38)", "?? \"X\""}), 11, 2},
        RunCase{"SeventyTwoTextBytes", std::string(72, 'A'), Prg({"?? \"" + std::string(72, 'A') + "\""}), 72, 2},
        RunCase{"ZeroBytesAndHighBytes", std::string("\0\xff\x7f", 3), Prg({"?? CHR(0)+\"\xff\x7f\""}), 3, 1}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(ConversionRun, InputsOfAnySizeConvertWhole) {
  // 32767 is the largest signed 16-bit number and 70000 is more than 16 bits can hold, so a
  // counter of that size would show here.
  for (size_t size : {32766u, 32767u, 70000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    // The whole input is compared below, so it must not contain the end mark. The next test passes
    // true and cuts at the mark instead.
    const std::string input = RandomBytes(size, static_cast<uint32_t>(size), false);
    dir.Write("ART.ANS", input);
    ScriptedConsole console;
    ASSERT_EQ(Convert(console).outcome, RunOutcome::kCompleted);
    const std::string prg = dir.Read("ART.PRG");
    EXPECT_EQ(prg, BuildPrgFile(kHeader, input, kFooter));
    // Evaluating the file tests it independently: a mistake shared by the run and BuildPrgFile
    // would pass the comparison above but not give the input back.
    const auto evaluated = EvaluatePrgFile(prg);
    ASSERT_TRUE(evaluated.ok) << evaluated.error;
    EXPECT_EQ(evaluated.bytes, input);
    EXPECT_EQ(console.screen().RowText(16, 1, 30),
              PadField("Reading byte #" + std::to_string(size) + "/" + std::to_string(size), 30));
  }
}

TEST(ConversionRun, RandomInputsRoundTripUpToTheEndMark) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    TempDir dir;
    // Sizes go from 97 to 1940 bytes. The seed fixes both size and content, so a failing case can
    // be repeated.
    const std::string input = RandomBytes(seed * 97, seed, true);
    dir.Write("ART.ANS", input);
    ScriptedConsole console;
    ASSERT_EQ(Convert(console).outcome, RunOutcome::kCompleted);
    const auto evaluated = EvaluatePrgFile(dir.Read("ART.PRG"));
    ASSERT_TRUE(evaluated.ok) << evaluated.error;
    // Without an end mark find returns npos, and substr then gives the whole input.
    EXPECT_EQ(evaluated.bytes, input.substr(0, input.find('\x1a')));
  }
}

TEST(ConversionRun, DemoArtRoundTrips) {
  TempDir dir;
  const std::string art = ReadFileBytes(SCRIVLET_SOURCE_DIR "/examples/DEMO.ANS");
  // An empty art would round trip without testing anything.
  ASSERT_FALSE(art.empty());
  dir.Write("DEMO.ANS", art);
  ScriptedConsole console;
  ASSERT_EQ(Convert(console, "DEMO.ANS", "DEMO.PRG").outcome, RunOutcome::kCompleted);
  const auto evaluated = EvaluatePrgFile(dir.Read("DEMO.PRG"));
  ASSERT_TRUE(evaluated.ok) << evaluated.error;
  EXPECT_EQ(evaluated.bytes, art.substr(0, art.find('\x1a')));
}

TEST(ConversionRun, ProgressShowsTheNextByteOnEveryFrame) {
  TempDir dir;
  dir.Write("ART.ANS", std::string(100000, 'x'));
  ScriptedConsole console;
  console.SetFrameEvery(1);
  std::vector<std::string> shown;
  // Runs inside Convert at each frame, when the screen still shows the work in progress. The rows
  // are stored as text because later frames overwrite them.
  console.OnPresent([&shown](ScriptedConsole& c) {
    // The first frame comes before the counting pass, with only row 13.
    if (c.frames() == 1) {
      EXPECT_EQ(c.screen().At(13, 1).attribute, MakeAttribute(kBrightWhite, kBlue));
      EXPECT_EQ(c.screen().RowText(16), std::string(80, ' '));
      return;
    }
    // Bright white marks a step still under way; the same row is light grey once the run has
    // completed.
    EXPECT_EQ(c.screen().At(16, 1).attribute, MakeAttribute(kBrightWhite, kBlue));
    shown.push_back(c.screen().RowText(16, 1, 28) + "|" + c.screen().RowText(17, 1, 20));
    EXPECT_EQ(c.screen().RowText(19), std::string(80, ' '));
  });
  ASSERT_EQ(Convert(console).outcome, RunOutcome::kCompleted);
  ASSERT_FALSE(shown.empty());
  // 16 KB slices of text bytes, 72 to a statement line.
  EXPECT_EQ(shown.front(), PadField("Reading byte #16385/100000", 28) + "|" + PadField("Writing line #228", 20));
  EXPECT_EQ(shown.back(), PadField("Reading byte #98305/100000", 28) + "|" + PadField("Writing line #1366", 20));
  // 100000 bytes are 1388 full lines and 64 bytes more, hence 1389.
  ExpectCompletedRows(console.screen(), 100000, 1389);
}

TEST(ConversionRun, MissingInputEndsEarlyAndTouchesNothing) {
  TempDir dir;
  ScriptedConsole console;
  const Converted result = Convert(console);
  EXPECT_EQ(result.outcome, RunOutcome::kEndedEarly);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].Describe(), "open ART.ANS: No such file or directory");
  // Still bright white, because the step never finished. The blank row 14 shows that the output
  // was not begun.
  ExpectRow(console.screen(), 13, "Opening input file...", kBrightWhite);
  ExpectRow(console.screen(), 14, "", kBlack);
  ExpectRow(console.screen(), 16, "Try again? (Y/N)", kYellow);
  for (int row : {17, 18, 19}) ExpectRow(console.screen(), row, "", kBlack);
  EXPECT_EQ(dir.List(), "");
}

TEST(ConversionRun, ExistingOutputReplacedKeepingItsMode) {
  TempDir dir;
  dir.Write("ART.ANS", "new");
  dir.Write("ART.PRG", "old contents");
  // Mode 0640 differs from the 0644 a new file commonly gets, so a replacement that does not take
  // over the old mode is noticed.
  ASSERT_EQ(chmod(dir.Path("ART.PRG").c_str(), 0640), 0);
  ScriptedConsole console;
  ASSERT_EQ(Convert(console).outcome, RunOutcome::kCompleted);
  EXPECT_EQ(dir.Read("ART.PRG"), Prg({"?? \"new\""}));
  struct stat info {};
  ASSERT_EQ(stat(dir.Path("ART.PRG").c_str(), &info), 0);
  // The mask drops the file type, which st_mode holds along with the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

struct RealFailure {
  const char* name;
  std::function<void(TempDir&)> prepare;
  // The step expected to fail: "open" concerns the input, "create" the output.
  std::string operation;
  std::string untouched;  // a file whose content must stay as it was
};
void PrintTo(const RealFailure& c, std::ostream* out) { *out << c.name; }

class RealFailures : public ::testing::TestWithParam<RealFailure> {};

TEST_P(RealFailures, EndEarlyAndLeaveEverythingAsItWas) {
  const RealFailure& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  // Taken after prepare, so the listing includes what the case set up and any name added by the
  // run stands out.
  const std::string before = dir.List();
  const std::string untouched = c.untouched.empty() ? "" : dir.Read(c.untouched);
  ScriptedConsole console;
  const Converted result = Convert(console);
  EXPECT_EQ(result.outcome, RunOutcome::kEndedEarly);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].operation, c.operation) << result.failures[0].Describe();
  EXPECT_EQ(dir.List(), before);
  if (!c.untouched.empty()) {
    EXPECT_EQ(dir.Read(c.untouched), untouched);
  }
  ExpectRow(console.screen(), 16, "Try again? (Y/N)", kYellow);
  ExpectRow(console.screen(), 19, "", kBlack);
}

// Opening a FIFO to read normally waits for a writer, so the run must refuse it without hanging.
// The output cases supply a good input, since the run would otherwise stop at "open" and never
// reach "create".
INSTANTIATE_TEST_SUITE_P(
    Cases, RealFailures,
    ::testing::Values(RealFailure{"InputIsADirectory",
                                  [](TempDir& d) { std::filesystem::create_directory(d.Path("ART.ANS")); }, "open", ""},
                      RealFailure{"InputIsAFifo",
                                  [](TempDir& d) { ASSERT_EQ(mkfifo(d.Path("ART.ANS").c_str(), 0644), 0); }, "open",
                                  ""},
                      RealFailure{"OutputIsADirectory",
                                  [](TempDir& d) {
                                    d.Write("ART.ANS", "x");
                                    std::filesystem::create_directory(d.Path("ART.PRG"));
                                  },
                                  "create", "ART.ANS"},
                      RealFailure{"OutputIsReadOnly",
                                  [](TempDir& d) {
                                    d.Write("ART.ANS", "x");
                                    d.Write("ART.PRG", "keep me");
                                    // Comes after the write, which needs a writable file. Renaming
                                    // over a read-only file needs rights only to the directory, so
                                    // the refusal has to come from checking the file itself.
                                    ASSERT_EQ(chmod(d.Path("ART.PRG").c_str(), 0444), 0);
                                  },
                                  "create", "ART.PRG"}),
    [](const ::testing::TestParamInfo<RealFailure>& info) { return std::string(info.param.name); });

// The run is asked for ART.ANS and ART.PRG, finds the lower-case files and replaces art.prg under
// its own name. A second file differing only in case would appear in the listing.
TEST(ConversionRun, NamesMatchIgnoringCase) {
  TempDir dir;
  dir.Write("art.ans", "lower");
  dir.Write("art.prg", "old");
  ScriptedConsole console;
  ASSERT_EQ(Convert(console).outcome, RunOutcome::kCompleted);
  EXPECT_EQ(dir.List(), "art.ans art.prg");
  EXPECT_EQ(dir.Read("art.prg"), Prg({"?? \"lower\""}));
}

TEST(ConversionRun, SymbolicLinkOutputReplacesItsTarget) {
  TempDir dir;
  dir.Write("ART.ANS", "x");
  dir.Write("real.prg", "old");
  // The link's target is relative and is resolved from the directory that holds the link.
  ASSERT_EQ(symlink("real.prg", dir.Path("ART.PRG").c_str()), 0);
  ScriptedConsole console;
  ASSERT_EQ(Convert(console).outcome, RunOutcome::kCompleted);
  // Renaming onto the link's own name would replace the link with a plain file, so the run has to
  // follow it and replace real.prg. is_symlink looks at the link itself, not at its target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("ART.PRG")));
  EXPECT_EQ(dir.Read("real.prg"), Prg({"?? \"x\""}));
}

}  // namespace
}  // namespace scrivlet
