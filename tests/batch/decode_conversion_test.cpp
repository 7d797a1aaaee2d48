// Decoding in-process with file calls failed on demand: each failure told
// once, the old art file kept and no temporary left, the next file still
// decoded; the commit that may replace nothing, when its link fails, the
// file system has no hard links or the temporary name cannot be removed;
// standard output that fails.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/batch_conversion.h"
#include "convert/procedure_texts.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/prg_file.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::FaultyFileOps;
using testing::FileCall;
using testing::RandomBytes;
using testing::TempDir;

std::string ProcedureOf(std::string_view art) { return BuildPrgFile(ProposedHeader("A.ANS"), art, kProposedFooter); }

int RunDecode(FileOps& ops, const std::vector<std::string_view>& arguments, std::vector<std::string>& reports,
              int standard_output = 1) {
  const ParsedOptions parsed = ParseBatchOptions(arguments);
  EXPECT_TRUE(parsed.ok()) << parsed.usage_error;
  BatchEnvironment environment{ops, [&reports](std::string_view line) { reports.emplace_back(line); }};
  environment.standard_output = standard_output;
  return RunBatch(parsed.options, environment);
}

struct DecodeFault {
  const char* name;
  bool force;  // -f over an old A.ANS; else A.ANS is new and may replace nothing
  std::function<void(FaultyFileOps&)> inject;
  std::string report;            // empty: the fault changes nothing
  bool temporary_stays = false;  // as a second name of the complete new file
};
void PrintTo(const DecodeFault& c, std::ostream* out) { *out << c.name; }

class DecodeFaults : public ::testing::TestWithParam<DecodeFault> {};

TEST_P(DecodeFaults, OneLineTheOldArtKeptTheNextFileDecoded) {
  const DecodeFault& c = GetParam();
  TempDir dir;
  // Art large enough for reads and writes of more than one block.
  const std::string art = RandomBytes(400000, 3);
  dir.Write("A.PRG", ProcedureOf(art));
  dir.Write("B.PRG", "?? \"b\"\r\n");
  if (c.force) dir.Write("A.ANS", "the old art");
  FaultyFileOps ops;
  c.inject(ops);
  std::vector<std::string> reports;
  std::vector<std::string_view> arguments{"--decode", "A.PRG", "B.PRG"};
  if (c.force) arguments.insert(arguments.begin() + 1, "-f");

  const int status = RunDecode(ops, arguments, reports);

  EXPECT_EQ(dir.Read("B.ANS"), "b");
  if (c.report.empty()) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_TRUE(dir.Read("A.ANS") == art);
    if (c.temporary_stays) {
      EXPECT_TRUE(dir.List().starts_with(".scrivlet-")) << dir.List();
      EXPECT_TRUE(dir.List().ends_with(" A.ANS A.PRG B.ANS B.PRG")) << dir.List();
    } else {
      EXPECT_EQ(dir.List(), "A.ANS A.PRG B.ANS B.PRG");
    }
    return;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(reports, std::vector<std::string>{c.report});
  if (c.force) {
    EXPECT_TRUE(dir.Read("A.ANS") == "the old art") << "the old art was replaced";
    EXPECT_EQ(dir.List(), "A.ANS A.PRG B.ANS B.PRG");  // no temporary file left
  } else {
    EXPECT_EQ(dir.List(), "A.PRG B.ANS B.PRG");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DecodeFaults,
    ::testing::Values(
        DecodeFault{"CreateFails", true, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kOpen, 2, EACCES); },
                    "scrivlet-convert: A.PRG: cannot create A.ANS: Permission denied"},
        DecodeFault{"ReadFails", true, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRead, 2, EIO); },
                    "scrivlet-convert: A.PRG: cannot read: Input/output error"},
        DecodeFault{"SecondWriteFails", true, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kWrite, 2, ENOSPC); },
                    "scrivlet-convert: A.PRG: cannot write A.ANS: No space left on device"},
        DecodeFault{"FsyncFails", true, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kFsync, 1, EIO); },
                    "scrivlet-convert: A.PRG: cannot fsync A.ANS: Input/output error"},
        DecodeFault{"CloseFails", true, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kClose, 1, EIO); },
                    "scrivlet-convert: A.PRG: cannot close A.ANS: Input/output error"},
        DecodeFault{"RenameFails", true, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRename, 1, EXDEV); },
                    "scrivlet-convert: A.PRG: cannot rename A.ANS: Invalid cross-device link"},
        DecodeFault{"NewFileLinkFails", false, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kLinkAt, 1, EIO); },
                    "scrivlet-convert: A.PRG: cannot rename A.ANS: Input/output error"},
        DecodeFault{"NewFileLinkRefusedACopyLinkedInstead", false,
                    [](FaultyFileOps& ops) { ops.FailCall(FileCall::kLinkAt, 1, ENOENT); }, ""},
        DecodeFault{"NewFileLookFails", false, [](FaultyFileOps& ops) { ops.FailCall(FileCall::kLstat, 1, EIO); },
                    "scrivlet-convert: A.PRG: cannot create A.ANS: Input/output error"},
        // A file system without unnamed files: the hidden temporary is linked in.
        DecodeFault{"NamedTemporaryLinkFails", false,
                    [](FaultyFileOps& ops) {
                      ops.RefuseUnnamedFiles();
                      ops.FailCall(FileCall::kLink, 1, EIO);
                    },
                    "scrivlet-convert: A.PRG: cannot rename A.ANS: Input/output error"},
        DecodeFault{"NoHardLinksTheRenameInstead", false,
                    [](FaultyFileOps& ops) {
                      ops.RefuseUnnamedFiles();
                      ops.FailCall(FileCall::kLink, 1, EPERM);
                    },
                    ""},
        DecodeFault{"TemporaryNotUnnamedTheArtStillInPlace", false,
                    [](FaultyFileOps& ops) {
                      ops.RefuseUnnamedFiles();
                      ops.FailCall(FileCall::kUnlink, 1, EIO);
                    },
                    "", true}),
    [](const ::testing::TestParamInfo<DecodeFault>& info) { return std::string(info.param.name); });

TEST(DecodeToStandardOutput, AFailedWriteIsToldOnce) {
  TempDir dir;
  dir.Write("A.PRG", "?? \"x\"\r\n");
  const int read_only = open(dir.Path("A.PRG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  std::vector<std::string> reports;
  // A write to a descriptor open for reading fails with EBADF.
  const int status = RunDecode(SystemFileOps(), {"--decode", "-o", "-", "A.PRG"}, reports, read_only);
  close(read_only);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(reports,
            std::vector<std::string>{"scrivlet-convert: A.PRG: cannot write standard output: Bad file descriptor"});
  EXPECT_EQ(dir.List(), "A.PRG");
}

}  // namespace
}  // namespace scrivlet
