/*
 * Feeds PRG texts to the procedure decoder and checks the bytes they print, the refusal with its
 * line and column, and the warnings. Many tests use DecodeProcedure, which gathers all three in
 * one result. Those about block sizes, early stops and bytes already sent drive a ProcedureDecoder
 * themselves: Feed until it returns false, then Finish, then a look at refusal(). The round-trip
 * tests at the end build a procedure from art with BuildPrgFile and expect the same art back,
 * without a refusal or, in the tests that vary header and footer, a warning.
 */
#include "decode/procedure_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/procedure_texts.h"
#include "tests/support/prg_file.h"
#include "tests/support/read_file.h"

namespace scrivlet {
namespace {

using namespace std::string_literals;

// Gives a fixed text when there is no refusal, so a comparison with an expected message fails
// readably, without reading an empty optional.
std::string Described(const DecodedProcedure& decoded) {
  return decoded.refusal ? decoded.refusal->Describe("ART.PRG") : "no refusal";
}

// Every construct the decoder reads, with LF and CR LF line ends mixed.
const std::string kEveryConstruct =
    "* A comment line with \"quotes\" and a ; at its end;\r\n"
    "NOTE another comment line ;\r\n"
    "  && a comment\n"
    "// a comment\r\n"
    "/* a block comment\r\n"
    "   ?? \"not printed\" */\r\n"
    "?? \"double\" + 'single' + [bracket]\r\n"
    "??\r\n"
    "?\r\n"
    "? \"new line\"\n"
    "?? \"a\", \"b\",CHR(65)\r\n"
    "?? chr( 27 )+Chr(0) + CHR(255)+CHR(038)\r\n"
    "?? SPACE(3) + spac(0) + SPACE( -2 ) + [|]\r\n"
    "?? REPLICATE(\"ab\", 3) + repl(\"x\", 0) + REPLI(\"y\", -1) + \"|\"\r\n"
    "?? ReplicatE(\"<\" + CHR(1) + \">\", 2), (\"paren\" + ('s'))\r\n"
    "?? \"con\" + ;\r\n"
    "   \"tinued\" ; && a comment after the semicolon\r\n"
    "   + \"!\" ; // and this one\n"
    "\n"
    "?? \"one\" ; ?? \"two\";;? \"three\"\r\n"
    "?? \"x\" /* inline */ + /* over\r\n"
    " lines */ \"y\" // trailing comment ;\r\n"
    "?? \"raw:\t\x1b\x00\x01\x08\x0c\x7f\x80\xb0\xdb\xff\" + \"cr:a\rb\"\r\n"
    "?? \"&1&(& &&\xc4&\" + '\"' + [']\r\n"
    "* a comment line ending in ;\r\n"
    "?? \"end\"\r\n"
    "RETURN **Return from Procedure**\r\n"
    "* a comment after RETURN\r\n"s;

const std::string kEveryConstructBytes =
    "doublesinglebracket"
    "\r\n"
    "\r\nnew line"
    "a b A"
    "\x1b\x00\xff&"
    "   |"
    "ababab|"
    "<\x01><\x01> parens"
    "continued!"
    "onetwo\r\nthree"
    "xy"
    "raw:\t\x1b\x00\x01\x08\x0c\x7f\x80\xb0\xdb\xff"
    "cr:ab"
    "&1&(& &&\xc4&\"'"
    "end"s;

TEST(ProcedureDecoderTest, EveryConstructPrintsItsExactBytes) {
  const DecodedProcedure decoded = DecodeProcedure(kEveryConstruct);
  ASSERT_FALSE(decoded.refusal) << Described(decoded);
  EXPECT_EQ(decoded.bytes, kEveryConstructBytes);
  // The text holds many ampersands, but none is followed by a letter or an underscore within its
  // statement, so none is warned about.
  EXPECT_TRUE(decoded.warnings.empty());
}

// Small blocks cut the text inside words, literals, comments and between CR and LF, so whatever
// the decoder keeps between two Feed calls is put to the test. A block of 1 cuts after every byte.
TEST(ProcedureDecoderTest, BlocksOfAnySizeDecodeAlike) {
  for (size_t block = 1; block <= 97; ++block) {
    DecodedProcedure decoded;
    // The empty name asks for the start procedure. The second argument receives the printed bytes
    // and returns whether to go on; the third receives the warnings, which are not looked at here.
    ProcedureDecoder decoder(
        "",
        [&decoded](std::string_view bytes) {
          decoded.bytes.append(bytes);
          return true;
        },
        [](const DecodeMessage&) {});
    bool ok = true;
    // Feeding ends as soon as Feed returns false, and Finish is then not called, so a refusal at
    // any point fails the assertion below.
    for (size_t at = 0; ok && at < kEveryConstruct.size(); at += block) {
      ok = decoder.Feed(std::string_view(kEveryConstruct).substr(at, block));
    }
    ASSERT_TRUE(ok && decoder.Finish()) << "blocks of " << block;
    EXPECT_EQ(decoded.bytes, kEveryConstructBytes) << "blocks of " << block;
  }
}

TEST(ProcedureDecoderTest, LinesEndAtLineFeedControlZOrTheEnd) {
  // A Ctrl-Z ends a line but not the reading: the statement after it still prints.
  EXPECT_EQ(DecodeProcedure("?? \"a\"\x1a?? \"b\"\x1a").bytes, "ab");
  EXPECT_EQ(DecodeProcedure("?? \"a\"\n?? \"b\"").bytes, "ab");
  // The byte-order mark is skipped and prints nothing.
  EXPECT_EQ(DecodeProcedure("\xEF\xBB\xBF?? \"bom\"\r\n").bytes, "bom");
  EXPECT_EQ(DecodeProcedure("").bytes, "");
}

struct Refusal {
  std::string text;
  std::string message;  // "LINE:COLUMN: ..." as told for ART.PRG
};

TEST(ProcedureDecoderTest, RefusalsNameLineAndColumn) {
  // Columns count from 1: in the case with Left(, the three characters of "a" start at 4 and Left
  // at 10. A continued statement is reported at its physical line, so the "*" after ";" is at 2:1,
  // where it is an operator and not a comment. The nested REPLICATE comes to 10,000,000,000 bytes,
  // over the 4,294,967,296 of 4 GiB.
  const std::vector<Refusal> cases = {
      {"@ 1, 1 SAY \"x\"", "1:1: cannot read @: only ?, ?? and RETURN statements are decoded"},
      {"CLEAR", "1:1: cannot read CLEAR: only ?, ?? and RETURN statements are decoded"},
      {"* ok\r\n  SET COLOR TO W/B", "2:3: cannot read SET: only ?, ?? and RETURN statements are decoded"},
      {"x := 1", "1:1: cannot read x: only ?, ?? and RETURN statements are decoded"},
      {"?? x", "1:4: cannot read x: a variable, whose value is known only at run time"},
      {"?? \"a\" + Left(\"b\", 1)", "1:10: cannot read Left(: only CHR(), SPACE() and REPLICATE() calls are decoded"},
      {"?? 5", "1:4: cannot read 5: a number, where text is expected"},
      {"?? &x", "1:4: cannot read &"},
      {"??? \"a\"", "1:3: cannot read ?"},
      {"?? \"abc", "1:4: literal not closed on its line"},
      {"?? 'abc\"\r\n", "1:4: literal not closed on its line"},
      {"?? [abc", "1:4: cannot read ["},
      {"?? \"a\x1a b\"", "1:4: a byte 26 (Ctrl-Z) inside a literal: the runtimes refuse to compile it"},
      {"?? CHR(300)", "1:8: CHR(300): a character code is 0 to 255"},
      // Past what an int64_t holds, a number is still a huge one.
      {"?? CHR(99999999999999999999)", "1:8: CHR(99999999999999999999): a character code is 0 to 255"},
      {"?? SPACE(99999999999999999999)", "1:4: this statement prints more than 4 GiB"},
      {"?? REPLICATE(\"x\", 99999999999999999999)", "1:4: this statement prints more than 4 GiB"},
      {"?? CHR(27.5)", "1:8: cannot read 27.5: a whole number is expected"},
      {"?? CHR(-1)", "1:8: cannot read -: a whole number is expected"},
      {"?? CHR 27", "1:4: \"(\" missing after CHR"},
      {"?? CHR(27", "1:7: \")\" missing for this \"(\""},
      {"?? CHR(27 \"a\"", "1:11: missing \")\" before \"a\""},
      {"?? \"a\" \"b\"", "1:8: missing \"+\" or \",\" before \"b\""},
      {"?? \"a\"\r\n?? \"b\" CHR(1)", "2:8: missing \"+\" or \",\" before CHR"},
      {"?? \"a\" +", "1:8: a value is missing after \"+\""},
      {"?? \"a\",", "1:7: a value is missing after \",\""},
      {"?? (", "1:4: a value is missing after \"(\""},
      {"?? REPLICATE(\"a\")", "1:17: REPLICATE needs a count after its text"},
      {"?? SPACE(\"a\")", "1:10: cannot read \"a\": a whole number is expected"},
      {"?? REPLICATE(REPLICATE(\"x\", 100000), 100000)", "1:4: this statement prints more than 4 GiB"},
      {"?? \"a\" ;\r\n* not a comment here", "2:1: missing \"+\" or \",\" before *"},
      {"?? \"a\" ; * nor here", "1:10: cannot read *: only ?, ?? and RETURN statements are decoded"},
      {"DO art", "1:1: cannot read DO art: a call of another procedure"},
      {"DO WHILE .T.", "1:1: cannot read DO: only ?, ?? and RETURN statements are decoded"},
      {"art()", "1:1: cannot read art(): a call of another procedure"},
      {"?? \"a\"\r\nRETURN\r\n\r\n  ?? \"b\"",
       "4:3: cannot read ?? after RETURN: the runtimes refuse code that never runs"},
      {"INIT PROCEDURE first\r\n?? \"a\"",
       "1:1: cannot read INIT PROCEDURE: it runs on its own, before or after "
       "the start procedure"},
      {"?? \"a\"\r\n/* never closed\r\n?? \"b\"", "2:1: comment not closed by \"*/\""},
      // NOTE is a comment only at the start of a line, as both compilers read it.
      {"?? \"a\" ; NOTE hi",
       "1:10: cannot read NOTE: it starts a comment only at the start of a line; both "
       "compilers refuse it after \";\""},
      {"?? \"a\" ;\r\n  NOTE hi", "2:3: missing \"+\" or \",\" before NOTE"},
      {"?? REPLICATE(\"=\", 10 * 2)", "1:22: cannot read *: arithmetic is not read; write the number it gives"},
      {"?? SPACE(80 - 79)", "1:13: cannot read -: arithmetic is not read; write the number it gives"},
      {"?? CHR(64+1)", "1:10: cannot read +: arithmetic is not read; write the number it gives"},
  };
  for (const Refusal& refusal : cases) {
    const DecodedProcedure decoded = DecodeProcedure(refusal.text);
    // An EXPECT rather than an ASSERT, so one wrong message does not hide the others.
    EXPECT_EQ(Described(decoded), "ART.PRG:" + refusal.message) << refusal.text;
  }
}

// Nothing of a refused text is printed. Where the start is not named, a
// public MAIN further on would run instead, so the reading goes on to the
// end before the refusal is told; in MAIN or a procedure named, it stops.
TEST(ProcedureDecoderTest, ARefusalStopsTheOutput) {
  struct Stop {
    std::string procedure;
    std::string text;
    // What Feed returns for the whole text.
    bool read_on;
  };
  for (const Stop& stop : {Stop{"", "?? \"a\"\r\nCLEAR\r\n?? \"b\"\r\n", true},
                           Stop{"", "PROC Main\r\n?? \"a\"\r\nCLEAR\r\n?? \"b\"\r\n", false},
                           Stop{"x", "PROCEDURE x\r\n?? \"a\"\r\nCLEAR\r\n?? \"b\"\r\n", false}}) {
    std::string printed;
    ProcedureDecoder decoder(
        stop.procedure,
        [&printed](std::string_view bytes) {
          printed.append(bytes);
          return true;
        },
        [](const DecodeMessage&) {});
    // In the first case Feed still returns true although CLEAR has been met, because a MAIN could
    // follow. The refusal then shows in Finish.
    EXPECT_EQ(decoder.Feed(stop.text), stop.read_on) << stop.text;
    EXPECT_FALSE(decoder.Finish());
    EXPECT_EQ(printed, "");
    ASSERT_TRUE(decoder.refusal());
    EXPECT_EQ(decoder.refusal()->place.line, stop.read_on ? 2 : 3);
  }
}

// The receiver returns false on its first call. It must not be called again, neither for the
// second statement nor by Finish, and refusal() stays empty because the text itself is not at
// fault.
TEST(ProcedureDecoderTest, AStoppedOutputStopsTheDecoding) {
  int calls = 0;
  ProcedureDecoder decoder(
      "",
      [&calls](std::string_view) {
        ++calls;
        return false;
      },
      [](const DecodeMessage&) {});
  EXPECT_FALSE(decoder.Feed("?? SPACE(1000000)\r\n?? SPACE(1000000)\r\n"));
  EXPECT_FALSE(decoder.Finish());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(decoder.refusal());
}

// Fed block by block as the batch converter feeds it, until the decoder
// stops; how much it took.
size_t FedUntilRefused(ProcedureDecoder& decoder, const std::string& start, char filler, size_t most) {
  // The first block is `start` padded with the filler to 256 KiB; the blocks after it are pure
  // filler, so the line begun in `start` goes on without an end.
  std::string block = start;
  block.resize(256 * 1024, filler);
  size_t fed = 0;
  while (fed < most && decoder.Feed(block)) {
    fed += block.size();
    block.assign(block.size(), filler);
  }
  // Adds the block that Feed turned down, since the decoder was given that one too.
  return fed + block.size();
}

// A line is held whole while it is read: one that cannot start a statement
// is refused at its first byte, one longer than the limit at the limit, so
// no input makes the decoder hold more than the limit.
TEST(ProcedureDecoderTest, AnEndlessLineIsRefusedWithinTheLimit) {
  struct Endless {
    std::string start;
    char filler;
    std::string message;
  };
  // The column of the first byte over the limit, 131073.
  const std::string past = std::to_string(kLongestProcedureLine + 1);
  // The first three cases are refused at their first byte that is not blank. In the second,
  // neither the byte-order mark nor the carriage return counts as a column, so the space is 1, the
  // tab 2 and the @ 3. The others could still become a valid line, comment or continuation and are
  // therefore read up to the limit.
  const std::vector<Endless> cases = {
      {"", '\0', "1:1: cannot read \\x00: only ?, ?? and RETURN statements are decoded"},
      {"\xEF\xBB\xBF \t\r@", ' ', "1:3: cannot read @: only ?, ?? and RETURN statements are decoded"},
      {"?? \"a\"\r\n\r\n  \x1b", 'x', "3:3: cannot read \\x1b: only ?, ?? and RETURN statements are decoded"},
      {"?? \"", 'x', "1:" + past + ": line longer than 131072 bytes, the most that is read"},
      {"", ' ', "1:" + past + ": line longer than 131072 bytes, the most that is read"},
      {"* a comment", '\0', "1:" + past + ": line longer than 131072 bytes, the most that is read"},
      {"?? \"a\" ;\r\n", '\0', "2:" + past + ": line longer than 131072 bytes, the most that is read"},
  };
  for (const Endless& endless : cases) {
    std::string printed;
    ProcedureDecoder decoder(
        "",
        [&printed](std::string_view bytes) {
          printed.append(bytes);
          return true;
        },
        [](const DecodeMessage&) {});
    // Twice the limit is 262144, exactly one block of FedUntilRefused, so the refusal must come
    // within the first block and not at some later one.
    EXPECT_LE(FedUntilRefused(decoder, endless.start, endless.filler, 64 << 20), 2 * kLongestProcedureLine);
    ASSERT_TRUE(decoder.refusal()) << endless.start;
    EXPECT_EQ(decoder.refusal()->Describe("ART.PRG"), "ART.PRG:" + endless.message);
    // Finish keeps failing after a refusal, and the "a" printed by an earlier line of some cases
    // does not come out either.
    EXPECT_FALSE(decoder.Finish());
    EXPECT_EQ(printed, "");
  }
}

TEST(ProcedureDecoderTest, LinesAndStatementsUpToTheLimitAreRead) {
  const std::string longest = "?? \"" + std::string(kLongestProcedureLine - 5, 'x') + "\"";
  const DecodedProcedure decoded = DecodeProcedure("?? \"a\"\r\n" + longest + "\r\n" + longest + "\n");
  ASSERT_FALSE(decoded.refusal) << Described(decoded);
  // One byte for the "a" and the full text of both long lines: two statements at the limit do not
  // add up to one that is too long.
  EXPECT_EQ(decoded.bytes.size(), 1 + 2 * (kLongestProcedureLine - 5));
  EXPECT_EQ(Described(DecodeProcedure(longest + "x\r\n")),
            "ART.PRG:1:" + std::to_string(kLongestProcedureLine + 1) +
                ": line longer than 131072 bytes, the most that is read");
  // A statement is held with every line it continues on.
  const std::string half = "\"" + std::string(kLongestProcedureLine / 2 - 10, 'y') + "\" + ;\r\n";
  EXPECT_FALSE(DecodeProcedure("?? " + half + "\"z\"\r\n").refusal);
  const size_t held = 3 + 2 * (half.size() - 2);  // the first two lines without their line ends
  EXPECT_EQ(Described(DecodeProcedure("?? " + half + half + half + "\"z\"\r\n")),
            "ART.PRG:3:" + std::to_string(kLongestProcedureLine - held + 1) +
                ": statement longer than 131072 bytes with its continuation lines, the most that is read");
}

// Each test cuts the described warnings down to the part it compares, so the form of these strings
// differs from test to test.
struct Warned {
  std::string text;
  std::vector<std::string> warnings;  // "LINE:COLUMN: &NAME"
};

TEST(ProcedureDecoderTest, AmpersandsBeforeANameAreDecodedAsWrittenWithAWarning) {
  // The ampersand and the name may come from different terms, and an empty string between them
  // does not part them, while the space printed for a comma does. REPLICATE("x&", 2) makes "x&x&",
  // where the first ampersand meets the second copy's x; a single copy has no such pair. The
  // column is that of the ampersand, or of the CHR call that makes it.
  const std::vector<Warned> cases = {
      {"?? \"A&S\"", {"1:6: &S"}},
      {"?? \"A\"+CHR(38)+\"Sun\"", {"1:8: &Sun"}},
      {"?? \"A\"+CHR(38)\r\n?? \"S\"", {}},
      {"?? \"&1 &( & && &\xc4 &\"", {}},
      {"?? \"&\" + \"\" + \"_x\" + \"y\"", {"1:5: &_xy"}},
      {"?? CHR(38) + CHR(65)", {"1:4: &A"}},
      {"?? REPLICATE(\"x&\", 2)", {"1:16: &x"}},
      {"?? REPLICATE(\"x&\", 1)", {}},
      {"?? \"a&b\", \"&c\"", {"1:6: &b", "1:12: &c"}},
      {"?? \"&\", \"a\"", {}},
      {"?? (\"&\") + SPACE(1) + \"a\"", {}},
      {"?? \"&b\" + REPLICATE(\"&\", 2) + \"c&d\"", {"1:5: &b", "1:22: &c", "1:33: &d"}},
  };
  for (const Warned& warned : cases) {
    const DecodedProcedure decoded = DecodeProcedure(warned.text);
    ASSERT_FALSE(decoded.refusal) << Described(decoded);
    std::vector<std::string> told;
    for (const DecodeMessage& warning : decoded.warnings) {
      const std::string line = warning.Describe("F");
      const std::string suffix = " may be expanded at run time; decoded as written";
      ASSERT_TRUE(line.ends_with(suffix)) << line;
      // Drops the "F:" in front and the fixed suffix, which leaves for example "1:6: &S".
      told.push_back(line.substr(2, line.size() - 2 - suffix.size()));
    }
    EXPECT_EQ(told, warned.warnings) << warned.text;
  }
  const DecodedProcedure decoded = DecodeProcedure("?? \"A&S\"");
  // The warning changes nothing in the output: the ampersand and the name stay as written.
  EXPECT_EQ(decoded.bytes, "A&S");
  ASSERT_EQ(decoded.warnings.size(), 1u);
  EXPECT_EQ(decoded.warnings[0].Describe("ART.PRG"), "ART.PRG:1:6: &S may be expanded at run time; decoded as written");
}

// xHarbour prints a text of 65,535 bytes or more wrong when it stands in a
// literal or the compiler folds it from constant terms ("+" joins from the
// left: only the leading ones fold); what the runtime makes at run time
// (REPLICATE, SPACE) prints right.
TEST(ProcedureDecoderTest, TextsTooLongForXHarbourAreDecodedWithAWarning) {
  // One of these is below 65535 bytes, and two joined make 80000, so a warning shows that the
  // terms were folded.
  const std::string x40 = "\"" + std::string(40000, 'x') + "\"";
  const auto literal = [](size_t size) { return "\"" + std::string(size, 'y') + "\""; };
  // CHR(65) and the bracketed 80000 fold to 80001, and the SPACE(1) after them ends the folding,
  // so the 30000 that follow are not counted. When SPACE(1) leads, the two literals of 40000 are
  // not folded, but a single literal of 65535 still warns at its own column. A comma starts a new
  // value, so 30000 + 30000 after it stays under the limit.
  const std::vector<Warned> cases = {
      {"?? " + literal(65534), {}},
      {"?? " + literal(65535), {"1:4: 65535"}},
      {"  ?? " + literal(70000) + " + CHR(1)", {"1:6: 70001"}},
      {"?? " + x40 + " + " + x40, {"1:4: 80000"}},
      {"?? CHR(65) + (" + x40 + " + " + x40 + ") + SPACE(1) + " + literal(30000), {"1:4: 80001"}},
      {"?? SPACE(1) + " + x40 + " + " + x40, {}},
      {"?? SPACE(1) + " + literal(65535) + ", " + literal(30000) + " + " + literal(30000), {"1:15: 65535"}},
      {"?? REPLICATE(" + x40 + " + " + x40 + ", 2)", {"1:14: 80000"}},
      {"?? REPLICATE(\"x\", 70000) + SPACE(70000)", {}},
  };
  for (const Warned& warned : cases) {
    const DecodedProcedure decoded = DecodeProcedure(warned.text);
    ASSERT_FALSE(decoded.refusal) << Described(decoded);
    std::vector<std::string> told;
    for (const DecodeMessage& warning : decoded.warnings) {
      const std::string line = warning.Describe("F");
      const size_t bytes = line.find(" bytes: xHarbour prints one of 65535 bytes or more wrong");
      ASSERT_NE(bytes, std::string::npos) << line;
      const size_t size = line.find("of ") + 3;
      // Puts the place and the size together: "F:1:4: a string of 65535 bytes..." becomes "1:4:
      // 65535". The 2 taken off the length makes up for the "F:" that is skipped.
      told.push_back(line.substr(2, line.find(": a string of") - 2) + ": " + line.substr(size, bytes - size));
    }
    // A case can be over 100,000 characters long, so a failure shows just its first 40.
    EXPECT_EQ(told, warned.warnings) << warned.text.substr(0, 40);
  }
}

TEST(ProcedureDecoderTest, TheStartProcedureOrTheOneNamedIsDecoded) {
  // The statements before the first PROCEDURE are the start. The @ in the last procedure does no
  // harm until that procedure is asked for by name.
  const std::string implicit_start =
      "?? \"start\"\r\nRETURN\r\nPROCEDURE other\r\n?? \"other\"\r\nproc third\r\n@ 1, 1 SAY \"not run\"\r\n";
  EXPECT_EQ(DecodeProcedure(implicit_start).bytes, "start");
  EXPECT_EQ(DecodeProcedure(implicit_start, "OTHER").bytes, "other");
  EXPECT_EQ(Described(DecodeProcedure(implicit_start, "third")),
            "ART.PRG:6:1: cannot read @: only ?, ?? and "
            "RETURN statements are decoded");
  // A name that is not found has no place in the text, so the message carries no line or column
  // and gives the name in capitals.
  EXPECT_EQ(Described(DecodeProcedure(implicit_start, "fourth")), "ART.PRG: no PROCEDURE or FUNCTION named FOURTH");

  // Comments before the first PROCEDURE are not a start of their own, so First is what runs. Names
  // match in any case, a STATIC function can be decoded by name, and the last one ends with the
  // text, without a RETURN.
  const std::string first_procedure =
      "* only comments before it\r\n"
      "PROCEDURE First\r\n?? \"1\"\r\nRETURN\r\n* after RETURN\r\n"
      "STATIC FUNCTION second( x )\r\n?? \"2\"\r\nRETURN x\r\n"
      "FUNC third\r\n?? \"3\"\r\n";
  EXPECT_EQ(DecodeProcedure(first_procedure).bytes, "1");
  EXPECT_EQ(DecodeProcedure(first_procedure, "first").bytes, "1");
  EXPECT_EQ(DecodeProcedure(first_procedure, "Second").bytes, "2");
  EXPECT_EQ(DecodeProcedure(first_procedure, "THIRD").bytes, "3");
}

struct Start {
  std::string text;
  std::string printed;  // or "ART.PRG:..." for a refusal
};

// Both runtimes start at a public MAIN wherever it stands; where they start
// a file differently (a STATIC MAIN, a STATIC first procedure with nothing
// before it) it is refused, saying what each does.
TEST(ProcedureDecoderTest, TheStartIsWhereBothRuntimesStart) {
  // The part the refusals below share, so that each case shows just what differs.
  const std::string kStops = "(\"Can't locate the starting procedure: 'MAIN'\")";
  // A public MAIN wins wherever it stands and in any case of letters, and faults in the part it
  // replaces are forgotten. Main2 is not MAIN, so the CLEAR before it is still refused. A STATIC
  // first procedure is refused only when nothing but comments stands before it; with a statement
  // before it, that statement is the start.
  const std::vector<Start> cases = {
      {"PROCEDURE DrawLogo\n ?? \"LOGO\"\n RETURN\nPROCEDURE Main\n ?? \"MAIN\"\n RETURN\n", "MAIN"},
      {"?? \"top\"\r\nRETURN\r\nproc a\r\n?? \"a\"\r\nfunction mAiN( x )\r\n?? \"main\"\r\nRETURN x\r\n", "main"},
      {"?? \"top\"\r\nSTATIC PROCEDURE a\r\n?? \"a\"\r\nFUNC MAIN\r\n?? \"main\"\r\nPROCEDURE b\r\n?? \"b\"\r\n",
       "main"},
      // What would have been refused in a start that does not run is not.
      {"PROCEDURE Logo\r\nCLEAR\r\n?? x\r\nPROCEDURE Main\r\n?? \"MAIN\"\r\n", "MAIN"},
      {"?? \"a\"\r\nRETURN\r\n?? \"b\"\r\nPROCEDURE Main\r\n?? \"MAIN\"\r\n", "MAIN"},
      {"PROCEDURE Logo\r\nCLEAR\r\nPROCEDURE Main2\r\n?? \"x\"\r\n",
       "ART.PRG:2:1: cannot read CLEAR: only ?, ?? and RETURN statements are decoded"},
      {"PROCEDURE Main\r\n?? \"main\"\r\nRETURN\r\nPROCEDURE other\r\nCLEAR\r\n", "main"},
      {"PROCEDURE DrawLogo\n ?? \"LOGO\"\n RETURN\nSTATIC PROCEDURE Main\n ?? \"MAIN\"\n RETURN\n",
       "ART.PRG:4:1: a STATIC MAIN: xHarbour stops at the start " + kStops +
           ", Harbour runs the first procedure, DrawLogo; --procedure NAME decodes one"},
      {"* art\r\n?? \"TOP\"\r\n  static proc main\r\n?? \"MAIN\"\r\n",
       "ART.PRG:3:3: a STATIC MAIN: xHarbour stops at the start " + kStops +
           ", Harbour runs the statements before the first procedure; --procedure NAME decodes one"},
      {"STATIC PROCEDURE Main\r\n?? \"MAIN\"\r\nPROCEDURE b\r\n?? \"b\"\r\n",
       "ART.PRG:1:1: a STATIC MAIN: neither runtime starts the file " + kStops + "; --procedure NAME decodes one"},
      {"* only a comment\r\nSTATIC PROCEDURE Logo\r\n?? \"LOGO\"\r\nPROCEDURE b\r\n?? \"b\"\r\n",
       "ART.PRG:2:1: a STATIC first procedure and no public MAIN: Harbour stops at the start " + kStops +
           ", xHarbour runs the file's own empty procedure and prints nothing; --procedure NAME decodes one"},
      {"?? \"top\"\r\nSTATIC PROCEDURE Logo\r\n?? \"LOGO\"\r\n", "top"},
  };
  for (const Start& start : cases) {
    const DecodedProcedure decoded = DecodeProcedure(start.text);
    EXPECT_EQ(decoded.refusal ? Described(decoded) : decoded.bytes, start.printed) << start.text;
  }
  // Named, the procedure is decoded whatever the start.
  EXPECT_EQ(DecodeProcedure(cases[0].text, "drawlogo").bytes, "LOGO");
  // The cases are picked by position, 0 and 7, so a case added above them shifts these two lines.
  // Here the name lifts the refusal of the STATIC MAIN.
  EXPECT_EQ(DecodeProcedure(cases[7].text, "main").bytes, "MAIN");
}

// A start decoded past the first block has handed its bytes on before a
// MAIN shows they are not what runs: they are dropped, or, where they
// cannot be, the MAIN is refused.
TEST(ProcedureDecoderTest, BytesOfAStartThatDoesNotRunAreDropped) {
  // A million bytes, well over the 256 KiB checked below, so part of them is handed on before the
  // PROCEDURE line is read.
  const std::string text = "?? SPACE(1000000)\r\nPROCEDURE Main\r\n?? \"MAIN\"\r\n";
  // DecodeProcedure still holds the bytes itself and can drop them, so just MAIN's text remains.
  EXPECT_EQ(DecodeProcedure(text).bytes, "MAIN");
  std::string printed;
  ProcedureDecoder decoder(
      "",
      [&printed](std::string_view bytes) {
        printed.append(bytes);
        return true;
      },
      [](const DecodeMessage&) {});
  EXPECT_FALSE(decoder.Feed(text));
  ASSERT_TRUE(decoder.refusal());
  EXPECT_EQ(decoder.refusal()->Describe("ART.PRG"),
            "ART.PRG:2:1: both runtimes start at this MAIN, but what was decoded before it has been sent already");
  EXPECT_GE(printed.size(), 256u * 1024);
}

// What xHarbour alone refuses or prints wrong is decoded as Harbour runs
// it, with a warning.
TEST(ProcedureDecoderTest, WhatOnlyXHarbourGetsWrongIsWarned) {
  // In the second text the digits 4 and 1 follow a NUL inside one literal and are warned about.
  // The 8 is not an octal digit, and the 7 and the 5 stand in a different term from their NUL, so
  // they are not. The literal is split in the source because \x00 would otherwise take the 1, 2
  // and c after it as further hex digits. A byte-order mark inside a literal is plain text.
  const std::vector<Warned> cases = {
      {"\xEF\xBB\xBF?? \"bom\"\r\n",
       {"1:1: a UTF-8 byte-order mark: Harbour skips it, xHarbour refuses the file "
        "(a syntax error); decoded as Harbour runs it"}},
      {"?? \"a\0004b\x00"
       "12c\x00"
       "8\" + \"\x00\" + \"7\" + CHR(0) + \"5\"\r\n"s,
       {"1:6: a NUL byte before the digit 4: xHarbour reads them as one octal code and prints another byte; "
        "decoded as written",
        "1:9: a NUL byte before the digit 1: xHarbour reads them as one octal code and prints another byte; "
        "decoded as written"}},
      {"?? \"\xEF\xBB\xBF\"\r\n", {}},
  };
  for (const Warned& warned : cases) {
    const DecodedProcedure decoded = DecodeProcedure(warned.text);
    ASSERT_FALSE(decoded.refusal) << Described(decoded);
    std::vector<std::string> told;
    for (const DecodeMessage& warning : decoded.warnings) told.push_back(warning.Describe("F").substr(2));
    EXPECT_EQ(told, warned.warnings) << warned.text;
  }
  // The NUL bytes and the digits come out as separate bytes, just as the text has them.
  EXPECT_EQ(DecodeProcedure(cases[1].text).bytes,
            "a\0004b\x00"
            "12c\x00"
            "8\x00"
            "7\x00"
            "5"s);
}

// Whatever follows RETURN on the footer line is never read, so every footer
// that starts with the word gives the art back, even one the runtimes would
// not compile.
TEST(ProcedureDecoderRoundTripTest, AnyFooterStartingWithReturn) {
  for (const std::string_view footer :
       {"RETURN /* never closed", "RETURN /* closed */ x", "return(0)", "RETU ;", "RETURN \"open", "RETURN [",
        "RETURN 'a", "RETURN ?? \"x\"", "RETURN && /* ;", "RETURN **Return from Procedure** ;", "RETURN [2J[H[0;1;34m",
        "RETURN x; ?? \"not printed\"; y /* z"}) {
    const std::string procedure = BuildPrgFile("* header", "art & \"more\"", footer);
    const DecodedProcedure decoded = DecodeProcedure(procedure);
    EXPECT_FALSE(decoded.refusal) << footer << ": " << Described(decoded);
    EXPECT_EQ(decoded.bytes, "art & \"more\"") << footer;
  }
  // A statement on a later line is still refused, and a comment left open
  // before the RETURN line is still a fault of the text.
  EXPECT_EQ(Described(DecodeProcedure("RETURN ; ?? \"a\"\r\n?? \"b\"\r\n")),
            "ART.PRG:2:1: cannot read ?? after RETURN: the runtimes refuse code that never runs");
  EXPECT_EQ(Described(DecodeProcedure("?? \"a\" /* open\r\n?? \"b\"\r\nRETURN /* x\r\n")),
            "ART.PRG:1:8: comment not closed by \"*/\"");
}

// What the encoder writes, with a given header and footer, for `input`.
std::string Encoded(std::string_view input, size_t variant) {
  // The third header holds a quote, an ampersand before a name, an open comment and a trailing
  // semicolon, none of which may count inside a "*" line.
  static const std::string kHeaders[] = {ProposedHeader("ART.ANS"), "*", "* \"&name;\" /* ;", "**"};
  static const std::string kFooters[] = {std::string(kProposedFooter), "RETURN", "RETURN && Return from Procedure",
                                         "RETURN 0"};
  // The variant picks the header by its remainder and the footer by its quotient, so 0 to 15 cover
  // all sixteen pairs: 6 gives header 2 and footer 1. Larger values start over.
  return BuildPrgFile(kHeaders[variant % 4], input, kFooters[variant / 4 % 4]);
}

// Every line indented by a space: the same statements, read through the
// tokens rather than the encoder's plain lines.
std::string Indented(std::string_view procedure) {
  std::string out = " ";
  for (char c : procedure) {
    out += c;
    if (c == '\n') out += ' ';
  }
  return out;
}

// Decodes the procedure as written and again indented, and both must give the input back. No
// warning is allowed either, so the encoder must not let an ampersand meet a name within a
// statement. The ASSERTs leave this helper but not the calling loop, so `what` has to tell which
// input failed.
void ExpectRoundTrip(std::string_view input, size_t variant, std::string_view what) {
  const std::string procedure = Encoded(input, variant);
  for (const std::string& text : {procedure, Indented(procedure)}) {
    const DecodedProcedure decoded = DecodeProcedure(text);
    ASSERT_FALSE(decoded.refusal) << what << ": " << Described(decoded);
    ASSERT_EQ(decoded.bytes, input) << what;
    // The message is built only when the check fails, so warnings[0] exists whenever it is read.
    ASSERT_TRUE(decoded.warnings.empty()) << what << ": " << decoded.warnings[0].Describe("ART.PRG");
  }
}

TEST(ProcedureDecoderRoundTripTest, EveryByteAndEveryPairOfBytes) {
  std::string all;
  // Counts in an int, since a char could not reach 256 and the loop would not end.
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
  ExpectRoundTrip(all, 0, "all bytes");
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string pair{static_cast<char>(first), static_cast<char>(second)};
      // The sum of the two bytes runs through all sixteen variants as the second byte goes up, so
      // the pairs are spread over the headers and footers without trying each pair with all of
      // them.
      ExpectRoundTrip(pair, static_cast<size_t>(first + second),
                      "bytes " + std::to_string(first) + " " + std::to_string(second));
    }
  }
}

