// The batch converter in-process, on real files in a temporary directory:
// the same bytes as the interactive program for the same answers, one line
// per failed file with the others still converted, nothing lost or left
// behind, standard input and output, and the progress line.
#include "batch/batch_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_names.h"
#include "convert/procedure_texts.h"
#include "dialogue/dialogue.h"
#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "terminal/key_decoder.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/prg_file.h"
#include "tests/support/random_bytes.h"
#include "tests/support/read_file.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::FaultyFileOps;
using testing::FileCall;
using testing::RandomBytes;
using testing::ReadFileBytes;
using testing::ScriptedConsole;
using testing::TempDir;

std::string DemoArt() { return ReadFileBytes(SCRIVLET_SOURCE_DIR "/examples/DEMO.ANS"); }

struct Batch {
  FileOps* ops = &SystemFileOps();
  std::vector<std::string> reports;
  std::function<bool()> interrupted = [] { return false; };
  ProgressLine* progress = nullptr;
  int standard_input = 0;
  int standard_output = 1;

  int Run(const std::vector<std::string_view>& arguments) {
    const ParsedOptions parsed = ParseBatchOptions(arguments);
    EXPECT_TRUE(parsed.ok()) << parsed.usage_error;
    BatchEnvironment environment{*ops,           [this](std::string_view line) { reports.emplace_back(line); },
                                 progress,       interrupted,
                                 standard_input, standard_output};
    return RunBatch(parsed.options, environment);
  }
};

// ---------------------------------------------------------------- same bytes as the dialogue

// The keys a terminal sends for UTF-8 text, as the key decoder hands them to
// the field editor.
std::vector<Key> KeysFor(std::string_view utf8) {
  KeyDecoder decoder;
  for (const char c : utf8) decoder.Feed(static_cast<uint8_t>(c), 0);
  std::vector<Key> keys;
  while (decoder.HasKey()) keys.push_back(*decoder.TakeKey());
  return keys;
}

struct SameAnswers {
  const char* name;
  std::string file_on_disk;
  std::string art;
  std::string typed_name;             // typed at the input question; Enter on the proposed output
  std::optional<std::string> header;  // UTF-8, typed over the proposed line and given as --header
  std::optional<std::string> footer;
};
void PrintTo(const SameAnswers& c, std::ostream* out) { *out << c.name; }

// Answers a line question: Enter on the proposal, or the text typed over it
// (an empty text as one character typed and taken back).
void AnswerLine(ScriptedConsole& console, const std::optional<std::string>& text) {
  if (text && text->empty()) console.Type("x").Press(kBackspaceKey);
  if (text) {
    for (const Key key : KeysFor(*text)) console.Press(key);
  }
  console.Press(kEnterKey);
}

class SameBytesAsTheDialogue : public ::testing::TestWithParam<SameAnswers> {};

