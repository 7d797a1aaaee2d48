// What of a file is art, and the width and colours its SAUCE record gives,
// with the options over them.
#include "canvas/sauce.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/art_layout.h"
#include "tests/canvas/canvas_test_support.h"
#include "tests/support/sauce_record.h"

namespace scrivlet {
namespace {

using testing::Picture;
using testing::SauceComments;
using testing::SauceFields;
using testing::SauceRecordBytes;

// One file laid out whole, record included, with the picture, width and iCE setting it must give.
// The options are kept apart from the file's bytes, so a case can set them against its own record.
struct FileCase {
  const char* rule;
  std::string file;
  // An option left empty lets the record decide, or 80 columns without iCE when the record gives
  // nothing; ice set to false is a choice and overrides the record's flag.
  LayoutOptions options;
  std::string picture;
  int width;
  bool ice;
};

TEST(SauceRecord, IsNeverArtAndGivesWidthAndIce) {
  // Two drawn bytes behind a colour sequence: any record or comment byte taken for art would show
  // up after AB in the picture.
  const std::string art = "\x1b[5;44mAB";
  // Longer than the record widths 40 and 30 and the option's 25, so each of them wraps it, yet
  // shorter than 80, so the default width keeps it on one row.
  const std::string wide(50, 'W');
  // The 69 x's in one case fill exactly the room of a one-line comment block, 5 bytes of COMNT and
  // 64 of text, so only the missing COMNT makes them art.
  const std::vector<FileCase> cases = {
      {"no record: every byte before the 26",
       art + "\x1a"
             "CD",
       {{}, {}},
       "AB\n",
       80,
       false},
      {"a record after a 26", art + "\x1a" + SauceRecordBytes({}), {{}, {}}, "AB\n", 80, false},
      {"a record with no 26 before it", art + SauceRecordBytes({}), {{}, {}}, "AB\n", 80, false},
      // The renderer left out the record but drew part of its comment block.
      {"mend: a comment block with no 26 before it",
       art + SauceComments(2, 'C') + SauceRecordBytes({.comment_lines = 2}),
       {{}, {}},
       "AB\n",
       80,
       false},
      {"a comment block after a 26",
       art + "\x1a" + SauceComments(1, 'C') + SauceRecordBytes({.comment_lines = 1}),
       {},
       "AB\n",
       80,
       false},
      {"a comment count with no COMNT where it says: those bytes are art",
       art + std::string(69, 'x') + SauceRecordBytes({.comment_lines = 1}),
       {},
       "AB" + std::string(69, 'x') + "\n",
       80,
       false},
      {"a file shorter than a record has none", "AB\x1b[0m", {{}, {}}, "AB\n", 80, false},
      {"TInfo1 is the width of an ANSI file",
       wide + SauceRecordBytes({.tinfo1 = 40}),
       {},
       std::string(40, 'W') + "\n" + std::string(10, 'W') + "\n",
       40,
       false},
      {"TInfo1 of an ASCII file (type 0) and an animation (2) too",
       wide + SauceRecordBytes({.file_type = 2, .tinfo1 = 30}),
       {},
       std::string(30, 'W') + "\n" + std::string(20, 'W') + "\n",
       30,
       false},
      {"TInfo1 0 is 80", wide + SauceRecordBytes({.tinfo1 = 0}), {}, wide + "\n", 80, false},
      {"TInfo1 of a file that is no character file is not a width",
       wide + SauceRecordBytes({.data_type = 5, .tinfo1 = 40}),
       {},
       wide + "\n",
       80,
       false},
      {"TInfo1 of a character file of another type (3) is not a width",
       wide + SauceRecordBytes({.file_type = 3, .tinfo1 = 40}),
       {},
       wide + "\n",
       80,
       false},
      {"flags bit 0 is iCE", art + SauceRecordBytes({.flags = 1}), {}, "AB\n", 80, true},
      {"flags without bit 0 are not", art + SauceRecordBytes({.flags = 0x12}), {{}, {}}, "AB\n", 80, false},
      {"the options over the record",
       wide + SauceRecordBytes({.tinfo1 = 40, .flags = 1}),
       {.columns = 25, .ice = false},
       std::string(25, 'W') + "\n" + std::string(25, 'W') + "\n",
       25,
       false},
      {"--ice without a record", art, {.columns = {}, .ice = true}, "AB\n", 80, true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.rule);
    auto result = LayOutArt(c.file, c.options);
    ASSERT_TRUE(std::holds_alternative<Canvas>(result)) << std::get<LayoutError>(result).message;
    const Canvas& canvas = std::get<Canvas>(result);
    EXPECT_EQ(Picture(canvas), c.picture);
    // The picture cuts blanks at the end of a row, so AB looks alike at 40 and 80 columns; the
    // width needs its own check.
    EXPECT_EQ(canvas.width(), c.width);
    EXPECT_EQ(canvas.ice(), c.ice);
    // 5;44: blink on blue, or with iCE bright blue, is the same attribute.
    if (c.file.starts_with(art)) {
      // 0x80 for blink, 0x10 for blue behind and 0x07 for the reset foreground make 0x97; with iCE
      // the background is 9, giving the same byte.
      EXPECT_EQ(canvas.at(0, 0).attribute, 0x97);
    }
  }
}

TEST(SauceRecord, WidthPastTheCanvasIsRefusedUnlessOverridden) {
  // One column past the 1000 a canvas may have.
  const std::string file = "AB" + SauceRecordBytes({.tinfo1 = 1001});
  auto refused = LayOutArt(file, LayoutOptions{});
  ASSERT_TRUE(std::holds_alternative<LayoutError>(refused));
  EXPECT_EQ(std::get<LayoutError>(refused).message,
            "its SAUCE record gives a width of 1001 columns; at most 1000 can be laid out");
  // The option replaces the record's width before the bound is applied, so the same file now lays
  // out.
  auto overridden = LayOutArt(file, {.columns = 80, .ice = {}});
  ASSERT_TRUE(std::holds_alternative<Canvas>(overridden));
  EXPECT_EQ(std::get<Canvas>(overridden).width(), 80);
}

}  // namespace
}  // namespace scrivlet
