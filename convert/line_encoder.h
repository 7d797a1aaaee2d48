// Turns input bytes into `??` statement lines of an xBase procedure.
//
// Bytes 0-31, 34 (double quote) and 38 (ampersand) are written as CHR(n)
// terms: raw control bytes break or vanish in a literal, a quote ends it and
// an ampersand before a letter is macro-substituted at run time. All other
// bytes stand unchanged in double-quoted runs. A statement is finished as
// soon as it is longer than 75 characters, so no line exceeds 84.
//
// A statement is also finished right after a CHR(38) term when the next byte
// starts a name (an ASCII letter or "_"): some runtimes fold the constant
// terms of a statement into one literal and would then macro-expand "&name".
// The name starts the next statement; such a split counts as a finished
// statement for `LineNumber` like one finished by the length rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/prg_layout.h"
#include "screen/text.h"

namespace scrivlet {

// True for a byte written as a CHR(n) term rather than into a text run.
constexpr bool IsTermByte(uint8_t byte) { return byte < 32 || byte == 34 || byte == 38; }

// `LineState`: where the statement being built stands.
enum class LineState : uint8_t {
  kNoStatement = 1,  // no statement begun
  kAfterTerm = 2,    // the last term is a CHR(n) term followed by the opening quote of a next run
  kInText = 3,       // inside an open text run
  // The encoder's own form of kAfterTerm when that term is CHR(38): the next
  // byte may split the statement. Never reported by state().
  kAfterAmpersand = 4,
};

// How the bulk path scans and copies: 8 bytes at a time in portable code or
// 16 with SSE2, which every x86-64 processor has. Every path gives the same
// lines.
enum class EncoderPath { kPortable, kSse2 };

// Statement lines finished by one pass of the bulk path, built in place one
// after the other, each followed by its line end, as they go into the file;
// the statement still open is kept after them.
struct LineBatch {
  static constexpr size_t kTextSize = 16384;
  static constexpr size_t kMaxLines = 2048;
  // Room past kTextSize for the fixed-size copies made near the end.
  static constexpr size_t kSlack = 256;

  std::string_view Line(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends[i - 1] + kPrgLineEnd.size();
    return {text.data() + begin, ends[i] - begin};
  }
  // Every finished line with its line end.
  std::string_view LinesWithEnds() const {
    return {text.data(), count == 0 ? 0 : ends[count - 1] + kPrgLineEnd.size()};
  }

  size_t count = 0;
  std::array<uint16_t, kMaxLines> ends;
  std::array<char, kTextSize + kSlack> text;
};

class LineEncoder {
 public:
  // A statement is finished once its line is longer than this.
  static constexpr size_t kLengthLimit = 75;
  static constexpr size_t kLongestLine = 84;

  // The fastest path this processor runs.
  static constexpr EncoderPath FastestPath() {
    return Runs(EncoderPath::kSse2) ? EncoderPath::kSse2 : EncoderPath::kPortable;
  }
  // True when this processor runs `path`.
  static constexpr bool Runs(EncoderPath path) {
#if defined(__x86_64__)
    return path == EncoderPath::kPortable || path == EncoderPath::kSse2;
#else
    return path == EncoderPath::kPortable;
#endif
  }

  // An encoder whose bulk path is `path` (the portable one if this
  // processor does not run it).
  explicit LineEncoder(EncoderPath path = FastestPath());

  EncoderPath path() const { return path_; }

  // Begins a run: no statement begun, `LineNumber` 1.
  void Start();

  // Adds one byte. True when this byte finished a statement; the line is
  // then in FinishedLine() until the next call and `LineNumber` has grown by
  // one. state() is then kNoStatement, or kInText when the byte was a
  // name after a CHR(38) term and began the next statement.
  bool EncodeByte(uint8_t byte);

  // Finishes the open statement, if any (true), into FinishedLine(); after
  // the last byte of a run. state(), `LineNumber` and the statement being
  // built stay as they were, so a later byte goes on with the same statement.
  bool FlushLine();

  // The line handed back by the last EncodeByte or FlushLine that returned
  // true, without a line end. Valid until the next call that changes state.
  std::string_view FinishedLine() const {
    return {finished_by_split_ ? split_line_.data() : buffer_.data(), finished_size_};
  }

  // Adds a block of bytes, handing every statement it finishes to `sink` as
  // a std::string_view (valid during the call only). Lines and state are
  // exactly those of EncodeByte called for each byte in turn.
  template <class Sink>
  void EncodeBlock(const uint8_t* data, size_t size, Sink&& sink) {
    const uint8_t* const end = data + size;
    LineBatch batch;
    while (data != end) {
      data = EncodeBatch(data, end, batch);
      for (size_t i = 0; i < batch.count; ++i) sink(batch.Line(i));
    }
  }
  template <class Sink>
  void EncodeBlock(std::string_view bytes, Sink&& sink) {
    EncodeBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sink);
  }

  // The same lines as EncodeBlock, each followed by kPrgLineEnd,
  // handed to `sink` a batch at a time as one std::string_view (valid
  // during the call only): a file's bytes in one copy rather than a call
  // per line.
  template <class Sink>
  void EncodeBlockWithLineEnds(std::string_view bytes, Sink&& sink) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* const end = data + bytes.size();
    LineBatch batch;
    while (data != end) {
      data = EncodeBatch(data, end, batch);
      if (batch.count != 0) sink(batch.LinesWithEnds());
    }
  }

  // The statement being built; empty in kNoStatement.
  std::string_view LineBuffer() const { return {buffer_.data(), size_}; }
  // kAfterAmpersand is reported as the kAfterTerm it is to the caller.
  LineState state() const { return state_ == LineState::kAfterAmpersand ? LineState::kAfterTerm : state_; }
  // 1 plus the statements finished since Start().
  int64_t LineNumber() const { return line_number_; }

 private:
  // Encodes from `data` until `end` or until `batch` is full, putting the
  // lines it finishes into `batch`; returns where it stopped.
  const uint8_t* EncodeBatch(const uint8_t* data, const uint8_t* end, LineBatch& batch);

  // Longest moment: 75 characters, a closing quote and "+CHR(nn)+\"" (86),
  // plus slack so a term text is always copied as one fixed-size block.
  static constexpr size_t kBufferSize = 96;
  std::array<char, kBufferSize> buffer_{};
  size_t size_ = 0;
  // A line ended by a split, kept while the name's statement is built.
  std::array<char, kLongestLine> split_line_{};
  size_t finished_size_ = 0;
  bool finished_by_split_ = false;
  LineState state_ = LineState::kNoStatement;
  int64_t line_number_ = 1;
  EncoderPath path_;
};

}  // namespace scrivlet
