// Random key codes into the four fields of the dialogue.
//
// Input: byte 0 picks the field (modulo 4: input name, output name, header
// line, footer line); byte 1 the length of the input name as accepted
// (1 + byte modulo 8) and the bytes after it its characters (each an index
// into the file-name characters; a missing byte counts as 0). That name is the proposed output name and
// gives the proposed header line, as in the dialogue. Every later byte is a
// key: a byte 1-255 is that one-byte key, a byte 0 and the byte after it are
// a key without a character (0 and that scan code). When the keys run out the
// console hands out Escape, Escape and Enter, which end any field.
//
// Checked after every key: the field shows a text no longer than its width,
// holding only bytes its kind takes, in the editing colours; the cursor is
// visible, on the field's row, on the screen and right after the text; the
// only tone is the refusal tone. Checked at the end: the text handed back
// fits the width, holds only bytes the kind takes and stands in the field;
// after giving up it is the proposed text; nothing outside the field changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/procedure_texts.h"
#include "dialogue/field_editor.h"
#include "screen/console.h"
#include "screen/screen.h"

namespace {

using scrivlet::Cell;
using scrivlet::CellGrid;
using scrivlet::Console;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "field editor fault: %s\n", what);
  std::abort();
}

void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// The characters a file name may hold, written out here on their own so the
// check does not lean on the editor's table.
constexpr std::string_view kFileNameCharacters = "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_{}~";

bool TakenByKind(uint8_t byte, scrivlet::FieldKind kind) {
  if (kind == scrivlet::FieldKind::kFileName) {
    return kFileNameCharacters.find(static_cast<char>(byte)) != std::string_view::npos;
  }
  return byte >= 32;
}

struct Field {
  int row, column;
  scrivlet::FieldKind kind;
  int width;
};

// As the dialogue asks its four questions.
constexpr Field kFields[] = {
    {3, 49, scrivlet::FieldKind::kFileName, 8},
    {5, 49, scrivlet::FieldKind::kFileName, 8},
    {8, 1, scrivlet::FieldKind::kFreeText, 79},
    {11, 1, scrivlet::FieldKind::kFreeText, 80},
};

class FuzzConsole final : public Console {
 public:
  FuzzConsole(const Field& field, std::vector<scrivlet::Key> keys) : field_(field), keys_(std::move(keys)) {
    keys_.push_back(scrivlet::kEscapeKey);
    keys_.push_back(scrivlet::kEscapeKey);
    keys_.push_back(scrivlet::kEnterKey);
    // Something on every row, so a stray write shows.
    for (int row = 1; row <= scrivlet::kRows; ++row) {
      screen().PrintAt(row, 1, scrivlet::kYellow, scrivlet::kBlue, std::string(scrivlet::kColumns, '.'));
    }
    before_ = screen().cells();
  }

  std::optional<scrivlet::Key> PollKey() override {
    CheckField();
    if (next_ == keys_.size()) Fail("the field goes on after Escape, Escape and Enter");
    // Now and then nothing is waiting, as between two keystrokes.
    if (++polls_ % 7 == 0) return std::nullopt;
    return keys_[next_++];
  }
  void IdleWait() override { CheckField(); }
  void SoundTone(int frequency, double duration_ticks) override {
    Check(frequency == 2500 && duration_ticks == 1, "a tone other than the refusal tone");
  }
  bool FrameDue() override { return false; }
  void Present() override {}

