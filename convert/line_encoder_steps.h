// What one byte adds to a statement, shared by the byte path and the bulk
// paths of the line encoder (internal to convert/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/line_encoder.h"

namespace scrivlet::line_encoding {

inline constexpr size_t kLengthLimit = LineEncoder::kLengthLimit;
inline constexpr std::string_view kRunStart = "?? \"";

// A name after a CHR(38) term writes just itself after the statement and
// adds this to its size: no statement is that long, so the length test that
// follows every byte sees the split too, and the size less this mark is
// where the name stands.
inline constexpr size_t kSplitMark = 128;

// What one byte adds, for each `LineState` before it (rows kNoStatement to
// kAfterAmpersand)
// and each byte value: text written `back` characters before the end of the
// statement and `size` characters of it kept. The text is padded so that it
// is always copied as one block of kStepCopy bytes, without a branch on the
// state or the byte's class.
inline constexpr size_t kStepCopy = 16;
inline constexpr size_t kStates = 4;
struct StepText {
  std::array<char, kStepCopy> text{};
};
struct StepMeta {
  uint8_t size = 0;
  uint8_t back = 0;
};
struct StepTables {
  std::array<std::array<StepText, 256>, kStates> text{};
  std::array<std::array<StepMeta, 256>, kStates> meta{};
};

// The tables' row of `state`.
constexpr size_t RowOf(LineState state) { return static_cast<size_t>(state) - 1; }

constexpr StepTables MakeStepTables() {
  StepTables tables{};
  for (const LineState state :
       {LineState::kNoStatement, LineState::kAfterTerm, LineState::kInText, LineState::kAfterAmpersand}) {
    for (int value = 0; value < 256; ++value) {
      const uint8_t byte = static_cast<uint8_t>(value);
      std::array<char, kStepCopy>& text = tables.text[RowOf(state)][byte].text;
      StepMeta& meta = tables.meta[RowOf(state)][byte];
      size_t at = 0;
      const auto put = [&](std::string_view piece) {
        for (char c : piece) text[at++] = c;
      };
      if (state == LineState::kAfterAmpersand && IsNameStart(byte)) {
        text[0] = static_cast<char>(byte);
        meta.size = kSplitMark;
        continue;
      }
      if (IsTermByte(byte)) {
        if (state == LineState::kNoStatement) put("?? ");
        // The term replaces the opening quote.
        if (state == LineState::kAfterTerm || state == LineState::kAfterAmpersand) meta.back = 1;
        if (state == LineState::kInText) put("\"+");  // close the run
        put("CHR(");
        if (value >= 10) text[at++] = static_cast<char>('0' + value / 10);
        text[at++] = static_cast<char>('0' + value % 10);
        put(")+\"");
      } else {
        if (state == LineState::kNoStatement) put(kRunStart);
        text[at++] = static_cast<char>(byte);
      }
      meta.size = static_cast<uint8_t>(at);
    }
  }
  return tables;
}
inline constexpr StepTables kSteps = MakeStepTables();

// `LineState` after a byte, unless the byte finishes the statement.
constexpr std::array<LineState, 256> MakeNextStates() {
  std::array<LineState, 256> states{};
  for (int value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    states[byte] = byte == 38         ? LineState::kAfterAmpersand
                   : IsTermByte(byte) ? LineState::kAfterTerm
                                      : LineState::kInText;
  }
  return states;
}
inline constexpr std::array<LineState, 256> kNextState = MakeNextStates();

// Adds one byte to the statement of `size` characters at `line` (size 0 in
// kNoStatement). The next state is looked up from the byte alone, so successive
// bytes do not wait on each other's table loads. A size beyond the length
// limit afterwards means the statement is done (or split, at kSplitMark).
inline void AddByte(char* line, size_t& size, LineState& state, uint8_t byte) {
  const size_t row = RowOf(state);
  const StepMeta meta = kSteps.meta[row][byte];
  const size_t at = size - meta.back;  // at <= 75: the block copy stays within the line's room
  std::memcpy(line + at, kSteps.text[row][byte].text.data(), kStepCopy);
  size = at + meta.size;
  state = kNextState[byte];
}

// The length of the statement ended in `state` at `size` characters: no
// trailing "+" and opening quote after a term, a closing quote after text
// (written here).
inline size_t EndStatement(char* line, size_t size, LineState state) {
  if (state == LineState::kInText) {
    line[size] = '"';
    return size + 1;
  }
  return size - 2;
}

// Where the bulk paths build lines: one after the other in the batch, the
// statement still open last.
struct BulkCursor {
  char* text;      // the batch's text
  uint16_t* ends;  // the batch's line ends
  size_t count;    // lines finished in the batch
  char* line;      // the statement being built
  size_t size;     // its characters so far (0 in kNoStatement)
  LineState state;
};

// Room the bulk paths keep free in a batch before taking more input: the
// most one window of input or the tail after the last window can add.
inline constexpr size_t kReserveText = 2048;
inline constexpr size_t kReserveLines = 64;
inline bool BatchHasRoom(const BulkCursor& c) {
  return static_cast<size_t>(c.line - c.text) + kReserveText <= LineBatch::kTextSize &&
         c.count + kReserveLines <= LineBatch::kMaxLines;
}

// The line of `length` characters at the cursor is done; its line end
// follows it and the next line begins after that. What stood there is
// past the finished statement, so nothing is lost.
inline void EndLine(BulkCursor& c, size_t length) {
  c.line += length;
  c.ends[c.count++] = static_cast<uint16_t>(c.line - c.text);
  std::memcpy(c.line, kPrgLineEnd.data(), kPrgLineEnd.size());
  c.line += kPrgLineEnd.size();
}

// One byte through the tables, into the batch.
inline void StepInBatch(BulkCursor& c, uint8_t byte) {
  AddByte(c.line, c.size, c.state, byte);
  if (c.size <= kLengthLimit) return;
  if (c.size >= kSplitMark) {
    const size_t name_at = c.size - kSplitMark;
    const char name = c.line[name_at];
    EndLine(c, name_at - 2);
    std::memcpy(c.line, kRunStart.data(), kRunStart.size());
    c.line[kRunStart.size()] = name;
    c.size = kRunStart.size() + 1;
    c.state = LineState::kInText;
    return;
  }
  EndLine(c, EndStatement(c.line, c.size, c.state));
  c.size = 0;
  c.state = LineState::kNoStatement;
}

// The bulk paths: each encodes 64-byte windows from `at` while at least
// kWindowRead bytes are left and the batch has room, and returns where it
// stopped. They take no statement in kAfterAmpersand and
// leave none in it.
inline constexpr size_t kWindow = 64;
inline constexpr size_t kWindowRead = kWindow + 64;  // a run's copy may read this far
using WindowEncoder = const uint8_t* (*)(BulkCursor& cursor, const uint8_t* at, const uint8_t* end);
const uint8_t* EncodeWindowsPortable(BulkCursor& cursor, const uint8_t* at, const uint8_t* end);
#if defined(__x86_64__)
const uint8_t* EncodeWindowsSse2(BulkCursor& cursor, const uint8_t* at, const uint8_t* end);
#endif

}  // namespace scrivlet::line_encoding
