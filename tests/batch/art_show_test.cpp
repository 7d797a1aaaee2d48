// --show: a canvas row as UTF-8 glyphs with only the colour changes, and the
// real scrivlet-convert --show on art files, ?? procedures, standard input
// and refusals.
#include "batch/art_show.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "canvas/art_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/convert_binary.h"
#include "tests/support/sauce_record.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::kConvertBinary;

// If the layout is refused, the expectation records it and std::get then throws
// std::bad_variant_access, so a caller never goes on with a canvas that was not laid out.
Canvas Laid(std::string_view art, int width, bool ice) {
  auto result = LayOutArtBytes(art, width, ice);
  EXPECT_TRUE(std::holds_alternative<Canvas>(result));
  return std::get<Canvas>(std::move(result));
}

// The rows are appended to one string in order from row 0, so an expected text covers the line
// ends between rows as well as their glyphs.
std::string Shown(const Canvas& canvas) {
  std::string text;
  for (int row = 0; row < canvas.rows(); ++row) AppendShownRow(canvas, row, text);
  return text;
}

TEST(ShownRows, AreGlyphsWithOnlyTheColourChanges) {
  // In the first case bold plus 31 gives the bright foreground 91. The 0;32 after it gives plain
  // 32, with no background code as 40 still holds. The fourth column is a blank, back at 37.
  const struct {
    const char* rule;
    std::string art;
    int width;
    bool ice;
    std::string text;
  } cases[] = {
      {"the reset colours, then only the foreground changes", "A\x1b[1;31mB\x1b[0;32mC", 4, false,
       "\x1b[37;40mA\x1b[91mB\x1b[32mC\x1b[37m \x1b[0m\n"},
      {"code page 437 glyphs, control bytes as their pictures", "\xdb\xb0\x01\x7f", 4, false,
       "\x1b[37;40m\xe2\x96\x88\xe2\x96\x91\xe2\x98\xba\xe2\x8c\x82\x1b[0m\n"},
      {"each row starts from the reset and ends with one", "\x1b[44mAB\x1b[0mC", 2, false,
       "\x1b[37;44mAB\x1b[0m\n\x1b[37;40mC \x1b[0m\n"},
      {"without iCE blink is 5 and its end 25", "\x1b[5;41mA\x1b[0;41mB", 2, false, "\x1b[37;41;5mA\x1b[25mB\x1b[0m\n"},
      {"with iCE a bright background is 100-107", "\x1b[5;41mA\x1b[0;1;46mB", 2, true,
       "\x1b[37;101mA\x1b[97;46mB\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(Shown(Laid(c.art, c.width, c.ice)), c.text);
  }
}

struct ShowRun {
  int status;
  std::string out;
  std::string err;
};

ShowRun RunShow(const std::vector<std::string>& arguments, std::string_view input = {}) {
  testing::ChildProcess child(kConvertBinary, arguments);
  // The condition is true at once because no output is waited for here. Closing the input
  // afterwards gives a run that reads "-" its end of file.
  child.Pump(input, [] { return true; });
  child.CloseInput();
  const int status = child.Finish();
  // A run ended by a signal gives -1, which matches neither the 0 nor the 1 that the tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, child.out, child.err};
}

TEST(ShowBinary, ShowsFilesAndStandardInputAndTellsEachFailureOnce) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  testing::TempDir dir;
  // A SAUCE record of 4 columns: the width --columns overrides.
  const std::string record = testing::SauceRecordBytes({.tinfo1 = 4});
  // Byte 26 ends the art, so the record behind it must not show up as glyphs.
  dir.Write("narrow.ans", "ABCDEF\x1a" + record);
  // The cursor is sent to row 32768, one past the tallest art allowed, before a glyph is put
  // there.
  dir.Write("tall.ans", "\x1b[32768HX");

  const ShowRun narrow = RunShow({"--show", "narrow.ans"});
  EXPECT_EQ(narrow.status, 0) << narrow.err;
  // Six glyphs at the record's 4 columns make two rows, the second filled with two blanks.
  EXPECT_EQ(narrow.out, "\x1b[37;40mABCD\x1b[0m\n\x1b[37;40mEF  \x1b[0m\n");
  EXPECT_EQ(narrow.err, "");

  const ShowRun wide = RunShow({"--show", "--columns", "3", "-"}, "ABCDEF");
  EXPECT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.out, "\x1b[37;40mABC\x1b[0m\n\x1b[37;40mDEF\x1b[0m\n");

  // Every input in turn; the failures told one line each, the rest shown.
  const ShowRun mixed = RunShow({"--show", "--columns=2", "missing.ans", "tall.ans", "narrow.ans"});
  // One failed input is enough for status 1, even though the last one is shown.
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.err,
            "scrivlet-convert: missing.ans: cannot open: No such file or directory\n"
            "scrivlet-convert: tall.ans: cannot lay out: the art is taller than 32767 rows\n");
  EXPECT_EQ(mixed.out, "\x1b[37;40mAB\x1b[0m\n\x1b[37;40mCD\x1b[0m\n\x1b[37;40mEF\x1b[0m\n");
  // Showing must leave no file behind, so just the two inputs are listed.
  EXPECT_EQ(dir.List(), "narrow.ans tall.ans");
}

