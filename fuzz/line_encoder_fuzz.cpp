// Random bytes through the line encoder, one byte at a time and in blocks.
//
// Input: byte 0 gives the number of block lengths that follow (its value
// modulo 32, fewer if the input ends), one byte each (0-255); the rest is the
// art. The art is cut into
// blocks of those lengths, in order, and whatever is left is one last block.
//
// One encoder takes the art byte by byte; then, for each bulk path the
// processor runs (portable, SSE2), one takes it block by block and one
// alternates between blocks (with their line ends, as the procedure writer
// takes them) and bytes, since the bulk path must share its
// state with the byte path at any point. At every block boundary all their
// states agree, and so do the lines they finish. Every line passes the strict
// evaluator, is no longer than 84 characters, and the lines together give
// back exactly the art. A line ends by the length rule (74 to 84 characters)
// or, when the byte after a CHR(38) term starts a name, right after that
// term (10 to 73).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_encoder.h"
#include "tests/support/prg_evaluator.h"

namespace {

using scrivlet::EncoderPath;
using scrivlet::LineEncoder;
using scrivlet::LineState;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "line encoder fault: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  line: %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void Check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) Fail(what, detail);
}

const char* PathName(EncoderPath path) {
  switch (path) {
    case EncoderPath::kPortable:
      return "portable";
    case EncoderPath::kSse2:
      return "SSE2";
  }
  return "unknown";
}

void CheckOnPath(bool condition, const char* what, EncoderPath path) {
  if (condition) return;
  std::fprintf(stderr, "line encoder fault on the %s path: %s\n", PathName(path), what);
  std::abort();
}

struct Run {
  explicit Run(EncoderPath path = EncoderPath::kPortable) : encoder(path) {}

  LineEncoder encoder;
  std::vector<std::string> lines;
  std::vector<bool> split;  // per line: ended before a name after CHR(38)
  uint8_t previous = 0;     // the last byte encoded

  void ByteByByte(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const int64_t number_before = encoder.LineNumber();
      const bool splits = encoder.state() == LineState::kAfterTerm && previous == '&' && scrivlet::IsNameStart(data[i]);
      previous = data[i];
      if (encoder.EncodeByte(data[i])) {
        lines.emplace_back(encoder.FinishedLine());
        split.push_back(splits);
        Check(encoder.state() == (splits ? LineState::kInText : LineState::kNoStatement),
              "a finished statement leaves no statement begun, or text open when a name began the next");
        Check(encoder.LineNumber() == number_before + 1, "a finished statement adds one to LineNumber");
      } else {
        Check(!splits, "a name after a CHR(38) term did not end the statement");
        Check(encoder.state() == (scrivlet::IsTermByte(data[i]) ? LineState::kAfterTerm : LineState::kInText),
              "an open statement is after a term after a term byte, in text after a text byte");
        Check(encoder.LineNumber() == number_before, "LineNumber moves only with a finished statement");
      }
    }
  }

  void InOneBlock(const uint8_t* data, size_t size) {
    encoder.EncodeBlock(data, size, [this](std::string_view line) { lines.emplace_back(line); });
    if (size != 0) previous = data[size - 1];
  }

  // The same through EncodeBlockWithLineEnds: no line holds a CR or LF
  // byte (they are terms), so the lines are found again between the ends.
  void InOneBlockWithLineEnds(const uint8_t* data, size_t size) {
    encoder.EncodeBlockWithLineEnds(std::string_view(reinterpret_cast<const char*>(data), size),
                                    [this](std::string_view text) {
                                      for (size_t end; (end = text.find("\r\n")) != std::string_view::npos;) {
                                        lines.emplace_back(text.substr(0, end));
                                        text.remove_prefix(end + 2);
                                      }
                                      Check(text.empty(), "lines with their ends end with a line end");
                                    });
    if (size != 0) previous = data[size - 1];
  }
};

