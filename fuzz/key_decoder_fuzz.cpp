// Random terminal input, with random pauses, through the key decoder.
//
// Input: byte 0 picks the erase character (odd: 8, even: 127). Every later
// byte is typed, except 0xFF, which takes the byte after it as a command:
//   0xFF            type the byte 0xFF itself
//   0x00-0x3F       pause 0-63 ms (around the wait of an ESC)
//   0x40-0x7F       pause 960-1023 ms (around the wait of a reply string)
//   0x80-0xBF       pause 0-6300 ms in steps of 100
//   0xC0-0xDF       pause 0-62 ms, then the idle wait times out (Tick)
//   0xE0-0xFD       pause 960-1018 ms, then the idle wait times out
//   0xFE            sleep until the decoder's own deadline, then Tick
// At the end every wait runs out.
//
// A small model of our own, knowing only ESC, the reply strings and the two
// waits, follows the input alongside the decoder and checks that:
// - every key is a valid key code: one byte 1-255, or 0 and a known scan code;
// - Escape comes exactly for an ESC followed by nothing within the wait or by
//   another ESC, and never otherwise;
// - nothing at all is typed by a byte inside a DCS, OSC, APC, SOS or PM string;
// - a one-byte key is the byte just typed (or what that byte stands for:
//   the erase character, a keypad key, the end of a UTF-8 character);
// - something pending always has a deadline no later than the longest wait
//   after the last byte, and once every wait has run out nothing is pending.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"
#include "tests/support/key_bytes.h"

