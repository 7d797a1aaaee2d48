// A key as every routine above the terminal sees it, in the PC's terms: a key
// with a character gives that byte (1-255, code page 437), a key without one
// gives a scan code. The key decoder makes them, the field editor and the
// dialogue act on them.
#pragma once

#include <cstdint>

namespace scrivlet {

// PC scan codes of the keys without a character that a terminal can send.
// Alt+letter and Alt+digit count row by row, as the PC numbers its keys.
enum class ScanCode : uint8_t {
  kNone = 0,  // a sequence that is not understood, or a character the code page lacks
  kBackTab = 15,
  kAltQ = 16,  // Alt+Q W E R T Y U I O P: 16-25
  kAltA = 30,  // Alt+A S D F G H J K L: 30-38
  kAltZ = 44,  // Alt+Z X C V B N M: 44-50
  kF1 = 59,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kHome = 71,
  kUp = 72,
  kPageUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPageDown = 81,
  kInsert = 82,
  kDelete = 83,
  kAlt1 = 120,  // Alt+1 ... Alt+9, Alt+0: 120-129
  kF11 = 133,
  kF12 = 134,
};

struct Key {
  uint8_t character = 0;            // 1-255, or 0 for a key without a character
  ScanCode scan = ScanCode::kNone;  // when character is 0

  static constexpr Key Character(uint8_t byte) { return Key{byte, ScanCode::kNone}; }
  static constexpr Key Scan(ScanCode code) { return Key{0, code}; }

  constexpr bool has_character() const { return character != 0; }
  friend constexpr bool operator==(Key, Key) = default;
};

// The keys with an action, and the one that does nothing.
inline constexpr Key kEnterKey = Key::Character(13);
inline constexpr Key kEscapeKey = Key::Character(27);
inline constexpr Key kBackspaceKey = Key::Character(8);
inline constexpr Key kCtrlBackspaceKey = Key::Character(127);
inline constexpr Key kInertKey = Key::Scan(ScanCode::kNone);

}  // namespace scrivlet
