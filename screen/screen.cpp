#include "screen/screen.h"

#include <algorithm>

namespace scrivlet {

Screen::Screen() = default;

void Screen::SetColours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
}

void Screen::ClearScreen() {
  const Cell blank{' ', MakeAttribute(foreground_, background_)};
  for (auto& row : cells_) row.fill(blank);
  row_ = 1;
  column_ = 1;
  ++version_;
}

void Screen::PlaceCursor(int row, int column) {
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
  ++version_;
}

void Screen::PlaceCursor(int row, int column, bool visible, int first_line, int last_line) {
  PlaceCursor(row, column);
  visible_ = visible;
  first_line_ = first_line;
  last_line_ = last_line;
}

void Screen::WriteText(std::string_view text) {
  if (text.empty()) return;
  const uint8_t attribute = MakeAttribute(foreground_, background_);
  for (unsigned char byte : text) {
    if (column_ > kColumns) {
      // Only a write that runs on without a new placement gets here; it goes
      // on at the start of the next row, and past the last row it is dropped
      // so that the screen never scrolls.
      if (row_ == kRows) break;
      ++row_;
      column_ = 1;
    }
    cells_[row_ - 1][column_ - 1] = Cell{byte, attribute};
    ++column_;
  }
  ++version_;
}

void Screen::WriteLine(std::string_view text) {
  WriteText(text);
  if (row_ < kRows) ++row_;
  column_ = 1;
  ++version_;
}

void Screen::PrintAt(int row, int column, int foreground, int background, std::string_view text) {
  SetColours(foreground, background);
  PlaceCursor(row, column);
  WriteText(text);
}

std::string Screen::RowText(int row, int first, int last) const {
  std::string text;
  for (int column = first; column <= last; ++column) text.push_back(static_cast<char>(At(row, column).byte));
  return text;
}

Cursor Screen::cursor() const { return Cursor{row_, std::min(column_, kColumns), visible_, first_line_, last_line_}; }

}  // namespace scrivlet
