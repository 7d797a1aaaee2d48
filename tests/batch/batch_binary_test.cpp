// The real scrivlet-convert binary: exit statuses, the lines on stderr,
// standard input streamed to standard output, and a signal mid-run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include <vector>

#include "convert/prg_layout.h"
#include "convert/procedure_texts.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

#ifdef SCRIVLET_CONVERT_BINARY
constexpr const char* kBinary = SCRIVLET_CONVERT_BINARY;
#else
constexpr const char* kBinary = "";
#endif

// A running scrivlet-convert with its three standard streams on pipes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      std::vector<char*> argv{const_cast<char*>(kBinary)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kBinary, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    fcntl(stdin_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) close(fd);
    }
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Feeds `input` while collecting the output, until all of it is written
  // and `done` holds (or the deadline passes); false on the deadline.
  bool Pump(std::string_view input, const std::function<bool()>& done,
            std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (input.empty() && done()) return true;
      std::vector<pollfd> ready;
      if (!input.empty()) ready.push_back({stdin_, POLLOUT, 0});
      if (stdout_ >= 0) ready.push_back({stdout_, POLLIN, 0});
      if (stderr_ >= 0) ready.push_back({stderr_, POLLIN, 0});
      if (ready.empty()) return done();
      poll(ready.data(), ready.size(), 100);
      for (const pollfd& p : ready) {
        if (p.revents == 0) continue;
        if (p.fd == stdin_) {
          const ssize_t written = write(stdin_, input.data(), input.size());
          if (written > 0) input.remove_prefix(static_cast<size_t>(written));
          if (written < 0 && errno != EAGAIN) input = {};
        } else {
          Drain(p.fd == stdout_ ? stdout_ : stderr_, p.fd == stdout_ ? out : err);
        }
      }
    }
    return false;
  }
  void CloseInput() {
    close(stdin_);
    stdin_ = -1;
  }
  // Reads every output until both pipes end; the wait status.
  int Finish() {
    CloseInput();
    Pump({}, [this] { return stdout_ < 0 && stderr_ < 0; });
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }
  pid_t pid() const { return pid_; }

  std::string out;
  std::string err;

 private:
  static void Drain(int& fd, std::string& into) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<size_t>(got));
    } else {
      close(fd);
      fd = -1;
    }
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  bool waited_ = false;
};

class BatchBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::strlen(kBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  }
};

struct Invocation {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string err;       // exactly
  std::string out;       // how it starts
  std::string listing;   // the directory afterwards
};
void PrintTo(const Invocation& c, std::ostream* out) { *out << c.name; }

class BatchBinaryRuns : public ::testing::TestWithParam<Invocation> {};

TEST_P(BatchBinaryRuns, ExitStatusAndStderr) {
  if (std::strlen(kBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  const Invocation& c = GetParam();
  TempDir dir;
  dir.Write("ok.ans", "fine");
  // Over the progress threshold: with stderr not a terminal no progress is drawn.
  dir.Write("BIG.ANS", std::string(5u << 20, 'x'));
  Child child(c.arguments);
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  EXPECT_EQ(child.err, c.err);
  EXPECT_TRUE(child.out.starts_with(c.out)) << child.out;
  if (c.out.empty()) {
    EXPECT_EQ(child.out, "");
  }
  EXPECT_EQ(dir.List(), c.listing);
}

const std::string kTryHelp = "Try 'scrivlet-convert --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    Table, BatchBinaryRuns,
    ::testing::Values(
        Invocation{"Converted", {"ok.ans", "BIG.ANS"}, 0, "", "", "BIG.ANS BIG.PRG ok.ans ok.prg"},
        Invocation{"OneMissingOthersConverted", {"gone.ans", "ok.ans", "also-gone"}, 1,
                   "scrivlet-convert: gone.ans: cannot open: No such file or directory\n"
                   "scrivlet-convert: also-gone: cannot open: No such file or directory\n",
                   "", "BIG.ANS ok.ans ok.prg"},
        Invocation{"Version", {"--version"}, 0, "", "scrivlet-convert (Scrivlet Glyph Encoder) 1.1\n", "BIG.ANS ok.ans"},
        Invocation{"Help", {"--help"}, 0, "", "Usage: scrivlet-convert [--header TEXT] [--footer TEXT] [-o OUT] IN...\n",
                   "BIG.ANS ok.ans"},
        Invocation{"NoInput", {}, 2, "scrivlet-convert: no input file given\n" + kTryHelp, "", "BIG.ANS ok.ans"},
        Invocation{"OutputWithTwoInputs", {"-o", "x.prg", "ok.ans", "BIG.ANS"}, 2,
                   "scrivlet-convert: -o takes a single input; 2 were given\n" + kTryHelp, "", "BIG.ANS ok.ans"},
        Invocation{"LineEndInTheHeader", {"--header", "* x\r\nQUIT", "ok.ans"}, 2,
                   "scrivlet-convert: --header: a control character (U+000D) at character 4\n" + kTryHelp, "",
                   "BIG.ANS ok.ans"},
        Invocation{"UnknownOption", {"-x", "ok.ans"}, 2, "scrivlet-convert: unknown option '-x'\n" + kTryHelp, "",
                   "BIG.ANS ok.ans"}),
    [](const ::testing::TestParamInfo<Invocation>& info) { return std::string(info.param.name); });

TEST_F(BatchBinary, StandardInputStreamsToStandardOutputInOnePass) {
  TempDir dir;
  std::string art;
  for (int i = 0; art.size() < (4u << 20); ++i) {
    art += "\x1b[1;3" + std::to_string(i % 8) + "m\xdb\xdb\xb0 art & \"more\"\r\n";
  }
  const std::string first_half = art.substr(0, art.size() / 2);
  const std::string second_half = art.substr(art.size() / 2) + "\x1a" "not converted";
  Child child({"-"});
  // Output comes while the input is still open: nothing waits for its end.
  ASSERT_TRUE(child.Pump(first_half, [&] { return child.out.size() > 100000; }))
      << "no output before the end of the input";
  ASSERT_TRUE(child.Pump(second_half, [] { return true; }));
  const int status = child.Finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(child.err, "");
  EXPECT_TRUE(child.out == BuildPrgFile(ProposedHeader("STDIN.ANS"), art, kProposedFooter));
  EXPECT_EQ(dir.List(), "");
}

TEST_F(BatchBinary, SignalMidRunEndsByItAndRemovesTheTemporaryFile) {
  TempDir dir;
  dir.Write("OUT.PRG", "the old procedure");
  Child child({"-o", "OUT.PRG", "-"});
  // The output's temporary file stands once the run waits for its input.
  const auto temporary_made = [&dir] { return dir.List() != "OUT.PRG"; };
  ASSERT_TRUE(child.Pump("some art, then the input pauses", temporary_made)) << dir.List();
  EXPECT_TRUE(dir.List().starts_with(".OUT.PRG.")) << dir.List();
  ASSERT_EQ(kill(child.pid(), SIGTERM), 0);
  const int status = child.Finish();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(dir.List(), "OUT.PRG");
  EXPECT_EQ(dir.Read("OUT.PRG"), "the old procedure");
}

}  // namespace
}  // namespace scrivlet
