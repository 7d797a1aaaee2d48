// A grid of cells as wide as the art and as tall as its last drawn row,
// with the cursor where the art left it. Growing past the bounds fails,
// so a canvas never holds more than kMaxCanvasCells cells.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "canvas/art_cell.h"

namespace scrivlet {

inline constexpr int kMaxCanvasWidth = 1000;
// xHarbour wraps row numbers at 65,536; half of that keeps every row of a
// painted screen a positive number in both runtimes.
inline constexpr int kMaxCanvasRows = 32767;
inline constexpr size_t kMaxCanvasCells = 8'000'000;

class Canvas {
 public:
  // `width` in 1..kMaxCanvasWidth.
  Canvas(int width, bool ice);

  int width() const { return width_; }
  // As tall as the last row drawn; 0 when nothing is drawn.
  int rows() const { return rows_; }
  // iCE colours: bit 7 of an attribute is a bright background, not blink.
  bool ice() const { return ice_; }

  // A cell inside the canvas, or a blank one outside it.
  ArtCell at(int row, int column) const;
  std::span<const ArtCell> row(int r) const {
    return {cells_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_), static_cast<size_t>(width_)};
  }
  // Every cell, row after row.
  std::span<const ArtCell> cells() const {
    return {cells_.data(), static_cast<size_t>(rows_) * static_cast<size_t>(width_)};
  }

  // Where the next byte would go: always a column inside the width (a
  // cursor at or past it has moved to column 0 of the next row). The row
  // may lie below the last drawn one.
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }

  // Makes the canvas at least `rows` tall, new rows blank; false, and the
  // canvas unchanged, when that would pass kMaxCanvasRows or kMaxCanvasCells.
  bool GrowTo(int rows);
  // Row `r` (below rows()) for writing.
  std::span<ArtCell> mutable_row(int r) {
    return {cells_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_), static_cast<size_t>(width_)};
  }
  // Puts `cell` at (`row`, `column`), growing the canvas to hold it; false
  // when it would pass the bounds (or `column` is outside the width).
  bool Put(int row, int column, ArtCell cell);
  // Back to no rows at all (the cursor is left as it is).
  void Clear() {
    rows_ = 0;
    cells_.clear();
  }
  void SetCursor(int row, int column) {
    cursor_row_ = row;
    cursor_column_ = column;
  }

  friend bool operator==(const Canvas&, const Canvas&) = default;

 private:
  int width_;
  bool ice_;
  int rows_ = 0;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  std::vector<ArtCell> cells_;
};

}  // namespace scrivlet
