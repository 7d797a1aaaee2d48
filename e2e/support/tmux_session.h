// The real program in a private tmux server: one server per session, on a
// socket inside the session's own directory, so tests never touch a user's
// tmux and can run side by side.
//
// The program runs under a small shell wrapper that waits until recording
// has begun, writes the program's pid, sends its stderr to a file, and after
// the program has ended saves its exit status and `stty -a` of the pane's
// terminal. The wrapper then holds the pane open until the server ends, so
// the screen the program left stays exactly as it was: tmux's own "Pane is
// dead" line would scroll it by a row, and tmux 3.3a does not always collect
// #{pane_dead_status} (measured: empty in 3 of 10 runs), so the status is
// the wrapper's to keep.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/harness_tools.h"

namespace scrivlet::e2e {

using std::chrono::milliseconds;

// A generous wait for something the program does at once; a test that
// passes never waits this long.
inline constexpr milliseconds kPatience{15000};

// The ANSI colour index (0-15) that a PC colour number (0-15) is drawn as;
// tmux reports cell colours in ANSI terms.
int AnsiColourOfPc(int pc_colour);

// One cell of the pane as capture-pane -e reports it.
struct PaneCell {
  std::string glyph;    // one character in UTF-8
  int foreground = -1;  // ANSI 0-15, 16-255 for palette colours, -1 for the default
  int background = -1;
};

// The visible pane, row and column counted from 1.
class PaneScreen {
 public:
  // Parses capture-pane -p -e -N output.
  static PaneScreen Parse(std::string_view capture);

  int rows() const { return static_cast<int>(cells_.size()); }
  int columns(int row) const;
  const PaneCell& Cell(int row, int column) const;
  // `length` glyphs from (row, column), fewer at the end of the row.
  std::string Text(int row, int column, int length) const;
  // The whole row as drawn.
  std::string Row(int row) const;
  // The row without trailing blanks.
  std::string TrimmedRow(int row) const;
  // Every row joined by "\n", without trailing blanks: for failure messages.
  std::string Picture() const;
  // True when every cell of the range has these colours (PC numbers).
  bool HasColours(int row, int column, int length, int pc_foreground, int pc_background) const;
  // The colours of a cell as "fg/bg" in ANSI numbers, for failure messages.
  std::string ColoursAt(int row, int column) const;

 private:
  std::vector<std::vector<PaneCell>> cells_;
};

struct CursorPlace {
  int row = 0;  // from 1
  int column = 0;
  bool operator==(const CursorPlace&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CursorPlace& place) {
  return out << "row " << place.row << " column " << place.column;
}

// Whitespace-separated words of `stty -a` output ("icanon", "-echo", ...).
std::vector<std::string> SttyWords(std::string_view stty);
bool SttyHas(std::string_view stty, std::string_view word);
// The settings without the first line (speed, rows, columns), which a
// resize changes.
std::string SttySettings(std::string_view stty);

// Counts the occurrences of `needle` in `haystack` from `from` on.
size_t CountOf(std::string_view haystack, std::string_view needle, size_t from = 0);

class TmuxSession {
 public:
  struct Options {
    std::string working_dir;  // where the program starts
    std::string program;      // the binary to run, with no arguments
    int columns = 80;
    int rows = 25;
    std::vector<std::string> environment;  // NAME=value, set for the program alone
  };

  // The tmux binary on PATH, if any.
  static std::optional<std::string> FindTmux();

  explicit TmuxSession(Options options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the server and the program, with recording on from its first
  // byte. "" when running; otherwise what went wrong.
  std::string Start();

  // Named keys (Enter, Escape, BSpace, Up, F1, ...), each one key.
  void SendKeys(const std::vector<std::string>& keys);
  // Text sent as it stands, byte for byte.
  void SendLiteral(std::string_view text);
  // Raw bytes, sent as tmux's hexadecimal keys.
  void SendBytes(std::string_view bytes);
  // The text put in a paste buffer and pasted into the pane in one go.
  void Paste(std::string_view text);
  void Resize(int columns, int rows);

  PaneScreen Capture();
  CursorPlace Cursor();
  // A tmux format evaluated for the pane (#{pane_dead}, ...).
  std::string Display(std::string_view format);

  // Polls every few milliseconds until `ready` holds for a fresh capture;
  // false at the deadline.
  bool WaitForScreen(const std::function<bool(const PaneScreen&)>& ready, milliseconds patience = kPatience);
  // Until row `row` starts with `text` at column 1.
  bool WaitForRow(int row, std::string_view text, milliseconds patience = kPatience);
  static bool WaitUntil(const std::function<bool()>& ready, milliseconds patience = kPatience);

  // Every byte the program has written to the pane so far.
  std::string Output() const;
  bool WaitForOutput(const std::function<bool(const std::string&)>& ready, milliseconds patience = kPatience);

  // The program's process id (0 when it never started).
  pid_t ProgramPid(milliseconds patience = kPatience);
  // Sends a signal to the program itself.
  bool Signal(int signal_number);

  // Closes the pane's terminal as a closed terminal window would: the
  // program and its wrapper get the hangup, and nothing is saved.
  void HangUp();
  // Until the program's process has gone, whoever collects it.
  bool WaitForProgramGone(milliseconds patience = kPatience);

  // Until the program has ended and the wrapper has saved what it left.
  bool WaitForExit(milliseconds patience = kPatience);
  bool Exited() const;
  // The program's exit status as the shell saw it (128+n after signal n).
  int ExitStatus() const;
  std::string Stderr() const;
  // `stty -a` of the pane's terminal right before the program started and
  // right after it ended.
  std::string SttyBefore() const;
  std::string SttyAfter() const;

  // The screen, cursor, status and stderr, for failure messages.
  std::string Describe();

 private:
  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };
  Result Tmux(const std::vector<std::string>& arguments) const;
  std::string HarnessPath(std::string_view name) const;
  std::string ReadHarnessFile(std::string_view name) const;
  bool OpenGate(std::string_view name, milliseconds patience);

  Options options_;
  std::string tmux_;
  std::string harness_;  // the wrapper's files, the socket and the recording
  pid_t program_pid_ = 0;
  bool server_started_ = false;
};

}  // namespace scrivlet::e2e
