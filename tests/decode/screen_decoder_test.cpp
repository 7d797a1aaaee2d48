// The screen form back into art: art laid out, painted by the screen form
// and decoded lays out as the same canvas; what the decoded art looks like;
// the procedures that are not the screen form, and the places of refusals.
#include "decode/screen_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "canvas/art_layout.h"
#include "convert/screen_encoder.h"
#include "tests/support/random_bytes.h"
#include "tools/art_generator.h"

namespace scrivlet {
namespace {

// Wraps the encoder's lines in a comment header and a closing RETURN, so that the decoder is given
// a whole procedure. The sink returns true on each call and so never asks the encoder to stop.
std::string ScreenForm(const Canvas& canvas) {
  std::string procedure = "* ART.ANS converted\r\n*\r\n";
  ScreenEncoder().Encode(canvas, [&procedure](std::string_view lines) {
    procedure += lines;
    return true;
  });
  return procedure + "*\r\nRETURN\r\n";
}

struct Decoded {
  std::string art;
  std::string refusal;
};

// Fed in blocks of `block` bytes (0: all at once).
Decoded Decode(std::string_view procedure, size_t block = 0) {
  Decoded decoded;
  ScreenDecoder decoder([&decoded](std::string_view bytes) {
    decoded.art += bytes;
    return true;
  });
  bool fed = true;
  // With block 0 the step is one more than the length, so a single pass takes the whole text. With
  // any other block, substr cuts the last piece short at the end of the procedure.
  const size_t step = block == 0 ? procedure.size() + 1 : block;
  for (size_t at = 0; fed && at < procedure.size(); at += step) fed = decoder.Feed(procedure.substr(at, step));
  // Finish is called only when Feed has accepted all the blocks, since it can refuse too: a text
  // that breaks off inside a row is a refusal.
  if (fed) fed = decoder.Finish();
  if (!fed && decoder.refusal()) decoded.refusal = decoder.refusal()->Describe("ART.PRG");
  return decoded;
}

// On a layout error the expectation prints the message, then std::get throws
// std::bad_variant_access, so no test goes on without a canvas.
Canvas LaidOut(std::string_view art, const LayoutOptions& options = {}) {
  std::variant<Canvas, LayoutError> canvas = LayOutArt(art, options);
  EXPECT_TRUE(std::holds_alternative<Canvas>(canvas)) << std::get<LayoutError>(canvas).message;
  return std::get<Canvas>(std::move(canvas));
}

TEST(ScreenDecoder, ArtComesBackAsTheSameCanvas) {
  struct Art {
    std::string name;
    std::string bytes;
    LayoutOptions options;
  };
  // The loop below fills "every attribute" through index 5. An entry inserted before it would send
  // those bytes to the wrong art.
  std::vector<Art> arts{
      {"nothing", "", {}},
      {"a drawn space in the reset colours, last", "x\r\n \r\n", {}},
      {"blank rows between full ones", std::string(80, 'A') + "\r\n\r\n\r\n" + std::string(80, 'B'), {}},
      {"a cursor left up and right", "one\r\ntwo\r\nthree\x1b[1;30H", {}},
      {"a cursor left far below", "Art\x1b[60B", {}},
      {"every attribute", "", {}},
      {"iCE colours at 132 columns", "\x1b[5;44;1;33m" + std::string(200, '\xdb') + "\x1b[0m tail", {132, true}},
      {"one column", "abc\r\n\x1b[7mdef", {1, false}},
      // Written back without the sequences that add nothing, the text "SAUCE" stands 128 bytes
      // before the end, where a record is read.
      {"SAUCE in the text",
       std::string(80, 'x') + "SAUCE" + std::string(75, 'y') + "\x1b[1m\x1b[0m" + std::string(46, 'z') + "\r\n",
       {}},
  };
  for (int attribute = 0; attribute < 256; ++attribute) {
    // Each sequence starts with a reset, so no colour depends on the one before. Attribute 0x9E
    // (158) has bits 8 and 0x80 set, 158 % 8 is 6 and 9 % 8 is 1, which gives ESC[0;1;5;36;41m and
    // a '#'.
    arts[5].bytes += "\x1b[0;" + std::string((attribute & 8) != 0 ? "1;" : "") + ((attribute & 0x80) != 0 ? "5;" : "") +
                     "3" + std::to_string(attribute % 8) + ";4" + std::to_string((attribute >> 4) % 8) + "m#";
  }
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::string generated;
    ArtGenerator(seed).AppendAtLeast(generated, 20000);
    // Widths go from 60 for seed 1 to 160 for seed 6. The flag is on for even seeds here and for
    // odd seeds in the random bytes.
    arts.push_back(
        {"generated art, seed " + std::to_string(seed), generated, {40 + 20 * static_cast<int>(seed), seed % 2 == 0}});
    arts.push_back(
        {"random bytes, seed " + std::to_string(seed), testing::RandomBytes(3000, seed), {80, seed % 2 == 1}});
  }
  for (const Art& art : arts) {
    SCOPED_TRACE(art.name);
    const Canvas canvas = LaidOut(art.bytes, art.options);
    // Blocks of 1 and 7 bytes split statements across Feed calls, so the decoder has to keep its
    // state between them.
    for (const size_t block : {size_t{0}, size_t{1}, size_t{7}}) {
      const Decoded decoded = Decode(ScreenForm(canvas), block);
      ASSERT_EQ(decoded.refusal, "") << "blocks of " << block;
      // The decoded art is laid out without art.options, so it has to carry its own width.
      EXPECT_TRUE(LaidOut(decoded.art) == canvas) << "blocks of " << block;
    }
  }
}

TEST(ScreenDecoder, WritesAResetColourChangesAndLineEndsOnlyAfterShorterRows) {
  Canvas canvas(4, false);
  for (int column = 0; column < 4; ++column) canvas.Put(0, column, {'A', 0x1F});
  canvas.Put(1, 0, {'b', 0x1F});
  canvas.Put(1, 1, {'c', 0x07});
  canvas.Put(2, 3, {'d', 0xCE});
  canvas.SetCursor(3, 0);
  // The 52 bytes up to 'd' are the size in the record (0x34), followed by width 4 and height 3.
  // The full first row wraps without a line end. Attribute 0xCE splits into blink and red behind
  // (5, 41) and bright yellow (1, 33), because ANSI numbers red 1 and yellow 3.
  EXPECT_EQ(Decode(ScreenForm(canvas)).art,
            "\x1b[0m\x1b[0;1;37;44mAAAAb\x1b[0;37;40mc\r\n   \x1b[0;1;5;33;41md"
            "\x1a"
            "SAUCE00" +
                std::string(83, ' ') + std::string("\x34\0\0\0\x01\x01\x04\0\x03\0", 10) + std::string(28, '\0'));
}

// Header comments, blank lines and spaces around the statement do not count. A statement cut off
// before its line end stays undecided, as more bytes could still complete it.
TEST(ScreenDecoder, TellsTheScreenFormByItsFirstStatement) {
  EXPECT_EQ(KindOfProcedure("* header\r\n*\r\nPARAMETERS nArtTop\r\n"), ProcedureKind::kScreen);
  EXPECT_EQ(KindOfProcedure("* header\r\n\r\n  PARAMETERS nArtTop  \n"), ProcedureKind::kScreen);
  EXPECT_EQ(KindOfProcedure("* header\r\n*\r\n?? \"art\"\r\n"), ProcedureKind::kPrint);
  EXPECT_EQ(KindOfProcedure("* header\r\n*\r\nPARAMETERS x\r\n"), ProcedureKind::kPrint);
  EXPECT_EQ(KindOfProcedure("* header\r\n*\r\nPARAMETERS nArt"), ProcedureKind::kUndecided);
}

TEST(ScreenDecoder, RefusesWhatTheScreenFormDoesNotWriteWithItsPlace) {
  const std::string opening =
      "*\r\n*\r\nPARAMETERS nArtTop\r\nDispBegin() && 3 columns\r\nIF ++nR >= 0 .AND. nR <= MaxRow()\r\n";
  const struct {
    std::string text;
    // File, line and column, both counted from 1. In the first DispOutAt case the column number is
    // the 14th character, hence 6:14.
    std::string refusal;
  } cases[] = {
      {opening + "? \"art\"\r\n", "ART.PRG:6:1: not a statement of a row"},
      {opening + "DispOutAt(nR,1,\"abc\",\"W/N\")\r\n", "ART.PRG:6:14: a run at column 1 where column 0 is next"},
      {opening + "DispOutAt(nR,0,\"abc\"+,\"W/N\")\r\n", "ART.PRG:6:22: no text or CHR() term"},
      {opening + "DispOutAt(nR,0,\"abc\",\"W/Q\")\r\n", "ART.PRG:6:23: not a colour of the screen form"},
      {opening + "DispOutAt(nR,0,\"ab\",\"W/N\")\r\nENDIF\r\n", "ART.PRG:7:1: a row of 2 cells in art 3 wide"},
      {opening + "DispOutAt(nR,0,CHR(10)+\"ab\",\"W/N\")\r\n", "ART.PRG:6:14: CHR(10), which no art can draw"},
      {opening, "ART.PRG:5:1: the text ends inside a row"},
      {"*\r\nPARAMETERS nArtTop\r\nQUIT\r\n", "ART.PRG:3:1: not a statement of the screen form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decode(c.text).refusal, c.refusal);
  }
}

}  // namespace
}  // namespace scrivlet
