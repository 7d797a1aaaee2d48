// While the screen is taken, whatever the program or a library writes to
// stderr would land in the middle of it. It goes to a temporary file
// instead, and is copied to the real stderr once the terminal is given back.
#pragma once

#include <unistd.h>

namespace scrivlet {

class StderrCapture {
 public:
  explicit StderrCapture(int fd = STDERR_FILENO) : fd_(fd) {}
  ~StderrCapture() { Finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // False when no temporary file could be had; the stream then stays as it is.
  bool Start();
  // Puts the real stream back and copies what was caught to it; once.
  void Finish();

  // For a crash handler: the file holding what was caught and a copy of the
  // real stream; -1 when not capturing.
  int captured_fd() const { return captured_fd_; }
  int real_fd() const { return real_fd_; }

 private:
  int fd_;
  int captured_fd_ = -1;
  int real_fd_ = -1;
};

}  // namespace scrivlet
