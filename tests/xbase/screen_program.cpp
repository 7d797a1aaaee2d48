/*
 * Turns a list of cases into one xBase program, runs it and compares what it saved with what each
 * case expects. For each case the generated Main prepares a filled screen, calls the procedure and
 * saves the screen, cursor and colour to a file; RunScreenCases then reads those files back in the
 * same order. PaintedCase works out the expected screen beforehand from the canvas. The fill,
 * colour and cursor constants describe what the generated Prepare sets up, so both sides must
 * change together.
 */
#include "tests/xbase/screen_program.h"

#include <cstdio>
#include <fstream>

#include "tests/support/read_file.h"
#include "tests/xbase/art_cases.h"

namespace scrivlet::xbase {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;

constexpr int kScreenColumns = 80;
// Checking stops once this many failures are listed, so later cases are then neither compared nor
// added to `screens`.
constexpr size_t kMostReports = 8;
// The caller's fill and state: a cell no art holds (a light shade in red on
// green), the caller's colour, and a cursor the art must put back when its
// own is off the screen.
constexpr uint8_t kFillCharacter = 176;
// Background 2 and foreground 4, the same colour as the "R/G" that Prepare passes to DispBox.
constexpr uint8_t kFillAttribute = 0x24;
// Prepare sets only the first pair, but SetColor() returns all five, so the whole string is
// compared.
constexpr std::string_view kCallerColour = "GR+/B,N/W,N/N,N/N,N/W";
constexpr int kCallerColumn = 77;

// The index alone ties a case to its procedure and its saved file, so the list must keep its order
// between writing and checking.
std::string ProcedureName(size_t index) { return "C" + std::to_string(index); }
std::string SavedName(size_t index) { return "s" + std::to_string(index) + ".bin"; }

// "row 3, column 7: expected 'A' (0x41) in 0x1F, got ..."
std::string CellDifference(std::string_view expected, std::string_view got) {
  // Compares a cell at a time, character and attribute together, over the length both share. A
  // difference at byte 494 is cell 247, reported as row 3, column 7.
  for (size_t at = 0; at + 1 < expected.size() && at + 1 < got.size(); at += 2) {
    if (expected.substr(at, 2) == got.substr(at, 2)) continue;
    char text[160];
    std::snprintf(text, sizeof text, "row %zu, column %zu: expected 0x%02X in 0x%02X, got 0x%02X in 0x%02X",
                  at / 2 / kScreenColumns, at / 2 % kScreenColumns, static_cast<uint8_t>(expected[at]),
                  static_cast<uint8_t>(expected[at + 1]), static_cast<uint8_t>(got[at]),
                  static_cast<uint8_t>(got[at + 1]));
    return text;
  }
  // Reached when the shared cells all agree, which leaves only the length to differ.
  return "the screen holds " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size());
}

// The saved screen's trailer: the cursor and the colour, as Main writes them.
std::string StateText(int row, int column, std::string_view colour) {
  char text[64];
  // Ten columns, right-aligned, is how Str() writes Row() and Col() in Keep; row 24 becomes eight
  // spaces and 24.
  std::snprintf(text, sizeof text, "%10d%10d", row, column);
  return text + std::string(colour);
}

std::string Program(const std::vector<ScreenCase>& cases) {
  std::string names, values;
  // Each name becomes a variable holding itself in angle brackets. If a procedure let the runtime
  // expand an & in the art as a macro, the bracketed text would reach the screen and the cells
  // would differ.
  for (const std::string& name : kMacroNames) {
    names += (names.empty() ? "" : ", ") + name;
    values += (values.empty() ? "" : ", ") + name + " := \"<" + name + ">\"";
  }
  // The compatible buffer makes Harbour's SaveScreen() return two bytes a cell, the form
  // expected_screen has.
  std::string program =
      "#ifndef __XHARBOUR__\r\n#include \"hbgtinfo.ch\"\r\n#endif\r\n"
      "PROCEDURE Main\r\n   MEMVAR " +
      names + "\r\n   PRIVATE " + values +
      "\r\n"
      "#ifndef __XHARBOUR__\r\n   hb_gtInfo( HB_GTI_COMPATBUFFER, .T. )\r\n#endif\r\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    const ScreenCase& c = cases[i];
    // Prepare runs before every call, so nothing one art painted is left for the next, and Keep
    // must follow the call directly to save its screen and cursor.
    program += "   Prepare( " + std::to_string(c.screen_rows) + " )\r\n   DO " + ProcedureName(i);
    if (c.first_row) program += " WITH " + std::to_string(*c.first_row);
    program += "\r\n   Keep( \"" + SavedName(i) + "\" )\r\n";
  }
  // SetMode comes first because the box and the cursor row depend on MaxRow(). The nine characters
  // are eight for the border and one for the inside, so the fill covers every cell.
  program +=
      "   RETURN\r\n"
      "STATIC PROCEDURE Prepare( nRows )\r\n"
      "   SetMode( nRows, 80 )\r\n"
      "   DispBox( 0, 0, MaxRow(), MaxCol(), Replicate( CHR(" +
      std::to_string(kFillCharacter) +
      "), 9 ), \"R/G\" )\r\n"
      "   SetColor( \"GR+/B\" )\r\n"
      "   SetPos( MaxRow(), " +
      std::to_string(kCallerColumn) +
      " )\r\n"
      "   RETURN\r\n"
      "STATIC PROCEDURE Keep( cName )\r\n"
      "   LOCAL cSaved := SaveScreen( 0, 0, MaxRow(), MaxCol() ) + Str( Row() ) + Str( Col() ) + SetColor()\r\n"
      "#ifdef __XHARBOUR__\r\n   MemoWrit( cName, cSaved )\r\n#else\r\n   hb_MemoWrit( cName, cSaved )\r\n#endif\r\n"
      "   RETURN\r\n";
  // A procedure's text has no PROCEDURE line of its own; the one added here makes it callable from
  // Main.
  for (size_t i = 0; i < cases.size(); ++i) program += "PROCEDURE " + ProcedureName(i) + "\r\n" + cases[i].procedure;
  return program;
}

}  // namespace

