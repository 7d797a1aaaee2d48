// Turns the screen model into terminal bytes. It keeps a copy of what the
// terminal was last sent (the front grid) and emits only the cells that differ
// from it, colours only when they change and cursor moves only where the next
// cell does not follow, so a frame after a small change is a few bytes.
// Pure: no file descriptors, no clock.
#pragma once

#include <cstdint>
#include <string>

#include "screen/screen.h"
#include "terminal/screen_fit.h"

namespace scrivlet {

// The DECSCUSR number for the model's cursor: a blinking underline (3) for a
// thin shape such as scan lines 6-7, a blinking block (1) for a tall one.
int CursorShapeFor(const Cursor& cursor);

// The SGR parameters of a PC colour: foreground 0-7 as 30-37 and 8-15 as
// 90-97 (never bold), background as 40-47, both through the PC-to-ANSI order.
int ForegroundSgr(int pc_colour);
int BackgroundSgr(int pc_colour);

// Appends ESC [ row ; column H.
void AppendCursorPosition(int row, int column, std::string& out);

class Renderer {
 public:
  // Forgets what the terminal shows (start, resize, return from a stop): the
  // next frame clears it and draws every cell.
  void Invalidate();

  // Where the model's rows go on the terminal; a change forgets what the
  // terminal shows.
  void SetLayout(RowLayout layout);

  // Appends the bytes that make the terminal show `screen`; nothing when it
  // shows it already. The cursor is hidden while cells are drawn and shown
  // again at the end when the model's cursor is visible.
  void Render(const Screen& screen, std::string& out);

  // Appends a move of the terminal's cursor to the model's cursor, visible
  // or not (the program's end leaves it there).
  void ParkCursor(const Screen& screen, std::string& out);

  // True when the last frame showed this version of `screen`.
  bool UpToDate(const Screen& screen) const { return front_valid_ && screen.version() == version_; }

 private:
  static constexpr int kResetAttribute = -1;  // after SGR 0: no PC colour set

  // The terminal row of a model row; the row left out counts as the one
  // above it (never drawn: the console shows the notice instead).
  int ShownRow(int row) const;
  bool ShownCellsDiffer(const CellGrid& cells) const;
  void MoveTo(int row, int column, std::string& out);
  void SetAttribute(uint8_t attribute, std::string& out);

  RowLayout layout_ = RowLayout::kAllRows;
  CellGrid front_{};
  bool front_valid_ = false;
  uint64_t version_ = 0;  // screen version of the last frame
  int attribute_ = kResetAttribute;
  int row_ = 0;               // terminal row of the terminal's cursor; 0: not known
  int column_ = 0;            // 81 after column 80 was written: a move is needed
  bool cursor_shown_ = true;  // until hidden, assume the terminal shows it
  int shape_ = -1;            // DECSCUSR last sent; -1: none
};

}  // namespace scrivlet
