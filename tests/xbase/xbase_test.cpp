// Converted procedures compiled and run in the two xBase runtimes: what a
// procedure prints must be, byte for byte, its art up to the end mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "convert/procedure_texts.h"
#include "tests/support/prg_file.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/xbase/art_cases.h"
#include "tests/xbase/case_program.h"
#include "tests/xbase/converters.h"
#include "tests/xbase/xbase_runtime.h"
#include "tools/art_generator.h"

namespace scrivlet::xbase {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;

// Given to both converters wherever the footer is not itself under test: both compilers accept a
// bare RETURN.
constexpr std::string_view kFooter = "RETURN";
// The byte sweep is split into this many programs, so they build in parallel.
constexpr int kSweepSlices = 8;

// Gives one line per failure, so an empty result means that nothing failed. Callers compare it
// with "", and a mismatch then shows the whole list.
std::string Joined(const std::vector<std::string>& failures) {
  std::string text;
  for (const std::string& failure : failures) text += failure + "\n";
  return text;
}

// Pairs each converted file with what it must print.
std::vector<ConvertedCase> Converted(const std::vector<ArtCase>& arts, const std::vector<std::string>& files) {
  // files[i] must be the conversion of arts[i]; nothing checks that the two lists have the same
  // length. The expected text is cut by UpToEndMark because what follows the mark is not meant to
  // be printed.
  std::vector<ConvertedCase> cases;
  for (size_t i = 0; i < arts.size(); ++i) cases.push_back({arts[i].label, files[i], UpToEndMark(arts[i].art)});
  return cases;
}

// The environment variable wins as soon as it is set, even to a folder that does not exist, so
// callers check the result before they read from it.
fs::path SamplesFolder() {
  if (const char* samples = std::getenv("SCRIVLET_SAMPLES")) return samples;
  return fs::path(SCRIVLET_SOURCE_DIR) / ".." / "shared" / "samples";
}

// A code page 437 glyph line of `length` bytes starting with `start`.
std::string GlyphLine(std::string start, size_t length) {
  // The index is the line's current length, not the number of glyphs added: after the two bytes of
  // "* " the first glyph is kGlyphs[2], \xbb, and a line of 79 gets 77 glyphs. A start that is
  // already long enough comes back unchanged.
  static constexpr std::string_view kGlyphs = "\xc9\xcd\xbb\xba\xb0\xb1\xb2\xdb\xdc\xdf\x80\x9b\xe1\xfe\xff\xae\xaf";
  while (start.size() < length) start += kGlyphs[start.size() % kGlyphs.size()];
  return start;
}

class XbaseRuntime : public ::testing::TestWithParam<Runtime> {
 protected:
  // A runtime that is not configured fails the test instead of skipping it. GoogleTest does not
  // run the test body after a fatal failure in SetUp, so the tests need no check of their own.
  void SetUp() override {
    std::string why_not;
    if (!RuntimeConfigured(GetParam(), &why_not)) GTEST_FAIL() << why_not;
  }
  Runtime runtime() const { return GetParam(); }

  // All cases go to RunCases in one call, and the test goes on after a mismatch, which reports the
  // failures together with the number of cases tried.
  void ExpectPrinted(const std::vector<ConvertedCase>& cases, std::string_view program) {
    EXPECT_EQ(Joined(RunCases(runtime(), dir_.path(), program, cases)), "") << cases.size() << " cases";
  }

