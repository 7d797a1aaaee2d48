#include "convert/line_encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace scrivlet {
namespace {

// What one byte adds, for each internal `LineState` before it (rows 1 to 4)
// and each byte value: text written `back` characters before the end of the
// statement and `size` characters of it kept. The text is padded so that it
// is always copied as one block of kStepCopy bytes, without a branch on the
// state or the byte's class.
constexpr size_t kStepCopy = 16;
constexpr size_t kStates = 4;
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

// A name after a CHR(38) term writes just itself after the statement and
// adds this to its size: no statement is that long, so the length test that
// follows every byte sees the split too, and the size less this mark is
// where the name stands.
constexpr size_t kSplitMark = 128;
constexpr int kAfterAmpersand = 4;

constexpr StepTables MakeStepTables() {
  StepTables tables{};
  for (int state = 1; state <= static_cast<int>(kStates); ++state) {
    for (int value = 0; value < 256; ++value) {
      const uint8_t byte = static_cast<uint8_t>(value);
      std::array<char, kStepCopy>& text = tables.text[static_cast<size_t>(state - 1)][byte].text;
      StepMeta& meta = tables.meta[static_cast<size_t>(state - 1)][byte];
      size_t at = 0;
      const auto put = [&](std::string_view piece) {
        for (char c : piece) text[at++] = c;
      };
      if (state == kAfterAmpersand && StartsName(byte)) {
        text[0] = static_cast<char>(byte);
        meta.size = kSplitMark;
        continue;
      }
      if (IsTermByte(byte)) {
        if (state == 1) put("?? ");
        if (state == 2 || state == kAfterAmpersand) meta.back = 1;  // the term replaces the opening quote
        if (state == 3) put("\"+");                                 // close the run
        put("CHR(");
        if (value >= 10) text[at++] = static_cast<char>('0' + value / 10);
        text[at++] = static_cast<char>('0' + value % 10);
        put(")+\"");
      } else {
        if (state == 1) put("?? \"");
        text[at++] = static_cast<char>(byte);
      }
      meta.size = static_cast<uint8_t>(at);
    }
  }
  return tables;
}
constexpr StepTables kSteps = MakeStepTables();

// `LineState` after a byte, unless the byte finishes the statement.
constexpr std::array<uint8_t, 256> MakeNextStates() {
  std::array<uint8_t, 256> states{};
  for (int value = 0; value < 256; ++value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    states[byte] = byte == 38 ? kAfterAmpersand : IsTermByte(byte) ? 2 : 3;
  }
  return states;
}
constexpr std::array<uint8_t, 256> kNextState = MakeNextStates();

// Adds one byte to the statement of `size` characters in `buffer`. The next
// state is looked up from the byte alone, so successive bytes do not wait on
// each other's table loads; the caller keeps size and state in registers.
inline void AddByte(char* buffer, size_t& size, int& state, uint8_t byte) {
  const size_t row = static_cast<size_t>(state - 1);
  const StepMeta meta = kSteps.meta[row][byte];
  const size_t at = size - meta.back;  // at <= 75: the block copy stays inside the buffer
  std::memcpy(buffer + at, kSteps.text[row][byte].text.data(), kStepCopy);
  size = at + meta.size;
  state = kNextState[byte];
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Nonzero when `word` holds a term byte (borrows may mark more bytes than
// the term bytes, never fewer).
inline uint64_t TermMask(uint64_t word) {
  const uint64_t below_32 = (word - kOnes * 32) & ~word;
  const uint64_t quote = word ^ (kOnes * 34);
  const uint64_t ampersand = word ^ (kOnes * 38);
  return (below_32 | ((quote - kOnes) & ~quote) | ((ampersand - kOnes) & ~ampersand)) & kHighs;
}

constexpr std::string_view kRunStart = "?? \"";

inline uint64_t LoadWord(const uint8_t* data) {
  uint64_t word;
  std::memcpy(&word, data, sizeof word);
  return word;
}

}  // namespace

void LineEncoder::Start() {
  size_ = 0;
  finished_size_ = 0;
  finished_by_split_ = false;
  state_ = 1;
  line_number_ = 1;
}

void LineEncoder::FinishLine(size_t size, int state) {
  ++line_number_;
  if (size >= kSplitMark) {
    // The statement ends with its CHR(38) term; the name opens the next.
    const size_t name_at = size - kSplitMark;
    finished_size_ = name_at - 2;  // no trailing "+" and opening quote
    std::memcpy(split_line_.data(), buffer_.data(), finished_size_);
    finished_by_split_ = true;
    std::memcpy(buffer_.data() + kRunStart.size(), buffer_.data() + name_at, 1);
    std::memcpy(buffer_.data(), kRunStart.data(), kRunStart.size());
    size_ = kRunStart.size() + 1;
    state_ = 3;
    return;
  }
  if (state == 2 || state == kAfterAmpersand) {
    size -= 2;  // no trailing "+" and opening quote
  } else {
    buffer_[size++] = '"';
  }
  finished_size_ = size;
  finished_by_split_ = false;
  size_ = 0;
  state_ = 1;
}

bool LineEncoder::EncodeByte(uint8_t byte) {
  size_t size = size_;
  int state = state_;
  AddByte(buffer_.data(), size, state, byte);
  if (size > kLengthLimit) {
    FinishLine(size, state);
    return true;
  }
  size_ = size;
  state_ = state;
  return false;
}

int LineEncoder::LineState() const { return state_ == kAfterAmpersand ? 2 : state_; }

bool LineEncoder::FlushLine() {
  if (state_ == 1) return false;
  finished_by_split_ = false;
  if (state_ == 2 || state_ == kAfterAmpersand) {
    finished_size_ = size_ - 2;
  } else {
    // The closing quote goes past the statement's end, which stays open.
    buffer_[size_] = '"';
    finished_size_ = size_ + 1;
  }
  return true;
}

bool LineEncoder::EncodeUntilLineEnd(const uint8_t*& data, const uint8_t* end) {
  char* const buffer = buffer_.data();
  size_t size = size_;
  int state = state_;
  const uint8_t* at = data;
  // Eight bytes at a time: a word without a term byte is copied whole into
  // the open run, any other word goes byte by byte. Deciding per word, not
  // per byte, keeps the class test cheap and well predicted on plain text
  // and on escape-heavy art alike.
  while (end - at >= 8) {
    const uint64_t word = LoadWord(at);
    // After a CHR(38) term the first byte may split the statement: the
    // byte path decides.
    if (TermMask(word) == 0 && state != kAfterAmpersand) {
      if (state == 1) {
        std::memcpy(buffer, kRunStart.data(), kRunStart.size());
        size = kRunStart.size();
      }
      state = 3;
      std::memcpy(buffer + size, &word, sizeof word);  // size <= 75
      const size_t room = kLengthLimit + 1 - size;    // text bytes until the rule fires
      if (room <= 8) {
        data = at + room;
        FinishLine(size + room, state);
        return true;
      }
      size += 8;
      at += 8;
      continue;
    }
    for (const uint8_t* const word_end = at + 8; at != word_end;) {
      AddByte(buffer, size, state, *at++);
      if (size > kLengthLimit) {
        data = at;
        FinishLine(size, state);
        return true;
      }
    }
  }
  while (at != end) {
    AddByte(buffer, size, state, *at++);
    if (size > kLengthLimit) {
      data = at;
      FinishLine(size, state);
      return true;
    }
  }
  data = at;
  size_ = size;
  state_ = state;
  return false;
}

}  // namespace scrivlet
