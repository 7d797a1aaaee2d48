// Turns the bytes a terminal sends into the program's key codes. A push
// parser: bytes are fed with the time they arrived and the clock is passed in,
// so nothing in it sleeps and its tests run without waiting.
//
// Key codes: one byte for a key with a character (1-255; Enter 13, Escape 27,
// Backspace 8, Ctrl+Backspace 127), or two bytes, 0 and a PC scan code, for a
// key without one (F1 is 0,59). A sequence that is not understood, and a typed
// character the PC code page lacks, is the key 0,0: it does nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace scrivlet {

// Answers of the terminal to the start-up queries, kept apart from keys.
struct TerminalReply {
  enum class Kind {
    kDeviceAttributes,  // CSI ? ... c  (DA1)
    kControlString,     // DCS payload, between ESC P and ESC \ (DECRQSS answers)
  };
  Kind kind;
  std::string payload;  // DA1: the parameters; DCS: the bytes between ESC P and ESC '\'
};

class KeyDecoder {
 public:
  // How long an ESC (or an unfinished sequence) may wait for its next byte.
  static constexpr int64_t kEscapeTimeoutMs = 50;

  // `erase` is the terminal's erase character (termios VERASE): it is
  // Backspace (8); the other one of 8 and 127 is Ctrl+Backspace (127).
  explicit KeyDecoder(uint8_t erase = 127);

  void Feed(uint8_t byte, int64_t now_ms);
  // Completes a pending sequence whose time is up (a lone ESC becomes Escape).
  void Tick(int64_t now_ms);
  // When Tick should next be called, if something is pending.
  std::optional<int64_t> Deadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key; "" when none.
  std::string TakeKey();
  std::optional<TerminalReply> TakeReply();

 private:
  // Implementation state lives below; see key_decoder.cpp.
  void Emit(std::string key);
  void EmitReply(TerminalReply reply);
  struct State;
  uint8_t erase_;
  std::deque<std::string> keys_;
  std::deque<TerminalReply> replies_;
  std::string pending_;           // bytes of an unfinished sequence or UTF-8 character
  int64_t pending_since_ms_ = 0;  // arrival of the last pending byte
  int mode_ = 0;                  // parser mode, see key_decoder.cpp
};

}  // namespace scrivlet
