/*
 * Gathers statement lines in batch_: fixed opening lines, a guarded block per canvas row, then the
 * lines that place the cursor. EncodeRow opens a statement at the first cell of a run and closes
 * it when the colour changes, the line grows too long or the row ends. text_ records whether a
 * quoted run is open, which decides the quotes and plus signs that come next. The sink is called
 * only between rows and at the end, so line_start_ stays a valid offset while a statement is open.
 */
#include "convert/screen_encoder.h"

#include <array>
#include <string>

#include "canvas/canvas.h"
#include "convert/line_encoder.h"
#include "convert/prg_layout.h"

namespace scrivlet {
namespace {

constexpr size_t kBatchSize = 16384;

// The closing of a statement in each attribute: `,"W+/B")`.
std::array<std::string, 256> MakeTails() {
  static constexpr std::string_view kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  std::array<std::string, 256> tails;
  for (int attribute = 0; attribute < 256; ++attribute) {
    std::string& tail = tails[static_cast<size_t>(attribute)];
    // Attribute 0x9E gives `,"GR+/B*")`: 6 is GR, bit 3 adds the plus, 1 is B and bit 7 adds the
    // star.
    tail = ",\"";
    tail += kNames[attribute & 7];
    if ((attribute & 8) != 0) tail += '+';
    tail += '/';
    tail += kNames[(attribute >> 4) & 7];
    if ((attribute & 0x80) != 0) tail += '*';
    tail += "\")";
  }
  return tails;
}
const std::array<std::string, 256> kTails = MakeTails();

void AppendNumber(std::string& out, int number) { out += std::to_string(number); }

}  // namespace

bool ScreenEncoder::Encode(const Canvas& canvas, const BatchSink& sink) {
  batch_.clear();
  batch_.reserve(kBatchSize + 1024);
  line_number_ = 1;
  open_ = false;
  const auto line = [this](std::string_view text) {
    batch_ += text;
    EndLine();
  };
  line("PARAMETERS nArtTop");
  line("MEMVAR nArtTop");
  line("LOCAL nRow := Row(), nCol := Col()");
  line("LOCAL nR := IIF(ValType(nArtTop) == \"N\", -1 - nArtTop, -1)");
  // The canvas's width and colours, which the painting does not show, for
  // the way back to art.
  batch_ += "DispBegin() && ";
  AppendNumber(batch_, canvas.width());
  batch_ += canvas.ice() ? " columns, iCE colours" : " columns";
  EndLine();
  for (int row = 0; row < canvas.rows(); ++row) {
    // The increment stands first in the condition, so it also runs for rows off the screen:
    // starting from -26 for nArtTop 25, canvas row 25 brings nR to 0.
    line("IF ++nR >= 0 .AND. nR <= MaxRow()");
    EncodeRow(canvas, row);
    line("ENDIF");
    if (!FlushBatch(sink, false)) return false;
  }
  // nR stands on the last row; the cursor's row is this far below it.
  const int below = canvas.cursor_row() - (canvas.rows() - 1);
  // With 25 rows and the cursor on row 27, below is 3 and the line is `nR += 3`.
  if (below != 0) {
    batch_ += below > 0 ? "nR += " : "nR -= ";
    AppendNumber(batch_, below > 0 ? below : -below);
    EndLine();
  }
  const int column = canvas.cursor_column();
  batch_ += "IF nR >= 0 .AND. nR <= MaxRow()";
  if (column > 0) {
    batch_ += " .AND. ";
    AppendNumber(batch_, column);
    batch_ += " <= MaxCol()";
  }
  EndLine();
  batch_ += "SetPos(nR,";
  AppendNumber(batch_, column);
  batch_ += ')';
  EndLine();
  line("ELSE");
  line("SetPos(nRow,nCol)");
  line("ENDIF");
  line("DispEnd()");
  return FlushBatch(sink, true);
}

void ScreenEncoder::EncodeRow(const Canvas& canvas, int row) {
  const std::span<const ArtCell> cells = canvas.row(row);
  uint8_t attribute = 0;
  for (size_t column = 0; column < cells.size(); ++column) {
    const ArtCell cell = cells[column];
    // attribute is compared only while a statement is open, so its starting 0 is never taken for a
    // colour.
    if (open_ && (cell.attribute != attribute || (after_ampersand_ && IsNameStart(cell.character)))) {
      CloseStatement();
    }
    if (!open_) {
      attribute = cell.attribute;
      tail_ = kTails[attribute];
      OpenStatement(static_cast<int>(column));
    }
    AddCharacter(cell.character);
    // The line's length if it were closed now: `DispOutAt(nR,0,"Art` is 19, the quote 1 and
    // `,"W+/B")` 8, so 28. Tested after the character is in, so a line may pass the limit before
    // it ends.
    const size_t closed = batch_.size() - line_start_ + (text_ == Text::kInText ? 1 : 0) + tail_.size();
    if (closed > LineEncoder::kLengthLimit) CloseStatement();
  }
  if (open_) CloseStatement();
}

void ScreenEncoder::OpenStatement(int column) {
  line_start_ = batch_.size();
  batch_ += "DispOutAt(nR,";
  AppendNumber(batch_, column);
  batch_ += ',';
  text_ = Text::kEmpty;
  open_ = true;
  after_ampersand_ = false;
}

void ScreenEncoder::AddCharacter(uint8_t character) {
  if (IsTermByte(character)) {
    // For `A"s` the text grows from `"A` to `"A"+CHR(34)` and then `"A"+CHR(34)+"s`.
    if (text_ == Text::kInText) batch_ += '"';
    if (text_ != Text::kEmpty) batch_ += '+';
    batch_ += "CHR(";
    AppendNumber(batch_, character);
    batch_ += ')';
    text_ = Text::kAfterTerm;
    after_ampersand_ = character == '&';
    return;
  }
  if (text_ == Text::kEmpty) batch_ += '"';
  if (text_ == Text::kAfterTerm) batch_ += "+\"";
  batch_ += static_cast<char>(character);
  text_ = Text::kInText;
  after_ampersand_ = false;
}

void ScreenEncoder::CloseStatement() {
  if (text_ == Text::kInText) batch_ += '"';
  batch_ += tail_;
  EndLine();
  open_ = false;
  after_ampersand_ = false;
}

void ScreenEncoder::EndLine() {
  batch_ += kPrgLineEnd;
  ++line_number_;
}

bool ScreenEncoder::FlushBatch(const BatchSink& sink, bool whole) {
  // A short batch waits for more rows unless this is the last call.
  if (batch_.empty() || (!whole && batch_.size() < kBatchSize)) return true;
  const bool taken = sink(batch_);
  batch_.clear();
  return taken;
}

}  // namespace scrivlet
