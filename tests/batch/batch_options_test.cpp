// The batch converter's command line and the text it is given: good command
// lines become a value, bad ones a usage error; UTF-8 becomes the code page
// 437 bytes typed keys would give, and anything that could break a line of
// the procedure is refused.
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace scrivlet {
namespace {

using Action = BatchOptions::Action;

// Runs ParseBatchOptions and Utf8ToCp437 on fixed inputs and compares the results with tables of
// expected values. A table row is a plain struct that a parameterized fixture hands to one TEST_P
// body; PrintTo puts the row's name into failure output, and the lambda closing the table makes
// the same name the test's name. Rows for good lines require ok() before the options are compared,
// while rows for bad lines compare the whole text of the usage error. The plain TESTs cover
// options that GoodLine has no column for, such as decode, quiet, jobs and columns, and parses
// that follow one another in one process.
struct GoodLine {
  const char* name;
  // The arguments start after the program's name: an empty list means a command line with nothing
  // on it. The views point at string literals, so copying a row leaves nothing dangling.
  std::vector<std::string_view> arguments;
  Action action;
  // An empty optional means the option was not given, while an empty string means it was given as
  // an empty line; "--footer=" must give the second. The text is expected in code page 437 bytes,
  // not in the UTF-8 of the arguments.
  std::optional<std::string> header;
  std::optional<std::string> footer;
  std::optional<std::string> output;
  // The order of the command line is kept. A "--" that ends the options is dropped, but a "-"
  // stays, since it names standard input.
  std::vector<std::string> inputs;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoodLine. Without it a failing row would be printed as raw bytes.
void PrintTo(const GoodLine& c, std::ostream* out) { *out << c.name; }

class GoodCommandLines : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodCommandLines, BecomeTheirOptions) {
  const GoodLine& c = GetParam();
  const ParsedOptions parsed = ParseBatchOptions(c.arguments);
  // Stops the row here, because comparing the options of a failed parse would bury the usage error
  // under mismatches that follow from it.
  ASSERT_TRUE(parsed.ok()) << parsed.usage_error;
  EXPECT_EQ(parsed.options.action, c.action);
  EXPECT_EQ(parsed.options.header, c.header);
  EXPECT_EQ(parsed.options.footer, c.footer);
  EXPECT_EQ(parsed.options.output, c.output);
  EXPECT_EQ(parsed.options.inputs, c.inputs);
}

// Values are taken by position, not by look: "--header --footer x" makes "--footer" the header. A
// joined value starts after the first equals sign, so "--header=a=b" gives "a=b". In the group
// "-qoout.prg", q takes no value and o takes the rest, "out.prg". A long name may be cut short
// while it fits one option: "--head" can only be --header. The header bytes C3 A9 become 82 and E2
// 96 91 become B0. In HelpWins the parse ends at --help, so "--bogus" is not reported, yet the
// input "x" before it is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLines,
    ::testing::Values(
        GoodLine{"OneInput", {"art.ans"}, Action::kConvert, {}, {}, {}, {"art.ans"}},
        GoodLine{
            "SeveralInputs", {"a.ans", "b", "dir/c.ANS"}, Action::kConvert, {}, {}, {}, {"a.ans", "b", "dir/c.ANS"}},
        GoodLine{"LinesAsSeparateValues",
                 {"--header", "* mine", "--footer", "RETURN", "x"},
                 Action::kConvert,
                 "* mine",
                 "RETURN",
                 {},
                 {"x"}},
        GoodLine{"LinesAfterEquals", {"--header=a=b", "--footer=", "x"}, Action::kConvert, "a=b", "", {}, {"x"}},
        GoodLine{
            "ValueMayLookLikeAnOption", {"--header", "--footer", "x"}, Action::kConvert, "--footer", {}, {}, {"x"}},
        GoodLine{"EmptyHeaderIsALine", {"--header", "", "x"}, Action::kConvert, "", {}, {}, {"x"}},
        GoodLine{"HeaderInCodePage437",
                 {"--header", "\xc3\xa9 \xe2\x96\x91", "x"},
                 Action::kConvert,
                 "\x82 \xb0",
                 {},
                 {},
                 {"x"}},
        GoodLine{"OutputSpellings", {"-o", "out.prg", "x"}, Action::kConvert, {}, {}, "out.prg", {"x"}},
        GoodLine{"OutputJoined", {"-oout.prg", "x"}, Action::kConvert, {}, {}, "out.prg", {"x"}},
        GoodLine{"OutputLong", {"--output=out.prg", "x"}, Action::kConvert, {}, {}, "out.prg", {"x"}},
        GoodLine{"OutputAfterTheInput", {"x", "-o", "-"}, Action::kConvert, {}, {}, "-", {"x"}},
        GoodLine{"StandardInput", {"-"}, Action::kConvert, {}, {}, {}, {"-"}},
        GoodLine{"StandardInputToAFile", {"-o", "ART.PRG", "-"}, Action::kConvert, {}, {}, "ART.PRG", {"-"}},
        GoodLine{"DoubleDashEndsOptions", {"--", "--help", "-o"}, Action::kConvert, {}, {}, {}, {"--help", "-o"}},
        GoodLine{"LongOptionPrefix", {"--head", "x", "--foot=y", "z"}, Action::kConvert, "x", "y", {}, {"z"}},
        GoodLine{"OutputPrefix", {"--out", "a.prg", "x"}, Action::kConvert, {}, {}, "a.prg", {"x"}},
        GoodLine{"GroupedShortOptions", {"-qo", "out.prg", "x"}, Action::kConvert, {}, {}, "out.prg", {"x"}},
        GoodLine{"GroupedWithJoinedValue", {"-qoout.prg", "x"}, Action::kConvert, {}, {}, "out.prg", {"x"}},
        GoodLine{"InputsKeepTheirOrder",
                 {"c", "-q", "a", "--", "-b", "-"},
                 Action::kConvert,
                 {},
                 {},
                 {},
                 {"c", "a", "-b", "-"}},
        GoodLine{"HelpWins", {"x", "--help", "--bogus"}, Action::kHelp, {}, {}, {}, {"x"}},
        GoodLine{"HelpAlone", {"--help"}, Action::kHelp, {}, {}, {}, {}},
        GoodLine{"ShortHelp", {"x", "-h"}, Action::kHelp, {}, {}, {}, {"x"}},
        GoodLine{"VersionAlone", {"--version"}, Action::kVersion, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<GoodLine>& info) { return std::string(info.param.name); });

struct BadLine {
  const char* name;
  std::vector<std::string_view> arguments;
  // Compared word for word. An option the parser knows is named by one fixed spelling, whatever
  // was typed: "--output" given second is reported as "-o", and "--foot" as "--footer". An unknown
  // or ambiguous option is quoted as typed, without a joined value.
  std::string error;
};
void PrintTo(const BadLine& c, std::ostream* out) { *out << c.name; }

// A fixture type of its own, because a TEST_P body runs for the rows instantiated on its fixture;
// sharing one with the good lines would mix two row types.
class BadCommandLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadCommandLines, AreUsageErrors) {
  const BadLine& c = GetParam();
  const ParsedOptions parsed = ParseBatchOptions(c.arguments);
  // No row expects an empty error, so a line that is wrongly accepted fails here too. The options
  // are not looked at, as they carry no promise after an error.
  EXPECT_EQ(parsed.usage_error, c.error);
}

// An error in a group names the letter at fault: in "-fz" the f is accepted and '-z' is reported.
// A prefix that fits several names lists them, while "--headers" is longer than the name it
// resembles and is simply unknown. Positions count from 1, in characters for a refused character
// and in bytes for broken UTF-8: the line end in "a\nRUN rm" is character 2, and the stray E9
// after "caf" is byte 4. In OnlyOptions the "x" is the header's value, which leaves no input.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLines,
    ::testing::Values(
        BadLine{"Nothing", {}, "no input file given"}, BadLine{"OnlyOptions", {"--header", "x"}, "no input file given"},
        BadLine{"UnknownLong", {"--verbose", "x"}, "unknown option '--verbose'"},
        BadLine{"UnknownShort", {"-z", "x"}, "unknown option '-z'"},
        BadLine{"UnknownInAGroup", {"-fz", "x"}, "unknown option '-z'"},
        BadLine{"AmbiguousPrefix", {"--s", "x"}, "option '--s' is ambiguous: --screen, --show"},
        BadLine{"AmbiguousPrefixWithValue", {"--h=1", "x"}, "option '--h' is ambiguous: --header, --help"},
        BadLine{"LongerThanAnyOption", {"--headers", "x", "y"}, "unknown option '--headers'"},
        BadLine{"ValueForAnOptionWithout", {"--decode=yes", "x"}, "--decode takes no value"},
        BadLine{"ValueForAPrefixWithout", {"--dec=yes", "x"}, "--decode takes no value"},
        BadLine{"PrefixWithoutValue", {"x", "--foot"}, "--footer needs a value"},
        BadLine{"GroupEndingInAValueOption", {"x", "-fo"}, "-o needs a value"},
        BadLine{"HeaderWithoutValue", {"x", "--header"}, "--header needs a value"},
        BadLine{"OutputWithoutValue", {"x", "-o"}, "-o needs a value"},
        BadLine{"EmptyOutput", {"-o", "", "x"}, "-o needs a file name"},
        BadLine{"OutputWithTwoInputs", {"-o", "out.prg", "a", "b"}, "-o takes a single input; 2 were given"},
        BadLine{"HeaderTwice", {"--header", "a", "--header=b", "x"}, "--header given more than once"},
        BadLine{"OutputTwice", {"-o", "a", "--output", "b", "x"}, "-o given more than once"},
        BadLine{"StandardInputTwice", {"-", "a", "-"}, "standard input (-) can be read only once"},
        BadLine{"ForceWithoutDecode", {"-f", "x"}, "-f is used only with --decode"},
        BadLine{"ProcedureWithoutDecode", {"--procedure", "art", "x"}, "--procedure is used only with --decode"},
        BadLine{"HeaderWithDecode", {"--decode", "--header", "*", "x"}, "--header is not used with --decode"},
        BadLine{"FooterWithDecode", {"--footer=RETURN", "--decode", "x"}, "--footer is not used with --decode"},
        BadLine{
            "ProcedureNotAName", {"--decode", "--procedure", "1st", "x"}, "--procedure: '1st' is not a procedure name"},
        BadLine{"ProcedureTwice",
                {"--decode", "--procedure=a", "--procedure", "b", "x"},
                "--procedure given more than once"},
        BadLine{
            "LineEndInHeader", {"--header", "a\nRUN rm", "x"}, "--header: a control character (U+000A) at character 2"},
        BadLine{"CarriageReturnInFooter",
                {"--footer=RETURN\r", "x"},
                "--footer: a control character (U+000D) at character 7"},
        BadLine{"InvalidUtf8InHeader", {"--header", "caf\xe9", "x"}, "--header: invalid UTF-8 at byte 4"},
        BadLine{"CharacterTheCodePageLacks",
                {"--footer", "5 \xe2\x82\xac", "x"},
                "--footer: U+20AC (\xe2\x82\xac) at character 3 is not in code page 437"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

TEST(DecodeCommandLines, BecomeTheirOptions) {
  const ParsedOptions plain = ParseBatchOptions({"--decode", "art.prg"});
  ASSERT_TRUE(plain.ok()) << plain.usage_error;
  EXPECT_TRUE(plain.options.decode);
  EXPECT_FALSE(plain.options.force);
  // Tests whether a name was given at all, not what it says.
  EXPECT_FALSE(plain.options.procedure);
  EXPECT_EQ(plain.options.inputs, std::vector<std::string>{"art.prg"});

  // The -f and --procedure come before --decode, which they depend on. The check for that
  // dependency therefore has to wait until the whole line has been read. Both the output and the
  // input may be "-" in one call.
  const ParsedOptions full = ParseBatchOptions({"-f", "--procedure=Menu_2", "--decode", "-o", "-", "-"});
  ASSERT_TRUE(full.ok()) << full.usage_error;
  EXPECT_TRUE(full.options.decode && full.options.force);
  EXPECT_EQ(full.options.procedure, "Menu_2");
  EXPECT_EQ(full.options.output, "-");
  EXPECT_EQ(full.options.inputs, std::vector<std::string>{"-"});

  // Unlike -o, --procedure is accepted with two inputs. A leading underscore is allowed in the
  // name, where a leading digit, as in "1st", is refused.
  const ParsedOptions spelled = ParseBatchOptions({"--force", "--decode", "--procedure", "_x", "a.prg", "b.prg"});
  ASSERT_TRUE(spelled.ok()) << spelled.usage_error;
  EXPECT_TRUE(spelled.options.force);
  EXPECT_EQ(spelled.options.procedure, "_x");
}

TEST(GroupedAndAbbreviatedOptions, DecodeAsWhenSpelledOut) {
  // In "-fqo" the first two letters are plain switches and o, being last, takes the next argument,
  // "out.ans". Had o stood earlier, the letters after it would have been its value.
  const ParsedOptions parsed = ParseBatchOptions({"--deco", "-fqo", "out.ans", "--proc", "Menu", "art.prg"});
  ASSERT_TRUE(parsed.ok()) << parsed.usage_error;
  EXPECT_TRUE(parsed.options.decode && parsed.options.force && parsed.options.quiet);
  EXPECT_EQ(parsed.options.output, "out.ans");
  EXPECT_EQ(parsed.options.procedure, "Menu");
  EXPECT_EQ(parsed.options.inputs, std::vector<std::string>{"art.prg"});
  // An exact name is never taken for a prefix of a longer one.
  const ParsedOptions ice = ParseBatchOptions({"--screen", "--ice", "--col=40", "a"});
  ASSERT_TRUE(ice.ok()) << ice.usage_error;
  EXPECT_EQ(ice.options.ice, true);
  // A shortened name and a joined value work together: the name is cut at the equals sign before
  // it is matched, so "--col=40" is --columns with 40.
  EXPECT_EQ(ice.options.columns, 40);
  // "--no" fits only --no-ice, so it is taken as that option.
  EXPECT_EQ(ParseBatchOptions({"--screen", "--no", "a"}).options.ice, false);
}

// The parser's state lives in globals: a parse that stopped inside a group
// of short options must not leave the next one reading the old group.
TEST(GroupedAndAbbreviatedOptions, EachParseStartsAfresh) {
  // Help ends this parse with the q of the group still unread, which is the leftover that a later
  // parse could pick up.
  EXPECT_EQ(ParseBatchOptions({"-hq"}).options.action, Action::kHelp);
  // The second way to stop early: j takes the rest of its group, "x4", as its value and the parse
  // fails on it.
  EXPECT_EQ(ParseBatchOptions({"-jx4", "a"}).usage_error, "-j: 'x4' is not a number of files from 1 up");
  const ParsedOptions next = ParseBatchOptions({"-f", "--decode", "x"});
  ASSERT_TRUE(next.ok()) << next.usage_error;
  // The q left over from "-hq" would show here as a quiet option that this line never gave.
  EXPECT_FALSE(next.options.quiet);
  EXPECT_EQ(next.options.inputs, std::vector<std::string>{"x"});
}

// POSIXLY_CORRECT stops a plain getopt at the first input; ours still reads
// the options after it.
TEST(GroupedAndAbbreviatedOptions, OptionsAfterAnInputWhateverTheEnvironment) {
  // The last argument makes setenv replace a value that is already there, so the test does not
  // depend on the caller's environment.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  const ParsedOptions parsed = ParseBatchOptions({"x", "-o", "out.prg"});
  // Removed before the assertions: a failing ASSERT returns from the test at once and would leave
  // the variable set for the tests that run after it in this process.
  unsetenv("POSIXLY_CORRECT");
  ASSERT_TRUE(parsed.ok()) << parsed.usage_error;
  EXPECT_EQ(parsed.options.output, "out.prg");
  EXPECT_EQ(parsed.options.inputs, std::vector<std::string>{"x"});
}

TEST(QuietOption, BothSpellingsConvertingAndDecoding) {
  EXPECT_FALSE(ParseBatchOptions({"a.ans"}).options.quiet);
  for (const std::vector<std::string_view>& line :
       std::vector<std::vector<std::string_view>>{{"-q", "a.ans"}, {"a.ans", "--quiet"}, {"--decode", "-q", "a.prg"}}) {
    const ParsedOptions parsed = ParseBatchOptions(line);
    ASSERT_TRUE(parsed.ok()) << parsed.usage_error;
    // The first argument differs in the three lines, so it is enough to tell which one failed.
    EXPECT_TRUE(parsed.options.quiet) << line[0];
  }
}

TEST(JobsOption, SpellingsGiveTheCountAndBadCountsAreUsageErrors) {
  // With no -j the field tests as false. Since a count of 0 is refused, no accepted count can be
  // mistaken for one that was not given.
  EXPECT_FALSE(ParseBatchOptions({"a", "b"}).options.jobs);
  // The largest count the field can hold. Where unsigned has 32 bits this is 4294967295, so the
  // row with that number is the exact limit and the next one, 4294967296, is the first to be cut
  // down to it.
  constexpr unsigned kMost = std::numeric_limits<unsigned>::max();
  const struct {
    std::vector<std::string_view> arguments;
    unsigned jobs;
  } good[] = {
      {{"-j", "4", "a", "b"}, 4},
      {{"-j4", "a", "b"}, 4},
      {{"a", "--jobs=4", "b"}, 4},
      {{"--jobs", "4", "a", "b"}, 4},
      {{"-j", "007", "a", "b"}, 7},
      // Any count is taken; past what a count holds it is simply the most.
      {{"-j", "4294967295", "a", "b"}, kMost},
      {{"-j", "4294967296", "a", "b"}, kMost},
      {{"-j", "99999999999", "a", "b"}, kMost},
      {{"-j", "1000000000000000000000000000000000000000", "a", "b"}, kMost},
  };
  for (const auto& c : good) {
    // The trace is added to failures until the end of this pass of the loop, including the ASSERT
    // below, which ends the whole test and leaves the later rows unchecked.
    SCOPED_TRACE(c.arguments[1]);
    const ParsedOptions parsed = ParseBatchOptions(c.arguments);
    ASSERT_TRUE(parsed.ok()) << parsed.usage_error;
    EXPECT_EQ(parsed.options.jobs, c.jobs);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(parsed.options.inputs, (std::vector<std::string>{"a", "b"}));
  }
  // The value has to be digits alone and more than zero, so "000" fails although "007" is taken as
  // 7. An oversized number must still be read to its end: "99999999999x" is refused for its x and
  // not cut down to the largest count. A joined "-2" is the value of -j, not another option. The
  // messages say -j even when --jobs was typed.
  const struct {
    std::vector<std::string_view> arguments;
    std::string error;
  } bad[] = {
      {{"-j", "0", "a"}, "-j: '0' is not a number of files from 1 up"},
      {{"-j", "000", "a"}, "-j: '000' is not a number of files from 1 up"},
      {{"-j", "x", "a"}, "-j: 'x' is not a number of files from 1 up"},
      {{"-j", "99999999999x", "a"}, "-j: '99999999999x' is not a number of files from 1 up"},
      {{"-j-2", "a"}, "-j: '-2' is not a number of files from 1 up"},
      {{"-j", "+4", "a"}, "-j: '+4' is not a number of files from 1 up"},
      {{"-j", " 4", "a"}, "-j: ' 4' is not a number of files from 1 up"},
      {{"--jobs=", "a"}, "-j: '' is not a number of files from 1 up"},
      {{"a", "-j"}, "-j needs a value"},
      {{"-j1", "-j", "2", "a"}, "-j given more than once"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.error);
    // Rows are compared with EXPECT, so one wrong message does not hide the others.
    EXPECT_EQ(ParseBatchOptions(c.arguments).usage_error, c.error);
  }
}

TEST(ShowCommandLines, TakeTheLayoutOptions) {
  // Standard input may stand among named files here; no output is asked for.
  const ParsedOptions plain = ParseBatchOptions({"--show", "art.ans", "-"});
  ASSERT_TRUE(plain.ok()) << plain.usage_error;
  EXPECT_TRUE(plain.options.show);
  // Neither a width nor a choice about ice is filled in when the line gives none.
  EXPECT_FALSE(plain.options.columns);
  EXPECT_FALSE(plain.options.ice);
  EXPECT_EQ(plain.options.inputs, (std::vector<std::string>{"art.ans", "-"}));

  // The first list spells out its type because the element type of a braced range is deduced from
  // it; the second is then converted to the same type. The two lines give the same options before
  // and after --show, so order must not matter.
  for (const std::vector<std::string_view>& arguments :
       {std::vector<std::string_view>{"--show", "--columns", "132", "--ice", "a"},
        {"--columns=132", "a", "--show", "--ice"}}) {
    const ParsedOptions parsed = ParseBatchOptions(arguments);
    ASSERT_TRUE(parsed.ok()) << parsed.usage_error;
    EXPECT_EQ(parsed.options.columns, 132);
    EXPECT_EQ(parsed.options.ice, true);
  }
  // The smallest width that is accepted. Together with 1000 below, and with 0 and 1001 among the
  // refused values, it pins both ends of the range.
  const ParsedOptions widths = ParseBatchOptions({"--show", "--columns", "1", "--no-ice", "a"});
  ASSERT_TRUE(widths.ok()) << widths.usage_error;
  EXPECT_EQ(widths.options.columns, 1);
  EXPECT_EQ(widths.options.ice, false);
  EXPECT_EQ(ParseBatchOptions({"--show", "--columns=1000", "a"}).options.columns, 1000);
  // The layout options belong to --screen as much as to --show.
  const ParsedOptions screen = ParseBatchOptions({"--screen", "--columns=40", "--no-ice", "a"});
  ASSERT_TRUE(screen.ok()) << screen.usage_error;
  EXPECT_TRUE(screen.options.screen);
  EXPECT_EQ(screen.options.columns, 40);
  EXPECT_EQ(screen.options.ice, false);

  // Each row breaks one rule. The width 4294967376 is 4294967296 + 80, so a 32-bit number that
  // wrapped around would hold 80 and pass for a good width; it has to be refused instead. --ice
  // and --no-ice set the same choice and so count as one option given twice. The rules about
  // combinations name the option that does not fit: "--decode --no-ice" is reported for --no-ice.
  const struct {
    std::vector<std::string_view> arguments;
    std::string error;
  } bad[] = {
      {{"--show", "--columns", "0", "a"}, "--columns: '0' is not a width from 1 to 1000"},
      {{"--show", "--columns", "1001", "a"}, "--columns: '1001' is not a width from 1 to 1000"},
      {{"--show", "--columns=80x", "a"}, "--columns: '80x' is not a width from 1 to 1000"},
      {{"--show", "--columns=-80", "a"}, "--columns: '-80' is not a width from 1 to 1000"},
      {{"--show", "--columns=+80", "a"}, "--columns: '+80' is not a width from 1 to 1000"},
      {{"--show", "--columns=4294967376", "a"}, "--columns: '4294967376' is not a width from 1 to 1000"},
      {{"--show", "a", "--columns"}, "--columns needs a value"},
      {{"--show", "--columns=80", "--columns=81", "a"}, "--columns given more than once"},
      {{"--show", "--ice", "--no-ice", "a"}, "--ice or --no-ice given more than once"},
      {{"--columns", "80", "a"}, "--columns is used only with --show or --screen"},
      {{"--ice", "a"}, "--ice is used only with --show or --screen"},
      {{"--decode", "--no-ice", "a"}, "--no-ice is used only with --show or --screen"},
      {{"--screen", "--decode", "a"}, "--screen is not used with --decode"},
      {{"--show", "--screen", "a"}, "--show and --screen cannot be given together"},
      {{"--show", "--decode", "a"}, "--show and --decode cannot be given together"},
      {{"--show", "--header", "*", "a"}, "--header is not used with --show"},
      {{"--show", "-o", "out", "a"}, "-o is not used with --show (it writes to standard output)"},
      {{"--show", "-j", "2", "a", "b"}, "-j is not used with --show"},
      {{"--show"}, "no input file given"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ParseBatchOptions(c.arguments).usage_error, c.error);
  }
}

// An empty refusal marks a text that is taken. The row for the empty text leaves both results
// empty: it is taken and gives no bytes.
struct TextCase {
  const char* name;
  // A std::string rather than a pointer, since a text may hold a NUL. The Nul row passes a length
  // of 1; built from the bare literal it would be an empty text.
  std::string utf8;
  std::string bytes;    // when taken
  std::string refusal;  // when refused
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class Utf8Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf8Texts, TakenAsTypedKeysOrRefused) {
  const TextCase& c = GetParam();
  const Cp437Text text = Utf8ToCp437(c.utf8);
  // Checked for taken texts too, where it must be empty, so an unexpected refusal shows its own
  // words.
  EXPECT_EQ(text.refusal, c.refusal);
  // What bytes holds after a refusal is left open, so a refused row does not compare it.
  if (c.refusal.empty()) {
    EXPECT_EQ(text.bytes, c.bytes);
  }
}

// Byte 7F is refused when it arrives as U+007F but is the result for U+2302, so the check belongs
// to the character read and not to the byte produced. The invalid rows cover separate rules of
// UTF-8: C0 AF and E0 80 AF are longer forms of the slash, ED A0 80 would be the surrogate U+D800,
// and F4 90 80 80 would be U+110000, one past the last code point. A broken sequence is reported
// at its first byte: "ab" followed by E2 96 gives byte 3. The emoji after "a" is character 2.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Texts,
    ::testing::Values(TextCase{"Empty", "", "", ""},
                      TextCase{"PrintableAsciiUnchanged", " !\"&*09AZaz~", " !\"&*09AZaz~", ""},
                      TextCase{"TwoByteLetters", "\xc3\x87\xc3\xbc\xc3\xa9", "\x80\x81\x82", ""},
                      TextCase{"BlockGlyphs", "\xe2\x96\x91\xe2\x96\x88\xe2\x95\x94", "\xb0\xdb\xc9", ""},
                      TextCase{"HouseGlyphIsByte127", "\xe2\x8c\x82", "\x7f", ""},
                      TextCase{"NoBreakSpaceIsByte255", "\xc2\xa0", "\xff", ""},
                      TextCase{"Tab", "a\tb", "", "a control character (U+0009) at character 2"},
                      TextCase{"Nul", std::string("\0", 1), "", "a control character (U+0000) at character 1"},
                      TextCase{"Delete", "\x7f", "", "a control character (U+007F) at character 1"},
                      TextCase{"PictureGlyphOfAControlByte", "\xe2\x98\xba", "",
                               "U+263A (\xe2\x98\xba) at character 1 is not in code page 437"},
                      // Named, never shown: NEL would end the message line on some terminals.
                      TextCase{"C1Control", "\xc2\x85", "", "a control character (U+0085) at character 1"},
                      TextCase{"Emoji", "a\xf0\x9f\x98\x80", "",
                               "U+1F600 (\xf0\x9f\x98\x80) at character 2 is not in code page 437"},
                      TextCase{"StrayContinuation", "a\x80", "", "invalid UTF-8 at byte 2"},
                      TextCase{"OverlongSlash", "\xc0\xaf", "", "invalid UTF-8 at byte 1"},
                      TextCase{"OverlongThreeBytes", "\xe0\x80\xaf", "", "invalid UTF-8 at byte 1"},
                      TextCase{"Surrogate", "\xed\xa0\x80", "", "invalid UTF-8 at byte 1"},
                      TextCase{"PastTheLastCodePoint", "\xf4\x90\x80\x80", "", "invalid UTF-8 at byte 1"},
                      TextCase{"CutShort", "ab\xe2\x96", "", "invalid UTF-8 at byte 3"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