  TempDir dir_;
};

// GoogleTest takes only letters, digits and underscores in these suffixes and wants them unique,
// so RuntimeName has to keep to that.
std::string ParamName(const ::testing::TestParamInfo<Runtime>& info) { return std::string(RuntimeName(info.param)); }

TEST_P(XbaseRuntime, ControlRunsPairsAndEndMarksThroughTheBatchConverter) {
  // The three sets are joined first, so that one run of the converter and one call of RunCases
  // serve them all.
  std::vector<ArtCase> arts = BoundaryPairs();
  for (auto more : {ControlRuns(), EndMarks()}) arts.insert(arts.end(), more.begin(), more.end());
  ExpectPrinted(Converted(arts, ConvertWithBatchBinary(dir_.path(), arts, kFooter)), "generated");
}

TEST_P(XbaseRuntime, AmpersandBeforeNamesIsPrintedNotExpanded) {
  // In xBase an & before a name inside a string literal is a macro: the variable's value takes the
  // place of the name. Such art comes out whole only if the converter keeps the & and the name
  // from meeting in one literal.
  const std::vector<ArtCase> arts = AmpersandBeforeNames();
  ExpectPrinted(Converted(arts, ConvertWithBatchBinary(dir_.path(), arts, kFooter)), "ampersands");
}

TEST_P(XbaseRuntime, LargeArtLikeFile) {
  std::string art;
  // 3 << 20 is 3145728 bytes, the 3 MiB of the label, all converted and compared as a single case.
  ArtGenerator(15).AppendAtLeast(art, 3 << 20);
  const std::vector<ArtCase> arts{{"3 MiB of generated art", art}};
  ExpectPrinted(Converted(arts, ConvertWithBatchBinary(dir_.path(), arts, kFooter)), "large");
}

// The demo art and the shared samples through both programs, all of them
// under the caller with the PRIVATE variables, and each file the dialogue
// wrote built alone as its program's start, as users build it. xHarbour
// makes a symbol of the file's name, so a name that is no identifier
// (`BS-ALOVE.PRG`) is refused there and built under a plain one.
TEST_P(XbaseRuntime, DemoAndSamplesThroughBothPrograms) {
  std::vector<fs::path> arts{fs::path(SCRIVLET_SOURCE_DIR) / "examples" / "DEMO.ANS"};
  if (fs::is_directory(SamplesFolder())) {
    for (const char* name : {"bs-alove.ans", "cl!-al05.ans", "n-silove.ans"}) arts.push_back(SamplesFolder() / name);
  } else {
    // This failure is not fatal: without the samples the test is red, but the demo art is still
    // converted and run.
    ADD_FAILURE() << "no samples in " << SamplesFolder() << " (set SCRIVLET_SAMPLES)";
  }
  std::vector<ConvertedCase> cases;
  std::vector<std::string> dialogue_files;
  for (const fs::path& path : arts) {
    const std::string art = ReadFileBytes(path);
    const std::string stem = path.stem().string();
    // The dialogue is given only the stem, without a folder, so the art has to lie in the test's
    // own folder under its own name.
    fs::copy_file(path, dir_.path() + "/" + path.filename().string());
    const DialogueOutput from_dialogue = ConvertInDialogue({stem, std::nullopt, std::string(kFooter)});
    // Each art gets a batch folder of its own, named by its stem. One art goes in, so the one
    // result is at [0].
    const std::string from_batch = ConvertWithBatchBinary(dir_.path() + "/batch-" + stem, {{stem, art}}, kFooter)[0];
    // The order of these two pushes matters: the loop further down finds the dialogue's case of
    // art i at cases[2 * i].
    cases.push_back({path.filename().string() + " through the dialogue", from_dialogue.text, UpToEndMark(art)});
    cases.push_back({path.filename().string() + " through scrivlet-convert", from_batch, UpToEndMark(art)});
    dialogue_files.push_back(from_dialogue.name);
  }
  ExpectPrinted(cases, "samples");

  for (size_t i = 0; i < dialogue_files.size(); ++i) {
    // A copy, because the name may be changed below while dialogue_files[i] must still name the
    // file that the dialogue wrote.
    std::string file = dialogue_files[i];
    if (runtime() == Runtime::kXHarbour && file.find_first_of("-!") != std::string::npos) {
      // The refusal is checked before the file is renamed, so the test also tells when xHarbour
      // begins to accept such names and the detour is no longer needed.
      EXPECT_FALSE(BuildAndRun(runtime(), dir_.path(), file).built) << file;
      std::replace_if(
          file.begin(), file.end(), [](char c) { return c == '-' || c == '!'; }, '_');
      // Only the name differs, as in `BS_ALOVE.PRG` for `BS-ALOVE.PRG`; the bytes built are still
      // those of the dialogue.
      fs::copy_file(dir_.path() + "/" + dialogue_files[i], dir_.path() + "/" + file);
    }
    // Each art added two cases, the dialogue's first, so art 3 has its dialogue case at cases[6].
    const ConvertedCase& sample = cases[2 * i];
    const ProgramRun run = BuildAndRun(runtime(), dir_.path(), file);
    ASSERT_TRUE(run.built) << file << ":\n" << run.messages;
    EXPECT_EQ(run.status, 0) << file << ":\n" << run.messages;
    // Compared inside EXPECT_TRUE, so that a mismatch logs two sizes and not whole files of
    // control bytes.
    EXPECT_TRUE(run.output == sample.expected)
        << file << ": " << run.output.size() << " bytes printed, " << sample.expected.size() << " expected";
  }
}

// Header and footer lines typed into the dialogue: empty, the longest each
// field takes, with code page 437 glyphs, and the footers the README advises.
TEST_P(XbaseRuntime, HeaderAndFooterLinesTypedInTheDialogue) {
  // Puts colour codes, an & before a letter and bytes above 127 into one short art. It ends
  // without a line break, so anything that a header or footer adds to the output shows at once.
  const std::string art = "\x1b[1;33m" + Filler(70) + "&S\r\n\xb0\xb1\xb2\x1b[0m";
  std::ofstream("ART.ANS", std::ios::binary) << art;
  // No value and an empty string are different here: std::nullopt keeps what the dialogue
  // proposes, "" replaces it by an empty line.
  struct Variant {
    std::string label;
    std::optional<std::string> header, footer;
  };
  // The long lines have to stay valid source. Their glyphs follow `*` or `&&`, which make the rest
  // of the line a comment: "RETURN && " is 10 bytes, so 70 glyphs fill it up to 80. The variants
  // with an empty or a comment footer have no RETURN, and the procedure ends with the file.
  const std::vector<Variant> variants{
      {"empty header", "", "RETURN"},
      {"79-character header", GlyphLine("* ", 79), "RETURN"},
      {"proposed header", std::nullopt, "RETURN"},
      {"empty footer", "* Art", ""},
      {"80-character footer", "*", GlyphLine("RETURN && ", 80)},
      {"80-character comment footer", "*", GlyphLine("* ", 80)},
      {"footer with a comment", "*", "RETURN && Return from Procedure"},
  };
  std::vector<ConvertedCase> cases;
  for (const Variant& variant : variants) {
    const std::string file = ConvertInDialogue({"ART", variant.header, variant.footer}).text;
    // Shows that the typed header reached the file before anything is run with it. An empty header
    // makes the file begin with \r\n, so find gives 0 and the first line is empty, as expected.
    ASSERT_EQ(file.substr(0, file.find("\r\n")), variant.header.value_or(ProposedHeader("ART.ANS")));
    cases.push_back({variant.label, file, art});
  }
  ExpectPrinted(cases, "lines");
}

// The footer the dialogue proposes is refused by both compilers (`**` is an
// operator), which is why scrivlet-convert's default is `RETURN` alone and the
// README has it typed in the dialogue.
TEST_P(XbaseRuntime, ProposedFooterIsRefused) {
  // The stream is a temporary, closed at the end of the statement, so the art is complete on disk
  // before the dialogue reads it.
  std::ofstream("ART.ANS", std::ios::binary) << "Art\r\n";
  const std::string file = ConvertInDialogue({"ART", std::nullopt, std::nullopt}).text;
  // Makes sure that the proposed footer is really in the file; otherwise a refused build would say
  // nothing about it.
  ASSERT_NE(file.find(std::string(kProposedFooter) + "\r\n"), std::string::npos);
  std::ofstream("proposed.prg", std::ios::binary) << file;
  const ProgramRun run = BuildAndRun(runtime(), dir_.path(), "proposed.prg");
  EXPECT_FALSE(run.built);
  // Asks for the compiler's error code as well, so that a build failing for another reason, such
  // as a missing tool, does not pass for a refusal.
  EXPECT_NE(run.messages.find("E0030"), std::string::npos) << run.messages;
}

// scrivlet-convert's file with its default header and footer builds alone, as
// it stands, and prints the art.
TEST_P(XbaseRuntime, BatchDefaultsBuildAsTheyStand) {
  const std::string art = ReadFileBytes(fs::path(SCRIVLET_SOURCE_DIR) / "examples" / "DEMO.ANS");
  const std::string file = ConvertWithBatchBinary(dir_.path() + "/batch", {{"demo", art}}, std::nullopt)[0];
  // Pins the default ending first, since a successful build alone would not show which footer was
  // written.
  ASSERT_TRUE(file.ends_with("*\r\nRETURN\r\n"));
  std::ofstream(dir_.path() + "/demo.prg", std::ios::binary) << file;
  const ProgramRun run = BuildAndRun(runtime(), dir_.path(), "demo.prg");
  ASSERT_TRUE(run.built) << run.messages;
  EXPECT_EQ(run.status, 0) << run.messages;
  EXPECT_TRUE(run.output == UpToEndMark(art)) << run.output.size() << " bytes printed";
}

// Procedures as people write them by hand: each prints in the runtimes what
// `scrivlet-convert --decode` gives for it.
struct HandWritten {
  std::string label;
  std::string text;
};
const std::vector<HandWritten> kHandWritten{
    {"three kinds of quotes", "?? \"double\" + 'single' + [bracket]\r\n"},
    {"? and ?? bare and with values", "??\r\n?\r\n? \"new line\"\r\n?? \"after\"\r\n? \"a\"\r\n"},
    {"values separated by commas", "?? \"a\", \"b\",CHR(65)\r\n? 'x', [y] , \"z\"\r\n"},
    {"CHR in any case, spaced, with a leading zero", "?? chr( 27 )+Chr(0) + CHR(255)+CHR(038)+cHr(7)\r\n"},
    {"SPACE and REPLICATE",
     "?? SPACE(3) + SPACE(0) + [|]\r\n?? REPLICATE(\"ab\", 3) + REPLICATE(\"x\", 0) + \"|\"\r\n"
     "?? ReplicatE(\"<\" + CHR(1) + \">\", 2), (\"paren\" + ('s'))\r\n"},
    {"lines continued by a semicolon, comments after it",
     "?? \"con\" + ;\r\n   \"tinued\" ; && a comment after the semicolon\r\n   + \"!\" ; // and this one\r\n\r\n"
     "?? \"next\"\r\n"},
    {"statements parted by semicolons", "?? \"one\" ; ?? \"two\";;? \"three\"\r\n"},
    {"comments of every kind",
     "* A comment line with \"quotes\" and a ; at its end;\r\nNOTE another comment line ;\r\n  && a comment\r\n"
     "// a comment\r\n/* a block comment\r\n   ?? \"not printed\" */\r\n"
     "?? \"x\" /* inline */ + /* over\r\n lines */ \"y\" // trailing comment ;\r\n"},
    {"raw bytes in literals", "?? \"raw:\t\x1b\x01\x08\x0c\x7f\x80\xb0\xdb\xff\" + '\xc4\xcd'\r\n"},
    {"& before what is not a name", "?? \"&1&(& &&\xc4&\" + '\"' + [']\r\n"},
    {"LF line ends", "?? \"lf\"\n? \"next\"\n  ?? \"indented\"\n"},
    {"lower-case RETURN with a comment", "?? \"a\"\r\n? \"b\"\r\nreturn && done\r\n"},
};

TEST_P(XbaseRuntime, HandWrittenProceduresPrintWhatDecodingGives) {
  std::vector<std::string> texts;
  for (const HandWritten& procedure : kHandWritten) texts.push_back(procedure.text);
  // The decoder's answers serve as the expected output, and decoded[i] belongs to kHandWritten[i].
  // A failure thus shows that decoder and runtime differ, not which of the two is right.
  const std::vector<std::string> decoded = DecodeWithBatchBinary(dir_.path() + "/decode", texts);
  std::vector<ConvertedCase> cases;
  for (size_t i = 0; i < kHandWritten.size(); ++i) {
    cases.push_back({kHandWritten[i].label, kHandWritten[i].text, decoded[i], true});
  }
  ExpectPrinted(cases, "decoded");
}

// Procedures the two runtimes treat apart, or that one refuses: each runtime
// does what the decoder's warning or refusal says of it.
constexpr std::string_view kStopsAtStart = "<stops: Can't locate the starting procedure>";
// The three marks are recognised by comparing the whole expected string, before any output is
// looked at, so a claim cannot use one of these texts as real output.
constexpr std::string_view kNotCompiled = "<not compiled>";
// Asks for less than the others: the program must build and print something else than the decoder
// gave, and its exit status is not looked at.
constexpr std::string_view kNotTheDecodedBytes = "<other bytes than decoded>";
// One procedure with three answers: Harbour's, xHarbour's and the decoder's. `told` is only a part
// of the decoder's message, but an empty `told` demands that there is no message at all.
struct RuntimeClaim {
  std::string label;
  std::string text;
  std::string harbour;  // what it prints, or one of the three above
  std::string xharbour;
  std::string decoded;  // what --decode writes; none when it refuses
  std::string told;     // in its message, if it gives one
  // A refusal means exit status 1 and no decoded bytes. A warning leaves the status at 0, as with
  // the 70000-byte literal, which is decoded in full.
  bool refused = false;
};

std::vector<RuntimeClaim> RuntimeClaims() {
  // Two of these make the 80000 bytes of the folding claim, whose message counts the joined string
  // and not the single literals.
  const std::string x40 = std::string(40000, 'x');
  return {
      {"a 70000-byte literal", "?? \"" + std::string(70000, 'y') + "\"\r\n", std::string(70000, 'y'),
       std::string(kNotTheDecodedBytes), std::string(70000, 'y'), "a string of 70000 bytes: xHarbour prints"},
      {"two literals folded into 80000 bytes", "?? \"" + x40 + "\" + \"" + x40 + "\"\r\n", x40 + x40,
       std::string(kNotTheDecodedBytes), x40 + x40, "a string of 80000 bytes: xHarbour prints"},
      // Where each starts a file.
      {"a public MAIN after another procedure",
       "PROCEDURE DrawLogo\r\n?? \"LOGO\"\r\nRETURN\r\nPROCEDURE Main\r\n"
       "?? \"MAIN\"\r\nRETURN\r\n",
       "MAIN", "MAIN", "MAIN", ""},
      {"a public MAIN after statements and a procedure that does not run",
       "?? \"TOP\"\r\nPROCEDURE Logo\r\nDispOut( \"logo\" )\r\nRETURN\r\nfunction mAiN()\r\n?? \"main\"\r\nRETURN "
       "NIL\r\n",
       "main", "main", "main", ""},
      {"procedures only, none named MAIN", "PROCEDURE a\r\n?? \"A\"\r\nRETURN\r\nPROCEDURE b\r\n?? \"B\"\r\nRETURN\r\n",
       "A", "", "A", ""},
      {"a STATIC first procedure and no MAIN", "STATIC PROCEDURE Logo\r\n?? \"LOGO\"\r\nRETURN\r\n",
       std::string(kStopsAtStart), "", "", "1:1: a STATIC first procedure and no public MAIN: Harbour stops", true},
      {"a STATIC MAIN after a public procedure",
       "PROCEDURE Logo\r\n?? \"LOGO\"\r\nRETURN\r\nSTATIC PROCEDURE Main\r\n"
       "?? \"MAIN\"\r\nRETURN\r\n",
       "LOGO", std::string(kStopsAtStart), "",
       "4:1: a STATIC MAIN: xHarbour stops at the start (\"Can't locate the starting procedure: 'MAIN'\"), "
       "Harbour runs the first procedure, Logo",
       true},
      {"a STATIC MAIN after statements", "?? \"TOP\"\r\nSTATIC PROCEDURE Main\r\n?? \"MAIN\"\r\nRETURN\r\n", "TOP",
       std::string(kStopsAtStart), "", "2:1: a STATIC MAIN: xHarbour stops at the start", true},
      {"a STATIC MAIN first", "STATIC PROCEDURE Main\r\n?? \"MAIN\"\r\nRETURN\r\nPROCEDURE b\r\n?? \"b\"\r\nRETURN\r\n",
       std::string(kStopsAtStart), std::string(kStopsAtStart), "", "1:1: a STATIC MAIN: neither runtime starts", true},
      // What one or both refuse, or print otherwise.
      {"NOTE after a semicolon", "?? \"a\" ; NOTE hi\r\n", std::string(kNotCompiled), std::string(kNotCompiled), "",
       "1:10: cannot read NOTE", true},
      {"NOTE at the start of a line, indented", "  NOTE hi\r\n?? \"a\"\r\n", "a", "a", "a", ""},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF?? \"bom\"\r\n", "bom", std::string(kNotCompiled), "bom",
       "1:1: a UTF-8 byte-order mark: Harbour skips it, xHarbour refuses the file"},
      {"a raw NUL before digits",
       std::string("?? \"a\0"
                   "4b\0"
                   "12c\0"
                   "9\"\r\n",
                   17),
       std::string("a\0"
                   "4b\0"
                   "12c\0"
                   "9",
                   10),
       std::string(kNotTheDecodedBytes),
       std::string("a\0"
                   "4b\0"
                   "12c\0"
                   "9",
                   10),
       "1:6: a NUL byte before the digit 4"},
      {"arithmetic in a count", "?? REPLICATE(\"=\", 10 * 2) + SPACE(80 - 79) + CHR(64 + 1)\r\n",
       "==================== A", "==================== A", "", "1:22: cannot read *: arithmetic is not read", true},
      {"a literal of 65534 bytes and REPLICATE of 70000",
       "?? \"" + x40.substr(0, 65534) + "\", REPLICATE(\"y\", 70000)\r\n",
       x40.substr(0, 65534) + " " + std::string(70000, 'y'), x40.substr(0, 65534) + " " + std::string(70000, 'y'),
       x40.substr(0, 65534) + " " + std::string(70000, 'y'), ""},
  };
}

