#include "screen/text.h"

#include <array>
#include <charconv>
#include <limits>

namespace scrivlet {

std::string PadField(std::string_view text, int width) {
  if (width <= 0) return {};
  std::string padded(text.substr(0, static_cast<size_t>(width)));
  padded.resize(static_cast<size_t>(width), ' ');
  return padded;
}

void AppendDigits(uint64_t value, std::string& out) {
  // digits10 + 1 digits hold every uint64_t: to_chars never runs out of room.
  std::array<char, std::numeric_limits<uint64_t>::digits10 + 1> digits;
  const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), written.ptr);
}

std::string NumberText(int64_t number) {
  std::string text(1, number < 0 ? '-' : ' ');
  AppendDigits(number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number), text);
  return text;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCase(c);
  return upper;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCase(a[i]) != UpperCase(b[i])) return false;
  }
  return true;
}

}  // namespace scrivlet
