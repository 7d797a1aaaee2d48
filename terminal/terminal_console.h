// The console over a real terminal: the screen model drawn with escape
// sequences, keys read raw and decoded, tones handed to whatever makes them.
//
// Program entry:
//   auto opened = TerminalConsole::Open();
//   if (!opened.console) { print opened.error; exit 1 }   // terminal untouched
//   opened.console->SetToneSink(...);   // tones may write through WriteBetweenFrames
//   int status = 0;
//   try { run the dialogue on *opened.console; } catch (const ProgramEnd& end) { status = end.status; }
//   stop the tones;
//   opened.console->Restore(...);  // final frame, terminal back, stderr and exit messages printed
//   exit status
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"
#include "terminal/frame_pacer.h"
#include "terminal/key_decoder.h"
#include "terminal/renderer.h"
#include "terminal/screen_fit.h"
#include "terminal/stderr_capture.h"
#include "terminal/terminal.h"
#include "terminal/terminal_signals.h"

namespace scrivlet {

// The exit status of Ctrl-C at the notice, as if it had been the signal.
inline constexpr int kInterruptedStatus = 128 + SIGINT;

class TerminalConsole final : public Console {
 public:
  struct Options {
    int in_fd = STDIN_FILENO;     // must be a terminal
    int out_fd = STDOUT_FILENO;   // where frames go
    std::string term;             // TERM, "" when unset
    FrameClock* clock = nullptr;  // the steady clock when null
    bool capture_stderr = true;
    int64_t cursor_query_timeout_ms = kCursorQueryTimeoutMs;  // 0: do not ask
  };
  struct Opened {
    std::unique_ptr<TerminalConsole> console;  // null when no terminal can be used
    std::string error;                         // then why, for the user
  };

  // The program's terminal: standard input and output, TERM from the
  // environment.
  static Opened Open();
  // Refuses, writing nothing, when `options.in_fd` is no terminal or TERM
  // names one that cannot place the cursor.
  static Opened Open(Options options);

  ~TerminalConsole() override;

  std::optional<Key> PollKey() override;
  void IdleWait() override;
  void SoundTone(int frequency, double duration_ticks) override;
  bool FrameDue() override;
  void Present() override;

  // Where SoundTone sends its tones; none until set.
  void SetToneSink(std::function<void(int frequency, double duration_ticks)> sink);
  // Writes bytes of another thread's (a tone's) to the terminal between two
  // frames, never inside one. False when the terminal cannot be written.
  bool WriteBetweenFrames(std::string_view bytes);

  // Where the terminal's cursor is left at the end.
  enum class CursorAtEnd {
    kBelowTheScreen,  // on a line of its own below the screen
    kWherePlaced,     // on the model's cursor (the farewell's)
  };

  // Draws the final frame, gives the terminal back as it was found, puts the
  // cursor as asked, then prints what went to stderr meanwhile and the exit
  // messages. Runs once; the destructor calls it too. Never throws. Tones
  // should be stopped before.
  void Restore(CursorAtEnd cursor = CursorAtEnd::kBelowTheScreen);
  // A line for stderr after the terminal is given back (at once when it is
  // back already).
  void AddExitMessage(std::string line);

  // While the terminal cannot show the whole screen, a notice replaces it
  // and keys wait; Ctrl-C then ends the program (kInterruptedStatus).
  bool ShowsNotice() const;

 private:
  explicit TerminalConsole(Options options);
  std::string Start();

  void HandleSignals();
  void Suspend();
  void MeasureSize();
  // The fixed bytes a crash handler writes: the terminal given back and the
  // cursor below the screen.
  void UpdateCrashRestore();
  std::string BelowTheScreen() const;
  void ReadInput();
  // While the notice shows: keys already decoded wait aside; a Ctrl-C typed
  // now ends the program.
  void HoldKeys(bool typed_now);
  bool HasKey() const;
  // Draws what changed (or the notice); throws ProgramEnd when the terminal
  // cannot be written.
  void Draw();
  bool DrawFrame();

  Options options_;
  FrameClock& clock_;
  Terminal terminal_;
  KeyDecoder decoder_;
  Renderer renderer_;
  FramePacer pacer_;
  FramePacer input_pacer_;  // reads of a busy run's keys while the notice shows
  StderrCapture stderr_capture_;
  std::unique_ptr<TerminalSignals> signals_;
  std::function<void(int, double)> tone_sink_;
  std::optional<TerminalSize> size_;
  std::optional<RowLayout> layout_ = RowLayout::kAllRows;  // nothing: too small for any
  std::deque<Key> held_keys_;                              // typed before or while the notice showed
  std::string frame_;                                      // reused for every frame
  std::vector<std::string> exit_messages_;
  bool started_ = false;
  bool restored_ = false;
  bool lost_ = false;  // the terminal can no longer be written
  bool notice_shown_ = false;
};

// Why a terminal of this TERM cannot be used; "" when it can.
std::string RefusedTerm(std::string_view term);

}  // namespace scrivlet
