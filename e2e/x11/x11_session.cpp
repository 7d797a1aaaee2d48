/*
 * Runs the program in a real terminal emulator on a private X server and types at it with xdotool.
 * Start makes a temporary directory, then brings up Xvfb, the emulator and the keyboard focus in
 * that order, because the emulator needs display_ and the focus needs window_. The emulator runs
 * the pty recorder, whose files in that directory are how the session learns what the program
 * read, wrote and returned; waits simply poll them. The destructor reads the pids from the same
 * files, ends the processes from the program outwards and removes the directory last.
 */
#include "e2e/x11/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

namespace scrivlet::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr milliseconds kPollInterval{10};
// How long a process that was asked to end may take before it is killed.
constexpr milliseconds kGrace{3000};

// Searches a fixed list instead of the caller's PATH, the same list Environment() hands on.
std::optional<std::string> FindOnPath(std::string_view name) {
  std::stringstream directories("/usr/local/bin:/usr/bin:/bin");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = directory + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The pointers lead into `strings`, which must outlive their use and stay unchanged. The closing
// null is how posix_spawn finds the end of argv and of the environment.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Collects a child of this process once it has ended; true when it has.
bool Reaped(pid_t child) {
  int status = 0;
  const pid_t got = waitpid(child, &status, WNOHANG);
  // ECHILD means nothing is left to collect, for instance because an earlier poll did it, so
  // asking again still gives true.
  return got == child || (got < 0 && errno == ECHILD);
}

// Gives `pid` `grace` to end by itself, then asks it with SIGTERM, then
// kills it. Children of this process are collected as well.
void EndProcess(pid_t pid, bool own_child, milliseconds grace) {
  // atoi of an empty pid file gives 0, and a failed spawn leaves 0 as well. kill() with 0 would
  // signal the test's own process group, and with -1 nearly every process of the user.
  if (pid <= 0) return;
  // A child that has ended stays a zombie until its parent waits for it. The program and the
  // recorder are not children of this process, so waitpid cannot be used for them.
  const auto ended = [&] { return own_child ? Reaped(pid) : ProcessGone(pid); };
  // Even a grace of 0 checks once, so a process that has already ended gets no signal.
  if (X11Session::WaitUntil(ended, grace)) return;
  kill(pid, SIGTERM);
  if (X11Session::WaitUntil(ended, kGrace)) return;
  kill(pid, SIGKILL);
  if (own_child) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else {
    X11Session::WaitUntil([&] { return ProcessGone(pid); }, kGrace);
  }
}

}  // namespace

