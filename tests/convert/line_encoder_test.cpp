/*
 * Plays single bytes through the encoder and checks the statements that come out: quoted text runs
 * and CHR(n) terms joined by plus signs, ended by a length rule or by a name after an ampersand.
 * Tables of input and expected lines go through ExpectRuns to EncodeRun, which flushes the open
 * statement at the end. Random input is instead turned back into bytes by EvaluatePrgStatement, so
 * that evaluator's grammar is tested here as well: a round trip would prove little if it accepted
 * bad lines.
 */
#include "convert/line_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/prg_evaluator.h"

namespace scrivlet {

// Stands outside the unnamed namespace because gtest finds PrintTo by the namespace of LineState.
// It is static since the other encoder test defines the same function.
static void PrintTo(LineState state, std::ostream* os) { *os << "LineState " << static_cast<int>(state); }

namespace {

struct Encoded {
  std::vector<std::string> lines;
  // One more than the number of statements finished by EncodeByte. A flushed statement does not
  // count: 72 text bytes give one line and number 2, 71 give one line and number 1.
  int64_t line_number = 0;
};

// A whole run: Start, every byte, FlushLine.
Encoded EncodeRun(std::string_view bytes) {
  LineEncoder encoder;
  encoder.Start();
  Encoded out;
  for (char c : bytes) {
    if (encoder.EncodeByte(static_cast<uint8_t>(c))) out.lines.emplace_back(encoder.FinishedLine());
  }
  const LineState state = encoder.state();
  const int64_t number = encoder.LineNumber();
  if (encoder.FlushLine()) out.lines.emplace_back(encoder.FinishedLine());
  // EXPECT, not ASSERT: the ASSERT macros return without a value, so they do not compile in a
  // function that returns Encoded.
  EXPECT_EQ(encoder.state(), state) << "FlushLine changed LineState";
  EXPECT_EQ(encoder.LineNumber(), number) << "FlushLine changed LineNumber";
  out.line_number = encoder.LineNumber();
  return out;
}

std::string Times(int count, std::string_view text) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

std::string Joined(int count, std::string_view term) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "+" : "") + std::string(term);
  return out;
}

// A string of its own, joined with +, because a hex escape takes in every hex digit after it:
// "\x1bB" would not be an escape byte and a B.
const std::string kEsc = "\x1b";
const std::string kA72 = std::string(72, 'A');

struct RunCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  int64_t line_number;
};

void ExpectRuns(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded encoded = EncodeRun(c.input);
    // Whole lists are compared, so a missing or an extra line fails as well as a wrong one.
    EXPECT_EQ(encoded.lines, c.lines);
    EXPECT_EQ(encoded.line_number, c.line_number);
  }
}

TEST(LineEncoderTest, WorkedExamples) {
  ExpectRuns({
      {"escape sequence", kEsc + "[0m", {"?? CHR(27)+\"[0m\""}, 1},
      {"two escapes", kEsc + kEsc, {"?? CHR(27)+CHR(27)"}, 1},
      {"carriage return and line feed", "\r\n", {"?? CHR(13)+CHR(10)"}, 1},
      {"line end inside text", "AB\r\nC", {"?? \"AB\"+CHR(13)+CHR(10)+\"C\""}, 1},
      {"tab", "\t", {"?? CHR(9)"}, 1},
      {"double quotes", "say \"hi\"", {"?? \"say \"+CHR(34)+\"hi\"+CHR(34)"}, 1},
      {"ampersand", "a & b", {"?? \"a \"+CHR(38)+\" b\""}, 1},
      {"80 text bytes", std::string(80, 'A'), {"?? \"" + kA72 + "\"", "?? \"AAAAAAAA\""}, 2},
      {"71 text bytes, escape, text",
       std::string(71, 'A') + kEsc + "B",
       {"?? \"" + std::string(71, 'A') + "\"+CHR(27)", "?? \"B\""},
       2},
      {"12 escapes", Times(12, kEsc), {"?? " + Joined(9, "CHR(27)"), "?? " + Joined(3, "CHR(27)")}, 2},
      {"72 text bytes", kA72, {"?? \"" + kA72 + "\""}, 2},
      {"no bytes", "", {}, 1},
      {"byte class edges",
       std::string(1, '\0') + "\x1f \x7f\x80\xff!#%'",
       {"?? CHR(0)+CHR(31)+\" \x7f\x80\xff!#%'\""},
       1},
  });
}

