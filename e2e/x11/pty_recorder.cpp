// pty-recorder DIR PROGRAM: runs PROGRAM on a terminal of its own and relays
// between it and the terminal the recorder runs in, keeping every byte the
// program reads and writes. A terminal emulator started with `-e pty-recorder
// ...` so shows the program as if it ran there directly, while a test reads:
//
//   DIR/window   the emulator's window id ($WINDOWID), written first
//   DIR/recorder the recorder's own pid, written with it
//   DIR/pid      the program's pid, once it runs
//   DIR/input    the bytes the program was given, as they came
//   DIR/output   the bytes it wrote, as they came
//   DIR/stderr   its standard error
//   DIR/status   its exit status (128+n after signal n), once it has ended
//   DIR/replies  what the terminal answered to DIR/probe, written to it after
//                the program's end (when that file exists), up to the
//                answer to the DA1 the probe ends with
//
// DIR/preamble, when it exists, is written to the terminal before the program
// starts (a cursor shape the user had chosen, say). Files that mark a state
// are written under a temporary name and renamed, so a reader never sees one
// half-written.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "posix/write_all.h"

using scrivlet::WriteAll;

namespace {

volatile sig_atomic_t resized = 0;

void OnResize(int) { resized = 1; }

std::string ReadFile(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return bytes;
}

void Publish(const std::string& path, std::string_view bytes) {
  const std::string part = path + ".part";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written = WriteAll(fd, bytes);
  close(fd);
  if (written) rename(part.c_str(), path.c_str());
}

int OpenLog(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
}

// True once `replies` holds a DA1 answer (CSI ? ... c).
bool HasDeviceAttributes(std::string_view replies) {
  for (size_t at = replies.find("\x1b[?"); at != std::string_view::npos; at = replies.find("\x1b[?", at + 1)) {
    size_t end = at + 3;
    while (end < replies.size() && ((replies[end] >= '0' && replies[end] <= '9') || replies[end] == ';')) ++end;
    if (end < replies.size() && replies[end] == 'c') return true;
  }
  return false;
}

// Writes the probe and collects the answers, for a few seconds at most.
std::string Probe(std::string_view probe) {
  std::string replies;
  if (!WriteAll(STDOUT_FILENO, probe)) return replies;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!HasDeviceAttributes(replies)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) break;
    replies.append(buffer, static_cast<size_t>(count));
  }
  return replies;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: pty-recorder DIR PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const char* window = std::getenv("WINDOWID");
  Publish(dir + "/recorder", std::to_string(getpid()));
  Publish(dir + "/window", window != nullptr ? window : "");

  termios outer{};
  winsize size{};
  if (tcgetattr(STDIN_FILENO, &outer) != 0 || ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) {
    std::perror("pty-recorder: not on a terminal");
    return 2;
  }
  const int input_log = OpenLog(dir + "/input");
  const int output_log = OpenLog(dir + "/output");
  const int stderr_file = OpenLog(dir + "/stderr");
  if (input_log < 0 || output_log < 0 || stderr_file < 0) {
    std::perror("pty-recorder: cannot create its files");
    return 2;
  }
  if (!WriteAll(STDOUT_FILENO, ReadFile(dir + "/preamble"))) return 2;

  // The program's terminal starts with the settings this one has; this one
  // passes every byte through untouched.
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, &outer, &size);
  if (child < 0) {
    std::perror("pty-recorder: forkpty");
    return 2;
  }
  if (child == 0) {
    dup2(stderr_file, STDERR_FILENO);
    execvp(argv[2], argv + 2);
    std::_Exit(127);
  }
  Publish(dir + "/pid", std::to_string(child));
  termios raw = outer;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigaction(SIGWINCH, &action, nullptr);

  bool terminal_open = true;
  for (;;) {
    if (resized) {
      resized = 0;
      if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) ioctl(master, TIOCSWINSZ, &size);
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {terminal_open ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[8192];
    if (fds[0].revents != 0) {
      // EIO once the program and everything it started have closed their
      // terminal, after all they wrote has been read.
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      WriteAll(output_log, {buffer, static_cast<size_t>(count)});
      if (terminal_open) WriteAll(STDOUT_FILENO, {buffer, static_cast<size_t>(count)});
    }
    if (fds[1].revents != 0) {
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        // The window was closed: the program is hung up on, as it would be.
        terminal_open = false;
        kill(child, SIGHUP);
        continue;
      }
      WriteAll(input_log, {buffer, static_cast<size_t>(count)});
      WriteAll(master, {buffer, static_cast<size_t>(count)});
    }
  }

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (terminal_open && access((dir + "/probe").c_str(), F_OK) == 0) {
    Publish(dir + "/replies", Probe(ReadFile(dir + "/probe")));
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &outer);
  Publish(dir + "/status", std::to_string(exit_status));
  return exit_status;
}
