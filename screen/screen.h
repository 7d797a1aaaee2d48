// The 80x25 PC text screen as a pure model: cells of byte + colour attribute,
// the current colours and the cursor. It knows nothing of terminals; a backend
// renders it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// PC colour numbers used by the program.
enum Colour : int {
  kBlack = 0,
  kBlue = 1,
  kRed = 4,
  kLightGrey = 7,
  kLightCyan = 11,
  kLightRed = 12,
  kYellow = 14,
  kBrightWhite = 15,
};

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
inline constexpr uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}
inline constexpr int ForegroundOf(uint8_t attribute) { return attribute & 0x0F; }
inline constexpr int BackgroundOf(uint8_t attribute) { return (attribute >> 4) & 0x07; }

struct Cell {
  uint8_t byte = ' ';
  uint8_t attribute = MakeAttribute(kLightGrey, kBlack);
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Cursor {
  int row = 1;     // 1..25
  int column = 1;  // 1..80 as shown; see Screen::cursor()
  bool visible = false;
  int first_line = 6;  // scan lines of the shape within an 8-line cell
  int last_line = 7;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

using CellGrid = std::array<std::array<Cell, kColumns>, kRows>;

class Screen {
 public:
  Screen();

  void SetColours(int foreground, int background);
  // Every cell becomes a space in the current colours; cursor to 1,1.
  void ClearScreen();
  void PlaceCursor(int row, int column);
  void PlaceCursor(int row, int column, bool visible, int first_line, int last_line);
  // Writes at the cursor without a line end. After column 80 the cursor
  // stays on its row (shown on column 80); nothing ever scrolls.
  void WriteText(std::string_view text);
  // WriteText, then the cursor to column 1 of the next row.
  void WriteLine(std::string_view text);
  // SetColours, PlaceCursor (position only), WriteText.
  void PrintAt(int row, int column, int foreground, int background, std::string_view text);

  // Row and column counted from 1.
  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The bytes of a row (80 of them), or of columns first..last of it.
  std::string RowText(int row, int first = 1, int last = kColumns) const;
  const CellGrid& cells() const { return cells_; }

  // The cursor as shown: a cursor standing past column 80 shows on column 80.
  Cursor cursor() const;
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // Goes up by one on every change of cells or cursor, so a renderer can tell
  // cheaply that nothing changed since its last frame.
  uint64_t version() const { return version_; }

 private:
  CellGrid cells_{};
  int foreground_ = kLightGrey;
  int background_ = kBlack;
  int row_ = 1;
  int column_ = 1;  // may be 81: one past the end of a filled row
  bool visible_ = false;
  int first_line_ = 6;
  int last_line_ = 7;
  uint64_t version_ = 0;
};

}  // namespace scrivlet
