// The real scrivlet-convert started with standard input, output or error
// closed: no file of the call takes their numbers, so nothing meant for a
// closed stream reaches a file; a job that needs a closed stream fails with
// one line, and what was meant for a closed standard error is lost.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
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

using testing::kConvertBinary;

// Enough small files that, converted 16 at a time, some output is being
// written while the standard-input job starts.
constexpr int kSmallFiles = 200;

std::string SmallArt(int i) {
  return "small art " + std::to_string(i) + "\r\n\x1b[1;3" + std::to_string(i % 8) + "m\xdb\r\n";
}
std::string SmallName(int i) { return "s" + std::to_string(i) + ".ans"; }

// `?? "A&B"` lines: each gives a warning on standard error as it is decoded.
constexpr int kAmpersandLines = 2000;
std::string AmpersandProcedure() {
  std::string text;
  for (int i = 0; i < kAmpersandLines; ++i) text += "?? \"A&B\"\r\n";
  return text;
}
std::string AmpersandArt() {
  std::string art;
  for (int i = 0; i < kAmpersandLines; ++i) art += "A&B";
  return art;
}

struct ClosedRun {
  const char* name;
  std::vector<int> closed;  // the child's standard descriptors closed before it starts
  std::vector<std::string> arguments;
  std::string input;  // on standard input, when it is open
  int status;
  std::string err;                                            // exactly
  std::vector<std::pair<std::string, std::string>> contents;  // files and what they must hold
  bool small_files_converted = false;                         // every sN.prg its own procedure
};
void PrintTo(const ClosedRun& c, std::ostream* out) { *out << c.name; }

class ClosedDescriptors : public ::testing::TestWithParam<ClosedRun> {};

TEST_P(ClosedDescriptors, NoFileTakesTheirPlace) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  const ClosedRun& c = GetParam();
  TempDir dir;
  for (int i = 1; i <= kSmallFiles; ++i) dir.Write(SmallName(i), SmallArt(i));
  dir.Write("amp.prg", AmpersandProcedure());
  const std::vector<int> closed = c.closed;
  testing::ChildProcess child(kConvertBinary, c.arguments, [&closed] {
    for (int fd : closed) close(fd);
  });
  ASSERT_TRUE(child.Pump(c.input, [] { return true; }));
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  EXPECT_EQ(child.err, c.err);
  EXPECT_EQ(child.out, "");
  for (const auto& [name, content] : c.contents) {
    EXPECT_TRUE(dir.Read(name) == content) << name << " holds " << dir.Read(name).size() << " bytes";
  }
  if (c.small_files_converted) {
    for (int i = 1; i <= kSmallFiles; ++i) {
      const std::string name = "s" + std::to_string(i);
      EXPECT_TRUE(dir.Read(name + ".prg") ==
                  BuildPrgFile(ProposedHeader("S" + std::to_string(i) + ".ANS"), SmallArt(i), kDefaultFooter))
          << name << ".prg:\n"
          << dir.Read(name + ".prg");
    }
  }
  EXPECT_EQ(dir.List().find(".scrivlet-"), std::string::npos) << dir.List();
}

std::vector<std::string> SmallFilesThen(std::string last) {
  std::vector<std::string> arguments{"-j", "16"};
  for (int i = 1; i <= kSmallFiles; ++i) arguments.push_back(SmallName(i));
  arguments.push_back(std::move(last));
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedDescriptors,
    ::testing::Values(ClosedRun{"StandardOutput",
                                {1},
                                SmallFilesThen("-"),
                                "the standard input art\r\n",
                                1,
                                "scrivlet-convert: standard input: cannot write standard output: Bad file descriptor\n",
                                {},
                                true},
                      ClosedRun{"StandardInput",
                                {0},
                                SmallFilesThen("-"),
                                "",
                                1,
                                "scrivlet-convert: standard input: cannot read: Bad file descriptor\n",
                                {},
                                true},
                      ClosedRun{"StandardErrorWhileDecodingWarns",
                                {2},
                                {"--decode", "-o", "out.ans", "-"},
                                AmpersandProcedure(),
                                0,
                                "",
                                {{"out.ans", AmpersandArt()}}},
                      ClosedRun{"InputAndErrorWhileDecodingWarns",
                                {0, 2},
                                {"--decode", "amp.prg"},
                                "",
                                0,
                                "",
                                {{"amp.ans", AmpersandArt()}}},
                      ClosedRun{"AllThree", {0, 1, 2}, SmallFilesThen("-"), "", 1, "", {}, true}),
    [](const ::testing::TestParamInfo<ClosedRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
