// How the 80x25 screen model sits on a terminal of a given size. With 25
// rows or more every model row is shown as it is. On exactly 24 rows model
// row 23 is left out (terminal rows 23 and 24 show model rows 24 and 25):
// the program only ever clears that row, so nothing is lost, and the common
// 80x24 window shows the whole dialogue. Should row 23 ever hold anything
// but spaces, or the cursor stand on it, the screen no longer fits in 24
// rows and the notice shows instead, so nothing is ever hidden.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace scrivlet {

struct TerminalSize {
  int rows;
  int columns;
};

enum class RowLayout {
  kAllRows,       // terminal row n shows model row n
  kWithoutRow23,  // model rows 24 and 25 move up one terminal row
};

inline constexpr int kLeftOutRow = 23;

// Nothing when the terminal is too small for the screen in any layout. A
// terminal that does not tell its size is taken to be large enough.
std::optional<RowLayout> LayoutFor(const std::optional<TerminalSize>& size);

// True when `layout` shows everything of `screen`.
bool ShowsAll(RowLayout layout, const Screen& screen);

// The terminal row that shows model row `row`; 0 for the row left out.
int TerminalRowOf(RowLayout layout, int row);

// The terminal row that shows the model's bottom row.
int BottomTerminalRow(RowLayout layout);

// The rows the screen needs: 24 while row 23 can be left out, else 25.
int RowsNeeded(const Screen& screen);

// "Scrivlet needs a terminal of at least 80x24; this one is 60x20. Enlarge
// it to go on, or press Ctrl-C to quit."
std::string TooSmallNotice(const TerminalSize& size, int rows_needed);

// `text` in lines of at most `width` columns, broken at spaces (which are
// dropped there); only a word longer than a whole line is cut.
std::vector<std::string> WrapWords(std::string_view text, int width);

}  // namespace scrivlet