TEST_P(SameBytesAsTheDialogue, ForTheSameAnswers) {
  const SameAnswers& c = GetParam();
  TempDir dir;
  dir.Write(c.file_on_disk, c.art);

  ScriptedConsole console;
  ProgramState state;
  ErrorTrap trap(console, state.ErrorFlag);
  FileConversion conversion(trap);
  console.Type(c.typed_name).Press(kEnterKey).Press(kEnterKey);
  AnswerLine(console, c.header);
  AnswerLine(console, c.footer);
  console.Type("n");
  RunDialogue(console, state, conversion);
  ASSERT_TRUE(trap.reasons().empty()) << trap.reasons()[0];
  const std::string interactive = dir.Read("ART.PRG");
  std::filesystem::remove(dir.Path("ART.PRG"));

  // The footer the dialogue proposes, when it was taken, is given too: the
  // batch converter's own default differs.
  std::vector<std::string_view> arguments{"--footer", c.footer ? *c.footer : kProposedFooter};
  if (c.header) arguments.insert(arguments.end(), {"--header", *c.header});
  arguments.push_back(c.file_on_disk);
  Batch batch;
  ASSERT_EQ(batch.Run(arguments), 0);
  EXPECT_TRUE(batch.reports.empty());
  const std::string converted = dir.Read(OutputNameFor(c.file_on_disk));
  EXPECT_EQ(converted.size(), interactive.size());
  EXPECT_TRUE(converted == interactive) << "the two programs wrote different bytes";
  EXPECT_EQ(dir.List(), c.file_on_disk + " " + OutputNameFor(c.file_on_disk));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SameBytesAsTheDialogue,
    ::testing::Values(
        // Larger than one read block of either program, so block edges fall
        // inside statements.
        SameAnswers{"EveryByteValueAcrossBlocks", "ART.ANS", RandomBytes(700000, 7), "art", {}, {}},
        // The trailer after the end mark runs on into the next read block.
        SameAnswers{
            "EndMarkThenTrailer", "ART.ANS", RandomBytes(262000, 8) + "\x1a" + RandomBytes(5000, 9), "ART", {}, {}},
        SameAnswers{"LowerCaseFileOnDisk", "art.ans", "lower \"case\" & more\r\n", "art", {}, {}},
        SameAnswers{"DemoArt", "ART.ANS", DemoArt(), "art", {}, {}},
        SameAnswers{"EmptyArt", "ART.ANS", "", "art", {}, {}},
        SameAnswers{"TypedLinesInCodePage437", "ART.ANS", "x", "art",
                    "* \xc3\x9c"
                    "bersicht \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93 \"quoted\" & caf\xc3\xa9",
                    "RETURN"},
        SameAnswers{"EmptyLines", "ART.ANS", "y", "art", "", ""}),
    [](const ::testing::TestParamInfo<SameAnswers>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failures

struct InjectedFault {
  const char* name;
  std::function<void(FaultyFileOps&)> inject;
  std::string report;
};
void PrintTo(const InjectedFault& c, std::ostream* out) { *out << c.name; }

class InjectedFaults : public ::testing::TestWithParam<InjectedFault> {};

TEST_P(InjectedFaults, OneLineTheOldFileKeptTheNextFileConverted) {
  const InjectedFault& c = GetParam();
  TempDir dir;
  // Large enough for the output to be written in more than one piece.
  dir.Write("A.ANS", std::string(300000, 'x'));
  dir.Write("A.PRG", "the old procedure");
  dir.Write("B.ANS", "b");
  FaultyFileOps ops;
  c.inject(ops);
  Batch batch;
  batch.ops = &ops;

  // One at a time, so that the calls come in a known order.
  EXPECT_EQ(batch.Run({"-j", "1", "A.ANS", "B.ANS"}), 1);

  EXPECT_EQ(batch.reports, std::vector<std::string>{c.report});
  EXPECT_EQ(dir.Read("A.PRG"), "the old procedure");
  EXPECT_EQ(dir.Read("B.PRG"), BuildPrgFile(ProposedHeader("B.ANS"), "b", kDefaultFooter));
  EXPECT_EQ(dir.List(), "A.ANS A.PRG B.ANS B.PRG");  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InjectedFaults,
    ::testing::Values(InjectedFault{"CreateFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kOpen, 2, EACCES); },
                                    "scrivlet-convert: A.ANS: cannot create A.PRG: Permission denied"},
                      InjectedFault{"SecondWriteFails",
                                    [](FaultyFileOps& ops) { ops.FailCall(FileCall::kWrite, 2, ENOSPC); },
                                    "scrivlet-convert: A.ANS: cannot write A.PRG: No space left on device"},
                      InjectedFault{"ReadFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRead, 2, EIO); },
                                    "scrivlet-convert: A.ANS: cannot read: Input/output error"},
                      InjectedFault{"FsyncFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kFsync, 1, EIO); },
                                    "scrivlet-convert: A.ANS: cannot fsync A.PRG: Input/output error"},
                      // Both inputs are closed once converted, before the outputs' common sync.
                      InjectedFault{"CloseFails", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kClose, 3, EIO); },
                                    "scrivlet-convert: A.ANS: cannot close A.PRG: Input/output error"},
                      InjectedFault{"RenameFails",
                                    [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRename, 1, EXDEV); },
                                    "scrivlet-convert: A.ANS: cannot rename A.PRG: Invalid cross-device link"}),
    [](const ::testing::TestParamInfo<InjectedFault>& info) { return std::string(info.param.name); });

