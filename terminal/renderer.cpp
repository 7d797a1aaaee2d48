/*
 * Builds each frame by comparing the screen with a remembered picture of the terminal: its cells,
 * colours, and cursor position, visibility and shape. Render decides what differs, while MoveTo
 * and SetAttribute append a sequence and record its effect, so the record holds only if the
 * appended bytes all reach the terminal in order. When something else may have changed the
 * terminal, Invalidate must come before the next Render.
 */
#include "terminal/renderer.h"

#include <array>

#include "screen/cp437.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

// PC colours number blue as 1 and red as 4; ANSI colours the other way round.
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kBlinkBit = 0x80;

void AppendNumber(int value, std::string& out) { AppendDigits(static_cast<uint64_t>(value), out); }

}  // namespace

int CursorShapeFor(const Cursor& cursor) {
  const int height = cursor.last_line - cursor.first_line + 1;
  // Both end lines count: 6-7 is 2 high and gives 3, 0-7 is 8 high and gives 1.
  return height >= 4 ? 1 : 3;
}

// Bit 3 picks the bright range and the low three bits go through the table: 1 gives 30 + 4 = 34,
// 12 gives 90 + 1 = 91.
int ForegroundSgr(int pc_colour) { return (pc_colour & 8 ? 90 : 30) + kAnsiOfPc[pc_colour & 7]; }

int BackgroundSgr(int pc_colour) { return 40 + kAnsiOfPc[pc_colour & 7]; }

void AppendCursorPosition(int row, int column, std::string& out) {
  out += "\x1b[";
  AppendNumber(row, out);
  out.push_back(';');
  AppendNumber(column, out);
  out.push_back('H');
}

// Row 0 and shape -1 match nothing a frame asks for, so the next move and shape are sent. The
// version can stay, since UpToDate also needs front_valid_.
void Renderer::Invalidate() {
  front_valid_ = false;
  attribute_ = kResetAttribute;
  row_ = 0;
  column_ = 0;
  cursor_shown_ = true;
  shape_ = -1;
}

void Renderer::SetLayout(RowLayout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  Invalidate();
}

int Renderer::ShownRow(int row) const {
  const int shown = TerminalRowOf(layout_, row);
  return shown > 0 ? shown : TerminalRowOf(layout_, row - 1);
}

bool Renderer::ShownCellsDiffer(const CellGrid& cells) const {
  for (int row = 1; row <= kRows; ++row) {
    if (TerminalRowOf(layout_, row) != 0 && front_[row - 1] != cells[row - 1]) return true;
  }
  return false;
}

void Renderer::MoveTo(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  AppendCursorPosition(row, column, out);
  row_ = row;
  column_ = column;
}

void Renderer::SetAttribute(uint8_t attribute, std::string& out) {
  if (attribute == attribute_) return;
  out += "\x1b[";
  bool first = true;
  auto parameter = [&](int value) {
    if (!first) out.push_back(';');
    AppendNumber(value, out);
    first = false;
  };
  const bool blink = (attribute & kBlinkBit) != 0;
  // After a reset no PC colour is in force, so both are sent; otherwise only the parts that
  // changed, with 25 ending blink while the colours stay.
  if (attribute_ == kResetAttribute) {
    parameter(ForegroundSgr(ForegroundOf(attribute)));
    parameter(BackgroundSgr(BackgroundOf(attribute)));
    if (blink) parameter(5);
  } else {
    const auto previous = static_cast<uint8_t>(attribute_);
    if (ForegroundOf(attribute) != ForegroundOf(previous)) parameter(ForegroundSgr(ForegroundOf(attribute)));
    if (BackgroundOf(attribute) != BackgroundOf(previous)) parameter(BackgroundSgr(BackgroundOf(attribute)));
    if (blink != ((previous & kBlinkBit) != 0)) parameter(blink ? 5 : 25);
  }
  out.push_back('m');
  attribute_ = attribute;
}

void Renderer::Render(const Screen& screen, std::string& out) {
  if (UpToDate(screen)) return;
  // Recorded even if no bytes turn out to be needed, so the next call with this version returns
  // before comparing cells.
  version_ = screen.version();

  const Cursor cursor = screen.cursor();
  const CellGrid& cells = screen.cells();
  const bool full = !front_valid_;
  const bool cells_differ = full || ShownCellsDiffer(cells);
  const bool cursor_differs =
      cursor.visible != cursor_shown_ || (cursor.visible && (ShownRow(cursor.row) != row_ || cursor.column != column_ ||
                                                             CursorShapeFor(cursor) != shape_));
  if (!cells_differ && !cursor_differs) return;

  if (cells_differ && cursor_shown_) {
    out += "\x1b[?25l";
    cursor_shown_ = false;
  }
  if (full) {
    // Default colours for the clear, so a terminal larger than the screen
    // shows nothing but the screen at its top-left.
    out += "\x1b[0m\x1b[H\x1b[2J";
    // The clear above also reset the colours and homed the cursor, so the first cell is drawn
    // without a move.
    attribute_ = kResetAttribute;
    row_ = 1;
    column_ = 1;
  }
  if (cells_differ) {
    for (int row = 1; row <= kRows; ++row) {
      auto& front_row = front_[row - 1];
      const auto& model_row = cells[row - 1];
      const int shown_row = TerminalRowOf(layout_, row);
      if (shown_row == 0) continue;
      for (int column = 1; column <= kColumns; ++column) {
        const Cell& cell = model_row[column - 1];
        if (!full && front_row[column - 1] == cell) continue;
        // Silent when the cell follows the last one written: if columns 5 and 6 of a row changed,
        // only column 5 needs a move.
        MoveTo(shown_row, column, out);
        SetAttribute(cell.attribute, out);
        out += Cp437ToUtf8(cell.byte);
        front_row[column - 1] = cell;
        ++column_;  // with autowrap off, 81 means "still on column 80"
      }
    }
    front_valid_ = true;
  }

  if (cursor.visible) {
    const int shape = CursorShapeFor(cursor);
    if (shape != shape_) {
      out += "\x1b[";
      AppendNumber(shape, out);
      out += " q";
      shape_ = shape;
    }
    // Drawing left the cursor after the last changed cell, so it is moved before being shown and
    // never appears there.
    MoveTo(ShownRow(cursor.row), cursor.column, out);
    if (!cursor_shown_) {
      out += "\x1b[?25h";
      cursor_shown_ = true;
    }
  } else if (cursor_shown_) {
    out += "\x1b[?25l";
    cursor_shown_ = false;
  }
}

void Renderer::ParkCursor(const Screen& screen, std::string& out) {
  const Cursor cursor = screen.cursor();
  MoveTo(ShownRow(cursor.row), cursor.column, out);
}

}  // namespace scrivlet
