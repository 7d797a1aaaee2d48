/*
 * Feeds byte strings to one Utf8Decoder and compares a printed trace of its steps. Read turns each
 * character into its decimal code point, each refusal into an exclamation mark, and a character
 * still unfinished at the end into three dots.
 */
#include "screen/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivlet {
namespace {

// Feeds every byte; the characters read, and "!" where a byte was refused
// (a broken character's byte is then read again, as the callers do).
std::string Read(const std::string& bytes) {
  Utf8Decoder decoder;
  std::string out;
  for (size_t at = 0; at < bytes.size(); ++at) {
    switch (decoder.Feed(static_cast<uint8_t>(bytes[at]))) {
      case Utf8Decoder::Step::kCharacter:
        out += "U+" + std::to_string(decoder.code_point()) + " ";
        break;
      case Utf8Decoder::Step::kMore:
        break;
      case Utf8Decoder::Step::kNotLead:
        out += "! ";
        break;
      case Utf8Decoder::Step::kBroken:
        out += "! ";
        // Cancels the loop's increment so the same byte is fed again. For C3 41 the 41 breaks the
        // character, then reads as U+65.
        --at;
        break;
    }
  }
  if (decoder.pending()) out += "...";
  return out;
}

TEST(Utf8Decoder, ReadsWellFormedAndRefusesMalformed) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string read;
  };
  // E0 80 80 gives three marks: the first 80 breaks the character, is refused again as a lead, and
  // the second 80 is refused too. The literal before A is split because A is a hex digit and would
  // join the escape.
  const std::vector<Case> cases = {
      {"ASCII", "A", "U+65 "},
      {"two bytes", "\xc3\xa9", "U+233 "},
      {"three bytes", "\xe2\x95\x94", "U+9556 "},
      {"four bytes, the last code point", "\xf4\x8f\xbf\xbf", "U+1114111 "},
      {"overlong two-byte lead", "\xc0\xaf", "! ! "},
      {"overlong three bytes", "\xe0\x80\x80", "! ! ! "},
      {"surrogate", "\xed\xa0\x80", "! ! ! "},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "! ! ! ! "},
      {"never a lead", "\xf5", "! "},
      {"a character cut by ASCII",
       "\xc3"
       "A",
       "! U+65 "},
      {"cut off at the end", "\xe2\x95", "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.read) << c.what;
}

}  // namespace
}  // namespace scrivlet