TEST(ProcedureDecoderRoundTripTest, RandomInputsOfEveryLength) {
  // The fixed seed gives the same inputs in every run, so a failing length can be run again.
  std::mt19937_64 rng(14);
  // Plain bytes, then art-like mixes heavy in control bytes, quotes, "&" and letters.
  static constexpr std::string_view kArtBytes = "\x1b[;0123456789mHJ\"&&aZ_ \r\n\x1a\xdb\xb0";
  // Starts at 0, so empty art has to come back as well. The length also serves as the variant.
  for (size_t length = 0; length < 700; ++length) {
    for (int kind = 0; kind < 2; ++kind) {
      std::string input(length, '\0');
      // Kind 0 takes the low byte of each number, so any byte may come up; kind 1 draws from
      // kArtBytes, where quotes, ampersands and letters often stand side by side.
      for (char& c : input) c = kind == 0 ? static_cast<char>(rng()) : kArtBytes[rng() % kArtBytes.size()];
      ExpectRoundTrip(input, length, "length " + std::to_string(length));
    }
  }
}

TEST(ProcedureDecoderRoundTripTest, TheDemoAndTheSamplesUpToTheirEndMark) {
  for (const char* name : {"/examples/DEMO.ANS", "/tests/samples/bs-alove.ans", "/tests/samples/cl!-al05.ans",
                           "/tests/samples/n-silove.ans"}) {
    const std::string art = testing::ReadFileBytes(SCRIVLET_SOURCE_DIR + std::string(name));
    // When there is no end mark, find gives npos and substr keeps the whole file.
    const std::string converted = art.substr(0, art.find('\x1a'));  // a trailer is never converted
    // Keeps a sample that is empty, or that is cut off early by its end mark, from passing with
    // next to nothing tested.
    ASSERT_GT(converted.size(), 600u) << name;
    for (size_t variant = 0; variant < 16; ++variant) ExpectRoundTrip(converted, variant, name);
  }
}

}  // namespace
}  // namespace scrivlet
