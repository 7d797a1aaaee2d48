// The canvas against the art scene's renderer: each art laid out, its canvas
// written as a .BIN screen and both drawn by ansilove (tests/canvas/
// renderer_compare.sh) must give the same picture, pixel for pixel. Only art
// that meets none of the renderer's mended faults, and no 256-colour or
// 24-bit sequence, can agree: the demo, the three shared samples and art
// generated with every SGR sequence from a reset; each mend is shown to
// differ.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "canvas/art_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/sauce_record.h"
#include "tests/support/temp_dir.h"
#include "tools/art_generator.h"

namespace scrivlet {
namespace {

std::string ReadSourceFile(const std::string& relative) {
  std::string bytes;
  if (std::FILE* file = std::fopen((std::string(SCRIVLET_SOURCE_DIR) + "/" + relative).c_str(), "rb")) {
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
  }
  return bytes;
}

std::string ScreenBytes(const Canvas& canvas) {
  std::string screen;
  screen.reserve(canvas.cells().size() * 2);
  for (const ArtCell& cell : canvas.cells()) {
    screen.push_back(static_cast<char>(cell.character));
    screen.push_back(static_cast<char>(cell.attribute));
  }
  return screen;
}

std::string GeneratedArt(uint64_t seed, SgrStyle style) {
  ArtGenerator generator(seed, style);
  std::string art;
  generator.AppendAtLeast(art, 48 * 1024);
  return art;
}

struct OracleCase {
  std::string name;
  std::string file;
  int width;
  bool ice;
};

TEST(RendererOracle, DrawsEachCanvasAsTheRendererDrawsItsArt) {
  std::vector<OracleCase> cases;
  // As they are, and laid out with iCE colours and at 132 columns as well.
  for (const char* art : {"examples/DEMO.ANS", "tests/samples/bs-alove.ans", "tests/samples/cl!-al05.ans",
                          "tests/samples/n-silove.ans"}) {
    const std::string file = ReadSourceFile(art);
    cases.push_back({art, file, 80, false});
    cases.push_back({std::string(art) + ", iCE", file, 80, true});
    cases.push_back({std::string(art) + ", 132 columns", file, 132, false});
  }
  for (uint64_t seed : {1, 2, 3}) {
    const std::string name = "generated art, seed " + std::to_string(seed);
    cases.push_back({name + ", 80 columns", GeneratedArt(seed, SgrStyle::kFromReset), 80, false});
    cases.push_back({name + ", 80 columns, iCE", GeneratedArt(seed, SgrStyle::kFromResetNoInvert), 80, true});
    cases.push_back({name + ", 61 columns", GeneratedArt(seed, SgrStyle::kFromReset), 61, false});
    cases.push_back({name + ", 132 columns, iCE", GeneratedArt(seed, SgrStyle::kFromResetNoInvert), 132, true});
  }
  testing::TempDir dir;
  const std::string script = std::string(SCRIVLET_SOURCE_DIR) + "/tests/canvas/renderer_compare.sh";
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    auto laid_out = LayOutArt(c.file, {.columns = c.width, .ice = c.ice});
    ASSERT_TRUE(std::holds_alternative<Canvas>(laid_out)) << std::get<LayoutError>(laid_out).message;
    const Canvas& canvas = std::get<Canvas>(laid_out);
    ASSERT_GT(canvas.rows(), 1);
    dir.Write("art.ans", c.file);
    dir.Write("screen.bin", ScreenBytes(canvas));
    std::vector<std::string> arguments = {dir.Path("art.ans"), dir.Path("screen.bin"), std::to_string(c.width)};
    if (c.ice) arguments.push_back("--ice");
    testing::ChildProcess compare(script, arguments);
    compare.CloseInput();
    const int status = compare.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << compare.out << compare.err;
  }
}

// Each mend of the renderer's faults, where the canvas deliberately differs
// from the renderer's drawing: kept out of the comparison above, and shown
// here to differ, so each is a real difference and none goes unnamed.
TEST(RendererOracle, DiffersOnlyWhereARendererFaultIsMended) {
  const std::string sauce_with_comments =
      testing::SauceComments(2, 'C') + testing::SauceRecordBytes({.comment_lines = 2});
  const std::vector<OracleCase> mends = {
      {"text after a TAB past the width", "ABCDEFGH\tX", 10, false},
      {"ESC[0;0H is row 1, column 1", "\x1b[0;0HA", 80, false},
      {"ESC[m resets", "\x1b[1;31;44mA\x1b[mB", 80, false},
      {"a second bold adds nothing", "\x1b[1m\x1b[1mA", 80, false},
      {"a second blink with iCE adds nothing", "\x1b[44;5;5mA", 80, true},
      {"inverted iCE colours swap whole", "\x1b[1;33;5;44;7mA", 80, true},
      {"38;5;n is a colour, its 5 no blink", "\x1b[38;5;196mA", 80, false},
      {"a SAUCE comment block with no 26 before it is no art", "AB" + sauce_with_comments, 80, false},
  };
  testing::TempDir dir;
  const std::string script = std::string(SCRIVLET_SOURCE_DIR) + "/tests/canvas/renderer_compare.sh";
  for (const OracleCase& c : mends) {
    SCOPED_TRACE(c.name);
    auto laid_out = LayOutArt(c.file, {.columns = c.width, .ice = c.ice});
    ASSERT_TRUE(std::holds_alternative<Canvas>(laid_out));
    ASSERT_GT(std::get<Canvas>(laid_out).rows(), 0);
    dir.Write("art.ans", c.file);
    dir.Write("screen.bin", ScreenBytes(std::get<Canvas>(laid_out)));
    std::vector<std::string> arguments = {dir.Path("art.ans"), dir.Path("screen.bin"), std::to_string(c.width)};
    if (c.ice) arguments.push_back("--ice");
    testing::ChildProcess compare(script, arguments);
    compare.CloseInput();
    const int status = compare.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << compare.out << compare.err;
  }
}

}  // namespace
}  // namespace scrivlet
