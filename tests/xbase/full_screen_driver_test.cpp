// The screen form in a real full-screen driver: the demo's procedure, called
// from a program built with Harbour's default driver (GTTRM on Linux), in a
// private tmux pane of 80x25; the pane must show the canvas's glyphs in its
// colours, cell for cell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "canvas/art_layout.h"
#include "canvas/colour_match.h"
#include "e2e/support/tmux_session.h"
#include "screen/cp437.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/xbase/converters.h"
#include "tests/xbase/xbase_runtime.h"

namespace scrivlet::xbase {
namespace {

namespace fs = std::filesystem;

// The PC colour (0-15) a pane colour stands for: the nearest of the 16 to
// the xterm palette's colour (GTTRM picks 256-colour entries near the VGA
// colours when the terminal has them).
int PcColourOf(int pane_colour) {
  if (pane_colour < 0) return -1;
  const int ansi = pane_colour < 16 ? pane_colour : NearestAnsiColour(Xterm256Rgb(pane_colour), 16);
  return AnsiToPc(ansi);
}

TEST(FullScreenDriver, DemoPaintedInTmuxShowsTheCanvas) {
  std::string why_not;
  if (!RuntimeConfigured(Runtime::kHarbour, &why_not)) GTEST_FAIL() << why_not;
  if (!e2e::TmuxSession::FindTmux()) GTEST_FAIL() << "tmux is not installed";
  testing::TempDir dir;
  const ArtCase demo{"DEMO.ANS", testing::ReadFileBytes(fs::path(SCRIVLET_SOURCE_DIR) / "examples" / "DEMO.ANS")};
  const Canvas canvas = std::get<Canvas>(LayOutArt(demo.art, {}));
  ASSERT_LE(canvas.rows(), 24);
  const std::string procedure = ConvertWithBatchBinary(dir.path(), {demo}, std::nullopt, {"--screen"})[0];
  std::ofstream(dir.path() + "/demo.prg", std::ios::binary) << procedure;
  // The caller keeps the screen until a key comes.
  std::ofstream(dir.path() + "/show.prg", std::ios::binary)
      << "PROCEDURE Main\r\n   DO demo\r\n   Inkey( 0 )\r\n   RETURN\r\n";
  std::string messages;
  ASSERT_TRUE(HarbourBuild(dir.path(), "show.prg", Driver::kDefault, messages)) << messages;

  // A terminal description every Debian system has, with 256 colours: where tmux's own one is
  // missing it falls back to one of 8, and GTTRM would show a bright colour as bold instead.
  e2e::TmuxSession session({dir.path(), dir.path() + "/show", 80, 25, {"TERM=xterm-256color"}});
  ASSERT_EQ(session.Start(), "");
  const std::string first_row(Cp437ToUtf8(canvas.at(0, 0).character));
  ASSERT_TRUE(session.WaitForRow(1, first_row)) << session.Describe();
  // The rest of the painting comes in the same update; wait for its last row.
  const int last = canvas.rows();
  ASSERT_TRUE(session.WaitForScreen([&](const e2e::PaneScreen& screen) {
    return screen.Text(last, 1, 1) == Cp437ToUtf8(canvas.at(last - 1, 0).character);
  })) << session.Describe();
  const e2e::PaneScreen screen = session.Capture();
  int wrong = 0;
  std::string report;
  for (int row = 0; row < canvas.rows(); ++row) {
    for (int column = 0; column < 80; ++column) {
      const ArtCell cell = canvas.at(row, column);
      const e2e::PaneCell& shown = screen.Cell(row + 1, column + 1);
      const bool same = shown.glyph == Cp437ToUtf8(cell.character) &&
                        PcColourOf(shown.foreground) == (cell.attribute & 0x0F) &&
                        PcColourOf(shown.background) == ((cell.attribute >> 4) & 0x07);
      if (!same && ++wrong <= 5) {
        report += "row " + std::to_string(row) + ", column " + std::to_string(column) + ": \"" + shown.glyph +
                  "\" in " + screen.ColoursAt(row + 1, column + 1) + ", expected \"" +
                  std::string(Cp437ToUtf8(cell.character)) + "\" in attribute " + std::to_string(cell.attribute) + "\n";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << report << session.Describe();
  session.SendKeys({"Enter"});
  EXPECT_TRUE(session.WaitForExit()) << session.Describe();
  EXPECT_EQ(session.ExitStatus(), 0);
}

}  // namespace
}  // namespace scrivlet::xbase
