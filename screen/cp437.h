// The PC character set (code page 437) and Unicode, both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace scrivlet {

// The glyph shown for a screen byte: 0x01 is U+263A, 0x7F U+2302, 0xFF U+00A0.
char32_t Cp437ToUnicode(uint8_t byte);
// The same glyph as UTF-8 bytes (1 to 3), never a raw control byte.
std::string_view Cp437ToUtf8(uint8_t byte);
// The byte (32-255) a typed character stands for, or nothing when the code
// page lacks it or it is a control character.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

}  // namespace scrivlet
