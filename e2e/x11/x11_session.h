// The real program in a real terminal emulator (xterm or urxvt) on a private
// virtual X server, typed at with xdotool as a user types.
//
// Xvfb picks a free display itself (-displayfd), so sessions never meet a
// user's display or each other. The emulator runs pty-recorder, which runs
// the program and keeps every byte it reads and writes. Keys go through
// XTEST to the focused window, as real key presses: xterm ignores synthetic
// events unless told otherwise, and these tests keep its defaults. Every
// process started here is ended by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/harness_tools.h"

namespace scrivlet::e2e {

using std::chrono::milliseconds;

// A generous wait for something that happens at once; a passing test never
// waits this long.
inline constexpr milliseconds kX11Patience{20000};

enum class Emulator { kXterm, kUrxvt };

// Bytes as text for a failure message, escapes and other controls shown.
std::string VisibleBytes(std::string_view bytes);

class X11Session {
 public:
  struct Options {
    Emulator emulator = Emulator::kXterm;
    std::string working_dir;  // where the program starts
    std::string program;      // the binary to run, with no arguments
    std::string preamble;     // written to the terminal before the program starts
    std::string probe;        // written after its end; the terminal's answers are kept
  };

  // The X tools the session needs that are not installed, by name; "" when
  // all are there.
  static std::string MissingTools(Emulator emulator);

  explicit X11Session(Options options);
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // Starts the server, the emulator and the program, and gives the
  // emulator's window the keyboard. "" when running; otherwise what went
  // wrong.
  std::string Start();

  // xdotool key names (Return, Escape, alt+e, ctrl+a, F1, Up, ...), each
  // pressed and released in turn.
  void Keys(const std::vector<std::string>& keys);
  // Text typed key by key.
  void Type(std::string_view text);

  static bool WaitUntil(const std::function<bool()>& ready, milliseconds patience = kX11Patience);
  // Every byte the program has written, and every byte it was given.
  std::string Output() const;
  std::string Input() const;
  bool WaitForOutput(std::string_view text, milliseconds patience = kX11Patience);

  // Until the program has ended and the recorder has saved what it left.
  bool WaitForExit(milliseconds patience = kX11Patience);
  int ExitStatus() const;
  std::string Stderr() const;
  // The terminal's answers to the probe, written after the program's end.
  std::string Replies() const;

  // The state of every process and the end of the output, for failure
  // messages.
  std::string Describe() const;

 private:
  std::string HarnessPath(std::string_view name) const;
  std::string ReadHarnessFile(std::string_view name) const;
  std::vector<std::string> Environment() const;
  std::string StartServer();
  std::string StartEmulator();
  std::string FocusWindow();
  void Xdotool(std::vector<std::string> arguments);

  Options options_;
  std::string harness_;  // the recorder's files and the server's log
  std::string display_;  // ":N"
  std::string window_;
  pid_t server_pid_ = 0;
  pid_t emulator_pid_ = 0;
};

}  // namespace scrivlet::e2e
