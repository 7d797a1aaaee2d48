// Keys as the PC's keyboard buffer holds them: the character byte, or byte 0
// and the scan code. Test tables write keys this way, and a failure prints
// them so ("0,59" for F1).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "screen/key.h"

namespace scrivlet {

inline std::string KeyAsBytes(Key key) {
  if (key.has_character()) return std::string(1, static_cast<char>(key.character));
  return std::string{'\0', static_cast<char>(key.scan)};
}

// One byte: that character (byte 0 alone: the inert key); two bytes: 0 and a scan code.
inline Key KeyFromBytes(const std::string& bytes) {
  if (bytes.size() >= 2) return Key::Scan(static_cast<ScanCode>(static_cast<uint8_t>(bytes[1])));
  return Key::Character(bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]));
}

inline void PrintTo(Key key, std::ostream* out) {
  if (key.has_character()) {
    *out << static_cast<int>(key.character);
  } else {
    *out << "0," << static_cast<int>(key.scan);
  }
}

}  // namespace scrivlet
