// A program under test run as a child process, its three standard streams
// on pipes: input fed and both outputs collected without blocking on either.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::testing {

class ChildProcess {
 public:
  // `in_child`, when given, runs in the child once its three streams are in
  // place, just before the program starts: to close one of them, say, or
  // to set a limit. Only async-signal-safe calls belong there.
  ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
               const std::function<void()>& in_child = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Feeds `input` while collecting the output, until all of it is written
  // and `done` holds (or the deadline passes); false on the deadline.
  bool Pump(std::string_view input, const std::function<bool()>& done,
            std::chrono::seconds limit = std::chrono::seconds(60));
  void CloseInput();
  // Stop reading standard output, or standard error: the child's next write
  // to it fails with EPIPE (or SIGPIPE ends it).
  void CloseOutput();
  void CloseErrorOutput();
  // Reads every output until both pipes end; the wait status.
  int Finish();
  pid_t pid() const { return pid_; }

  std::string out;
  std::string err;

 private:
  static void Drain(int& fd, std::string& into);
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  bool waited_ = false;
};

}  // namespace scrivlet::testing