TEST(ShowBinary, ShowsBothFormsOfProcedureAsTheirArt) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  testing::TempDir dir;
  // 40 columns and iCE colours from a SAUCE record, which only the screen
  // form carries on (the ?? form ends at the 26).
  const std::string record = testing::SauceRecordBytes({.tinfo1 = 40, .flags = 1});
  std::string art = "\x1b[0;5;44m bright \x1b[1;33;41mtext\x1b[0m\r\n";
  // The segments hold 9 glyphs up to row 9 and 10 after it, 110 in all without a line end. They
  // wrap to three rows at 40 columns but would take two at 80, so a lost width changes the output.
  for (int i = 0; i < 12; ++i) art += "\x1b[3" + std::to_string(i % 8) + "m\xdb\xb1\xb0 row " + std::to_string(i);
  dir.Write("art.ans", art + "\x1a" + record);
  ASSERT_EQ(RunShow({"--screen", "-o", "screen.prg", "art.ans"}).status, 0);
  ASSERT_EQ(RunShow({"-o", "print.prg", "art.ans"}).status, 0);

  const ShowRun from_art = RunShow({"--show", "art.ans"});
  EXPECT_EQ(from_art.status, 0) << from_art.err;
  // Blink on background 44 becomes the bright background 104, which shows that the record's iCE
  // flag was used.
  EXPECT_NE(from_art.out.find("\x1b[37;104m bright "), std::string::npos) << from_art.out;
  const ShowRun from_screen = RunShow({"--show", "screen.prg"});
  EXPECT_EQ(from_screen.status, 0) << from_screen.err;
  EXPECT_EQ(from_screen.out, from_art.out);
  const ShowRun from_print = RunShow({"--show", "--columns=40", "--ice", "print.prg"});
  EXPECT_EQ(from_print.status, 0) << from_print.err;
  EXPECT_EQ(from_print.out, from_art.out);
}

TEST(ShowBinary, ShowsWhatAPrintProcedurePrints) {
  if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  testing::TempDir dir;
  // The pieces join to AB, an escape sequence for bold, and C. Bold turns the foreground to 97 for
  // the C, and the blank in the fourth column returns to 37.
  dir.Write("art.prg", "* art\r\n?? \"AB\"+CHR(27)+\"[1mC\"\r\nRETURN\r\n");
  dir.Write("bad.PRG", "@ 1, 1 SAY \"x\"\r\n");
  const ShowRun shown = RunShow({"--show", "--columns=4", "art.prg", "bad.PRG"});
  EXPECT_EQ(shown.status, 1);
  EXPECT_EQ(shown.out, "\x1b[37;40mAB\x1b[97mC\x1b[37m \x1b[0m\n");
  EXPECT_EQ(shown.err, "bad.PRG:1:1: cannot read @: only ?, ?? and RETURN statements are decoded\n");
}

}  // namespace
}  // namespace scrivlet