// 72 text bytes, 71 text bytes then a control byte (84 characters) and
// 12 control bytes (74) are worked examples above.
TEST(LineEncoderTest, LengthRuleBoundaries) {
  // A statement that ends in a term is finished once its line has 74 characters. With 61 text
  // bytes and CHR(9) the line has 3 + 63 + 1 + 6 = 73 and stays open; with 62 it has 74 and is
  // finished. The names that say "reaching 75" or "reaching 76" count two more than the line's
  // length.
  ExpectRuns({
      {"73 text bytes", std::string(73, 'A'), {"?? \"" + kA72 + "\"", "?? \"A\""}, 2},
      {"144 text bytes", std::string(144, 'A'), {"?? \"" + kA72 + "\"", "?? \"" + kA72 + "\""}, 3},
      {"145 text bytes", std::string(145, 'A'), {"?? \"" + kA72 + "\"", "?? \"" + kA72 + "\"", "?? \"A\""}, 3},
      {"one-digit term reaching 75", std::string(61, 'A') + "\t", {"?? \"" + std::string(61, 'A') + "\"+CHR(9)"}, 1},
      {"one-digit term reaching 76",
       std::string(62, 'A') + "\tB",
       {"?? \"" + std::string(62, 'A') + "\"+CHR(9)", "?? \"B\""},
       2},
      {"two-digit term reaching 75", std::string(60, 'A') + kEsc, {"?? \"" + std::string(60, 'A') + "\"+CHR(27)"}, 1},
      {"two-digit term reaching 76",
       std::string(61, 'A') + kEsc + "B",
       {"?? \"" + std::string(61, 'A') + "\"+CHR(27)", "?? \"B\""},
       2},
      {"one-digit term after terms reaching 75", Times(8, kEsc) + "\t", {"?? " + Joined(8, "CHR(27)") + "+CHR(9)"}, 1},
      {"longest line after a term (81)",
       Times(8, kEsc) + "\t" + kEsc,
       {"?? " + Joined(8, "CHR(27)") + "+CHR(9)+CHR(27)"},
       2},
      {"term after a statement finished by text", kA72 + kEsc, {"?? \"" + kA72 + "\"", "?? CHR(27)"}, 2},
      {"term after a statement finished by a term", Times(10, kEsc), {"?? " + Joined(9, "CHR(27)"), "?? CHR(27)"}, 2},
      {"text after a statement finished by a term",
       Times(9, kEsc) + "A",
       {"?? " + Joined(9, "CHR(27)"), "?? \"A\""},
       2},
      {"flush after a statement finished by its last byte", Times(9, kEsc), {"?? " + Joined(9, "CHR(27)")}, 2},
      {"quote at the limit", std::string(71, 'A') + "\"", {"?? \"" + std::string(71, 'A') + "\"+CHR(34)"}, 2},
  });
}

// A name (letter or "_") right after a CHR(38) term ends the statement
// after that term and starts the next one; anything else after it does not.
TEST(LineEncoderTest, AmpersandBeforeANameEndsTheStatement) {
  const std::string kA60 = std::string(60, 'A');
  // With 60 text bytes the line up to CHR(38) has 73 characters and is still open, so the name
  // splits it. With 61 it has 74 and the length rule has already ended it, so the name merely
  // begins the next statement. Both must give the same two lines, with no empty statement between.
  const std::string kA61 = std::string(61, 'A');
  ExpectRuns({
      {"&S", "&S", {"?? CHR(38)", "?? \"S\""}, 2},
      {"&x.", "a&x.", {"?? \"a\"+CHR(38)", "?? \"x.\""}, 2},
      {"&_a", "&_a", {"?? CHR(38)", "?? \"_a\""}, 2},
      {"&&S", "&&S", {"?? CHR(38)+CHR(38)", "?? \"S\""}, 2},
      {"&(S)", "&(S)", {"?? CHR(38)+\"(S)\""}, 1},
      {"&9", "&9", {"?? CHR(38)+\"9\""}, 1},
      {"& then a blank", "& S", {"?? CHR(38)+\" S\""}, 1},
      {"& then a byte above 127", "&\xe9", {"?? CHR(38)+\"\xe9\""}, 1},
      {"& as the last byte", "A&", {"?? \"A\"+CHR(38)"}, 1},
      {"& before a control byte", "&\x1bS", {"?? CHR(38)+CHR(27)+\"S\""}, 1},
      {"& before a quote", "&\"S", {"?? CHR(38)+CHR(34)+\"S\""}, 1},
      {"two splits", "&a&b", {"?? CHR(38)", "?? \"a\"+CHR(38)", "?? \"b\""}, 3},
      {"& reaching 75, then a name", kA60 + "&S", {"?? \"" + kA60 + "\"+CHR(38)", "?? \"S\""}, 2},
      {"& finished by the length rule, then a name", kA61 + "&S", {"?? \"" + kA61 + "\"+CHR(38)", "?? \"S\""}, 2},
      {"& after a statement finished by text, then a name",
       kA72 + "&S",
       {"?? \"" + kA72 + "\"", "?? CHR(38)", "?? \"S\""},
       3},
      {"lines after a split fall where the new statement's count puts them",
       "&S" + std::string(80, 'B'),
       {"?? CHR(38)", "?? \"S" + std::string(71, 'B') + "\"", "?? \"" + std::string(9, 'B') + "\""},
       3},
  });
}

