// What the end-to-end harnesses share: running a helper program (tmux,
// xdotool, the batch converter) to its end, watching a process they did not
// start, and whole files as bytes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::e2e {

struct ProcessResult {
  int status = -1;  // the exit status; -1 when it was killed or did not start
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with `environment` as its whole environment and
// standard input from /dev/null; killed once `patience` has passed.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         std::chrono::milliseconds patience);

// Ended, even if nobody has collected its status: a process left to an init
// that never reaps stays a zombie, which kill(pid, 0) still finds.
bool ProcessGone(pid_t pid);

// The bytes of a file; "" when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace scrivlet::e2e
