// The names the batch converter derives from an input path.
#include "batch/batch_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace scrivlet {
namespace {

struct NameCase {
  const char* name;
  std::string input;
  std::string output;
  std::string header_name;  // code page 437 bytes
};
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, OutputBesideTheInputAndHeaderName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(OutputNameFor(c.input), c.output);
  const Cp437Text header_name = HeaderNameFor(c.input);
  ASSERT_TRUE(header_name.ok()) << header_name.refusal;
  EXPECT_EQ(header_name.bytes, c.header_name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NameRules,
    ::testing::Values(NameCase{"LowerCase", "art.ans", "art.prg", "ART.ANS"},
                      NameCase{"UpperCase", "ART.ANS", "ART.PRG", "ART.ANS"},
                      NameCase{"MixedCaseLetterByLetter", "Art.aNs", "Art.pRg", "ART.ANS"},
                      NameCase{"NoExtension", "art", "art.PRG", "ART.ANS"},
                      NameCase{"OtherExtensionKept", "art.txt", "art.txt.PRG", "ART.TXT.ANS"},
                      NameCase{"LongerExtensionIsNotAns", "art.ansi", "art.ansi.PRG", "ART.ANSI.ANS"},
                      NameCase{"OnlyTheLastExtension", "art.ans.ans", "art.ans.prg", "ART.ANS.ANS"},
                      NameCase{"BesideItInItsDirectory", "dir/sub/art.ans", "dir/sub/art.prg", "ART.ANS"},
                      NameCase{"DirectoryNamesAreNotExtensions", "dir.ans/art", "dir.ans/art.PRG", "ART.ANS"},
                      NameCase{"HiddenFileNamedAns", ".ans", ".ans.PRG", ".ANS.ANS"},
                      NameCase{"ShortName", "a.ans", "a.prg", "A.ANS"},
                      NameCase{"OnlyAsciiLettersUpperCased", "caf\xc3\xa9.ans", "caf\xc3\xa9.prg", "CAF\x82.ANS"},
                      NameCase{"LongNamesKeptWhole", "a_long_file_name.ans", "a_long_file_name.prg",
                               "A_LONG_FILE_NAME.ANS"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(DecodedNames, ProcedureExtensionBecomesAnsInTheSameCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"art.prg", "art.ans"},
      {"ART.PRG", "ART.ANS"},
      {"Art.pRg", "Art.aNs"},
      {"art", "art.ANS"},
      {"art.txt", "art.txt.ANS"},
      {"art.prgx", "art.prgx.ANS"},
      {"dir/sub/art.prg", "dir/sub/art.ans"},
      {"dir.prg/art", "dir.prg/art.ANS"},
      {".prg", ".prg.ANS"},
      {"art.ans", "art.ans.ANS"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(DecodedNameFor(input), output) << input;
}

// The names taken for procedures, which are refused as art.
TEST(ProcedureNames, EndInPrgInAnyCase) {
  const std::pair<std::string, bool> cases[] = {
      {"art.prg", true},   {"ART.PRG", true},      {"Art.pRg", true},      {"dir/sub/art.prg", true},
      {"art.prgx", false}, {"art.prg.ans", false}, {"dir.prg/art", false}, {".prg", false},
      {"art", false},      {"art.ans", false},
  };
  for (const auto& [input, procedure] : cases) EXPECT_EQ(HasProcedureExtension(input), procedure) << input;
}

struct RefusedName {
  const char* name;
  std::string input;
  std::string refusal;
};
void PrintTo(const RefusedName& c, std::ostream* out) { *out << c.name; }

class RefusedHeaderNames : public ::testing::TestWithParam<RefusedName> {};

TEST_P(RefusedHeaderNames, CannotStandInTheHeaderLine) {
  const RefusedName& c = GetParam();
  EXPECT_EQ(HeaderNameFor(c.input).refusal, c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedHeaderNames,
    ::testing::Values(RefusedName{"LineEnd", "art\nRUN rm.ans", "a control character (U+000A) at character 4"},
                      RefusedName{"Escape", "\x1b[2J.ans", "a control character (U+001B) at character 1"},
                      RefusedName{"Latin1Byte", "caf\xe9.ans", "invalid UTF-8 at byte 4"},
                      // Named, never shown: a terminal may act on it.
                      RefusedName{"C1Control",
                                  "\xc2\x9b"
                                  "2J.ans",
                                  "a control character (U+009B) at character 1"},
                      RefusedName{"NotInTheCodePage", "\xe2\x82\xac.ans",
                                  "U+20AC (\xe2\x82\xac) at character 1 is not in code page 437"}),
    [](const ::testing::TestParamInfo<RefusedName>& info) { return std::string(info.param.name); });

struct ShownName {
  const char* name;
  std::string bytes;
  std::string shown;
};
void PrintTo(const ShownName& c, std::ostream* out) { *out << c.name; }

class PrintableNames : public ::testing::TestWithParam<ShownName> {};

TEST_P(PrintableNames, ControlsAndBytesOutsideUtf8BecomeEscapes) {
  EXPECT_EQ(PrintableName(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, PrintableNames,
                         ::testing::Values(ShownName{"ControlBytes",
                                                     "a\nb\tc\rd\x1b"
                                                     "e\x7f"
                                                     "f",
                                                     "a\\nb\\tc\\rd\\x1be\\x7ff"},
                                           ShownName{"Utf8StaysReadable",
                                                     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8.ans",
                                                     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa8.ans"},
                                           ShownName{"Latin1Byte", "caf\xe9.ans", "caf\\xe9.ans"},
                                           ShownName{"LoneContinuationByte", "\x80x", "\\x80x"},
                                           ShownName{"CutOffAtTheEnd", "a\xe2\x82", "a\\xe2\\x82"},
                                           // The byte that breaks a sequence is read afresh, here as a character.
                                           ShownName{"BrokenByAnAsciiByte", "\xe2\x82x\xc3\xa9", "\\xe2\\x82x\xc3\xa9"},
                                           ShownName{"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
                                           ShownName{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                                           ShownName{"C1ControlInUtf8",
                                                     "\xc2\x9b"
                                                     "2J",
                                                     "\\xc2\\x9b"
                                                     "2J"}),
                         [](const ::testing::TestParamInfo<ShownName>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