struct RealFailure {
  const char* name;
  std::function<void(TempDir&)> prepare;
  std::vector<std::string_view> arguments;  // "ok.ans" last: it must still convert
  std::string report;
};
void PrintTo(const RealFailure& c, std::ostream* out) { *out << c.name; }

class BatchRealFailures : public ::testing::TestWithParam<RealFailure> {};

TEST_P(BatchRealFailures, OneLineAndTheOtherFilesConverted) {
  const RealFailure& c = GetParam();
  TempDir dir;
  dir.Write("ok.ans", "fine");
  c.prepare(dir);
  const std::string before = dir.List();
  Batch batch;
  EXPECT_EQ(batch.Run(c.arguments), 1);
  EXPECT_EQ(batch.reports, std::vector<std::string>{c.report});
  EXPECT_EQ(dir.Read("ok.prg"), BuildPrgFile(ProposedHeader("OK.ANS"), "fine", kDefaultFooter));
  std::filesystem::remove(dir.Path("ok.prg"));
  EXPECT_EQ(dir.List(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRealFailures,
    ::testing::Values(RealFailure{"Missing",
                                  [](TempDir&) {},
                                  {"gone.ans", "ok.ans"},
                                  "scrivlet-convert: gone.ans: cannot open: No such file or directory"},
                      RealFailure{"InputIsADirectory",
                                  [](TempDir& d) { std::filesystem::create_directory(d.Path("dir.ans")); },
                                  {"dir.ans", "ok.ans"},
                                  "scrivlet-convert: dir.ans: cannot open: Is a directory"},
                      RealFailure{"InputIsAFifo",
                                  [](TempDir& d) { ASSERT_EQ(mkfifo(d.Path("fifo.ans").c_str(), 0644), 0); },
                                  {"fifo.ans", "ok.ans"},
                                  "scrivlet-convert: fifo.ans: cannot open: not a regular file"},
                      RealFailure{"OutputIsADirectory",
                                  [](TempDir& d) {
                                    d.Write("art.ans", "x");
                                    std::filesystem::create_directory(d.Path("art.prg"));
                                  },
                                  {"art.ans", "ok.ans"},
                                  "scrivlet-convert: art.ans: cannot create art.prg: Is a directory"},
                      RealFailure{"OutputIsReadOnly",
                                  [](TempDir& d) {
                                    d.Write("art.ans", "x");
                                    d.Write("art.prg", "keep");
                                    ASSERT_EQ(chmod(d.Path("art.prg").c_str(), 0444), 0);
                                  },
                                  {"art.ans", "ok.ans"},
                                  "scrivlet-convert: art.ans: cannot create art.prg: Permission denied"},
                      RealFailure{"LineEndInTheName",
                                  [](TempDir& d) { d.Write("art\nRUN.ans", "x"); },
                                  {"art\nRUN.ans", "ok.ans"},
                                  "scrivlet-convert: art\\nRUN.ans: cannot build the header line from this name: "
                                  "a control character (U+000A) at character 4 (give --header)"},
                      RealFailure{"Latin1Name",
                                  [](TempDir& d) { d.Write("caf\xe9.ans", "x"); },
                                  {"caf\xe9.ans", "ok.ans"},
                                  "scrivlet-convert: caf\\xe9.ans: cannot build the header line from this name: "
                                  "invalid UTF-8 at byte 4 (give --header)"}),
    [](const ::testing::TestParamInfo<RealFailure>& info) { return std::string(info.param.name); });

TEST(BatchConversion, OutputNamingTheInputIsRefused) {
  TempDir dir;
  dir.Write("art.ans", "precious");
  ASSERT_EQ(symlink("art.ans", dir.Path("link.prg").c_str()), 0);
  ASSERT_EQ(link(dir.Path("art.ans").c_str(), dir.Path("hard.prg").c_str()), 0);
  for (std::string_view output : {"art.ans", "./art.ans", "link.prg", "hard.prg"}) {
    SCOPED_TRACE(output);
    Batch batch;
    EXPECT_EQ(batch.Run({"-o", output, "art.ans"}), 1);
    ASSERT_EQ(batch.reports.size(), 1u);
    EXPECT_TRUE(batch.reports[0].ends_with(": the output would replace the input")) << batch.reports[0];
  }
  EXPECT_EQ(dir.Read("art.ans"), "precious");
  EXPECT_EQ(dir.List(), "art.ans hard.prg link.prg");
}

// The check that no output of the call is another of its inputs looks at
// every name; whichever look fails, an input is never written over.
TEST(BatchConversion, OutputThatIsAnotherInputIsRefusedWhateverLookFails) {
  const struct {
    const char* what;
    std::vector<std::string_view> arguments;
  } cases[] = {{"as a hard link", {"b", "d"}}, {"through a symbolic link", {"c", "d"}}};
  for (const auto& c : cases) {
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string(c.what) + ", stat #" + std::to_string(nth));
      TempDir dir;
      dir.Write("b", "bee");
      dir.Write("c", "sea");
      dir.Write("b.PRG", "more art");
      // An input named b.PRG is refused as a procedure before any look: here
      // the input d is that file.
      ASSERT_EQ(link(dir.Path("b.PRG").c_str(), dir.Path("d").c_str()), 0);
      ASSERT_EQ(symlink("b.PRG", dir.Path("c.PRG").c_str()), 0);
      FaultyFileOps ops;
      if (nth > 0) ops.FailCall(FileCall::kStat, nth, EIO);
      Batch batch;
      batch.ops = &ops;
      EXPECT_EQ(batch.Run(c.arguments), 1);
      EXPECT_EQ(dir.Read("b.PRG"), "more art") << "an input of the call was written over";
      if (ops.calls(FileCall::kStat) < nth) break;  // no stat was left to fail
    }
  }
}