TEST(LineEncoderTest, EveryByteAfterAnAmpersand) {
  for (int value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    SCOPED_TRACE("byte " + std::to_string(value));
    LineEncoder encoder;
    ASSERT_FALSE(encoder.EncodeByte('&'));
    const bool name = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') || value == '_';
    // For a name, one call both finishes the old statement and opens the next: FinishedLine gives
    // the former while LineBuffer already holds the name's byte, its quote still unclosed.
    ASSERT_EQ(encoder.EncodeByte(byte), name);
    if (name) {
      EXPECT_EQ(encoder.FinishedLine(), "?? CHR(38)");
      EXPECT_EQ(encoder.LineBuffer(), "?? \"" + std::string(1, static_cast<char>(byte)));
      EXPECT_EQ(encoder.state(), LineState::kInText);
      EXPECT_EQ(encoder.LineNumber(), 2);
    } else {
      EXPECT_EQ(encoder.state(), IsTermByte(byte) ? LineState::kAfterTerm : LineState::kInText);
      EXPECT_EQ(encoder.LineNumber(), 1);
    }
  }
}

TEST(LineEncoderTest, FlushLineLeavesTheOpenStatementAsItWas) {
  LineEncoder encoder;
  encoder.Start();
  EXPECT_FALSE(encoder.FlushLine());
  encoder.EncodeByte('A');
  encoder.EncodeByte('B');
  // The flushed line gets its closing quote, but the open statement must not keep it as an end:
  // later bytes go on from where the run stood, and each flush gives the whole statement so far.
  ASSERT_TRUE(encoder.FlushLine());
  EXPECT_EQ(encoder.FinishedLine(), "?? \"AB\"");
  encoder.EncodeByte(27);
  ASSERT_TRUE(encoder.FlushLine());
  EXPECT_EQ(encoder.FinishedLine(), "?? \"AB\"+CHR(27)");
  encoder.EncodeByte('C');
  ASSERT_TRUE(encoder.FlushLine());
  EXPECT_EQ(encoder.FinishedLine(), "?? \"AB\"+CHR(27)+\"C\"");
  EXPECT_EQ(encoder.LineNumber(), 1);
}

TEST(LineEncoderTest, StartBeginsAFreshRun) {
  LineEncoder encoder;
  // The first 72 bytes finish a statement and 8 stay open, so Start has both a line number of 2
  // and a half-built line to clear.
  for (int i = 0; i < 80; ++i) encoder.EncodeByte('A');
  encoder.Start();
  EXPECT_EQ(encoder.state(), LineState::kNoStatement);
  EXPECT_EQ(encoder.LineNumber(), 1);
  EXPECT_FALSE(encoder.FlushLine());
  encoder.EncodeByte(27);
  ASSERT_TRUE(encoder.FlushLine());
  EXPECT_EQ(encoder.FinishedLine(), "?? CHR(27)");
}

TEST(PrgEvaluatorTest, RejectsLinesOutsideTheGrammar) {
  // Besides plain syntax errors, the list holds lines that are well formed but break the encoder's
  // own rules: raw control bytes or ampersands inside quotes, and CHR(38) followed by a name, even
  // one written as CHR(120), which is "x".
  const std::vector<std::string> rejected = {
      "",
      "?? ",
      "??\"A\"",
      "??  \"A\"",
      "? \"A\"",
      "?? \"A\"+",
      "?? CHR(27)+\"",
      "?? \"A",
      "?? \"\"",
      "?? \"A\"\"B\"",
      "?? \"A\" +CHR(1)",
      "?? CHR(1)+ \"A\"",
      "?? \"A\"CHR(1)",
      "?? CHR(256)",
      "?? CHR(07)",
      "?? CHR(00)",
      "?? CHR(1000)",
      "?? CHR()",
      "?? CHR(1",
      "?? CHR( 1)",
      "?? chr(1)",
      "?? CHR(-1)",
      "?? 'A'",
      "?? \"A\x1b\"",
      "?? \"a&b\"",
      "?? \"A\r\"",
      std::string("?? \"A") + '\0' + "\"",
      "?? \"A\"\r",
      "?? CHR(1)+CHR(2)x",
      "?? CHR(38)+\"S\"",
      "?? \"A\"+CHR(38)+\"_a\"",
      "?? CHR(38)+CHR(120)",
      "?? CHR(38)+CHR(38)+\"S\"",
  };
  for (const std::string& line : rejected) {
    EXPECT_FALSE(EvaluatePrgStatement(line).ok) << "accepted: " << line;
  }
}

