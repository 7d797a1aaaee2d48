// Turns the bytes a terminal sends into the program's key codes. A push
// parser: bytes are fed with the time they arrived and the clock is passed in,
// so nothing in it sleeps and its tests run without waiting.
//
// Keys (screen/key.h): a character byte (Enter 13, Escape 27, Backspace 8,
// Ctrl+Backspace 127), or a PC scan code for a key without one. A sequence
// that is not understood, and a typed character the PC code page lacks, is
// the inert key: it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "screen/key.h"
#include "screen/utf8.h"

namespace scrivlet {

// Answers of the terminal to the start-up queries, kept apart from keys.
struct TerminalReply {
  enum class Kind {
    kDeviceAttributes,  // CSI ? ... c  (DA1)
    kModeReport,        // CSI ? ... $ y  (DECRQM answers for private modes)
    kControlString,     // DCS payload, between ESC P and ESC \ (DECRQSS answers)
  };
  Kind kind;
  std::string payload;  // DA1, DECRQM: the parameters after "?"; DCS: the bytes between ESC P and ESC '\'
};

class KeyDecoder {
 public:
  // How long an ESC (or an unfinished sequence) may wait for its next byte.
  static constexpr int64_t kEscapeTimeoutMs = 50;
  // How long a reply string of the terminal (DCS, OSC, APC, SOS, PM) may pause
  // between two of its bytes before it is given up. Much longer than a key's
  // wait, so the rest of a slow reply is still swallowed and never typed.
  static constexpr int64_t kStringTimeoutMs = 1000;
  // The most bytes of a reply payload that are kept; the rest is swallowed.
  static constexpr size_t kMaxReplyBytes = 4096;

  // `erase` is the terminal's erase character (termios VERASE): it is
  // Backspace (8); the other one of 8 and 127 is Ctrl+Backspace (127).
  explicit KeyDecoder(uint8_t erase = 127);

  // A byte arriving after the deadline of a pending sequence does not join
  // it: the sequence is completed first, as by Tick.
  void Feed(uint8_t byte, int64_t now_ms);
  // Completes a pending sequence whose time is up (a lone ESC becomes Escape).
  void Tick(int64_t now_ms);
  // When Tick should next be called, if something is pending.
  std::optional<int64_t> Deadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The oldest decoded key, if any.
  std::optional<Key> TakeKey();
  std::optional<TerminalReply> TakeReply();

 private:
  enum class Mode : uint8_t {
    kGround,         // nothing pending
    kEscape,         // ESC
    kCsi,            // ESC [ and parameter bytes
    kLinuxFunction,  // ESC [ [ (Linux console F1-F5)
    kMouse,          // ESC [ M and its three raw bytes (X10 mouse report)
    kSs3,            // ESC O and parameter bytes
    kString,         // ESC P, ESC ], ESC _, ESC X or ESC ^ and the string
    kStringEscape,   // an ESC inside a string: ESC \ ends it
    kUtf8,           // a UTF-8 lead byte and some continuation bytes
  };

  // Takes one byte in the current mode; false when the byte ended a pending
  // sequence without belonging to it and must be taken again.
  bool Consume(uint8_t byte, int64_t now_ms);
  void Plain(uint8_t byte, int64_t now_ms);
  void Control(uint8_t byte);
  bool AfterEscape(uint8_t byte, int64_t now_ms);
  bool Interrupts(uint8_t byte, int64_t now_ms, Key cut_off_key);
  bool InParameters(uint8_t byte, int64_t now_ms, Key cut_off_key, void (KeyDecoder::*finish)(uint8_t, int64_t));
  bool InCsi(uint8_t byte, int64_t now_ms);
  void FinishCsi(uint8_t final_byte, int64_t now_ms);
  bool InLinuxFunction(uint8_t byte, int64_t now_ms);
  bool InMouse(uint8_t byte, int64_t now_ms);
  bool InSs3(uint8_t byte, int64_t now_ms);
  void FinishSs3(uint8_t final_byte, int64_t now_ms);
  Key Ss3CutOffKey() const;
  bool InString(uint8_t byte, int64_t now_ms);
  bool InStringEscape(uint8_t byte, int64_t now_ms);
  void FinishString();
  void BeginUtf8(uint8_t lead, bool after_escape, int64_t now_ms);
  bool InUtf8(uint8_t byte, int64_t now_ms);
  void Begin(Mode mode, int64_t now_ms);
  void Append(uint8_t byte, size_t bound);
  int64_t TimeoutMs() const;

  void Emit(Key key);
  void EmitReply(TerminalReply reply);

  uint8_t erase_;
  std::deque<Key> keys_;
  std::deque<TerminalReply> replies_;
  Mode mode_ = Mode::kGround;
  int64_t pending_since_ms_ = 0;  // arrival of the last pending byte
  std::string pending_;           // parameter bytes of a sequence, or a DCS payload (bounded)
  bool overflow_ = false;         // pending_ reached its bound
  uint8_t introducer_ = 0;        // the byte after ESC that opened a string
  bool string_started_ = false;   // a byte followed the introducer
  int mouse_bytes_left_ = 0;
  Utf8Decoder utf8_;
  bool alt_ = false;  // UTF-8 character after an ESC (Alt+character)
};

}  // namespace scrivlet