TEST(BatchConversion, NameThatCannotBeAHeaderConvertsWithAGivenHeader) {
  TempDir dir;
  dir.Write("art\n.ans", "x");
  Batch batch;
  EXPECT_EQ(batch.Run({"--header", "* mine", "art\n.ans"}), 0);
  EXPECT_EQ(dir.Read("art\n.prg"), BuildPrgFile("* mine", "x", kDefaultFooter));
}

TEST(BatchConversion, InterruptedRunLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  dir.Write("A.ANS", std::string(2000000, 'x'));
  dir.Write("A.PRG", "the old procedure");
  dir.Write("B.ANS", "b");
  Batch batch;
  std::atomic<int> looks = 0;
  // The signal arrives while the first file is being converted.
  batch.interrupted = [&looks] { return ++looks > 3; };
  EXPECT_EQ(batch.Run({"A.ANS", "B.ANS"}), 1);
  EXPECT_TRUE(batch.reports.empty());
  EXPECT_EQ(dir.Read("A.PRG"), "the old procedure");
  EXPECT_EQ(dir.List(), "A.ANS A.PRG B.ANS");
}

TEST(BatchConversion, InputPinnedToItsSizeAtOpen) {
  TempDir dir;
  const std::string art(300000, 'x');
  dir.Write("GROW.ANS", art);
  dir.Write("SHRINK.ANS", art);
  dir.Write("SHRINK.PRG", "the old procedure");
  FaultyFileOps ops;
  // The first read of each file: GROW.ANS gains bytes, SHRINK.ANS loses most.
  ops.AfterCall(FileCall::kRead, 1, [&dir] { std::ofstream(dir.Path("GROW.ANS"), std::ios::app) << "appended"; });
  ops.AfterCall(FileCall::kRead, 3, [&dir] { ASSERT_EQ(truncate(dir.Path("SHRINK.ANS").c_str(), 1000), 0); });
  Batch batch;
  batch.ops = &ops;
  EXPECT_EQ(batch.Run({"-j1", "GROW.ANS", "SHRINK.ANS"}), 1);  // one at a time: the reads in a known order
  EXPECT_TRUE(dir.Read("GROW.PRG") == BuildPrgFile(ProposedHeader("GROW.ANS"), art, kDefaultFooter))
      << "bytes appended after the open were converted";
  EXPECT_EQ(batch.reports,
            std::vector<std::string>{"scrivlet-convert: SHRINK.ANS: cannot read: changed while being read"});
  EXPECT_EQ(dir.Read("SHRINK.PRG"), "the old procedure");
  EXPECT_EQ(dir.List(), "GROW.ANS GROW.PRG SHRINK.ANS SHRINK.PRG");
}

// ---------------------------------------------------------------- standard streams

