#include "screen/text.h"

namespace scrivlet {

std::string PadField(std::string_view text, int width) {
  if (width <= 0) return {};
  std::string padded(text.substr(0, static_cast<size_t>(width)));
  padded.resize(static_cast<size_t>(width), ' ');
  return padded;
}

int FormatDigits(uint64_t value, char* out) {
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

void AppendDigits(uint64_t value, std::string& out) {
  char digits[20];
  out.append(digits, static_cast<size_t>(FormatDigits(value, digits)));
}

std::string NumberText(int64_t number) {
  char digits[20];
  const uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  const int count = FormatDigits(magnitude, digits);
  std::string text(1, number < 0 ? '-' : ' ');
  text.append(digits, static_cast<size_t>(count));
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
