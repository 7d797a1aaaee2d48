#include "canvas/canvas.h"

namespace scrivlet {

Canvas::Canvas(int width, bool ice)
    : width_(width < 1                 ? 1
             : width > kMaxCanvasWidth ? kMaxCanvasWidth
                                       : width),
      ice_(ice) {}

ArtCell Canvas::at(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= width_) return kBlankArtCell;
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(column)];
}

bool Canvas::GrowTo(int rows) {
  if (rows <= rows_) return true;
  if (rows > kMaxCanvasRows || static_cast<size_t>(rows) * static_cast<size_t>(width_) > kMaxCanvasCells) return false;
  // Default-constructed cells are blank; resize with a value to copy fills
  // them a byte at a time, twenty times slower (GCC 12's libstdc++).
  cells_.resize(static_cast<size_t>(rows) * static_cast<size_t>(width_));
  rows_ = rows;
  return true;
}

bool Canvas::Put(int row, int column, ArtCell cell) {
  if (row < 0 || column < 0 || column >= width_ || row >= kMaxCanvasRows || !GrowTo(row + 1)) return false;
  mutable_row(row)[static_cast<size_t>(column)] = cell;
  return true;
}

}  // namespace scrivlet