class Descriptor {
 public:
  Descriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags, 0644)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(BatchConversion, StandardInputToStandardOutput) {
  TempDir dir;
  const std::string art = RandomBytes(524000, 3) + "\x1a" + RandomBytes(5000, 4);
  dir.Write("in.bin", art);
  const Descriptor in(dir.Path("in.bin"), O_RDONLY);
  const Descriptor out(dir.Path("out.bin"), O_WRONLY | O_CREAT | O_TRUNC);
  Batch batch;
  batch.standard_input = in.fd();
  batch.standard_output = out.fd();
  EXPECT_EQ(batch.Run({"-"}), 0);
  EXPECT_TRUE(batch.reports.empty());
  EXPECT_TRUE(dir.Read("out.bin") ==
              BuildPrgFile(ProposedHeader("STDIN.ANS"), art.substr(0, art.find('\x1a')), kDefaultFooter))
      << "standard output is not the procedure of the bytes before the end mark";
  EXPECT_EQ(dir.List(), "in.bin out.bin");
}

TEST(BatchConversion, StandardInputToANamedFileAndAFileToStandardOutput) {
  TempDir dir;
  dir.Write("in.bin", "piped");
  dir.Write("art.ans", "named");
  {
    const Descriptor in(dir.Path("in.bin"), O_RDONLY);
    Batch batch;
    batch.standard_input = in.fd();
    EXPECT_EQ(batch.Run({"-o", "PIPED.PRG", "--footer", "RETURN", "-"}), 0);
  }
  EXPECT_EQ(dir.Read("PIPED.PRG"), BuildPrgFile(ProposedHeader("STDIN.ANS"), "piped", "RETURN"));
  {
    const Descriptor out(dir.Path("out.bin"), O_WRONLY | O_CREAT | O_TRUNC);
    Batch batch;
    batch.standard_output = out.fd();
    EXPECT_EQ(batch.Run({"-o", "-", "art.ans"}), 0);
  }
  EXPECT_EQ(dir.Read("out.bin"), BuildPrgFile(ProposedHeader("ART.ANS"), "named", kDefaultFooter));
  EXPECT_EQ(dir.List(), "PIPED.PRG art.ans in.bin out.bin");
}

// Standard output redirected to a file is an output of the call like any
// other: the same file as another output or as an input of the call, it is
// refused before anything is written, as a named one is.
TEST(BatchConversion, StandardOutputThatIsAFileOfTheCallIsRefused) {
  const struct {
    const char* what;
    const char* standard_output;  // the file standard output is opened on
    int flags;
    std::vector<std::string_view> arguments;
    std::vector<std::string> reports;
    std::string listing;
  } cases[] = {
      {"another output",
       "a.prg",
       O_WRONLY | O_CREAT | O_TRUNC,
       {"-", "a.ans"},
       {"scrivlet-convert: standard input: cannot create standard output: another input of this call has the same "
        "output",
        "scrivlet-convert: a.ans: cannot create a.prg: another input of this call has the same output"},
       "a.ans a.prg in.bin"},
      {"an input",
       "a.ans",
       O_WRONLY | O_APPEND,
       {"a.ans", "-"},
       {"scrivlet-convert: standard input: cannot create standard output: the output would replace an input of this "
        "call"},
       "a.ans a.prg in.bin"},
      {"its own input",
       "in.bin",
       O_WRONLY | O_APPEND,
       {"-"},
       {"scrivlet-convert: standard input: cannot create standard output: the output would replace the input"},
       "a.ans in.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.bin", "piped");
    dir.Write("a.ans", "named");
    const Descriptor in(dir.Path("in.bin"), O_RDONLY);
    const Descriptor out(dir.Path(c.standard_output), c.flags);
    Batch batch;
    batch.standard_input = in.fd();
    batch.standard_output = out.fd();
    EXPECT_EQ(batch.Run(c.arguments), 1);
    EXPECT_EQ(batch.reports, c.reports);
    EXPECT_EQ(dir.Read("in.bin"), "piped");
    EXPECT_EQ(dir.Read("a.ans"), "named");
    EXPECT_EQ(dir.List(), c.listing);
  }
}