bool SameState(const LineEncoder& a, const LineEncoder& b) {
  return a.state() == b.state() && a.LineNumber() == b.LineNumber() && a.LineBuffer() == b.LineBuffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t block_count = size == 0 ? 0 : std::min<size_t>(data[0] % 32, size - 1);
  const size_t head = size == 0 ? 0 : 1 + block_count;
  std::vector<size_t> blocks(data + (head - block_count), data + head);
  const uint8_t* const art = data + head;
  const size_t art_size = size - head;

  Run bytewise;
  std::vector<Run> blockwise;
  std::vector<Run> mixed;
  for (const EncoderPath path : {EncoderPath::kPortable, EncoderPath::kSse2}) {
    if (!LineEncoder::Runs(path)) continue;
    blockwise.emplace_back(path);
    mixed.emplace_back(path);
  }
  size_t at = 0;
  blocks.push_back(art_size);  // the rest
  for (size_t i = 0; i < blocks.size(); ++i) {
    const size_t length = std::min(blocks[i], art_size - at);
    bytewise.ByteByByte(art + at, length);
    for (Run& run : blockwise) run.InOneBlock(art + at, length);
    for (Run& run : mixed) {
      if (i % 2 == 0) {
        run.InOneBlockWithLineEnds(art + at, length);
      } else {
        run.ByteByByte(art + at, length);
      }
    }
    at += length;
    for (const Run& run : blockwise) {
      const EncoderPath path = run.encoder.path();
      CheckOnPath(SameState(bytewise.encoder, run.encoder), "block path state differs from byte path state", path);
      CheckOnPath(bytewise.lines == run.lines, "block path lines differ from byte path lines", path);
    }
    for (const Run& run : mixed) {
      const EncoderPath path = run.encoder.path();
      CheckOnPath(SameState(bytewise.encoder, run.encoder), "mixed path state differs from byte path state", path);
      CheckOnPath(bytewise.lines == run.lines, "mixed path lines differ from byte path lines", path);
    }
  }

  const std::vector<std::string>& lines = bytewise.lines;
  LineEncoder& encoder = bytewise.encoder;
  Check(encoder.LineNumber() == static_cast<int64_t>(lines.size()) + 1,
        "LineNumber is one more than the statements finished");

  std::string bytes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (bytewise.split[i]) {
      Check(line.ends_with("+CHR(38)") || line == "?? CHR(38)", "a split statement ends with CHR(38)", line);
      Check(line.size() >= 10 && line.size() <= 73, "a split statement is 10 to 73 characters", line);
    } else {
      Check(line.size() >= 74 && line.size() <= LineEncoder::kLongestLine,
            "a statement finished by the length rule is 74 to 84 characters", line);
    }
    const scrivlet::PrgStatementEvaluation evaluated = scrivlet::EvaluatePrgStatement(line);
    Check(evaluated.ok, "the evaluator rejects a line", line);
    bytes += evaluated.bytes;
  }

  const LineState state = encoder.state();
  const int64_t number = encoder.LineNumber();
  const std::string open(encoder.LineBuffer());
  const bool flushed = encoder.FlushLine();
  Check(flushed == (state != LineState::kNoStatement), "FlushLine hands back a line exactly when a statement is open");
  Check(encoder.state() == state && encoder.LineNumber() == number && encoder.LineBuffer() == open,
        "FlushLine changes neither LineState, LineNumber nor the statement being built");
  if (flushed) {
    const std::string line(encoder.FinishedLine());
    Check(line.size() >= 6 && line.size() <= 76, "a flushed statement is 6 to 76 characters", line);
    const scrivlet::PrgStatementEvaluation evaluated = scrivlet::EvaluatePrgStatement(line);
    Check(evaluated.ok, "the evaluator rejects the flushed line", line);
    bytes += evaluated.bytes;
  }

  Check(bytes == std::string_view(reinterpret_cast<const char*>(art), art_size),
        "the lines do not give back exactly the art");
  return 0;
}
