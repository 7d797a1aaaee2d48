// The terminal the program draws on: taken over for the run (raw input,
// autowrap off, cursor hidden, meta sends Escape) and given back as it was
// found. Every change made to it is pushed as an undo step; the steps run in
// reverse at the end, and can be undone and applied again around a stop
// (Ctrl-Z from outside).
#pragma once

#include <termios.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/frame_pacer.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_fit.h"

namespace scrivlet {

// How long to wait for the terminal to answer the start-up questions.
// Terminals that ignore some of them still answer the DA1 sent last, so the
// wait normally ends at once.
inline constexpr int64_t kCursorQueryTimeoutMs = 300;

class Terminal {
 public:
  // `term` is the TERM the program runs under; with the terminal's own
  // answers it tells what cursor shape to give back.
  Terminal(int in_fd, int out_fd, std::string term = "") : in_fd_(in_fd), out_fd_(out_fd), term_(std::move(term)) {}
  ~Terminal() { Restore(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Reads the terminal's modes as found; an error text when that fails.
  std::string ReadModes();
  const termios& original_modes() const { return original_; }
  // The terminal's erase character (what Backspace sends).
  uint8_t erase() const { return static_cast<uint8_t>(original_.c_cc[VERASE]); }

  // Raw input, autowrap off, cursor hidden, meta sends Escape, after asking
  // for what to give back at the end (the cursor shape, the meta mode). Keys
  // typed meanwhile stay queued in `decoder`. A timeout of 0 skips the
  // questions. An error text when the terminal cannot be set up; what was
  // done is still undone by Restore.
  std::string TakeOver(KeyDecoder& decoder, FrameClock& clock, int64_t query_timeout_ms = kCursorQueryTimeoutMs);

  // Gives the terminal back but keeps the steps, for Resume.
  void Suspend();
  void Resume();
  // Gives the terminal back for good; later calls do nothing.
  void Restore();
  // The bytes that giving back writes, in order (a crash handler writes
  // them as one fixed string).
  std::string RestoreBytes() const;

  // All of `bytes`, waiting out interruptions; false when the terminal can
  // no longer be written (EIO on a hangup, EPIPE). Safe from any thread:
  // one writer at a time, so bytes from another thread (a tone) land
  // between frames, never inside one.
  bool Write(std::string_view bytes);
  // Feeds everything waiting on the input to `decoder` without blocking;
  // false when the terminal is gone.
  bool ReadInto(KeyDecoder& decoder, int64_t now_ms);
  // Nothing when the terminal does not tell (a size of 0 counts as that).
  std::optional<TerminalSize> Size() const;

  // The shape the terminal reported before the program changed it.
  std::optional<int> cursor_shape() const { return cursor_shape_; }
  // Whether the terminal said meta sends Escape was on; nothing when it did
  // not answer.
  std::optional<bool> meta_sends_escape() const { return meta_sends_escape_; }
  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

 private:
  struct Step {
    std::string take_bytes;  // sent when taking the terminal (again)
    std::string undo_bytes;  // sent when giving it back
    bool raw_modes = false;  // switches between raw and the original modes
  };

  void AskTerminal(KeyDecoder& decoder, FrameClock& clock, int64_t timeout_ms);
  void Apply(const Step& step, std::string& pending);
  void Undo(const Step& step, std::string& pending);
  void UndoAll();

  int in_fd_;
  int out_fd_;
  std::string term_;
  std::mutex write_mutex_;
  termios original_{};
  termios raw_{};
  bool modes_read_ = false;
  std::optional<int> cursor_shape_;
  std::optional<bool> meta_sends_escape_;
  std::optional<std::string> device_attributes_;
  std::vector<Step> steps_;
  bool suspended_ = false;
};

}  // namespace scrivlet