TEST_P(XbaseRuntime, EachRuntimeDoesWhatDecodingSaysOfIt) {
  const std::vector<RuntimeClaim> claims = RuntimeClaims();
  for (size_t i = 0; i < claims.size(); ++i) {
    const RuntimeClaim& claim = claims[i];
    // A folder per claim keeps one decoding apart from the next.
    const DecodedWithMessages decoded =
        DecodeOneWithBatchBinary(dir_.path() + "/decode" + std::to_string(i), claim.text);
    EXPECT_EQ(decoded.status, claim.refused ? 1 : 0) << claim.label << ": " << decoded.messages;
    // Checked for refusals too: their `decoded` is empty, so a refusal that still wrote some bytes
    // fails here.
    EXPECT_TRUE(decoded.bytes == claim.decoded) << claim.label << ": " << decoded.bytes.size() << " bytes decoded";
    // Needs its own branch, because searching for an empty string succeeds in any message and
    // would let an unexpected warning pass.
    if (claim.told.empty()) {
      EXPECT_EQ(decoded.messages, "") << claim.label;
    } else {
      EXPECT_NE(decoded.messages.find(claim.told), std::string::npos) << claim.label << ": " << decoded.messages;
    }

    // A name such as claim0.prg is a plain identifier, so xHarbour can make its symbol from it and
    // a refusal comes from the text alone.
    const std::string file = "claim" + std::to_string(i) + ".prg";
    std::ofstream(dir_.path() + "/" + file, std::ios::binary) << claim.text;
    const ProgramRun run = BuildAndRun(runtime(), dir_.path(), file);
    const std::string& expected = runtime() == Runtime::kHarbour ? claim.harbour : claim.xharbour;
    if (expected == kNotCompiled) {
      EXPECT_FALSE(run.built) << claim.label;
      // There is no program to judge, so the loop goes on with the next claim.
      continue;
    }
    ASSERT_TRUE(run.built) << claim.label << ":\n" << run.messages;
    if (expected == kStopsAtStart) {
      EXPECT_NE(run.status, 0) << claim.label;
      // Output and messages are searched together, so it does not matter on which of the two the
      // runtime reports the stop.
      EXPECT_NE((run.output + run.messages).find("Can't locate the starting procedure"), std::string::npos)
          << claim.label << ": " << run.output << run.messages;
    } else if (expected == kNotTheDecodedBytes) {
      // Compares with the decoder's bytes, since `expected` holds only the mark here.
      EXPECT_FALSE(run.output == claim.decoded) << claim.label;
    } else {
      EXPECT_EQ(run.status, 0) << claim.label << ":\n" << run.messages;
      EXPECT_TRUE(run.output == expected) << claim.label << ": " << run.output.size() << " bytes printed";
    }
  }
}

