// The real `scrivlet-convert --screen`: standard input read whole, its SAUCE
// record read at its end, the layout options, the footer, and art the
// layout refuses leaving the old file, told once.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "batch/batch_options.h"
#include "canvas/art_layout.h"
#include "convert/prg_layout.h"
#include "convert/procedure_texts.h"
#include "convert/screen_encoder.h"
#include "tests/support/child_process.h"
#include "tests/support/convert_binary.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::TempDir;

using testing::kConvertBinary;

// The file the screen form must be for `art` laid out with `options`.
std::string ScreenFile(std::string_view header, std::string_view art, const LayoutOptions& options) {
  std::string file;
  AppendPrgOpening(file, header);
  ScreenEncoder encoder;
  encoder.Encode(std::get<Canvas>(LayOutArt(art, options)), [&file](std::string_view lines) {
    file += lines;
    return true;
  });
  AppendPrgClosing(file, kDefaultFooter);
  return file;
}

std::string Sauce(int width) {
  std::string record = "SAUCE00" + std::string(35 + 20 + 20 + 8 + 4, ' ') + "\x01\x01";
  record += static_cast<char>(width & 0xFF);
  record += static_cast<char>(width >> 8);
  return record + std::string(128 - record.size(), '\0');
}

class ScreenBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::strlen(kConvertBinary) == 0) GTEST_SKIP() << "scrivlet-convert is not built";
  }
  int Run(const std::vector<std::string>& arguments, std::string_view input) {
    testing::ChildProcess child(kConvertBinary, arguments);
    EXPECT_TRUE(child.Pump(input, [] { return true; }));
    const int status = child.Finish();
    out = child.out;
    err = child.err;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir;
  std::string out, err;
};

// Standard input is read to its end before anything is written: the width
// comes from the record after the art's end mark.
TEST_F(ScreenBinary, StandardInputIsLaidOutWithTheRecordAtItsEnd) {
  const std::string art = "\x1b[1;33;44m" + std::string(100, '\xdb') + "\x1b[0m&S\r\n\x1a" + Sauce(40);
  ASSERT_EQ(Run({"--screen", "-"}, art), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(out == ScreenFile(ProposedHeader("STDIN.ANS"), art, {})) << out;
  EXPECT_NE(out.find("\r\nDispOutAt(nR,0,\"" + std::string(40, '\xdb') + "\",\"GR+/B\")\r\nENDIF\r\n"),
            std::string::npos);
  EXPECT_TRUE(out.ends_with("\r\n*\r\nRETURN\r\n"));
}

TEST_F(ScreenBinary, ColumnsAndIceAskedForOverrideTheRecord) {
  const std::string art = "\x1b[5;41m" + std::string(30, 'x') + "\x1a" + Sauce(40);
  ASSERT_EQ(Run({"--screen", "--columns", "12", "--ice", "-o", "ART.PRG", "-"}, art), 0) << err;
  const std::string file = dir.Read("ART.PRG");
  EXPECT_TRUE(file == ScreenFile(ProposedHeader("STDIN.ANS"), art, {12, true})) << file;
  EXPECT_NE(file.find("DispOutAt(nR,0,\"xxxxxxxxxxxx\",\"W/R*\")"), std::string::npos) << file;
}

// Decoded, the screen form gives art that lays out as the canvas it paints,
// its width and iCE colours in a SAUCE record.
TEST_F(ScreenBinary, DecodedItGivesArtOfTheSameCanvas) {
  std::string art = "\x1b[1;5;32;41mgreen on bright red\r\n\x1b[0m&S \"x\"\x1b[3;50H\xdb\xdb";
  for (int i = 0; i < 40; ++i)
    art += "\x1b[3" + std::to_string(i % 8) + "m" + std::string(static_cast<size_t>(i), '\xb1') + "\r\n";
  dir.Write("ART.ANS", art);
  ASSERT_EQ(Run({"--screen", "--columns", "100", "--ice", "ART.ANS"}, ""), 0) << err;
  ASSERT_EQ(Run({"--decode", "-o", "BACK.ANS", "ART.PRG"}, ""), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(std::get<Canvas>(LayOutArt(dir.Read("BACK.ANS"), {})) == std::get<Canvas>(LayOutArt(art, {100, true})));
}

TEST_F(ScreenBinary, ArtTheLayoutRefusesLeavesTheOldFile) {
  dir.Write("TALL.ANS", std::string(40000, '\n') + "x");
  dir.Write("TALL.PRG", "the old procedure");
  ASSERT_EQ(Run({"--screen", "TALL.ANS"}, ""), 1);
  EXPECT_EQ(err, "scrivlet-convert: TALL.ANS: cannot lay out: the art is taller than 32767 rows\n");
  EXPECT_EQ(dir.List(), "TALL.ANS TALL.PRG");
  EXPECT_EQ(dir.Read("TALL.PRG"), "the old procedure");
}

}  // namespace
}  // namespace scrivlet
