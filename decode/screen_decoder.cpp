/*
 * Turns the text of a screen procedure, fed in blocks of any size, back into ANSI art for the
 * output sink. Feed cuts the text into lines and Line matches each against the few statements the
 * form has; Paint adds cells to row_, and EndRow checks the finished row and holds it back until
 * the next one is complete. Finish comes after the last Feed: it writes the held row, the cursor
 * position and, where needed, a SAUCE record. A refusal or a false from the sink is final, and
 * later calls return false.
 */
#include "decode/screen_decoder.h"

#include <array>
#include <cstring>

#include "canvas/canvas.h"
#include "canvas/sauce.h"
#include "decode/procedure_decoder.h"

namespace scrivlet {
namespace {

constexpr size_t kOutputBlock = 64 * 1024;
// The index is the colour's number in a PC attribute byte, blue 1 and red 4, so the order matters
// to Attribute.
constexpr std::array<std::string_view, 8> kColourNames = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

// The lines the screen form opens and closes its painting with, read as they stand.
constexpr std::array<std::string_view, 7> kFixedLines = {
    "PARAMETERS nArtTop",
    "MEMVAR nArtTop",
    "LOCAL nRow := Row(), nCol := Col()",
    "LOCAL nR := IIF(ValType(nArtTop) == \"N\", -1 - nArtTop, -1)",
    "ELSE",
    "SetPos(nRow,nCol)",
    "DispEnd()",
};
// The "++" is what tells the start of a row from the cursor check below, which moves to no new
// row.
constexpr std::string_view kRowStart = "IF ++nR >= 0 .AND. nR <= MaxRow()";
constexpr std::string_view kCursorCheck = "IF nR >= 0 .AND. nR <= MaxRow()";

// Taking off "\r" lets text with CRLF line ends match the fixed lines exactly.
std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool IsComment(std::string_view line) {
  return line.empty() || line.front() == '*' || line.starts_with("&&") || line.starts_with("//");
}

bool IsReturn(std::string_view line) {
  // Keeps the loop below from reading past a shorter line.
  if (line.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    // Clearing bit 0x20 makes a small letter a capital, so any mix of cases matches.
    if ((line[i] & ~0x20) != "RETURN"[i]) return false;
  }
  return line.size() == 6 || line[6] == ' ' || line[6] == '\t';
}

// A decimal number of at most `digits` digits at the start of `text`, taken off it.
std::optional<int64_t> Number(std::string_view& text, size_t digits = 9) {
  // Digits past the limit stay in the text, where the caller's next test refuses them: with 4
  // allowed, "12345)" leaves "5)". The default of 9 also keeps the value far from overflow.
  size_t size = 0;
  int64_t value = 0;
  while (size < text.size() && size < digits && text[size] >= '0' && text[size] <= '9') {
    value = value * 10 + (text[size++] - '0');
  }
  if (size == 0) return std::nullopt;
  text.remove_prefix(size);
  return value;
}

bool Take(std::string_view& text, std::string_view prefix) {
  // The text is left as it was on a mismatch, so callers can try one prefix after another.
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::optional<uint8_t> Attribute(std::string_view colour) {
  int attribute = 0;
  const size_t slash = colour.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view foreground = colour.substr(0, slash);
  std::string_view background = colour.substr(slash + 1);
  // "W+/B" gives 0x08 for the "+", 7 for W and 1 << 4 for B: 0x1F.
  if (foreground.ends_with('+')) attribute |= 0x08, foreground.remove_suffix(1);
  if (background.ends_with('*')) attribute |= 0x80, background.remove_suffix(1);
  int found = 0;
  for (int i = 0; i < 8; ++i) {
    if (foreground == kColourNames[static_cast<size_t>(i)]) attribute |= i, ++found;
    if (background == kColourNames[static_cast<size_t>(i)]) attribute |= i << 4, ++found;
  }
  // The names differ from one another, so each side matches once at most and 2 means both were
  // known.
  if (found != 2) return std::nullopt;
  return static_cast<uint8_t>(attribute);
}

// The SGR sequence of `attribute`, from a reset: bold for a bright
// foreground, blink for bit 7 (a bright background with iCE colours).
std::string Sgr(uint8_t attribute) {
  // PC colours have blue in bit 0 and red in bit 2, ANSI the other way round, so the two bits
  // trade places. Attribute 0x1F becomes "0;1;37;44".
  const auto ansi = [](int pc) { return static_cast<char>('0' + ((pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2)); };
  std::string sgr = "\x1b[0";
  if ((attribute & 0x08) != 0) sgr += ";1";
  if ((attribute & 0x80) != 0) sgr += ";5";
  sgr += ";3";
  sgr += ansi(attribute & 7);
  sgr += ";4";
  sgr += ansi((attribute >> 4) & 7);
  return sgr + "m";
}

void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

ProcedureKind KindOfProcedure(std::string_view start) {
  // Looks at finished lines only. A line still without its "\n" may go on in the next block, so it
  // decides nothing.
  for (size_t end; (end = start.find('\n')) != std::string_view::npos; start.remove_prefix(end + 1)) {
    const std::string_view line = Trimmed(start.substr(0, end));
    if (IsComment(line)) continue;
    return line == kFixedLines[0] ? ProcedureKind::kScreen : ProcedureKind::kPrint;
  }
  return ProcedureKind::kUndecided;
}

ScreenDecoder::ScreenDecoder(ByteSink output) : output_(std::move(output)) {}

bool ScreenDecoder::Feed(std::string_view block) {
  if (refusal_ || stopped_) return false;
  while (!block.empty()) {
    const size_t end = block.find('\n');
    if (end == std::string_view::npos) {
      // Bounds what carry_ can gather when no line end comes.
      if (carry_.size() + block.size() > kLongestProcedureLine)
        return Refuse("a line longer than any the screen form writes");
      carry_.append(block);
      return true;
    }
    ++line_number_;
    bool read;
    // A line that lies whole in the block is read in place; only one split between blocks is
    // copied.
    if (carry_.empty()) {
      read = Line(block.substr(0, end));
    } else {
      carry_.append(block.substr(0, end));
      read = Line(carry_);
      carry_.clear();
    }
    if (!read) return false;
    block.remove_prefix(end + 1);
  }
  return true;
}

bool ScreenDecoder::Finish() {
  if (refusal_ || stopped_) return false;
  // The last line may lack its "\n" and is still waiting in carry_.
  if (!carry_.empty()) {
    ++line_number_;
    if (!Line(carry_)) return false;
    carry_.clear();
  }
  if (in_row_) return Refuse("the text ends inside a row");
  // Art without a single row still gets its reset sequence.
  if (art_bytes_ == 0 && !Emit("\x1b[0m")) return false;
  if (holding_ && !WriteRow(held_, true)) return false;
  // Written so, the art leaves the cursor below its last row.
  const int64_t row = cursor_row_ < 0 ? rows_ : cursor_row_;
  // row and cursor_column_ count from 0 and the sequence from 1, so row 24, column 0 is sent as
  // "25;1". Nothing is sent when the cursor is already there.
  if ((row != rows_ || cursor_column_ != 0) &&
      !Emit("\x1b[" + std::to_string(row + 1) + ";" + std::to_string(cursor_column_ + 1) + "H")) {
    return false;
  }
  const int width = width_ > 0 ? width_ : 80;
  // Art whose text has "SAUCE" where a record's would stand gets a record
  // of its own, or the layout would take that text for one.
  const bool read_as_record = tail_.size() == kSauceRecordSize && tail_.starts_with("SAUCE");
  if (width != 80 || ice_ || read_as_record) {
    std::string record = "\x1aSAUCE00";
    record.append(35 + 20 + 20 + 8, ' ');
    // The record goes straight into out_ and not through Emit, so art_bytes_ stays the size of the
    // art without it.
    AppendLittleEndian(record, art_bytes_, 4);
    record += '\x01';  // a character file
    record += '\x01';  // ANSI
    AppendLittleEndian(record, static_cast<uint64_t>(width), 2);
    AppendLittleEndian(record, static_cast<uint64_t>(rows_), 2);
    record.append(4, '\0');
    record += '\0';  // no comment lines
    record += ice_ ? '\x01' : '\0';
    record.append(22, '\0');
    out_ += record;
  }
  if (!out_.empty() && !output_(out_)) {
    stopped_ = true;
    return false;
  }
  out_.clear();
  return true;
}

bool ScreenDecoder::Line(std::string_view raw) {
  const std::string_view line = Trimmed(raw);
  if (ended_ || IsComment(line)) return true;
  if (line.starts_with("DispOutAt(nR,")) {
    if (!in_row_) return Refuse("DispOutAt outside a row's IF ++nR block");
    return Paint(line.substr(13));
  }
  if (line == kRowStart) {
    if (in_row_) return Refuse("a row begun inside another");
    in_row_ = true;
    row_.clear();
    return true;
  }
  // Outside a row, ENDIF closes one of the form's other IF blocks and has no effect here.
  if (line == "ENDIF") return in_row_ ? EndRow() : true;
  // Must come after the row statements and before all the others, which have no place inside a
  // row.
  if (in_row_) return Refuse("not a statement of a row");
  for (const std::string_view fixed : kFixedLines) {
    if (line == fixed) return true;
  }
  std::string_view rest = line;
  if (Take(rest, "DispBegin()")) {
    rest = Trimmed(rest);
    if (rest.empty()) return true;
    if (!Take(rest, "&& ")) return Refuse("DispBegin() followed by something else", 12);
    const std::optional<int64_t> width = Number(rest, 4);
    if (!width || *width < 1 || *width > kMaxCanvasWidth || !Take(rest, " columns")) {
      return Refuse("no width from 1 to 1000 after DispBegin() &&", 16);
    }
    width_ = static_cast<int>(*width);
    // After "&& 80 columns, iCE colours" the width and " columns" are taken off, and this is all
    // that may remain.
    ice_ = rest == ", iCE colours";
    if (!ice_ && !rest.empty()) return Refuse("not the colours of the screen form after the width");
    return true;
  }
  if (Take(rest, "nR += ") || Take(rest, "nR -= ")) {
    const bool down = line[3] == '+';
    const std::optional<int64_t> rows = Number(rest);
    if (!rows || !rest.empty()) return Refuse("no number of rows after nR");
    // After the last row nR stands at rows_ - 1. With 25 rows, "nR += 1" puts the cursor in row
    // 25, just below the art, and "nR -= 4" in row 20, counted from 0.
    cursor_row_ = rows_ - 1 + (down ? *rows : -*rows);
    return true;
  }
  if (Take(rest, kCursorCheck)) {
    if (cursor_row_ < 0) cursor_row_ = rows_ - 1;
    return true;  // the column the check names is the one SetPos gives
  }
  if (Take(rest, "SetPos(nR,")) {
    const std::optional<int64_t> column = Number(rest, 4);
    if (!column || rest != ")") return Refuse("no column in SetPos(nR,...)", 11);
    if (cursor_row_ < 0) cursor_row_ = rows_ - 1;
    cursor_column_ = *column;
    return true;
  }
  if (IsReturn(line)) {
    // From here on Line accepts whatever follows without reading it.
    ended_ = true;
    return true;
  }
  return Refuse("not a statement of the screen form");
}

// The arguments after "DispOutAt(nR,": the column, the text, the colour.
bool ScreenDecoder::Paint(std::string_view arguments) {
  const std::string_view line = arguments;
  // The 13 characters of "DispOutAt(nR," come before the arguments, so their first one is column
  // 14.
  const auto column_of = [&](std::string_view at) { return static_cast<int64_t>(14 + (line.size() - at.size())); };
  const std::optional<int64_t> column = Number(arguments, 4);
  if (!column || !Take(arguments, ",")) return Refuse("no column after DispOutAt(nR,", 14);
  // Runs must join without a gap or an overlap, since row_ is filled by appending and a cell's
  // index is its column.
  if (*column != static_cast<int64_t>(row_.size())) {
    return Refuse(
        "a run at column " + std::to_string(*column) + " where column " + std::to_string(row_.size()) + " is next", 14);
  }
  std::string text;
  for (bool more = true; more;) {
    if (Take(arguments, "\"")) {
      // A text has no escapes and ends at the next quote, so a quote itself comes as CHR(34):
      // "a"+CHR(34)+"b" gives three cells.
      const size_t close = arguments.find('"');
      if (close == std::string_view::npos) return Refuse("a text without its closing quote", column_of(arguments));
      text.append(arguments.substr(0, close));
      arguments.remove_prefix(close + 1);
    } else if (Take(arguments, "CHR(")) {
      const std::optional<int64_t> byte = Number(arguments, 3);
      if (!byte || *byte > 255 || !Take(arguments, ")")) return Refuse("no byte in CHR()", column_of(arguments));
      text += static_cast<char>(*byte);
    } else {
      return Refuse("no text or CHR() term", column_of(arguments));
    }
    more = Take(arguments, "+");
  }
  if (!Take(arguments, ",\"") || !arguments.ends_with("\")"))
    return Refuse("no colour after the text", column_of(arguments));
  const std::optional<uint8_t> attribute = Attribute(arguments.substr(0, arguments.size() - 2));
  if (!attribute) return Refuse("not a colour of the screen form", column_of(arguments));
  // Tested before any cell is added, so row_ never grows past the widest canvas.
  if (row_.size() + text.size() > static_cast<size_t>(kMaxCanvasWidth)) return Refuse("a row wider than 1000 columns");
  for (const char c : text) {
    const auto character = static_cast<uint8_t>(c);
    // What the layout takes for a line end, a TAB, an escape or the end mark is never a cell.
    if (character == '\n' || character == '\r' || character == '\t' || character == 27 || character == 26) {
      return Refuse("CHR(" + std::to_string(character) + "), which no art can draw", 14);
    }
    row_.push_back({character, *attribute});
  }
  return true;
}

bool ScreenDecoder::EndRow() {
  in_row_ = false;
  if (width_ == 0) width_ = static_cast<int>(row_.size());  // written before the width was noted
  if (row_.size() != static_cast<size_t>(width_)) {
    return Refuse("a row of " + std::to_string(row_.size()) + " cells in art " + std::to_string(width_) + " wide");
  }
  // Both limits count the row about to be added, as rows_ goes up only below.
  if (rows_ + 1 > kMaxCanvasRows || static_cast<size_t>(rows_ + 1) * row_.size() > kMaxCanvasCells) {
    return Refuse("more rows than a canvas holds");
  }
  // Now that another row follows, the held one is known not to be the last and may lose all its
  // trailing blanks.
  if (holding_ && !WriteRow(held_, false)) return false;
  // The swap hands the old buffer to row_ for reuse; its cells are cleared when the next row
  // starts.
  held_.swap(row_);
  holding_ = true;
  ++rows_;
  return true;
}

bool ScreenDecoder::WriteRow(const std::vector<Painted>& row, bool last) {
  if (art_bytes_ == 0 && !Emit("\x1b[0m")) return false;
  size_t end = row.size();
  while (end > 0 && row[end - 1] == Painted{}) --end;
  // The last row keeps a cell, so that it is drawn and the art as tall.
  if (last && end == 0) end = 1;
  std::string bytes;
  for (size_t i = 0; i < end; ++i) {
    // attribute_ lasts from row to row, so a sequence is written only where the colour really
    // changes.
    if (row[i].attribute != attribute_) {
      attribute_ = row[i].attribute;
      bytes += Sgr(attribute_);
    }
    bytes += static_cast<char>(row[i].character);
  }
  // A full row goes on to the next by the wrap.
  if (end < row.size()) bytes += "\r\n";
  return Emit(bytes);
}

bool ScreenDecoder::Emit(std::string_view bytes) {
  out_ += bytes;
  art_bytes_ += bytes.size();
  // Keeps the last kSauceRecordSize bytes of the art, however the pieces fell, for the test in
  // Finish. A long piece is cut first, so tail_ stays short.
  tail_ += bytes.substr(bytes.size() > kSauceRecordSize ? bytes.size() - kSauceRecordSize : 0);
  if (tail_.size() > kSauceRecordSize) tail_.erase(0, tail_.size() - kSauceRecordSize);
  if (out_.size() < kOutputBlock) return true;
  if (!output_(out_)) {
    stopped_ = true;
    return false;
  }
  out_.clear();
  return true;
}

bool ScreenDecoder::Refuse(std::string text, int64_t column) {
  // Takes the number of the line being read, so line_number_ must be raised before Line is called.
  refusal_ = DecodeMessage{{line_number_, column}, std::move(text)};
  return false;
}

}  // namespace scrivlet
