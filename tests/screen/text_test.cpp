/*
 * Pins down the text helpers by example: fields of fixed width, numbers with a sign position, and
 * case handling that touches ASCII letters alone.
 */
#include "screen/text.h"

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

TEST(PadField, PadsOrCutsToTheWidth) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  // Padding goes on the right and cutting keeps the left part. The RETURN text has 32 characters,
  // so 48 spaces bring it to 80.
  const Case cases[] = {
      {"", 8, "        "},
      {"Try again? (Y/N)", 8, "Try agai"},
      {"RETURN **Return from Procedure**", 80, "RETURN **Return from Procedure**" + std::string(48, ' ')},
      {"ART", 8, "ART     "},
      {"12345678", 8, "12345678"},
      {std::string(79, 'x'), 79, std::string(79, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(PadField(c.text, c.width), c.expected) << c.text;
}

TEST(NumberText, SignPositionThenDigits) {
  EXPECT_EQ(NumberText(int64_t{0}), " 0");
  EXPECT_EQ(NumberText(int64_t{-5}), "-5");
  EXPECT_EQ(NumberText(int64_t{32768}), " 32768");
  EXPECT_EQ(NumberText(int64_t{70000000000}), " 70000000000");
  // The lowest value has no positive counterpart in int64_t, so negating it before taking digits
  // would overflow.
  EXPECT_EQ(NumberText(INT64_MIN), "-9223372036854775808");
}

TEST(AppendDigits, AppendsPlainDigits) {
  std::string out = "[";
  AppendDigits(0, out);
  EXPECT_EQ(out, "[0");
  // The largest 64-bit value; the 0 before it is from the earlier call, as digits are added after
  // what the string holds.
  AppendDigits(18446744073709551615ull, out);
  EXPECT_EQ(out, "[018446744073709551615");
}

TEST(UpperCase, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperCase(std::string_view("y")), "Y");
  EXPECT_EQ(UpperCase(std::string_view("n")), "N");
  EXPECT_EQ(UpperCase(std::string_view("art-1_{z}")), "ART-1_{Z}");
  std::string high;
  // These bytes are negative where char is signed, a trap for table lookups and range checks.
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
  EXPECT_EQ(UpperCase(std::string_view(high)), high);
  // The neighbours of a and z in ASCII, which an off-by-one range would change.
  EXPECT_EQ(UpperCase(std::string_view("`{")), "`{");
}

TEST(EqualIgnoringCase, FoldsAsciiLettersAlone) {
  EXPECT_TRUE(EqualIgnoringCase("Art.Ans", "ART.ANS"));
  EXPECT_TRUE(EqualIgnoringCase("note", "NOTE"));
  EXPECT_FALSE(EqualIgnoringCase("ART", "ARTS"));
  // Bytes that a bit trick or a locale would fold: `@` and `` ` ``, `[` and `{`,
  // the code page's 0x82 (e with acute) and 0x90 (E with acute).
  EXPECT_FALSE(EqualIgnoringCase("`", "@"));
  EXPECT_FALSE(EqualIgnoringCase("{", "["));
  EXPECT_FALSE(EqualIgnoringCase("\x82", "\x90"));
}

}  // namespace
}  // namespace scrivlet
