#include "terminal/key_decoder.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "screen/cp437.h"
#include "screen/utf8.h"

namespace scrivlet {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kDel = 0x7F;

// Longest parameter run of a sequence that is kept; a longer one is still
// read to its end, then taken as an unknown key.
constexpr size_t kMaxSequenceBytes = 128;
// Replies that nobody takes (late ones, after start-up) are not hoarded.
constexpr size_t kMaxQueuedReplies = 16;

using enum ScanCode;

struct KeySequence {
  std::string_view bytes;  // as sent, with any modifier parameter removed
  ScanCode scan;           // PC scan code of a key without a character
  char character = 0;      // or the character of a keypad key
};

// Every sequence is listed in the one form it takes once modifiers are
// removed (see CsiKeyForm), so a modified key gives the plain key's code.
constexpr KeySequence kKeySequences[] = {
    // xterm, VT220
    {"\x1b[A", kUp},
    {"\x1b[B", kDown},
    {"\x1b[C", kRight},
    {"\x1b[D", kLeft},
    {"\x1b[H", kHome},
    {"\x1b[F", kEnd},
    {"\x1b[Z", kBackTab},
    {"\x1b[1~", kHome},
    {"\x1b[2~", kInsert},
    {"\x1b[3~", kDelete},
    {"\x1b[4~", kEnd},
    {"\x1b[5~", kPageUp},
    {"\x1b[6~", kPageDown},
    {"\x1b[P", kF1},
    {"\x1b[Q", kF2},
    {"\x1b[R", kF3},
    {"\x1b[S", kF4},
    {"\x1b[11~", kF1},
    {"\x1b[12~", kF2},
    {"\x1b[13~", kF3},
    {"\x1b[14~", kF4},
    {"\x1b[15~", kF5},
    {"\x1b[17~", kF6},
    {"\x1b[18~", kF7},
    {"\x1b[19~", kF8},
    {"\x1b[20~", kF9},
    {"\x1b[21~", kF10},
    {"\x1b[23~", kF11},
    {"\x1b[24~", kF12},
    // SS3: cursor keys in application mode, F1-F4
    {"\x1bOA", kUp},
    {"\x1bOB", kDown},
    {"\x1bOC", kRight},
    {"\x1bOD", kLeft},
    {"\x1bOH", kHome},
    {"\x1bOF", kEnd},
    {"\x1bOP", kF1},
    {"\x1bOQ", kF2},
    {"\x1bOR", kF3},
    {"\x1bOS", kF4},
    // Linux console
    {"\x1b[[A", kF1},
    {"\x1b[[B", kF2},
    {"\x1b[[C", kF3},
    {"\x1b[[D", kF4},
    {"\x1b[[E", kF5},
    // rxvt: Home and End, Shift+arrows, Ctrl+arrows
    {"\x1b[7~", kHome},
    {"\x1b[8~", kEnd},
    {"\x1b[a", kUp},
    {"\x1b[b", kDown},
    {"\x1b[c", kRight},
    {"\x1b[d", kLeft},
    {"\x1bOa", kUp},
    {"\x1bOb", kDown},
    {"\x1bOc", kRight},
    {"\x1bOd", kLeft},
    // keypad in application mode: the characters on its keys
    {"\x1bOM", kNone, '\r'},
    {"\x1bOX", kNone, '='},
    {"\x1bOj", kNone, '*'},
    {"\x1bOk", kNone, '+'},
    {"\x1bOl", kNone, ','},
    {"\x1bOm", kNone, '-'},
    {"\x1bOn", kNone, '.'},
    {"\x1bOo", kNone, '/'},
    {"\x1bOp", kNone, '0'},
    {"\x1bOq", kNone, '1'},
    {"\x1bOr", kNone, '2'},
    {"\x1bOs", kNone, '3'},
    {"\x1bOt", kNone, '4'},
    {"\x1bOu", kNone, '5'},
    {"\x1bOv", kNone, '6'},
    {"\x1bOw", kNone, '7'},
    {"\x1bOx", kNone, '8'},
    {"\x1bOy", kNone, '9'},
};

// Alt+letter and Alt+digit: the PC numbers its keys row by row.
struct KeyRow {
  std::string_view keys;
  ScanCode first_scan;
};
constexpr KeyRow kAltRows[] = {{"qwertyuiop", kAltQ}, {"asdfghjkl", kAltA}, {"zxcvbnm", kAltZ}, {"1234567890", kAlt1}};

Key CharacterKey(uint8_t byte) { return Key::Character(byte); }
Key NoCharKey() { return kInertKey; }

// ESC followed by a letter (either case) or a digit; any other byte after an
// ESC makes a key that does nothing.
Key AltKey(uint8_t byte) {
  const char lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
  for (const KeyRow& row : kAltRows) {
    const size_t at = row.keys.find(lower);
    if (at != std::string_view::npos) {
      return Key::Scan(static_cast<ScanCode>(static_cast<size_t>(row.first_scan) + at));
    }
  }
  return NoCharKey();
}

Key LookUp(std::string_view sequence) {
  const auto* found = std::find_if(std::begin(kKeySequences), std::end(kKeySequences),
                                   [&](const KeySequence& k) { return k.bytes == sequence; });
  if (found == std::end(kKeySequences)) return NoCharKey();
  return found->character != 0 ? CharacterKey(static_cast<uint8_t>(found->character)) : Key::Scan(found->scan);
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsControl(uint8_t byte) { return byte < 0x20 || byte == kDel; }

// The table form of a CSI key: xterm's modifier parameter (CSI 1 ; m X,
// CSI n ; m ~) is dropped, and rxvt's Ctrl forms (CSI n ^, CSI n @) become
// CSI n ~. "" when the parameters are not those of a key.
std::string CsiKeyForm(std::string_view params, uint8_t final_byte) {
  const size_t semicolon = params.find(';');
  const std::string_view first = params.substr(0, semicolon);
  const bool modified = semicolon != std::string_view::npos;
  const std::string_view modifier = modified ? params.substr(semicolon + 1) : std::string_view{};
  if (!AllDigits(first) || !AllDigits(modifier) || (modified && modifier.empty())) return {};
  const char final_char = static_cast<char>(final_byte);
  if (final_char == '~' || ((final_char == '^' || final_char == '@') && !modified)) {
    if (first.empty()) return {};
    return "\x1b[" + std::string(first) + "~";
  }
  const bool letter = (final_char >= 'A' && final_char <= 'Z') || (final_char >= 'a' && final_char <= 'z');
  if (!letter) return {};
  if (modified ? (first.empty() || first == "1") : first.empty()) return std::string("\x1b[") + final_char;
  return {};
}

}  // namespace

KeyDecoder::KeyDecoder(uint8_t erase) : erase_(erase == 8 ? 8 : kDel) {}

void KeyDecoder::Feed(uint8_t byte, int64_t now_ms) {
  Tick(now_ms);
  while (!Consume(byte, now_ms)) {
  }
}

void KeyDecoder::Tick(int64_t now_ms) {
  if (mode_ == Mode::kGround || now_ms - pending_since_ms_ < TimeoutMs()) return;
  const Mode expired = mode_;
  mode_ = Mode::kGround;
  switch (expired) {
    case Mode::kEscape:
      Emit(kEscapeKey);
      break;
    case Mode::kSs3:
      Emit(Ss3CutOffKey());
      break;
    case Mode::kString:
      // ESC P or ESC X alone is Alt+Shift+P or X; a started string is dropped.
      if (!string_started_) Emit(AltKey(introducer_));
      break;
    case Mode::kStringEscape:
      break;
    default:
      Emit(NoCharKey());
      break;
  }
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (mode_ == Mode::kGround) return std::nullopt;
  return pending_since_ms_ + TimeoutMs();
}

std::optional<Key> KeyDecoder::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<TerminalReply> KeyDecoder::TakeReply() {
  if (replies_.empty()) return std::nullopt;
  TerminalReply reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

void KeyDecoder::Emit(Key key) { keys_.push_back(key); }

void KeyDecoder::EmitReply(TerminalReply reply) {
  if (replies_.size() == kMaxQueuedReplies) replies_.pop_front();
  replies_.push_back(std::move(reply));
}

int64_t KeyDecoder::TimeoutMs() const {
  const bool in_string = (mode_ == Mode::kString && string_started_) || mode_ == Mode::kStringEscape;
  return in_string ? kStringTimeoutMs : kEscapeTimeoutMs;
}

void KeyDecoder::Begin(Mode mode, int64_t now_ms) {
  mode_ = mode;
  pending_since_ms_ = now_ms;
  pending_.clear();
  overflow_ = false;
}

void KeyDecoder::Append(uint8_t byte, size_t bound) {
  if (pending_.size() < bound) {
    pending_.push_back(static_cast<char>(byte));
  } else {
    overflow_ = true;
  }
}

bool KeyDecoder::Consume(uint8_t byte, int64_t now_ms) {
  switch (mode_) {
    case Mode::kGround:
      Plain(byte, now_ms);
      return true;
    case Mode::kEscape:
      return AfterEscape(byte, now_ms);
    case Mode::kCsi:
      return InCsi(byte, now_ms);
    case Mode::kLinuxFunction:
      return InLinuxFunction(byte, now_ms);
    case Mode::kMouse:
      return InMouse(byte, now_ms);
    case Mode::kSs3:
      return InSs3(byte, now_ms);
    case Mode::kString:
      return InString(byte, now_ms);
    case Mode::kStringEscape:
      return InStringEscape(byte, now_ms);
    case Mode::kUtf8:
      return InUtf8(byte, now_ms);
  }
  return true;
}

void KeyDecoder::Plain(uint8_t byte, int64_t now_ms) {
  if (byte == kEsc) {
    Begin(Mode::kEscape, now_ms);
  } else if (byte >= 0x80) {
    BeginUtf8(byte, false, now_ms);
  } else if (IsControl(byte)) {
    Control(byte);
  } else {
    Emit(CharacterKey(byte));
  }
}

// A control byte typed alone, or inside a sequence: there it is taken as
// typed, as xterm does, so an Enter is never lost and the rest of the
// sequence still completes it.
void KeyDecoder::Control(uint8_t byte) {
  if (byte == 0) {
    Emit(NoCharKey());
  } else if (byte == erase_) {
    Emit(kBackspaceKey);
  } else if (byte == 8 || byte == kDel) {
    Emit(kCtrlBackspaceKey);
  } else {
    Emit(CharacterKey(byte));
  }
}

bool KeyDecoder::AfterEscape(uint8_t byte, int64_t now_ms) {
  switch (byte) {
    case kEsc:  // the first is Escape, the second may start a sequence
      Emit(kEscapeKey);
      Begin(Mode::kEscape, now_ms);
      return true;
    case '[':
      Begin(Mode::kCsi, now_ms);
      return true;
    case 'O':
      Begin(Mode::kSs3, now_ms);
      return true;
    case 'P':
    case 'X':
    case ']':
    case '^':
    case '_':
      Begin(Mode::kString, now_ms);
      introducer_ = byte;
      string_started_ = false;
      return true;
    default:
      break;
  }
  if (byte >= 0x80) {
    BeginUtf8(byte, true, now_ms);
  } else {
    mode_ = Mode::kGround;
    // Alt with a control key (ESC CR, ESC DEL) does nothing either.
    Emit(IsControl(byte) ? NoCharKey() : AltKey(byte));
  }
  return true;
}

// Inside a sequence an ESC cuts it off, handed out as `cut_off_key`, and
// begins a new one; a control byte is taken as typed. True when `byte` was
// one of these and has been dealt with.
bool KeyDecoder::Interrupts(uint8_t byte, int64_t now_ms, Key cut_off_key) {
  if (byte == kEsc) {
    Emit(cut_off_key);
    Begin(Mode::kEscape, now_ms);
    return true;
  }
  if (IsControl(byte)) {
    Control(byte);
    return true;
  }
  return false;
}

// Parameter bytes of a CSI or SS3 sequence are kept until its final byte
// (0x40-0x7e), which `finish` then reads; a byte from 0x80 cuts the sequence
// off and is taken again.
bool KeyDecoder::InParameters(uint8_t byte, int64_t now_ms, Key cut_off_key,
                              void (KeyDecoder::*finish)(uint8_t, int64_t)) {
  if (Interrupts(byte, now_ms, cut_off_key)) return true;
  if (byte >= 0x80) {
    Emit(cut_off_key);
    mode_ = Mode::kGround;
    return false;
  }
  if (byte < 0x40) {
    Append(byte, kMaxSequenceBytes);
    pending_since_ms_ = now_ms;
  } else {
    mode_ = Mode::kGround;
    (this->*finish)(byte, now_ms);
  }
  return true;
}

bool KeyDecoder::InCsi(uint8_t byte, int64_t now_ms) {
  return InParameters(byte, now_ms, NoCharKey(), &KeyDecoder::FinishCsi);
}

void KeyDecoder::FinishCsi(uint8_t final_byte, int64_t now_ms) {
  if (pending_.empty() && final_byte == 'M') {
    Begin(Mode::kMouse, now_ms);
    mouse_bytes_left_ = 3;
  } else if (pending_.empty() && final_byte == '[') {
    Begin(Mode::kLinuxFunction, now_ms);
  } else if (final_byte == 'c' && !pending_.empty() && pending_[0] == '?') {
    EmitReply({TerminalReply::Kind::kDeviceAttributes, pending_.substr(1)});
  } else if (final_byte == 'y' && pending_.size() >= 2 && pending_.front() == '?' && pending_.back() == '$') {
    EmitReply({TerminalReply::Kind::kModeReport, pending_.substr(1, pending_.size() - 2)});
  } else if (overflow_) {
    Emit(NoCharKey());
  } else {
    // Unknown sequences and other replies (a cursor position report cannot be
    // told from a modified F3) are keys that do nothing.
    const std::string form = CsiKeyForm(pending_, final_byte);
    Emit(form.empty() ? NoCharKey() : LookUp(form));
  }
}

bool KeyDecoder::InLinuxFunction(uint8_t byte, int64_t now_ms) {
  if (Interrupts(byte, now_ms, NoCharKey())) return true;
  mode_ = Mode::kGround;
  if (byte >= 0x80) {
    Emit(NoCharKey());
    return false;
  }
  Emit(LookUp(std::string("\x1b[[") + static_cast<char>(byte)));
  return true;
}

bool KeyDecoder::InMouse(uint8_t byte, int64_t now_ms) {
  if (Interrupts(byte, now_ms, NoCharKey())) return true;
  pending_since_ms_ = now_ms;
  if (--mouse_bytes_left_ == 0) {
    mode_ = Mode::kGround;
    Emit(NoCharKey());
  }
  return true;
}

// ESC O with nothing after it is Alt+Shift+O.
Key KeyDecoder::Ss3CutOffKey() const { return pending_.empty() ? AltKey('O') : NoCharKey(); }

bool KeyDecoder::InSs3(uint8_t byte, int64_t now_ms) {
  return InParameters(byte, now_ms, Ss3CutOffKey(), &KeyDecoder::FinishSs3);
}

void KeyDecoder::FinishSs3(uint8_t final_byte, int64_t) {
  // Old xterms put the modifier between O and the final byte.
  const bool plain_params = !overflow_ && std::all_of(pending_.begin(), pending_.end(),
                                                      [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
  Emit(plain_params ? LookUp(std::string("\x1bO") + static_cast<char>(final_byte)) : NoCharKey());
}

// Reply strings are swallowed whole; control bytes inside them are part of
// the string, never keys.
bool KeyDecoder::InString(uint8_t byte, int64_t now_ms) {
  string_started_ = true;
  pending_since_ms_ = now_ms;
  if (byte == kBel) {
    mode_ = Mode::kGround;
    FinishString();
  } else if (byte == kEsc) {
    mode_ = Mode::kStringEscape;
  } else if (introducer_ == 'P') {
    Append(byte, kMaxReplyBytes);
  }
  return true;
}

bool KeyDecoder::InStringEscape(uint8_t byte, int64_t now_ms) {
  pending_since_ms_ = now_ms;
  if (byte == '\\') {
    mode_ = Mode::kGround;
    FinishString();
    return true;
  }
  // A further ESC waits for the backslash in its place, so a broken reply
  // never turns into Escape. Anything else ends the string unfinished (as in
  // xterm) and is taken as following an ESC.
  if (byte == kEsc) return true;
  Begin(Mode::kEscape, now_ms);
  return false;
}

void KeyDecoder::FinishString() {
  if (introducer_ == 'P') EmitReply({TerminalReply::Kind::kControlString, pending_});
}

void KeyDecoder::BeginUtf8(uint8_t lead, bool after_escape, int64_t now_ms) {
  utf8_.Reset();
  if (utf8_.Feed(lead) != Utf8Decoder::Step::kMore) {  // a stray continuation byte or a byte never used in UTF-8
    mode_ = Mode::kGround;
    Emit(NoCharKey());
    return;
  }
  alt_ = after_escape;
  Begin(Mode::kUtf8, now_ms);
}

bool KeyDecoder::InUtf8(uint8_t byte, int64_t now_ms) {
  switch (utf8_.Feed(byte)) {
    case Utf8Decoder::Step::kMore:
      pending_since_ms_ = now_ms;
      return true;
    case Utf8Decoder::Step::kCharacter: {
      mode_ = Mode::kGround;
      const std::optional<uint8_t> pc_byte = alt_ ? std::nullopt : UnicodeToCp437(utf8_.code_point());
      Emit(pc_byte ? CharacterKey(*pc_byte) : NoCharKey());
      return true;
    }
    default:  // the byte starts something new
      mode_ = Mode::kGround;
      Emit(NoCharKey());
      return false;
  }
}

}  // namespace scrivlet