TEST(BatchConversion, StandardOutputWriteFailureIsReported) {
  TempDir dir;
  dir.Write("art.ans", "x");
  const Descriptor read_only(dir.Path("art.ans"), O_RDONLY);
  Batch batch;
  batch.standard_output = read_only.fd();  // a write to it fails with EBADF
  EXPECT_EQ(batch.Run({"-o", "-", "art.ans"}), 1);
  EXPECT_EQ(batch.reports,
            std::vector<std::string>{"scrivlet-convert: art.ans: cannot write standard output: Bad file descriptor"});
}

// ---------------------------------------------------------------- progress

struct ProgressRecord {
  std::vector<std::string> writes;
  int64_t now = 0;
  int64_t step = 0;  // added at every look at the clock
  ProgressLine line{[this](std::string_view text) { writes.emplace_back(text); }, [this] { return now += step; }};
};

TEST(BatchProgressLine, DrawnOnlyForLargeInputsAtABoundedRateAndWipedAtTheEnd) {
  ProgressRecord record;
  ProgressLine& line = record.line;

  line.Begin("small.ans", ProgressLine::kThreshold);
  line.Update(ProgressLine::kThreshold);
  line.End();
  EXPECT_TRUE(record.writes.empty());

  const uint64_t total = 10u << 20;
  record.step = 40;  // ms between updates
  line.Begin("big.ans", total);
  for (uint64_t done = 1u << 20; done <= total; done += 1u << 20) line.Update(done);
  line.End();
  ASSERT_EQ(record.writes.size(), 5u);  // at 40, 120, 240, 360 ms of the ten updates, then the wipe
  EXPECT_EQ(record.writes[0], "\rscrivlet-convert: big.ans:  10% of 10.0 MiB");
  EXPECT_EQ(record.writes[1], "\rscrivlet-convert: big.ans:  40% of 10.0 MiB");
  EXPECT_EQ(record.writes[3], "\rscrivlet-convert: big.ans: 100% of 10.0 MiB");
  EXPECT_EQ(record.writes[4], "\r" + std::string(record.writes[3].size() - 1, ' ') + "\r");
}

TEST(BatchProgressLine, UnknownSizeShownOnceLargeAndLongNamesKeepTheirEnd) {
  ProgressRecord record;
  record.step = 1000;
  ProgressLine& line = record.line;
  line.Begin("standard input", std::nullopt);
  line.Update(ProgressLine::kThreshold);
  EXPECT_TRUE(record.writes.empty());
  line.Update(ProgressLine::kThreshold * 2);
  ASSERT_EQ(record.writes.size(), 1u);
  EXPECT_EQ(record.writes[0], "\rscrivlet-convert: standard input: 8.0 MiB");

  const std::string long_name = std::string(100, 'd') + "/the-file.ans";
  line.Begin(long_name, ProgressLine::kThreshold * 3);  // wipes the line before
  EXPECT_EQ(record.writes.back(), "\r" + std::string(record.writes[0].size() - 1, ' ') + "\r");
  line.Update(1);
  const std::string& drawn = record.writes.back();
  EXPECT_LE(drawn.size() - 1, ProgressLine::kWidth);
  EXPECT_EQ(drawn, "\rscrivlet-convert: ..." + std::string(16, 'd') + "/the-file.ans:   0% of 12.0 MiB");
}

// One line for the whole call: the bytes of every input done of all of them.
TEST(BatchConversion, ProgressShowsTheWholeCallAndOnlyWhenItIsLarge) {
  TempDir dir;
  dir.Write("BIG.ANS", std::string(5u << 20, 'x'));
  dir.Write("SMALL.ANS", "x");
  ProgressRecord record;
  record.step = ProgressLine::kIntervalMs;
  Batch batch;
  batch.progress = &record.line;
  EXPECT_EQ(batch.Run({"-j", "1", "SMALL.ANS", "BIG.ANS"}), 0);
  // The small file's byte, one draw per 256 KB block of the big one, then the wipe.
  ASSERT_EQ(record.writes.size(), 22u);
  EXPECT_EQ(record.writes[0], "\rscrivlet-convert: 2 files:   0% of 5.0 MiB");
  EXPECT_EQ(record.writes[1], "\rscrivlet-convert: 2 files:   5% of 5.0 MiB");
  EXPECT_EQ(record.writes[20], "\rscrivlet-convert: 2 files: 100% of 5.0 MiB");
  EXPECT_EQ(record.writes[21], "\r" + std::string(record.writes[20].size() - 1, ' ') + "\r");

  record.writes.clear();
  EXPECT_EQ(batch.Run({"BIG.ANS"}), 0);
  EXPECT_EQ(record.writes[0], "\rscrivlet-convert: BIG.ANS:   5% of 5.0 MiB");
  // One file named twice is converted, and counted, once.
  record.writes.clear();
  EXPECT_EQ(batch.Run({"BIG.ANS", "./BIG.ANS"}), 0);
  ASSERT_GE(record.writes.size(), 2u);
  EXPECT_EQ(record.writes[record.writes.size() - 2], "\rscrivlet-convert: 2 files: 100% of 5.0 MiB");
  record.writes.clear();
  EXPECT_EQ(batch.Run({"BIG.ANS", "BIG"}), 1);  // both refused: one output
  EXPECT_TRUE(record.writes.empty());
}

