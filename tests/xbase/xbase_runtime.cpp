/*
 * Builds an xBase source file with a chosen runtime and runs it, collecting exit status, output
 * and messages in a ProgramRun. BuildAndRun picks one of two paths: Harbour is built first and its
 * program started separately, while for xHarbour one script does both and its messages tell
 * whether the build failed. Both start their processes through RunIn, which sends output to files
 * beside the source, read back once the process has ended. Tool paths come from the environment,
 * so RuntimeConfigured should be asked first.
 */
#include "tests/xbase/xbase_runtime.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tests/support/read_file.h"

namespace scrivlet::xbase {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;

// Unset and empty variables look the same to callers, and RuntimeConfigured counts both as
// missing.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Runs `argv` in `dir` with stdout and stderr sent to files there, with
// `environment` ("NAME=value") added to its own; returns the exit status
// (128+signal when killed).
int RunIn(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
          const std::vector<std::string>& environment = {}) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The files are opened before chdir, so relative paths still mean the parent's folder.
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY);
    // _exit leaves the child without running the parent's exit handlers or flushing its copied
    // buffers. 126 means the setup failed, 127 below that the program could not be started.
    if (out_fd < 0 || err_fd < 0 || null_fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // putenv keeps the pointer rather than a copy, which works because the strings live until
    // execv replaces the process.
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so argv[0] must be a path, and a relative one is taken from
    // `dir`.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is tried again until the child's status is in.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A program killed by signal 11 returns 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Stem(std::string_view file) {
  // Without a dot rfind gives npos, and substr then keeps the whole name.
  const size_t dot = file.rfind('.');
  return std::string(file.substr(0, dot));
}

ProgramRun HarbourBuildAndRun(const fs::path& dir, std::string_view file, Driver driver) {
  ProgramRun run;
  const std::string stem = Stem(file);
  run.built = HarbourBuild(dir, file, driver, run.messages);
  if (!run.built) return run;
  const fs::path out = dir / (stem + ".out");
  const fs::path err = dir / (stem + ".err");
  run.status = RunIn(dir, {(dir / stem).string()}, out, err);
  run.output = ReadFileBytes(out);
  // Appended, so the build's warnings stay ahead of what the program wrote to stderr.
  run.messages += ReadFileBytes(err);
  return run;
}

// The run script builds and runs in one go: exit 1 with its own "xhb-run:
// ... failed" line when the build failed, else the program's status.
ProgramRun XHarbourBuildAndRun(const fs::path& dir, std::string_view file, Driver driver) {
  ProgramRun run;
  const std::string stem = Stem(file);
  const fs::path out = dir / (stem + ".out");
  const fs::path err = dir / (stem + ".err");
  run.status =
      RunIn(dir, {Env("XHB_RUN"), std::string(file)}, out, err, {driver == Driver::kNul ? "XHB_GT=NUL" : "XHB_GT=CGI"});
  run.messages = ReadFileBytes(err);
  // The exit status cannot decide this, because a program that was built may itself exit with 1.
  run.built = run.messages.find("xhb-run: ") == std::string::npos;
  // Puts back the value for a program that never ran, as the status here is the script's.
  if (!run.built) run.status = -1;
  run.output = ReadFileBytes(out);
  return run;
}

}  // namespace

bool HarbourBuild(const fs::path& dir, std::string_view file, Driver driver, std::string& messages) {
  const std::string stem = Stem(file);
  const fs::path log = dir / (stem + ".build.log");
  std::vector<std::string> argv{Env("HBMK2")};
  if (driver != Driver::kDefault) argv.push_back(driver == Driver::kNul ? "-gtnul" : "-gtcgi");
  argv.insert(argv.end(), {"-w3", "-es2", "-q", std::string(file), "-o" + stem});
  const int build = RunIn(dir, argv, log, log);
  messages = ReadFileBytes(log);
  // A zero status is not enough: the program must also exist under the stem, where
  // HarbourBuildAndRun will start it.
  return build == 0 && fs::exists(dir / stem);
}

std::string_view RuntimeName(Runtime runtime) { return runtime == Runtime::kHarbour ? "Harbour" : "xHarbour"; }

bool RuntimeConfigured(Runtime runtime, std::string* why_not) {
  const char* needed = runtime == Runtime::kHarbour ? "HBMK2" : "XHB_RUN";
  // xHarbour needs both the script and its prefix. `why_not` is written only when the answer is
  // false, and must then point to a string.
  if (!Env(needed).empty() && (runtime == Runtime::kHarbour || !Env("XHB").empty())) return true;
  *why_not = std::string(needed) + (runtime == Runtime::kHarbour ? "" : " and XHB") +
             " not set: run these tests through make test-xbase";
  return false;
}

ProgramRun BuildAndRun(Runtime runtime, const fs::path& dir, std::string_view file, Driver driver) {
  return runtime == Runtime::kHarbour ? HarbourBuildAndRun(dir, file, driver) : XHarbourBuildAndRun(dir, file, driver);
}

}  // namespace scrivlet::xbase