namespace {

using scrivlet::KeyDecoder;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr int64_t kKeyWait = KeyDecoder::kEscapeTimeoutMs;
constexpr int64_t kStringWait = KeyDecoder::kStringTimeoutMs;

[[noreturn]] void Fail(const char* what, const std::vector<std::string>& keys = {}) {
  std::fprintf(stderr, "key decoder fault: %s\n  keys:", what);
  for (const std::string& key : keys) {
    std::fprintf(stderr, " ");
    for (size_t i = 0; i < key.size(); ++i) std::fprintf(stderr, "%s%u", i ? "," : "", static_cast<uint8_t>(key[i]));
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

// PC scan codes of the keys without a character that a terminal can send:
// Shift+Tab, Alt+letter rows, F1-F10, the cursor block, Alt+digits, F11, F12;
// 0 for a key that does nothing.
bool KnownScanCode(uint8_t scan) {
  return scan == 0 || scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
         (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || scan == 71 || scan == 72 || scan == 73 ||
         scan == 75 || scan == 77 || (scan >= 79 && scan <= 83) || (scan >= 120 && scan <= 129) || scan == 133 ||
         scan == 134;
}

// The character on a VT100 keypad key in application mode (ESC O and this
// final byte), or 0.
char KeypadCharacter(uint8_t final_byte) {
  switch (final_byte) {
    case 'M':
      return '\r';
    case 'X':
      return '=';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      return final_byte >= 'p' && final_byte <= 'y' ? static_cast<char>('0' + (final_byte - 'p')) : 0;
  }
}

bool IsStringIntroducer(uint8_t byte) {
  return byte == 'P' || byte == ']' || byte == '_' || byte == 'X' || byte == '^';
}

// What the input means, as far as ESC and the reply strings go.
class Model {
 public:
  enum class State {
    kGround,        // anything else: keys, CSI and SS3 sequences, UTF-8
    kEscape,        // an ESC, waiting for its next byte
    kIntroduced,    // ESC and a string introducer, nothing after it yet
    kString,        // inside a reply string
    kStringEscape,  // an ESC inside a reply string
  };

  struct Step {
    bool escape = false;  // an ESC ended by the wait or by another ESC: Escape is due
    bool inside = false;  // the byte belongs to a reply string
  };

  // The wait runs out when `now_ms` is reached.
  Step Expire(int64_t now_ms) {
    Step step;
    switch (state_) {
      case State::kGround:
        break;
      case State::kEscape:
      case State::kIntroduced:
        if (now_ms - since_ms_ >= kKeyWait) {
          step.escape = state_ == State::kEscape;
          state_ = State::kGround;
        }
        break;
      case State::kString:
      case State::kStringEscape:
        if (now_ms - since_ms_ >= kStringWait) state_ = State::kGround;
        break;
    }
    return step;
  }

  Step Type(uint8_t byte, int64_t now_ms) {
    Step step = Expire(now_ms);
    switch (state_) {
      case State::kGround:
        if (byte == kEsc) Enter(State::kEscape, now_ms);
        break;
      case State::kEscape:
        AfterEscape(byte, now_ms, step);
        break;
      case State::kIntroduced:
      case State::kString:
        step.inside = true;
        if (byte == kBel) {
          state_ = State::kGround;
        } else {
          Enter(byte == kEsc ? State::kStringEscape : State::kString, now_ms);
        }
        break;
      case State::kStringEscape:
        if (byte == '\\') {
          step.inside = true;
          state_ = State::kGround;
        } else if (byte == kEsc) {
          step.inside = true;
          Enter(State::kStringEscape, now_ms);
        } else {
          // The string ends unfinished; the byte follows the ESC before it.
          AfterEscape(byte, now_ms, step);
        }
        break;
    }
    return step;
  }

  // The deadline the decoder must have, when the model knows it.
  std::optional<int64_t> Deadline() const {
    switch (state_) {
      case State::kGround:
        return std::nullopt;
      case State::kEscape:
      case State::kIntroduced:
        return since_ms_ + kKeyWait;
      case State::kString:
      case State::kStringEscape:
        return since_ms_ + kStringWait;
    }
    return std::nullopt;
  }

 private:
  void Enter(State state, int64_t now_ms) {
    state_ = state;
    since_ms_ = now_ms;
  }

  void AfterEscape(uint8_t byte, int64_t now_ms, Step& step) {
    if (byte == kEsc) {
      step.escape = true;
      Enter(State::kEscape, now_ms);
    } else if (IsStringIntroducer(byte)) {
      Enter(State::kIntroduced, now_ms);
    } else {
      state_ = State::kGround;
    }
  }

  State state_ = State::kGround;
  int64_t since_ms_ = 0;
};

std::vector<std::string> Drain(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(scrivlet::KeyAsBytes(*decoder.TakeKey()));
  while (decoder.TakeReply()) {
  }
  return keys;
}

void CheckValid(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (key.size() == 1) {
      if (key[0] == 0) Fail("a one-byte key 0", keys);
    } else if (key.size() == 2) {
      if (key[0] != 0) Fail("a two-byte key that does not start with 0", keys);
      if (!KnownScanCode(static_cast<uint8_t>(key[1]))) Fail("an unknown scan code", keys);
    } else {
      Fail("a key of neither one nor two bytes", keys);
    }
  }
}

size_t CountEscapes(const std::vector<std::string>& keys) {
  size_t count = 0;
  for (const std::string& key : keys) count += key == "\x1b" ? 1 : 0;
  return count;
}

// A one-byte key other than Escape that typing `byte` may give.
bool MayComeFrom(uint8_t key, uint8_t byte, uint8_t erase) {
  if (key == 8) return byte == erase;
  if (key == 127) return (byte == 8 || byte == 127) && byte != erase;
  if (key >= 0x80) return byte >= 0x80 && byte <= 0xBF;  // the last byte of a UTF-8 character
  return key == byte || (KeypadCharacter(byte) != 0 && static_cast<uint8_t>(KeypadCharacter(byte)) == key);
}

class Session {
 public:
  explicit Session(uint8_t erase) : erase_(erase), decoder_(erase) {}

  void Type(uint8_t byte) {
    const Model::Step step = model_.Type(byte, now_ms_);
    decoder_.Feed(byte, now_ms_);
    last_byte_ms_ = now_ms_;
    const std::vector<std::string> keys = Drain(decoder_);
    CheckValid(keys);
    if (step.inside && !keys.empty()) Fail("a key typed from inside a reply string", keys);
    if (step.escape) {
      if (keys.empty() || keys.front() != "\x1b") Fail("an ESC ended by the wait or another ESC is not Escape", keys);
      if (CountEscapes(keys) != 1) Fail("more than one Escape for one ESC", keys);
    } else if (CountEscapes(keys) != 0) {
      Fail("Escape without an ESC ended by the wait or another ESC", keys);
    }
    size_t characters = 0;
    for (const std::string& key : keys) {
      if (key.size() != 1 || key == "\x1b") continue;
      ++characters;
      if (!MayComeFrom(static_cast<uint8_t>(key[0]), byte, erase_)) Fail("a key that the byte typed cannot give", keys);
    }
    if (characters > 1) Fail("one byte typed gives more than one key with a character", keys);
    CheckDeadline();
  }

  void Pause(int64_t ms) { now_ms_ += ms; }

  // The idle wait ends (input timed out) at `now_ms_`.
  void Tick() {
    const Model::Step step = model_.Expire(now_ms_);
    decoder_.Tick(now_ms_);
    const std::vector<std::string> keys = Drain(decoder_);
    CheckValid(keys);
    if (step.escape) {
      if (keys.size() != 1 || keys[0] != "\x1b") Fail("a lone ESC whose wait ran out is not Escape alone", keys);
    } else {
      for (const std::string& key : keys) {
        if (key.size() == 1) Fail("a key with a character from a wait running out", keys);
      }
    }
    CheckDeadline();
  }

  void SleepUntilDeadline() {
    if (const std::optional<int64_t> deadline = decoder_.Deadline()) now_ms_ = std::max(now_ms_, *deadline);
    Tick();
  }

  void End() {
    now_ms_ = last_byte_ms_ + kStringWait;
    Tick();
    if (decoder_.Deadline()) Fail("something still pending after every wait ran out");
    if (decoder_.HasKey()) Fail("a key left behind after draining");
  }

 private:
  void CheckDeadline() {
    const std::optional<int64_t> deadline = decoder_.Deadline();
    if (deadline && *deadline > last_byte_ms_ + kStringWait) Fail("a deadline beyond the longest wait");
    if (const std::optional<int64_t> expected = model_.Deadline()) {
      if (!deadline || *deadline != *expected) Fail("an ESC or a reply string pending without its deadline");
    }
  }

  uint8_t erase_;
  KeyDecoder decoder_;
  Model model_;
  int64_t now_ms_ = 0;
  int64_t last_byte_ms_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Session session((data[0] & 1) ? 8 : 127);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] != 0xFF) {
      session.Type(data[i]);
      continue;
    }
    if (++i == size) break;
    const uint8_t command = data[i];
    if (command == 0xFF) {
      session.Type(0xFF);
    } else if (command < 0x40) {
      session.Pause(command);
    } else if (command < 0x80) {
      session.Pause(960 + (command - 0x40));
    } else if (command < 0xC0) {
      session.Pause(int64_t{100} * (command - 0x80));
    } else if (command < 0xE0) {
      session.Pause(2 * (command - 0xC0));
      session.Tick();
    } else if (command < 0xFE) {
      session.Pause(960 + 2 * (command - 0xE0));
      session.Tick();
    } else {
      session.SleepUntilDeadline();
    }
  }
  session.End();
  return 0;
}
