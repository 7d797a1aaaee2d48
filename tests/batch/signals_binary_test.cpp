// The real scrivlet-convert and the signals a call may meet: each of the
// stopping set ends the call by that signal with every temporary removed;
// a closed pipe (SIGPIPE) and the file-size limit (SIGXFSZ) fail only the
// write they come from, told as that file's failure, the others going on.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

// SIGQUIT and SIGXCPU dump core by default: none in the test's directory.
void NoCoreFiles() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

std::string Procedure(std::string_view header_name, std::string_view art) {
  return BuildPrgFile(ProposedHeader(header_name), art, kDefaultFooter);
}

// Art of `size` bytes with no end mark, so all of it is converted.
std::string Art(size_t size) {
  std::string art;
  for (int i = 0; art.size() < size; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "m\xdb\xb0 art & \"more\"\r\n";
  art.resize(size);
  return art;
}

class StoppingSignal : public ::testing::TestWithParam<int> {};

// Several files in one call, waiting for standard input, which comes last:
// the other two stand converted, their temporaries waiting for the common
// sync. Every one of them goes with the signal.
TEST_P(StoppingSignal, EndsTheCallByItWithEveryTemporaryRemoved) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  const int signal_number = GetParam();
  TempDir dir;
  dir.Write("A.ANS", Art(3u << 20));
  dir.Write("A.PRG", "the old procedure");
  dir.Write("B.ANS", "b");
  testing::ChildProcess child(kConvertBinary, {"A.ANS", "B.ANS", "-"}, NoCoreFiles);
  const auto both_converted = [&] { return dir.TemporariesOf(child.pid()) == 2; };
  ASSERT_TRUE(child.Pump("some art, then the input pauses", both_converted)) << dir.List();
  ASSERT_EQ(kill(child.pid(), signal_number), 0);
  const int status = child.Finish();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), signal_number);
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(dir.List(), "A.ANS A.PRG B.ANS");
  EXPECT_EQ(dir.Read("A.PRG"), "the old procedure");
}

INSTANTIATE_TEST_SUITE_P(Set, StoppingSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

class BatchSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  }
};

// Standard output closed by its reader mid-stream (`| head -c 10`): that one
// job fails, the files before and after it in the call are converted.
TEST_F(BatchSignals, ClosedPipeFailsOnlyTheStreamedJob) {
  TempDir dir;
  dir.Write("a.ans", "art a");
  dir.Write("b.ans", "art b");
  testing::ChildProcess child(kConvertBinary, {"a.ans", "-", "b.ans"});
  const std::string art = Art(6u << 20);
  ASSERT_TRUE(child.Pump(art.substr(0, 1u << 20), [&child] { return child.out.size() >= 10; }));
  child.CloseOutput();
  child.Pump(art.substr(1u << 20), [] { return true; });
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(child.err, "scrivlet-convert: standard input: cannot write standard output: Broken pipe\n");
  EXPECT_EQ(dir.List(), "a.ans a.prg b.ans b.prg");
  EXPECT_TRUE(dir.Read("a.prg") == Procedure("A.ANS", "art a"));
  EXPECT_TRUE(dir.Read("b.prg") == Procedure("B.ANS", "art b"));
}

// Standard error closed by its reader (`2>&1 >/dev/null | head -1`): the
// warnings after it are lost and the art is decoded all the same.
TEST_F(BatchSignals, ClosedPipeOnStandardErrorLosesOnlyTheWarnings) {
  TempDir dir;
  std::string procedure;
  std::string art;
  for (int i = 0; i < 2000; ++i) {
    procedure += "?? \"A&B\"\r\n";
    art += "A&B";
  }
  dir.Write("amp.prg", procedure);
  testing::ChildProcess child(kConvertBinary, {"--decode", "amp.prg"});
  child.CloseErrorOutput();
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.List(), "amp.ans amp.prg");
  EXPECT_TRUE(dir.Read("amp.ans") == art);
}

// Under a file-size limit (`ulimit -f 1`) each output that passes it fails
// as "File too large"; one that stays within it is converted.
TEST_F(BatchSignals, FileSizeLimitFailsOnlyTheFilesThatPassIt) {
  TempDir dir;
  dir.Write("a.ans", Art(3000));
  dir.Write("b.ans", Art(5000));
  dir.Write("c.ans", "small");
  testing::ChildProcess child(kConvertBinary, {"-j", "2", "a.ans", "b.ans", "c.ans"}, [] {
    const rlimit one_kib{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &one_kib);
  });
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(child.err,
            "scrivlet-convert: a.ans: cannot write a.prg: File too large\n"
            "scrivlet-convert: b.ans: cannot write b.prg: File too large\n");
  EXPECT_EQ(dir.List(), "a.ans b.ans c.ans c.prg");
  EXPECT_TRUE(dir.Read("c.prg") == Procedure("C.ANS", "small"));
}

}  // namespace
}  // namespace scrivlet