// ---------------------------------------------------------------- art packs

// A pack of files of many sizes, some replacing old procedures, one large
// enough for its own writer thread, in two directories.
struct ArtPack {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  std::vector<std::string> expected;
  std::vector<std::string> old;  // empty: no old file

  std::vector<std::string> arts;

  ArtPack(size_t files, size_t large_bytes) {
    for (size_t i = 0; i < files; ++i) {
      const std::string stem = (i % 4 == 3 ? "sub/P" : "P") + std::to_string(i);
      // The large one mostly text, which converts fast even in a sanitized build.
      arts.push_back(i == 1 ? std::string(large_bytes, 'x') + RandomBytes(3000, 99)
                            : RandomBytes(100 + i * 997 % 20000, static_cast<uint32_t>(i)));
      inputs.push_back(stem + ".ANS");
      outputs.push_back(stem + ".PRG");
      const std::string header_name = stem.substr(stem.rfind('/') + 1) + ".ANS";
      expected.push_back(BuildPrgFile(ProposedHeader(header_name), arts.back(), kDefaultFooter));
      old.push_back(i % 3 == 0 ? "old procedure " + std::to_string(i) : "");
    }
  }
  // The inputs and the old outputs, in `dir`.
  void Lay(const TempDir& dir) const {
    std::filesystem::create_directory(dir.Path("sub"));
    for (size_t i = 0; i < inputs.size(); ++i) {
      dir.Write(inputs[i], arts[i]);
      if (!old[i].empty()) dir.Write(outputs[i], old[i]);
    }
  }
  std::vector<std::string_view> Arguments(std::string_view jobs) const {
    std::vector<std::string_view> arguments{"-j", jobs};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return arguments;
  }
  // "old", "new" or what else the output is.
  std::string StateOf(const TempDir& dir, size_t i) const {
    if (!dir.Exists(outputs[i])) return old[i].empty() ? "old" : "lost";
    const std::string now = dir.Read(outputs[i]);
    if (now == expected[i]) return "new";
    if (!old[i].empty() && now == old[i]) return "old";
    return "damaged";
  }
};

// Every output complete, from one syncfs, one fsync a file and one a
// directory, whatever the number converting at once.
TEST(ArtPacks, ManyFilesInOneSync) {
  for (std::string_view jobs : {"1", "4", "64"}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    const ArtPack pack(40, 700000);
    pack.Lay(dir);
    FaultyFileOps ops;
    Batch batch;
    batch.ops = &ops;
    EXPECT_EQ(batch.Run(pack.Arguments(jobs)), 0);
    EXPECT_TRUE(batch.reports.empty());
    for (size_t i = 0; i < pack.inputs.size(); ++i) EXPECT_EQ(pack.StateOf(dir, i), "new") << pack.outputs[i];
    EXPECT_EQ(ops.calls(FileCall::kSyncFileSystem), 1);
    EXPECT_EQ(ops.calls(FileCall::kFsync), 40 + 2);
    EXPECT_EQ(dir.List().find(".scrivlet-"), std::string::npos) << dir.List();
  }
}

