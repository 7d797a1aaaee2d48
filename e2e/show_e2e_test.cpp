// scrivlet-convert --show in a real terminal: tmux reads what it writes, and
// every cell of the pane holds the canvas's glyph in the canvas's colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "canvas/art_layout.h"
#include "canvas/colour_match.h"
#include "e2e/support/harness_tools.h"
#include "e2e/support/tmux_session.h"
#include "screen/cp437.h"
#include "tests/support/temp_dir.h"

namespace scrivlet::e2e {
namespace {

// One piece of art to show. The name serves as the file name in the temporary directory and,
// unquoted, as the last word of the command line, so it has to be one plain shell word.
struct ShownArt {
  const char* name;
  std::string file;
  std::vector<std::string> options;
};

TEST(ShowE2eTest, EveryCellOfThePaneIsTheCanvasGlyphInItsColours) {
  if (!TmuxSession::FindTmux()) GTEST_SKIP() << "tmux is not installed (apt-get install tmux)";
  const std::string source = SCRIVLET_SOURCE_DIR;
  const std::vector<ShownArt> arts = {
      {"DEMO.ANS", ReadFileBytes(source + "/examples/DEMO.ANS"), {}},
      {"n-silove.ans", ReadFileBytes(source + "/tests/samples/n-silove.ans"), {}},
      // Bright backgrounds with iCE, a cursor moved back up, 64 columns.
      {"ice.ans",
       "\x1b[5;41m iCE \x1b[0;1;33;5;44m bright \x1b[0m\r\n\x1b[42mgreen\x1b[1A\x1b[70C\x1b[1;37;45m*",
       {"--ice", "--columns=64"}},
  };
  for (const ShownArt& art : arts) {
    SCOPED_TRACE(art.name);
    scrivlet::testing::TempDir dir;
    dir.Write(art.name, art.file);
    LayoutOptions layout;
    std::string arguments;
    // Each option goes to the program as an argument, and the two known here also set the expected
    // layout. An option that changes the layout needs its own line below. In "--columns=64" the
    // prefix is 10 characters long, which leaves "64".
    for (const std::string& option : art.options) {
      arguments += " " + option;
      if (option == "--ice") layout.ice = true;
      if (option.starts_with("--columns=")) layout.columns = std::stoi(option.substr(10));
    }
    auto laid_out = LayOutArt(art.file, layout);
    ASSERT_TRUE(std::holds_alternative<Canvas>(laid_out));
    const Canvas& canvas = std::get<Canvas>(laid_out);
    ASSERT_GT(canvas.rows(), 1);
    // The session runs a program by path alone, so a script carries the arguments. With exec the
    // converter replaces the shell, and its exit status is the one the session reports.
    dir.Write("show.sh", "#!/bin/sh\nexec '" SCRIVLET_CONVERT_BINARY "' --show" + arguments + " " + art.name + "\n");
    std::filesystem::permissions(dir.Path("show.sh"), std::filesystem::perms::owner_all);
    // One row more than the art, for the line end after its last row.
    TmuxSession session(TmuxSession::Options{dir.path(), dir.Path("show.sh"), canvas.width(), canvas.rows() + 1, {}});
    ASSERT_EQ(session.Start(), "");
    ASSERT_TRUE(session.WaitForExit()) << session.Describe();
    EXPECT_EQ(session.ExitStatus(), 0) << session.Stderr();
    // The program's end does not mean that tmux has read all it wrote, so the glyph of the bottom
    // right cell is waited for. The canvas counts from 0 and the screen from 1.
    const std::string last_glyph(Cp437ToUtf8(canvas.at(canvas.rows() - 1, canvas.width() - 1).character));
    ASSERT_TRUE(session.WaitForScreen([&](const PaneScreen& screen) {
      return screen.Cell(canvas.rows(), canvas.width()).glyph == last_glyph;
    })) << session.Describe();
    const PaneScreen screen = session.Capture();
    int wrong = 0;
    // Both loops stop at the fifth wrong cell, so that one shifted row does not flood the report.
    for (int row = 0; row < canvas.rows() && wrong < 5; ++row) {
      for (int column = 0; column < canvas.width() && wrong < 5; ++column) {
        const ArtCell cell = canvas.at(row, column);
        const PaneCell& shown = screen.Cell(row + 1, column + 1);
        // With iCE the top bit belongs to the background: attribute 0xCF has background 12 with it
        // and 4 without.
        const int background = canvas.ice() ? cell.attribute >> 4 : (cell.attribute >> 4) & 7;
        if (shown.glyph != Cp437ToUtf8(cell.character) || shown.foreground != PcToAnsi(cell.attribute & 15) ||
            shown.background != PcToAnsi(background)) {
          ++wrong;
          ADD_FAILURE() << "row " << row << " column " << column << ": shown '" << shown.glyph << "' "
                        << screen.ColoursAt(row + 1, column + 1) << ", the canvas has byte " << int{cell.character}
                        << " attribute " << int{cell.attribute};
        }
      }
    }
    // Art that wrapped or scrolled wrongly could leave text in this extra row.
    EXPECT_EQ(screen.TrimmedRow(canvas.rows() + 1), "");
  }
}

}  // namespace
}  // namespace scrivlet::e2e