// Makes terminal output readable on one line: ESC [ 3 1 m followed by a newline becomes
// \e[31m\x0a. The loop variable is unsigned so that a byte such as 0xc3 prints as \xc3 and is not
// sign-extended.
std::string VisibleBytes(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      text += "\\e";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Gives the missing names separated by blanks, such as "Xvfb xterm", or "" when the session can
// run.
std::string X11Session::MissingTools(Emulator emulator) {
  std::string missing;
  for (const char* tool : {"Xvfb", "xdotool", emulator == Emulator::kXterm ? "xterm" : "urxvt"}) {
    if (!FindOnPath(tool)) missing += std::string(missing.empty() ? "" : " ") + tool;
  }
  return missing;
}

X11Session::X11Session(Options options) : options_(std::move(options)) {}

X11Session::~X11Session() {
  if (!harness_.empty()) {
    // The program, should a failed test leave it running: its end ends the
    // recorder, and the recorder's end closes the emulator's window.
    const pid_t program = static_cast<pid_t>(std::atoi(ReadHarnessFile("pid").c_str()));
    const pid_t recorder = static_cast<pid_t>(std::atoi(ReadHarnessFile("recorder").c_str()));
    // No grace for the program, since nothing else would make it end; the recorder gets some to
    // finish its files and leave by itself.
    EndProcess(program, false, milliseconds(0));
    EndProcess(recorder, false, kGrace);
  }
  EndProcess(emulator_pid_, true, kGrace);
  // The server goes last because the emulator still needs its display while closing.
  EndProcess(server_pid_, true, milliseconds(0));
  if (!harness_.empty()) {
    std::error_code ignored;
    // With the error_code overload a failed removal does not throw, which in a destructor would
    // end the whole test run.
    std::filesystem::remove_all(harness_, ignored);
  }
}

std::string X11Session::HarnessPath(std::string_view name) const { return harness_ + "/" + std::string(name); }

std::string X11Session::ReadHarnessFile(std::string_view name) const { return ReadFileBytes(HarnessPath(name)); }

// Useful only after StartServer has set display_.
std::vector<std::string> X11Session::Environment() const {
  // Nothing of the caller's desktop, terminal or sound setup: the emulator
  // runs with its defaults, and an empty sound configuration makes every
  // tone the terminal bell, a byte the recorder keeps.
  return {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + harness_,
      "LANG=C.UTF-8",
      "DISPLAY=" + display_,
      "ALSA_CONFIG_PATH=" + HarnessPath("alsa.conf"),
  };
}

std::string X11Session::Start() {
  char pattern[] = "/tmp/scrivlet-x11-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
  // Set only once the directory exists, so the destructor never removes a path that was not
  // created here.
  harness_ = pattern;
  if (!WriteFileBytes(HarnessPath("alsa.conf"), "")) return "cannot write alsa.conf";
  // The recorder reads these files by itself, so they must be in place before the emulator starts.
  // An empty option writes no file; without a probe file the recorder asks nothing and leaves no
  // replies.
  if (!options_.preamble.empty() && !WriteFileBytes(HarnessPath("preamble"), options_.preamble)) {
    return "cannot write the preamble";
  }
  if (!options_.probe.empty() && !WriteFileBytes(HarnessPath("probe"), options_.probe)) return "cannot write the probe";
  if (std::string error = StartServer(); !error.empty()) return error;
  if (std::string error = StartEmulator(); !error.empty()) return error;
  return FocusWindow();
}

std::string X11Session::StartServer() {
  const std::optional<std::string> xvfb = FindOnPath("Xvfb");
  if (!xvfb) return "Xvfb is not installed";
  // The server writes the display it found free to this pipe once it takes
  // connections.
  int ready[2];
  if (pipe(ready) != 0) return std::string("pipe: ") + std::strerror(errno);
  // Only the reading end closes on exec; Xvfb must inherit the writing end, whose number it gets
  // on its command line.
  fcntl(ready[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv = {
      *xvfb, "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"};
  std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + harness_};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, HarnessPath("xvfb.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so stderr becomes a copy of the log just opened
  // as stdout, and both share one file position.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawn(&server_pid_, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                  Pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  // While this copy stayed open, the read below could not see end of file if Xvfb ended without
  // writing a number.
  close(ready[1]);
  if (spawned != 0) {
    close(ready[0]);
    server_pid_ = 0;
    // posix_spawn returns its error instead of setting errno.
    return std::string("cannot start Xvfb: ") + std::strerror(spawned);
  }
  std::string number;
  const auto deadline = Clock::now() + kX11Patience;
  // The number may arrive in pieces; the newline shows it is complete. "99\n" gives the display
  // ":99".
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd fd{ready[0], POLLIN, 0};
    if (left <= 0 || (poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR)) break;
    char buffer[32];
    const ssize_t count = read(ready[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    number.append(buffer, static_cast<size_t>(count));
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) return "Xvfb never took connections: " + ReadHarnessFile("xvfb.log");
  display_ = ":" + number.substr(0, number.find('\n'));
  return "";
}

std::string X11Session::StartEmulator() {
  const char* name = options_.emulator == Emulator::kXterm ? "xterm" : "urxvt";
  const std::optional<std::string> binary = FindOnPath(name);
  if (!binary) return std::string(name) + " is not installed";
  // Both take the same options; nothing else is set, so each runs as
  // configured out of the box.
  std::vector<std::string> argv = {*binary,  "-geometry",     "80x25", "-e", PTY_RECORDER_BINARY,
                                   harness_, options_.program};
  std::vector<std::string> environment = Environment();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The recorder and the program inherit this directory. The log's path is absolute, so the change
  // does not affect it.
  posix_spawn_file_actions_addchdir_np(&actions, options_.working_dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, HarnessPath("emulator.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int spawned = posix_spawn(&emulator_pid_, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                  Pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    emulator_pid_ = 0;
    return std::string("cannot start ") + name + ": " + std::strerror(spawned);
  }
  bool emulator_ended = false;
  const bool running = WaitUntil([&] {
    // Watching the emulator too lets a failed start end the wait early; the wait then also returns
    // true, hence the second test below.
    emulator_ended = ProcessGone(emulator_pid_);
    return emulator_ended || access(HarnessPath("pid").c_str(), F_OK) == 0;
  });
  if (!running || emulator_ended) {
    return std::string(name) + " never started the program: " + ReadHarnessFile("emulator.log");
  }
  // The recorder publishes the window before the pid, so this file is complete by now. It is empty
  // when WINDOWID was not set.
  window_ = ReadHarnessFile("window");
  if (window_.empty()) return std::string(name) + " gave its program no WINDOWID";
  return "";
}

std::string X11Session::FocusWindow() {
  // The window takes the focus only once it is mapped; no window manager
  // runs to give it.
  const bool focused = WaitUntil([&] {
    // Asked again on every round, with the result ignored: only the server's own answer below
    // decides.
    RunProcess({"/usr/bin/env", "xdotool", "windowfocus", window_}, Environment(), kX11Patience);
    const ProcessResult focus = RunProcess({"/usr/bin/env", "xdotool", "getwindowfocus"}, Environment(), kX11Patience);
    return focus.out == window_ + "\n";
  });
  return focused ? "" : "the window " + window_ + " never took the keyboard focus";
}

// A failure is only printed, not returned, so a caller notices it through what the program does or
// fails to do.
void X11Session::Xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"/usr/bin/env", "xdotool"});
  const ProcessResult result = RunProcess(arguments, Environment(), kX11Patience);
  if (result.status != 0) std::fprintf(stderr, "xdotool failed (%d): %s\n", result.status, result.err.c_str());
}

// No window is named, so the keys go through the X server to whichever window has the focus, which
// is why Start ends with FocusWindow. Events sent to a named window are marked synthetic, and
// xterm ignores those by default.
void X11Session::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"key", "--delay", "10"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Xdotool(arguments);
}

void X11Session::Type(std::string_view text) { Xdotool({"type", "--delay", "10", std::string(text)}); }

// Checks before looking at the clock, so `ready` runs at least once and once more after the last
// sleep. A slow `ready` can overrun the patience.
bool X11Session::WaitUntil(const std::function<bool()>& ready, milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::string X11Session::Output() const { return ReadHarnessFile("output"); }
std::string X11Session::Input() const { return ReadHarnessFile("input"); }

// Searches everything since the program started, so text that was drawn earlier matches at once;
// wait for something only the next step writes.
bool X11Session::WaitForOutput(std::string_view text, milliseconds patience) {
  return WaitUntil([&] { return Output().find(text) != std::string::npos; }, patience);
}

// The recorder publishes the status last, after the replies, so both can be read once this returns
// true.
bool X11Session::WaitForExit(milliseconds patience) {
  return WaitUntil([&] { return access(HarnessPath("status").c_str(), F_OK) == 0; }, patience);
}

// -1 until the status is there. A program ended by SIGTERM (15) gives 143.
int X11Session::ExitStatus() const {
  const std::string status = ReadHarnessFile("status");
  return status.empty() ? -1 : std::atoi(status.c_str());
}

std::string X11Session::Stderr() const { return ReadHarnessFile("stderr"); }
std::string X11Session::Replies() const { return ReadHarnessFile("replies"); }

std::string X11Session::Describe() const {
  const std::string output = Output();
  // Cuts raw bytes before they are made visible: of 1000 bytes the last 600 are shown, and
  // escaping can make them longer.
  const size_t tail = output.size() > 600 ? output.size() - 600 : 0;
  std::string text = "display " + display_ + ", window " + window_ + "\n";
  text += "program: " + (ExitStatus() >= 0 ? "exit status " + std::to_string(ExitStatus()) : "still running") + "\n";
  text += "stderr: " + Stderr() + "\n";
  text += "input: " + VisibleBytes(Input()) + "\n";
  text +=
      "output (last " + std::to_string(output.size() - tail) + " bytes): " + VisibleBytes(output.substr(tail)) + "\n";
  text += "replies to the probe: " + VisibleBytes(Replies()) + "\n";
  text += "emulator log: " + ReadHarnessFile("emulator.log") + "\n";
  text += "Xvfb log: " + ReadHarnessFile("xvfb.log");
  return text;
}

}  // namespace scrivlet::e2e
