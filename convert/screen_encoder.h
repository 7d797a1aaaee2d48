// Turns a laid-out canvas into the statement lines of the screen form: a
// procedure that paints every cell of the canvas with the runtime's own
// screen calls, so the art shows in every full-screen driver, not only where
// the output reaches an ANSI terminal.
//
//   PARAMETERS nArtTop                 DO art WITH 25: canvas row 25 on screen row 0
//   MEMVAR nArtTop
//   LOCAL nRow := Row(), nCol := Col()   the caller's cursor, for art that leaves it off the screen
//   LOCAL nR := IIF(ValType(nArtTop) == "N", -1 - nArtTop, -1)
//   DispBegin() && 80 columns          the canvas's width (and iCE colours), for --decode
//   IF ++nR >= 0 .AND. nR <= MaxRow()  one block per canvas row
//   DispOutAt(nR,0,"Art"+CHR(34)+"s","W+/B")
//   ENDIF
//   ...                                the cursor where the art left it, when on the screen
//   DispEnd()
//
// Each row's block paints the row's cells, a statement per run of one
// colour. The guard keeps rows off the screen from being painted: Harbour
// clips them, but xHarbour wraps row numbers at 65,536 (row 65,538 paints
// row 2). Columns past MaxCol() are clipped by both runtimes. The colour is
// the runtime's notation of the cell's attribute ("GR+/RB*": bright yellow
// on magenta with bit 7 set), which leaves the caller's SetColor() alone.
//
// The texts are written as the `??` form writes them: CHR(n) terms for the
// control bytes, `"` and `&`, every other byte in double-quoted runs; a
// statement ends as soon as its line is longer than 75 characters, and right
// after a CHR(38) term that a letter or `_` follows (xHarbour folds the terms
// into one literal and would expand `&name`): the name starts the next
// statement, at its own column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace scrivlet {

// canvas/canvas.h; the dialogue, which never paints a canvas, need not
// include it.
class Canvas;

class ScreenEncoder {
 public:
  // Takes a batch of finished lines, each followed by kPrgLineEnd (valid
  // during the call only); false stops the encoding.
  using BatchSink = std::function<bool(std::string_view lines)>;

  // Every statement line painting `canvas`, handed to `sink` about 16 KiB at
  // a time. False when the sink stopped it.
  bool Encode(const Canvas& canvas, const BatchSink& sink);

  // 1 plus the lines handed over since the last Encode began.
  int64_t LineNumber() const { return line_number_; }

 private:
  void EncodeRow(const Canvas& canvas, int row);
  void OpenStatement(int column);
  void AddCharacter(uint8_t character);
  void CloseStatement();
  void EndLine();
  bool FlushBatch(const BatchSink& sink, bool whole);

  enum class Text : uint8_t { kEmpty, kAfterTerm, kInText };
  std::string batch_;
  size_t line_start_ = 0;  // where the open statement begins in batch_
  std::string_view tail_;  // its closing: the colour argument and ")"
  Text text_ = Text::kEmpty;
  bool open_ = false;
  bool after_ampersand_ = false;
  int64_t line_number_ = 1;
};

}  // namespace scrivlet