TEST(PrgEvaluatorTest, EvaluatesTermsInOrder) {
  // CHR(38) may be followed by "9", which starts no name, and two text runs may stand side by
  // side, though the encoder would write them as one.
  const PrgStatementEvaluation result = EvaluatePrgStatement("?? CHR(0)+\" ~\x7f\xff\"+CHR(255)+CHR(38)+\"9\"+\"C\"");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes, std::string(1, '\0') + " ~\x7f\xff\xff&9C");
}

// Seeded random inputs of every byte value, with term-byte densities from
// none to all: the lines give back the input and keep the line rules. The
// evaluator's grammar refuses a trailing "+", an unclosed run and any term
// byte inside a run.
TEST(LineEncoderTest, RoundTripThroughTheEvaluator) {
  std::mt19937_64 rng(20240611);
  const std::vector<int> per_mille_terms = {0, 10, 130, 500, 1000};
  for (int trial = 0; trial < 300; ++trial) {
    const int density = per_mille_terms[static_cast<size_t>(trial) % per_mille_terms.size()];
    // The first 20 trials have lengths 0 to 19, so the empty input and very short ones are sure to
    // occur.
    const size_t length = trial < 20 ? static_cast<size_t>(trial) : static_cast<size_t>(rng() % 4000);
    std::string input;
    for (size_t i = 0; i < length; ++i) {
      uint8_t byte = static_cast<uint8_t>(rng());
      // At density 0 this branch is always taken and gives text bytes. Otherwise even trials force
      // a term byte in the other branch, while odd trials keep the byte as drawn, which may be
      // text. So at 1000, trial 4 is all terms and trial 9 is plain random bytes.
      if (density != 1000 && static_cast<int>(rng() % 1000) >= density) {
        while (IsTermByte(byte)) byte = static_cast<uint8_t>(rng());
      } else if (density != 0 && trial % 2 == 0) {
        while (!IsTermByte(byte)) byte = static_cast<uint8_t>(rng());
      }
      input.push_back(static_cast<char>(byte));
    }
    SCOPED_TRACE("trial " + std::to_string(trial));

    LineEncoder encoder;
    encoder.Start();
    std::vector<std::string> lines;
    std::vector<bool> split;
    uint8_t previous = 0;
    for (char c : input) {
      const uint8_t byte = static_cast<uint8_t>(c);
      // Worked out before EncodeByte, which changes the state. The state matters as well as the
      // previous byte: after an ampersand that the length rule finished, it is kNoStatement and a
      // name splits nothing.
      const bool splits = encoder.state() == LineState::kAfterTerm && previous == '&' && IsNameStart(byte);
      const bool finished = encoder.EncodeByte(byte);
      if (finished) {
        lines.emplace_back(encoder.FinishedLine());
        split.push_back(splits);
      }
      ASSERT_TRUE(finished || !splits) << "a name after CHR(38) left the statement open";
      // After a split the new byte is already in the next statement, so the state follows that
      // byte; after a length finish no statement is open.
      ASSERT_EQ(encoder.state(), finished && !splits ? LineState::kNoStatement
                                 : IsTermByte(byte)  ? LineState::kAfterTerm
                                                     : LineState::kInText);
      previous = byte;
    }
    const int64_t finished_lines = static_cast<int64_t>(lines.size());
    ASSERT_EQ(encoder.LineNumber(), finished_lines + 1);
    if (encoder.FlushLine()) lines.emplace_back(encoder.FinishedLine());

    std::string output;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const PrgStatementEvaluation statement = EvaluatePrgStatement(line);
      ASSERT_TRUE(statement.ok) << statement.error << ": " << line;
      output += statement.bytes;
      EXPECT_LE(line.size(), LineEncoder::kLongestLine) << line;
      // Comes before the use of split, which has no entry for the flushed line. The shortest line
      // possible here is one quoted byte, 6 characters.
      if (static_cast<int64_t>(i) == finished_lines) {
        EXPECT_GE(line.size(), 6u) << line;  // flushed
      } else if (split[i]) {
        // From a lone CHR(38), 10 characters, up to 73: at 74 the length rule would have ended the
        // statement before the name came.
        EXPECT_TRUE(line.ends_with("CHR(38)") && line.size() >= 10 && line.size() <= 73) << line;
      } else {
        EXPECT_GE(line.size(), 74u) << line;
      }
    }
    EXPECT_EQ(output, input);
  }
}

}  // namespace
}  // namespace scrivlet
