// The one procedure writer: its end-mark and byte-limit rules, its progress
// calls, and a fault met inside it told the same way by both programs.
#include "convert/procedure_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_conversion.h"
#include "convert/prg_layout.h"
#include "convert/procedure_texts.h"
#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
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

// Blocks handed out as given, then the end.
class BlockList : public ByteSource {
 public:
  explicit BlockList(std::vector<std::string> blocks) : blocks_(std::move(blocks)) {}
  bool ReadBlock(std::string_view& block, FileError&) override {
    // An empty view with a true result means the end, so an empty string in the list would end the
    // input early. The views point into blocks_, which is not changed after construction.
    block = next_ < blocks_.size() ? std::string_view(blocks_[next_++]) : std::string_view();
    return true;
  }
  const std::string& name() const override { return name_; }
  // Reading the end does not count, so a test can tell exactly how many blocks were asked for.
  size_t blocks_read() const { return next_; }

 private:
  std::vector<std::string> blocks_;
  size_t next_ = 0;
  std::string name_ = "ART.ANS";
};

struct Lines : ByteSink {
  bool Write(std::string_view more, FileError&) override {
    bytes.append(more);
    return true;
  }
  // Sets the flag and returns true in one go. Write leaves the flag alone, so it tells whether the
  // writer got as far as Finish.
  bool Finish(FileError&) override { return finished = true; }
  std::string bytes;
  bool finished = false;
};

struct LimitCase {
  const char* name;
  std::vector<std::string> blocks;
  // No value means the input runs to its end or to an end mark. A limit of 0 is a real limit and
  // gives a file without statements.
  std::optional<uint64_t> limit;
  std::string converted;  // the bytes the file must hold the statements of; "" and !ok for a failure
  bool ok;
};
// Without this gtest would print the raw bytes of the struct in its messages.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class WriterRules : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WriterRules, EndMarkAndByteLimit) {
  const LimitCase& c = GetParam();
  BlockList input(c.blocks);
  Lines output;
  ProcedureWriter writer;
  const std::optional<FileError> failure = writer.Write({input, c.limit, "* head", "RETURN", output, nullptr});
  ASSERT_EQ(!failure, c.ok) << (failure ? failure->Describe() : "no failure");
  // Finish must be called on success and must not be called on failure, or a partial output would
  // pass for a complete one.
  EXPECT_EQ(output.finished, c.ok);
  // After a failure the sink may hold part of the file, so its bytes are not compared.
  if (c.ok) {
    EXPECT_EQ(output.bytes, BuildPrgFile("* head", c.converted, "RETURN"));
  }
}