  // The field as last drawn: the screen must show a text the field may hold.
  void CheckField() const {
    const scrivlet::Screen& s = screen();
    for (int column = field_.column; column < field_.column + field_.width; ++column) {
      const Cell& cell = s.At(field_.row, column);
      Check(cell.attribute == scrivlet::MakeAttribute(scrivlet::kBlack, scrivlet::kLightGrey),
            "a field cell not in the editing colours");
      Check(cell.byte == ' ' || TakenByKind(cell.byte, field_.kind), "the field shows a byte its kind refuses");
    }
    const scrivlet::Cursor cursor = s.cursor();
    Check(cursor.visible && cursor.first_line == 6 && cursor.last_line == 7, "the cursor is not the visible underline");
    Check(cursor.row == field_.row, "the cursor is off the field's row");
    Check(cursor.column >= 1 && cursor.column <= scrivlet::kColumns, "the cursor is off the screen");
    Check(cursor.column >= field_.column && cursor.column <= field_.column + field_.width,
          "the cursor is outside the field and the cell after it");
    // The text shown ends before the cursor: only padding stands from there on.
    for (int column = cursor.column; column < field_.column + field_.width; ++column) {
      if (column == scrivlet::kColumns && cursor.column == scrivlet::kColumns) break;  // a full footer
      Check(s.At(field_.row, column).byte == ' ', "text shown after the cursor");
    }
    if (field_.kind == scrivlet::FieldKind::kFileName) {
      // A file name holds no space, so its length is the run of other bytes.
      int length = 0;
      while (length < field_.width && s.At(field_.row, field_.column + length).byte != ' ') ++length;
      Check(cursor.column == field_.column + length, "the cursor does not stand right after the name");
    }
  }

  // Nothing outside the field was written: the editor draws only its field
  // and the cursor.
  void CheckUntouched() const {
    for (int row = 1; row <= scrivlet::kRows; ++row) {
      for (int column = 1; column <= scrivlet::kColumns; ++column) {
        const bool in_field = row == field_.row && column >= field_.column && column < field_.column + field_.width;
        if (!in_field)
          Check(screen().At(row, column) == before_[row - 1][column - 1], "a cell outside the field changed");
      }
    }
  }

 private:
  const Field field_;
  std::vector<scrivlet::Key> keys_;
  size_t next_ = 0;
  long polls_ = 0;
  CellGrid before_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Past the end of the input every byte reads as 0.
  const auto byte_at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
  const Field& field = kFields[byte_at(0) % 4];
  const size_t name_length = 1 + byte_at(1) % 8;
  std::string input_name;
  for (size_t i = 0; i < name_length; ++i) {
    input_name += kFileNameCharacters[byte_at(2 + i) % kFileNameCharacters.size()];
  }

  std::vector<scrivlet::Key> keys;
  for (size_t i = 2 + name_length; i < size; ++i) {
    if (data[i] != 0) {
      keys.push_back(scrivlet::Key::Character(data[i]));
    } else {
      const char scan = i + 1 < size ? static_cast<char>(data[++i]) : '\0';
      keys.push_back(scrivlet::Key::Scan(static_cast<scrivlet::ScanCode>(scan)));
    }
  }

  std::string proposed;
  switch (byte_at(0) % 4) {
    case 0:
      proposed = "";
      break;
    case 1:
      proposed = input_name;
      break;
    case 2:
      proposed = scrivlet::ProposedHeader(input_name + ".ANS");
      break;
    default:
      proposed = std::string(scrivlet::kProposedFooter);
      break;
  }

  FuzzConsole console(field, std::move(keys));
  std::string text = proposed;
  int16_t escape_flag = -1;
  scrivlet::EditField(console, field.row, field.column, scrivlet::kBlack, scrivlet::kLightGrey, field.kind, field.width,
                      text, escape_flag);
  console.CheckField();
  console.CheckUntouched();

  Check(escape_flag == 0 || escape_flag == 1, "EscapeFlag neither 0 nor 1");
  if (escape_flag == 1) Check(text == proposed, "given up, but the text is not the proposed one");
  Check(text.size() <= static_cast<size_t>(field.width), "the text handed back is longer than the field");
  for (const char byte : text)
    Check(TakenByKind(static_cast<uint8_t>(byte), field.kind), "the text holds a byte its kind refuses");
  const scrivlet::Screen& screen = console.screen();
  Check(screen.RowText(field.row, field.column, field.column + field.width - 1) ==
            text + std::string(field.width - text.size(), ' '),
        "the field does not show the text handed back");
  return 0;
}
