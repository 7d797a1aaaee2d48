#include "convert/line_encoder.h"

#include <cstring>

#include "convert/line_encoder_steps.h"

namespace scrivlet {

using namespace line_encoding;

namespace {

line_encoding::WindowEncoder WindowEncoderFor(EncoderPath path) {
#if defined(__x86_64__)
  if (path == EncoderPath::kSse2) return EncodeWindowsSse2;
#endif
  return EncodeWindowsPortable;
}

}  // namespace

LineEncoder::LineEncoder(EncoderPath path) : path_(Runs(path) ? path : EncoderPath::kPortable) { Start(); }

void LineEncoder::Start() {
  size_ = 0;
  finished_size_ = 0;
  finished_by_split_ = false;
  state_ = LineState::kNoStatement;
  line_number_ = 1;
}

bool LineEncoder::EncodeByte(uint8_t byte) {
  size_t size = size_;
  LineState state = state_;
  AddByte(buffer_.data(), size, state, byte);
  if (size <= kLengthLimit) {
    size_ = size;
    state_ = state;
    return false;
  }
  ++line_number_;
  if (size >= kSplitMark) {
    // The statement ends with its CHR(38) term; the name opens the next.
    const size_t name_at = size - kSplitMark;
    finished_size_ = name_at - 2;
    std::memcpy(split_line_.data(), buffer_.data(), finished_size_);
    finished_by_split_ = true;
    buffer_[kRunStart.size()] = buffer_[name_at];
    std::memcpy(buffer_.data(), kRunStart.data(), kRunStart.size());
    size_ = kRunStart.size() + 1;
    state_ = LineState::kInText;
    return true;
  }
  finished_size_ = EndStatement(buffer_.data(), size, state);
  finished_by_split_ = false;
  size_ = 0;
  state_ = LineState::kNoStatement;
  return true;
}

bool LineEncoder::FlushLine() {
  if (state_ == LineState::kNoStatement) return false;
  // The closing quote goes past the statement's end, which stays open.
  finished_size_ = EndStatement(buffer_.data(), size_, state_);
  finished_by_split_ = false;
  return true;
}

const uint8_t* LineEncoder::EncodeBatch(const uint8_t* data, const uint8_t* end, LineBatch& batch) {
  std::memcpy(batch.text.data(), buffer_.data(), kBufferSize);
  BulkCursor cursor{batch.text.data(), batch.ends.data(), 0, batch.text.data(), size_, state_};
  const WindowEncoder encode_windows = WindowEncoderFor(path_);
  while (data != end && BatchHasRoom(cursor)) {
    if (end - data < static_cast<ptrdiff_t>(kWindowRead)) {
      // What is left after the last whole window goes byte by byte; the
      // room kept free holds it.
      while (data != end) StepInBatch(cursor, *data++);
    } else if (cursor.state == LineState::kAfterAmpersand) {
      // The byte after a CHR(38) term may split the statement: the tables
      // decide, one byte at a time, until the state is one the windows take.
      StepInBatch(cursor, *data++);
    } else {
      data = encode_windows(cursor, data, end);
    }
  }
  std::memcpy(buffer_.data(), cursor.line, kBufferSize);
  size_ = cursor.size;
  state_ = cursor.state;
  line_number_ += static_cast<int64_t>(cursor.count);
  batch.count = cursor.count;
  return data;
}

}  // namespace scrivlet
