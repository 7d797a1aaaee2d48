/*
 * Chooses how model rows map to terminal rows and words the notice for a terminal that is too
 * small. LayoutFor looks only at the size, so a caller must also ask ShowsAll, whose answer can
 * change whenever the screen does.
 */
#include "terminal/screen_fit.h"

namespace scrivlet {
namespace {

// Only the character counts: a space in any colour still leaves the row free to be dropped.
bool UsesLeftOutRow(const Screen& screen) {
  if (screen.cursor().row == kLeftOutRow) return true;
  for (const Cell& cell : screen.cells()[kLeftOutRow - 1]) {
    if (cell.byte != ' ') return true;
  }
  return false;
}

}  // namespace

std::optional<RowLayout> LayoutFor(const std::optional<TerminalSize>& size) {
  if (!size) return RowLayout::kAllRows;
  if (size->columns < kColumns || size->rows < kRows - 1) return std::nullopt;
  return size->rows >= kRows ? RowLayout::kAllRows : RowLayout::kWithoutRow23;
}

bool ShowsAll(RowLayout layout, const Screen& screen) {
  return layout == RowLayout::kAllRows || !UsesLeftOutRow(screen);
}

int TerminalRowOf(RowLayout layout, int row) {
  if (layout == RowLayout::kAllRows || row < kLeftOutRow) return row;
  // Without row 23, 22 stays 22, 23 gives 0, 24 gives 23 and 25 gives 24.
  return row == kLeftOutRow ? 0 : row - 1;
}

int BottomTerminalRow(RowLayout layout) { return TerminalRowOf(layout, kRows); }

int RowsNeeded(const Screen& screen) { return UsesLeftOutRow(screen) ? kRows : kRows - 1; }

std::string TooSmallNotice(const TerminalSize& size, int rows_needed) {
  return "Scrivlet needs a terminal of at least " + std::to_string(kColumns) + "x" + std::to_string(rows_needed) +
         "; this one is " + std::to_string(size.columns) + "x" + std::to_string(size.rows) +
         ". Enlarge it to go on, or press Ctrl-C to quit.";
}

std::vector<std::string> WrapWords(std::string_view text, int width) {
  std::vector<std::string> lines;
  // A limit of 0 would make the cutting loop below run forever, as it would remove nothing from
  // the word.
  if (width < 1) return lines;
  const auto limit = static_cast<size_t>(width);
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    // A word this long has already flushed any line before it, so its pieces start on a fresh
    // line: "ab abcdefg" at width 5 gives "ab", "abcde", "fg".
    while (word.size() > limit) {
      lines.emplace_back(word.substr(0, limit));
      word.remove_prefix(limit);
    }
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace scrivlet
