/*
 * Turns signals into flags that the main loop collects, and gives the terminal back when the
 * program crashes. Ordinary handlers only set atomics and write a byte to a pipe, which wakes a
 * poll; Pending and Take then read the flags outside the handler. The crash handler cannot wait
 * for the main loop, so it works from data that SetCrashRestore prepared. All this state is global
 * to the process, so only one TerminalSignals may exist at a time.
 */
#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "posix/write_all.h"

namespace scrivlet {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "signal handlers need lock-free flags");

constexpr int kTerminating[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
constexpr int kCrashing[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kJobControl[] = {SIGWINCH, SIGTSTP, SIGCONT};

// Sums up the four flags below for a cheap test. Handlers set it after their own flag and Take
// clears it before reading them, so no signal goes unnoticed.
std::atomic<bool> g_pending{false};
std::atomic<int> g_terminate{0};
std::atomic<bool> g_resized{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_resumed{false};
std::atomic<int> g_wake_write_fd{-1};

// Plain fixed-size storage, because a crash handler must not allocate or touch a std::string.
struct CrashData {
  int in_fd;
  int out_fd;
  termios modes;
  char bytes[128];
  size_t length;
  int captured_fd;
  int real_fd;
};
CrashData g_crash{};
// True only while g_crash is complete; whoever changes g_crash lowers it first.
std::atomic<bool> g_crash_ready{false};

// Indexed by signal number: filled by Install, used by PutBack and OnCrash.
struct sigaction g_previous[NSIG];

// The handler may interrupt code that is about to test errno, so the value is put back after the
// write.
void Wake() {
  const int saved_errno = errno;
  const int fd = g_wake_write_fd.load();
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);  // a full pipe already wakes
  }
  errno = saved_errno;
}

void OnTerminate(int signal_number) {
  int none = 0;
  // The first signal wins: a SIGTERM that follows a SIGHUP before Take runs leaves SIGHUP in
  // place.
  g_terminate.compare_exchange_strong(none, signal_number);
  g_pending.store(true);
  Wake();
}

void OnJobControl(int signal_number) {
  if (signal_number == SIGWINCH) g_resized.store(true);
  if (signal_number == SIGTSTP) g_stop.store(true);
  if (signal_number == SIGCONT) g_resumed.store(true);
  g_pending.store(true);
  Wake();
}

void OnCrash(int signal_number) {
  // The exchange lets the restoring run once; a second crash, even one inside this block, goes
  // straight to the earlier disposition.
  if (g_crash_ready.exchange(false)) {
    WriteAll(g_crash.out_fd, std::string_view(g_crash.bytes, g_crash.length));
    tcsetattr(g_crash.in_fd, TCSANOW, &g_crash.modes);
    if (g_crash.captured_fd >= 0 && g_crash.real_fd >= 0) {
      char buffer[512];
      off_t offset = 0;
      for (;;) {
        // Reads from offset 0 without moving the file's own position. 1200 captured bytes go out
        // as 512, 512 and 176, and the next read returns 0 and ends the loop.
        const ssize_t count = pread(g_crash.captured_fd, buffer, sizeof buffer, offset);
        if (count <= 0) break;
        WriteAll(g_crash.real_fd, std::string_view(buffer, static_cast<size_t>(count)));
        offset += count;
      }
      // Whatever the earlier disposition prints then reaches the real stderr.
      dup2(g_crash.real_fd, STDERR_FILENO);
    }
  }
  // The disposition found at start (the default, or a sanitizer's report),
  // then the signal again: raised ones arrive when this handler returns, a
  // fault recurs at the same instruction.
  sigaction(signal_number, &g_previous[signal_number], nullptr);
  raise(signal_number);
}

// Run once per signal between PutBacks: a second call would save our own handler as the previous
// one.
void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, &g_previous[signal_number]);
}

void PutBack(int signal_number) { sigaction(signal_number, &g_previous[signal_number], nullptr); }

}  // namespace

TerminalSignals::TerminalSignals() {
  g_pending.store(false);
  g_terminate.store(0);
  g_resized.store(false);
  g_stop.store(false);
  g_resumed.store(false);
  int fds[2];
  // The pipe exists before the handlers that write to it. Without one the flags still work, but
  // nothing wakes a poll that is already waiting.
  if (pipe(fds) == 0) {
    for (int fd : fds) {
      // Both ends need this: a handler must not block on a full pipe, and Take's reading loop ends
      // only when an empty pipe returns an error.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wake_read_fd_ = fds[0];
    g_wake_write_fd.store(fds[1]);
  }
  // Restarted calls keep the program's own file work undisturbed; the main
  // loop's poll() still wakes through the pipe.
  for (int signal_number : kTerminating) Install(signal_number, OnTerminate, SA_RESTART);
  for (int signal_number : kJobControl) Install(signal_number, OnJobControl, SA_RESTART);
  for (int signal_number : kCrashing) Install(signal_number, OnCrash, 0);
}

// Handlers are put back before the pipe closes, so none can write to a descriptor that has been
// closed.
TerminalSignals::~TerminalSignals() {
  g_crash_ready.store(false);
  for (int signal_number : kCrashing) PutBack(signal_number);
  for (int signal_number : kJobControl) PutBack(signal_number);
  for (int signal_number : kTerminating) PutBack(signal_number);
  const int write_fd = g_wake_write_fd.exchange(-1);
  if (write_fd >= 0) close(write_fd);
  if (wake_read_fd_ >= 0) close(wake_read_fd_);
}

void TerminalSignals::SetCrashRestore(const CrashRestore& restore) {
  // A crash during the update skips the restoring instead of using half-changed data.
  g_crash_ready.store(false);
  g_crash.in_fd = restore.terminal_in_fd;
  g_crash.out_fd = restore.terminal_out_fd;
  g_crash.modes = restore.modes;
  // At most 128 bytes are kept, the size of the fixed buffer.
  g_crash.length = std::min(restore.bytes.size(), sizeof g_crash.bytes);
  std::memcpy(g_crash.bytes, restore.bytes.data(), g_crash.length);
  g_crash.captured_fd = restore.captured_stderr_fd;
  g_crash.real_fd = restore.real_stderr_fd;
  g_crash_ready.store(true);
}

bool TerminalSignals::Pending() { return g_pending.load(std::memory_order_relaxed); }

SignalEvents TerminalSignals::Take() {
  // Cleared first, so a signal arriving meanwhile leaves it set again.
  g_pending.store(false);
  if (wake_read_fd_ >= 0) {
    char buffer[64];
    // Drains every wake byte; one left behind would make the next poll return at once.
    while (read(wake_read_fd_, buffer, sizeof buffer) > 0) {
    }
  }
  SignalEvents events;
  // Each exchange reads and clears in one step, so a signal arriving between the two cannot be
  // lost.
  events.terminate = g_terminate.exchange(0);
  events.resized = g_resized.exchange(false);
  events.stop = g_stop.exchange(false);
  events.resumed = g_resumed.exchange(false);
  return events;
}

// Raising SIGTSTP under our own handler would only set g_stop, so the default action is put in for
// the moment. It is unblocked as well, so that the stop happens inside raise, which returns once
// the process is continued.
void TerminalSignals::StopProcess() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &default_action, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Continued: the caller takes the terminal back itself, so the SIGCONT
  // that woke the process asks for nothing more.
  sigaction(SIGTSTP, &ours, nullptr);
  g_resumed.store(false);
}

}  // namespace scrivlet