// Runs each test of the fixture twice, once per runtime.
INSTANTIATE_TEST_SUITE_P(Both, XbaseRuntime, ::testing::Values(Runtime::kHarbour, Runtime::kXHarbour), ParamName);

// Every byte value at every position of a line, encoded by the layout both
// programs write (thousands of files through a program would cost more in
// file creation and sync than the runtimes take to build them all).
class EveryByteAtEveryPosition : public ::testing::TestWithParam<std::tuple<Runtime, int>> {};

TEST_P(EveryByteAtEveryPosition, IsPrinted) {
  const auto [runtime, slice] = GetParam();
  std::string why_not;
  // This suite does not use the XbaseRuntime fixture, so it has to check the runtime itself.
  if (!RuntimeConfigured(runtime, &why_not)) GTEST_FAIL() << why_not;
  TempDir dir;
  // The qualifier is needed: inside the test the bare name means the fixture class, not the
  // function that lists the arts.
  const std::vector<ArtCase> arts = xbase::EveryByteAtEveryPosition();
  std::vector<ConvertedCase> cases;
  // Slice 3 takes arts 3, 11, 19 and so on. The slices start at 0 to 7 and step by 8, so together
  // they cover each art exactly once.
  for (size_t i = static_cast<size_t>(slice); i < arts.size(); i += kSweepSlices) {
    // The art is expected whole, without UpToEndMark, so a byte that cuts the output short counts
    // as a failure.
    cases.push_back({arts[i].label, BuildPrgFile(ProposedHeader("ART.ANS"), arts[i].art, kFooter), arts[i].art});
  }
  EXPECT_EQ(Joined(RunCases(runtime, dir.path(), "sweep", cases)), "") << cases.size() << " cases";
}

// Two runtimes times eight slices make 16 tests, which a parallel test runner can spread out.
INSTANTIATE_TEST_SUITE_P(Both, EveryByteAtEveryPosition,
                         ::testing::Combine(::testing::Values(Runtime::kHarbour, Runtime::kXHarbour),
                                            ::testing::Range(0, kSweepSlices)),
                         [](const ::testing::TestParamInfo<std::tuple<Runtime, int>>& info) {
                           // The slice number is part of the name because the runtime alone would
                           // give eight tests the same one.
                           return std::string(RuntimeName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace scrivlet::xbase