// The literals are broken after \x1a because a hex escape goes on through following hex digits,
// and "c", "d" and "e" are such digits. The case names become test names, which gtest limits to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterRules,
    ::testing::Values(LimitCase{"WholeInputWithoutLimit", {"ab", "cd"}, std::nullopt, "abcd", true},
                      LimitCase{"EndMarkEndsTheInput",
                                {"ab\x1a"
                                 "cd",
                                 "ef"},
                                std::nullopt,
                                "ab",
                                true},
                      LimitCase{"EndMarkInALaterBlock",
                                {"ab",
                                 "c\x1a"
                                 "d"},
                                std::nullopt,
                                "abc",
                                true},
                      LimitCase{"LimitStopsBeforeLaterBytes", {"ab", "cdef"}, 3, "abc", true},
                      LimitCase{"LimitOfNothing", {"ab"}, 0, "", true},
                      LimitCase{"InputEndingBeforeTheLimitFails", {"ab"}, 3, "", false}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(ProcedureWriter, ProgressAfterEveryStepAndAtTheEndAndAStopKeepsTheOutputUnfinished) {
  BlockList input({std::string(10, 'x'), std::string(5, 'y')});
  Lines output;
  std::vector<std::string> calls;
  const ProgressCallback record = [&calls](const WriteProgress& p) {
    calls.push_back(std::to_string(p.bytes_done) + (p.all_written ? " all" : ""));
    return true;
  };
  ProcedureWriter writer;
  ASSERT_FALSE(writer.Write({input, std::nullopt, "h", "f", output, record, 4}));
  // With a step of 4, the block of 10 reports 4, 8 and its end at 10. Steps then count from the
  // start of the next block, giving 14 rather than 12, and its end at 15. The last call repeats 15
  // with all_written set.
  EXPECT_EQ(calls, (std::vector<std::string>{"4", "8", "10", "14", "15", "15 all"}));
  EXPECT_EQ(writer.BytesDone(), 15u);

  BlockList stopped_input({std::string(10, 'x'), std::string(5, 'y')});
  Lines unfinished;
  int looks = 0;
  // Lets the first call pass and refuses at the second, when 8 of the first block's 10 bytes are
  // done.
  const ProgressCallback stop_at_second = [&looks](const WriteProgress&) { return ++looks < 2; };
  const std::optional<FileError> stopped =
      writer.Write({stopped_input, std::nullopt, "h", "f", unfinished, stop_at_second, 4});
  ASSERT_TRUE(stopped);
  // A stop comes back as a FileError like any other failure, told apart by EINTR and the operation
  // "convert".
  EXPECT_EQ(stopped->operation, "convert");
  EXPECT_EQ(stopped->error, EINTR);
  EXPECT_FALSE(unfinished.finished);
  EXPECT_EQ(stopped_input.blocks_read(), 1u) << "nothing more is read once stopped";
}

TEST(ProcedureWriter, CountingPassStopsAtTheEndMarkAndWhenAsked) {
  // Starts at a value that the count cannot give, so that 5 shows it was set and not added to.
  uint64_t total = 99;
  FileError error;
  BlockList marked({"abc",
                    "de\x1a"
                    "f",
                    "never read"});
  ASSERT_TRUE(CountToEndMark(marked, total, nullptr, error));
  // "abc" and "de" make 5; neither the mark nor the byte after it counts, and the third block is
  // not asked for.
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(marked.blocks_read(), 2u);

  BlockList long_input({"abc", "def", "ghi"});
  int looks = 0;
  // The second look refuses, when two of the three blocks have been read.
  EXPECT_FALSE(CountToEndMark(
      long_input, total, [&looks] { return ++looks < 2; }, error));
  EXPECT_EQ(error.error, EINTR);
  EXPECT_EQ(long_input.blocks_read(), 2u);
}

// ---------------------------------------------------------------- both front ends

struct WriterFault {
  const char* name;
  FileCall call;
  // Which call of that kind fails, counted from 1.
  int nth;
  int error;
  std::string reason;  // as the dialogue keeps it for stderr
  std::string report;  // as scrivlet-convert writes it
};
void PrintTo(const WriterFault& c, std::ostream* out) { *out << c.name; }

class FaultInTheWriter : public ::testing::TestWithParam<WriterFault> {};

TEST_P(FaultInTheWriter, ReachesBothProgramsAndKeepsTheOldFile) {
  const WriterFault& c = GetParam();
  TempDir dir;
  // Large enough for the output to be written in more than one piece.
  dir.Write("ART.ANS", std::string(300000, 'x'));
  // An older output must survive each fault, which shows that the new text does not go straight
  // into ART.PRG.
  dir.Write("ART.PRG", "the old procedure");

  {
    FaultyFileOps ops;
    ops.FailCall(c.call, c.nth, c.error);
    ScriptedConsole console;
    // Declared before the trap, which is given its ErrorFlag, and so destroyed after it.
    ProgramState state{"ART.ANS", "ART.PRG", "* header", "RETURN"};
    ErrorTrap trap(console, state.ErrorFlag);
    FileConversion conversion(trap, ops);
    conversion.Run(console, state);
    EXPECT_EQ(state.ErrorFlag, kErrorFlagRaised);
    EXPECT_EQ(trap.reasons(), std::vector<std::string>{c.reason});
    EXPECT_EQ(dir.Read("ART.PRG"), "the old procedure");
    // The full listing also shows that no temporary file stays behind, even when the rename is
    // what failed.
    EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
  }
  {
    // Set up anew with the same fault, so this half does not depend on calls made by the first.
    FaultyFileOps ops;
    ops.FailCall(c.call, c.nth, c.error);
    std::vector<std::string> reports;
    BatchEnvironment environment{ops, [&reports](std::string_view line) { reports.emplace_back(line); }};
    BatchOptions options;
    // The input alone is named; ART.PRG in the expected report is the output name that the batch
    // run forms from it.
    options.inputs = {"ART.ANS"};
    EXPECT_EQ(RunBatch(options, environment), 1);
    // Exactly one report for one failed file, so a fault told twice would fail here too.
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
    EXPECT_EQ(dir.Read("ART.PRG"), "the old procedure");
    EXPECT_EQ(dir.List(), "ART.ANS ART.PRG");
  }
}

// The reasons are the C library's own words for ENOSPC, EIO and EXDEV as glibc gives them; another
// library may word them differently. Both programs must name ART.PRG, the file the user asked for,
// also when the call worked on another name.
INSTANTIATE_TEST_SUITE_P(
    Calls, FaultInTheWriter,
    ::testing::Values(WriterFault{"StatementWriteFails", FileCall::kWrite, 1, ENOSPC,
                                  "write ART.PRG: No space left on device",
                                  "scrivlet-convert: ART.ANS: cannot write ART.PRG: No space left on device"},
                      WriterFault{"FsyncFails", FileCall::kFsync, 1, EIO, "fsync ART.PRG: Input/output error",
                                  "scrivlet-convert: ART.ANS: cannot fsync ART.PRG: Input/output error"},
                      WriterFault{"RenameFails", FileCall::kRename, 1, EXDEV,
                                  "rename ART.PRG: Invalid cross-device link",
                                  "scrivlet-convert: ART.ANS: cannot rename ART.PRG: Invalid cross-device link"}),
    [](const ::testing::TestParamInfo<WriterFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
