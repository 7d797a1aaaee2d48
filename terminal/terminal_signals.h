// Signals while the terminal is taken. Handlers only record what arrived and
// wake the main loop through a pipe (errno kept); the loop acts on them, so
// nothing is drawn or freed inside a handler. Crash signals are the
// exception: the process is about to die, so their handler puts the terminal
// back with one fixed string and the saved modes, then lets the signal go on.
#pragma once

#include <termios.h>

#include <string_view>

namespace scrivlet {

struct SignalEvents {
  int terminate = 0;     // the first terminating signal that arrived, 0 for none
  bool resized = false;  // SIGWINCH
  bool stop = false;     // SIGTSTP sent from outside (Ctrl-Z is a key)
  bool resumed = false;  // SIGCONT
  bool any() const { return terminate != 0 || resized || stop || resumed; }
};

// What a crash handler restores, fixed ahead since a handler may only use
// what is already in place.
struct CrashRestore {
  int terminal_in_fd = -1;   // gets `modes` back
  int terminal_out_fd = -1;  // gets `bytes`
  termios modes{};
  std::string_view bytes;       // copied; at most 127 bytes
  int captured_stderr_fd = -1;  // copied to real_stderr_fd, which becomes fd 2 again
  int real_stderr_fd = -1;
};

// Installed for the life of the object (one at a time); the dispositions
// found are put back at its end. Terminating: SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ. Crash:
// SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL.
class TerminalSignals {
 public:
  TerminalSignals();
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  void SetCrashRestore(const CrashRestore& restore);

  // A lock-free flag: something arrived since the last Take.
  static bool Pending();
  SignalEvents Take();
  // Readable when a signal arrived; for poll().
  int wake_fd() const { return wake_read_fd_; }

  // Stops the process as SIGTSTP's default action would and returns once it
  // is continued.
  void StopProcess();

 private:
  int wake_read_fd_ = -1;
};

}  // namespace scrivlet