// The failures of a call are told in the order of its inputs, whichever
// conversion ends first; the other files are converted.
TEST(ArtPacks, FailuresToldInTheOrderOfTheInputs) {
  TempDir dir;
  std::vector<std::string> names;
  std::vector<std::string> expected_reports;
  for (int i = 0; i < 30; ++i) {
    names.push_back("F" + std::to_string(i) + ".ANS");
    if (i % 3 == 1) {
      expected_reports.push_back("scrivlet-convert: " + names.back() + ": cannot open: No such file or directory");
    } else {
      dir.Write(names.back(), RandomBytes(static_cast<size_t>(30 - i) * 5000, static_cast<uint32_t>(i)));
    }
  }
  std::vector<std::string_view> arguments{"-j8"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  Batch batch;
  EXPECT_EQ(batch.Run(arguments), 1);
  EXPECT_EQ(batch.reports, expected_reports);
  for (int i = 0; i < 30; i += 3) EXPECT_TRUE(dir.Exists("F" + std::to_string(i) + ".PRG"));
}

// A failed sync of the file system fails every file it covered, each told,
// every old file kept and every temporary removed.
TEST(ArtPacks, FailedCommonSyncFailsEveryFileItCovered) {
  TempDir dir;
  const ArtPack pack(6, 5000);
  pack.Lay(dir);
  FaultyFileOps ops;
  ops.FailCall(FileCall::kSyncFileSystem, 1, EIO);
  Batch batch;
  batch.ops = &ops;
  EXPECT_EQ(batch.Run(pack.Arguments("3")), 1);
  ASSERT_EQ(batch.reports.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(batch.reports[i],
              "scrivlet-convert: " + pack.inputs[i] + ": cannot fsync " + pack.outputs[i] + ": Input/output error");
    EXPECT_EQ(pack.StateOf(dir, i), "old");
  }
  EXPECT_EQ(dir.List(), "P0.ANS P0.PRG P1.ANS P2.ANS P4.ANS P5.ANS sub");
}

// Every file call of a pack's conversion failed in turn, two converting at
// once: each output is its old file or its complete new one, the failed
// ones told once each, and success never follows a failed write or sync.
TEST(ArtPacks, EveryFailedCallLeavesOldOrCompleteNewFiles) {
  const FileCall calls[] = {FileCall::kOpen,  FileCall::kRead,   FileCall::kWrite,          FileCall::kFsync,
                            FileCall::kClose, FileCall::kRename, FileCall::kFchmod,         FileCall::kFstat,
                            FileCall::kStat,  FileCall::kUnlink, FileCall::kSyncFileSystem, FileCall::kStartWriteback};
  const std::vector<FileCall> losing = {FileCall::kWrite, FileCall::kFsync, FileCall::kRename, FileCall::kFchmod,
                                        FileCall::kSyncFileSystem};
  const ArtPack pack(5, 1100000);
  int runs = 0;
  for (const FileCall call : calls) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << ", failed at " << nth);
      TempDir dir;
      pack.Lay(dir);
      FaultyFileOps ops;
      ops.FailCall(call, nth, EIO);
      Batch batch;
      batch.ops = &ops;
      const int status = batch.Run(pack.Arguments("2"));
      ++runs;
      const bool hit = ops.calls(call) >= nth;
      std::string told;
      for (const std::string& report : batch.reports) told += report + "\n";
      for (size_t i = 0; i < pack.inputs.size(); ++i) {
        const std::string state = pack.StateOf(dir, i);
        const bool reported = told.find(": " + pack.inputs[i] + ": ") != std::string::npos;
        EXPECT_TRUE(state == "old" || state == "new") << pack.outputs[i] << " " << state;
        if (!reported) {
          EXPECT_EQ(state, "new") << pack.outputs[i] << " not told, yet not new";
        }
      }
      EXPECT_EQ(status == 0, batch.reports.empty()) << told;
      if (status == 0 && hit) {
        EXPECT_EQ(std::count(losing.begin(), losing.end(), call), 0) << "success after a failed call";
      }
      if (call != FileCall::kUnlink) {
        EXPECT_EQ(dir.List().find(".scrivlet-"), std::string::npos) << dir.List();
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path("sub"))) {
          EXPECT_NE(entry.path().filename().string().rfind(".scrivlet-", 0), 0u) << entry.path();
        }
      }
      if (!hit) break;
    }
  }
  EXPECT_GT(runs, 50);
}

}  // namespace
}  // namespace scrivlet
