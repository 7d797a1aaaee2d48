// The screen form read back into art: the statements `scrivlet-convert
// --screen` writes, painted into their canvas row by row, and each row
// written out as .ANS bytes as soon as it is read, so the memory is one row
// whatever the art's size.
//
// The .ANS is a reset, then each row's cells with a colour change (from a
// reset, so no bold or blink is left over) only where the colour changes.
// A full row relies on the wrap to the next; a shorter one (its trailing
// never-drawn cells left out) ends with CR LF. The cursor is put where the
// art left it when the rows do not leave it there, and when the width is not
// 80 or iCE colours are on, a 26 and a SAUCE record carry them (and also
// when the art's own text would stand where a record is read). Laid out, it
// gives the same cells as the canvas the procedure paints.
//
// Only the statements the screen form is made of are read (comments, the
// header and the footer's RETURN aside); anything else is refused with its
// place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/procedure_values.h"

namespace scrivlet {

// Whether a procedure is the screen form, judged from its start: known once
// its first line that is neither a comment nor blank is read whole.
enum class ProcedureKind { kUndecided, kPrint, kScreen };
ProcedureKind KindOfProcedure(std::string_view start);

class ScreenDecoder {
 public:
  // Receives the art's bytes in pieces; false stops the decoding.
  using ByteSink = std::function<bool(std::string_view)>;
  explicit ScreenDecoder(ByteSink output);

  // The next block of text. False once the text is refused or the sink has
  // stopped.
  bool Feed(std::string_view block);
  // After the last block: the last row, the cursor and the record.
  bool Finish();

  const std::optional<DecodeMessage>& refusal() const { return refusal_; }

 private:
  // A cell as the procedure paints it: a code page 437 byte and its attribute.
  struct Painted {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    bool operator==(const Painted&) const = default;
  };
  bool Line(std::string_view line);
  bool Paint(std::string_view arguments);
  bool EndRow();
  bool WriteRow(const std::vector<Painted>& row, bool last);
  bool Emit(std::string_view bytes);
  bool Refuse(std::string text, int64_t column = 1);

  ByteSink output_;
  std::string carry_;  // a line begun in an earlier block
  int64_t line_number_ = 0;
  std::string out_;  // bytes not yet handed on
  uint64_t art_bytes_ = 0;
  std::string tail_;  // the last bytes written, where a SAUCE record would be read

  int width_ = 0;  // from the DispBegin line
  bool ice_ = false;
  bool in_row_ = false;
  bool ended_ = false;         // the footer's RETURN has come
  std::vector<Painted> row_;   // the row being painted
  std::vector<Painted> held_;  // the row read last, written once it is known not to be the last
  bool holding_ = false;
  int64_t rows_ = 0;
  uint8_t attribute_ = 0x07;  // the colours the .ANS stands in
  int64_t cursor_row_ = -1;   // where the art left the cursor, once read
  int64_t cursor_column_ = 0;
  int64_t cursor_base_ = 0;  // the row nR stands on after the rows
  std::optional<DecodeMessage> refusal_;
  bool stopped_ = false;
};

}  // namespace scrivlet
