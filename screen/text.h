// Text helpers shared by the layers above the screen: a field's padding, the
// counters' numbers and digits, the one ASCII case fold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet {

// The text followed by spaces, cut to exactly `width` bytes.
std::string PadField(std::string_view text, int width);

// A sign position (space or "-") and the decimal digits.
std::string NumberText(int64_t number);

// The one case fold: only the bytes a..z change, into A..Z (names and
// keywords are byte strings; a UTF-8 or code page 437 byte stands for itself).
std::string UpperCase(std::string_view text);
inline unsigned char UpperCase(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 32) : byte;
}
inline char UpperCase(char byte) { return static_cast<char>(UpperCase(static_cast<unsigned char>(byte))); }
// Equal once both are folded.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// ASCII letters and "_": the bytes an xBase name starts with, so the ones
// after which an "&" is taken for a macro at run time.
constexpr bool IsNameStart(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_';
}

// Appends the decimal digits of `value` to `out`: the one digit formatter of
// the counters and of the renderer's escape sequences.
void AppendDigits(uint64_t value, std::string& out);

}  // namespace scrivlet