ScreenCase PaintedCase(std::string label, std::string procedure, const Canvas& canvas, int screen_rows,
                       std::optional<int> first_row) {
  // Starts with the cursor where Prepare leaves it, the last row and kCallerColumn; it is replaced
  // below only when the art's own cursor is on the screen.
  ScreenCase painted{std::move(label), std::move(procedure), screen_rows, first_row, {},
                     screen_rows - 1,  kCallerColumn};
  const int first = first_row.value_or(0);
  std::string& screen = painted.expected_screen;
  for (int row = 0; row < screen_rows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      // With a first row of -3, screen rows 0 to 2 keep the fill and row 3 shows art row 0. With
      // 40 and a 59-row art, rows 0 to 18 are painted and the rest keep the fill.
      const int art_row = row + first;
      const bool painted_cell = art_row >= 0 && art_row < canvas.rows() && column < canvas.width();
      const ArtCell cell = painted_cell ? canvas.at(art_row, column) : ArtCell{kFillCharacter, kFillAttribute};
      screen += static_cast<char>(cell.character);
      screen += static_cast<char>(cell.attribute);
    }
  }
  const int cursor_row = canvas.cursor_row() - first;
  if (cursor_row >= 0 && cursor_row < screen_rows && canvas.cursor_column() < kScreenColumns) {
    painted.cursor_row = cursor_row;
    painted.cursor_column = canvas.cursor_column();
  }
  return painted;
}

std::vector<std::string> RunScreenCases(Runtime runtime, const fs::path& dir, std::string_view name,
                                        const std::vector<ScreenCase>& cases, std::vector<std::string>* screens) {
  const std::string file = std::string(name) + ".prg";
  {
    // The inner block closes the stream, so the whole program is on disk before the build reads
    // it.
    std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
    const std::string program = Program(cases);
    out.write(program.data(), static_cast<std::streamsize>(program.size()));
  }
  const ProgramRun run = BuildAndRun(runtime, dir, file, Driver::kNul);
  if (!run.built) return {file + " did not build in " + std::string(RuntimeName(runtime)) + ":\n" + run.messages};
  std::vector<std::string> failures;
  // The program should print nothing, so any output is a failure too. The cases are still checked,
  // which can show how far it got.
  if (run.status != 0 || !run.output.empty()) {
    failures.push_back(file + " exited with status " + std::to_string(run.status) + ", printing \"" +
                       Shown(run.output.substr(0, 400)) + "\":\n" + run.messages);
  }
  for (size_t i = 0; i < cases.size() && failures.size() < kMostReports; ++i) {
    const ScreenCase& c = cases[i];
    const std::string saved = ReadFileBytes(dir / SavedName(i));
    // The expected size marks where the screen ends and the trailer begins: 4000 bytes for 25
    // rows. A shorter file leaves the trailer empty.
    const std::string_view screen = std::string_view(saved).substr(0, c.expected_screen.size());
    const std::string_view state = std::string_view(saved).substr(screen.size());
    if (screens != nullptr) screens->emplace_back(screen);
    // The trailer is compared only when the screen matches, so a case gives one report at most.
    if (screen != c.expected_screen) {
      failures.push_back(c.label + ": " + CellDifference(c.expected_screen, screen));
    } else if (state != StateText(c.cursor_row, c.cursor_column, kCallerColour)) {
      failures.push_back(c.label + ": cursor and colour \"" + std::string(state) + "\", expected \"" +
                         StateText(c.cursor_row, c.cursor_column, kCallerColour) + "\"");
    }
  }
  return failures;
}

}  // namespace scrivlet::xbase
