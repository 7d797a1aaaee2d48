#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "convert/line_encoder.h"

namespace scrivlet {

// Test names and messages name the path.
static void PrintTo(EncoderPath path, std::ostream* os) {
  switch (path) {
    case EncoderPath::kPortable:
      *os << "Portable";
      return;
    case EncoderPath::kSse2:
      *os << "Sse2";
      return;
  }
  *os << "Unknown";
}
static void PrintTo(LineState state, std::ostream* os) { *os << "LineState " << static_cast<int>(state); }

namespace {

uint8_t RandomTermByte(std::mt19937_64& rng) {
  const uint32_t pick = static_cast<uint32_t>(rng() % 34);
  return pick < 32 ? static_cast<uint8_t>(pick) : pick == 32 ? 34 : 38;
}

uint8_t RandomTextByte(std::mt19937_64& rng) {
  for (;;) {
    const uint8_t byte = static_cast<uint8_t>(32 + rng() % 224);
    if (!IsTermByte(byte)) return byte;
  }
}

// Random bytes with the given share of term bytes, now and then a text run
// of a length where the length rule is close between two term bytes, and
// now and then an ampersand before a name.
std::string MakeInput(std::mt19937_64& rng, double term_share, size_t length) {
  static constexpr size_t kRunLengths[] = {71, 72, 73, 144, 145, 146};
  static constexpr char kNameStarts[] = "AZaz_Sx";
  std::string input;
  while (input.size() < length) {
    if (term_share > 0 && rng() % 48 == 0) {
      input.push_back('&');
      input.push_back(kNameStarts[rng() % (std::size(kNameStarts) - 1)]);
    } else if (term_share > 0 && rng() % 64 == 0) {
      input.push_back(static_cast<char>(RandomTermByte(rng)));
      const size_t run = kRunLengths[rng() % std::size(kRunLengths)];
      for (size_t i = 0; i < run; ++i) input.push_back(static_cast<char>(RandomTextByte(rng)));
      input.push_back(static_cast<char>(RandomTermByte(rng)));
    } else {
      const bool term = std::uniform_real_distribution<double>(0, 1)(rng) < term_share;
      input.push_back(static_cast<char>(term ? RandomTermByte(rng) : RandomTextByte(rng)));
    }
  }
  return input;
}

// A piece of the input handed over at once: to EncodeBlock, or (a single
// byte) to EncodeByte, since both share one state.
struct Piece {
  size_t size;
  bool by_byte = false;
};

// Feeds `input` to one encoder byte by byte and to another, on `path`, in
// `pieces` (the rest in one last block), and compares lines and state at
// every piece's end. A third encoder takes the same pieces with their line
// ends (EncodeBlockWithLineEnds) and must give the same bytes.
void ExpectPiecesMatchByteByByte(EncoderPath path, const std::string& input, const std::vector<Piece>& pieces) {
  LineEncoder single;
  LineEncoder bulk(path);
  LineEncoder with_ends(path);
  std::vector<std::string> single_lines;
  std::vector<std::string> bulk_lines;
  std::string single_text;
  std::string with_ends_text;
  const auto collect = [&bulk_lines](std::string_view line) { bulk_lines.emplace_back(line); };
  const auto append = [&with_ends_text](std::string_view lines) { with_ends_text += lines; };
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  size_t at = 0;
  for (size_t i = 0; i <= pieces.size() && at <= input.size(); ++i) {
    const Piece piece = i < pieces.size() ? pieces[i] : Piece{input.size() - at};
    const size_t block = std::min(piece.size, input.size() - at);
    for (size_t k = at; k < at + block; ++k) {
      if (single.EncodeByte(data[k])) {
        single_lines.emplace_back(single.FinishedLine());
        single_text.append(single.FinishedLine()).append("\r\n");
      }
    }
    if (block == 1 && piece.by_byte) {
      if (bulk.EncodeByte(data[at])) collect(bulk.FinishedLine());
      if (with_ends.EncodeByte(data[at])) with_ends_text.append(with_ends.FinishedLine()).append("\r\n");
    } else {
      bulk.EncodeBlock(data + at, block, collect);
      with_ends.EncodeBlockWithLineEnds(std::string_view(input).substr(at, block), append);
    }
    at += block;

    ASSERT_EQ(bulk_lines, single_lines) << "block ending at " << at;
    ASSERT_EQ(with_ends_text, single_text) << "block ending at " << at;
    ASSERT_EQ(with_ends.LineBuffer(), bulk.LineBuffer()) << "block ending at " << at;
    ASSERT_EQ(with_ends.LineNumber(), bulk.LineNumber()) << "block ending at " << at;
    ASSERT_EQ(bulk.state(), single.state()) << "block ending at " << at;
    ASSERT_EQ(bulk.LineNumber(), single.LineNumber()) << "block ending at " << at;
    if (single.state() != LineState::kNoStatement) {
      ASSERT_EQ(bulk.LineBuffer(), single.LineBuffer()) << "block ending at " << at;
    }
    const bool flushed = single.FlushLine();
    ASSERT_EQ(bulk.FlushLine(), flushed);
    if (flushed) {
      ASSERT_EQ(bulk.FinishedLine(), single.FinishedLine()) << "block ending at " << at;
    }
    if (at == input.size()) break;
  }
}

// The same in pieces of random size: a few bytes, a few windows, many
// windows, and now and then more than one batch of lines holds.
void ExpectBulkMatchesByteByByte(EncoderPath path, const std::string& input, std::mt19937_64& rng) {
  std::vector<Piece> pieces;
  for (size_t at = 0; at < input.size();) {
    const uint64_t pick = rng() % 12;
    const size_t scale = pick < 4 ? 4 : pick < 8 ? 150 : pick < 11 ? 3000 : 40000;
    const Piece piece{static_cast<size_t>(rng() % scale), rng() % 2 == 0};
    pieces.push_back(piece);
    at += piece.size;
  }
  ExpectPiecesMatchByteByByte(path, input, pieces);
}

// Every bulk path the processor runs is held to the byte path; a path it
// cannot run is skipped, not quietly replaced by another.
class BulkEncoderTest : public testing::TestWithParam<EncoderPath> {
 protected:
  void SetUp() override {
    if (!LineEncoder::Runs(GetParam())) GTEST_SKIP() << "this processor does not run the path";
  }
};

std::string PathName(const testing::TestParamInfo<EncoderPath>& info) { return testing::PrintToString(info.param); }

INSTANTIATE_TEST_SUITE_P(EveryPath, BulkEncoderTest, testing::Values(EncoderPath::kPortable, EncoderPath::kSse2),
                         PathName);

TEST_P(BulkEncoderTest, EncoderRunsThePathAskedFor) { EXPECT_EQ(LineEncoder(GetParam()).path(), GetParam()); }

TEST_P(BulkEncoderTest, MatchesByteByByteAcrossTermDensities) {
  std::mt19937_64 rng(7);
  const double shares[] = {0, 0.001, 0.01, 0.13, 0.5};
  for (const double share : shares) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE("term share " + std::to_string(share) + ", trial " + std::to_string(trial));
      ExpectBulkMatchesByteByByte(GetParam(), MakeInput(rng, share, rng() % 20000), rng);
    }
  }
}

TEST_P(BulkEncoderTest, PlainTextOfLengthsNearTheLimit) {
  std::mt19937_64 rng(11);
  for (const size_t length : {0u, 1u, 71u, 72u, 73u, 144u, 145u, 146u, 217u}) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE("length " + std::to_string(length));
      ExpectBulkMatchesByteByByte(GetParam(), MakeInput(rng, 0, length), rng);
    }
  }
}

// Every term byte at every place in a run of every text byte, in one
// block: the word path must hand over to single bytes exactly there (and
// split there when the term is an ampersand before a name).
TEST_P(BulkEncoderTest, FindsEachTermByteAtEachPosition) {
  for (int text = 32; text < 256; ++text) {
    if (IsTermByte(static_cast<uint8_t>(text))) continue;
    for (int term = 0; term < 256; ++term) {
      if (!IsTermByte(static_cast<uint8_t>(term))) continue;
      for (size_t position = 0; position < 17; ++position) {
        std::string input(17, static_cast<char>(text));
        input[position] = static_cast<char>(term);
        LineEncoder single;
        std::vector<std::string> single_lines;
        for (char c : input) {
          if (single.EncodeByte(static_cast<uint8_t>(c))) single_lines.emplace_back(single.FinishedLine());
        }
        LineEncoder bulk(GetParam());
        std::vector<std::string> bulk_lines;
        bulk.EncodeBlock(input, [&bulk_lines](std::string_view line) { bulk_lines.emplace_back(line); });
        ASSERT_EQ(bulk_lines, single_lines) << "text " << text << " term " << term << " at " << position;
        ASSERT_EQ(bulk.LineBuffer(), single.LineBuffer()) << "text " << text << " term " << term << " at " << position;
        ASSERT_EQ(bulk.LineNumber(), single.LineNumber()) << "text " << text << " term " << term << " at " << position;
      }
    }
  }
}

// Each term byte at each place of a block several windows long, in text
// that runs through every text byte; CHR(38) also before a name. The whole
// block goes through the bulk path in one call.
TEST_P(BulkEncoderTest, FindsEachTermByteAtEachWindowPosition) {
  std::string text_bytes;
  for (int byte = 32; byte < 256; ++byte) {
    if (!IsTermByte(static_cast<uint8_t>(byte))) text_bytes.push_back(static_cast<char>(byte));
  }
  constexpr size_t kLength = 300;
  for (int term = 0; term < 256; ++term) {
    if (!IsTermByte(static_cast<uint8_t>(term))) continue;
    for (const bool before_name : {false, true}) {
      if (before_name && term != '&') continue;
      for (size_t position = 0; position < kLength; ++position) {
        std::string input(kLength, ' ');
        for (size_t i = 0; i < kLength; ++i) input[i] = text_bytes[(i + position + term) % text_bytes.size()];
        input[position] = static_cast<char>(term);
        if (before_name && position + 1 < kLength) input[position + 1] = 'S';
        SCOPED_TRACE("term " + std::to_string(term) + " at " + std::to_string(position));
        ExpectPiecesMatchByteByByte(GetParam(), input, {});
      }
    }
  }
}

// Art-like bytes cut into two blocks at every place, then into blocks of
// every size from 1 to 200: every alignment of the windows against the
// statements and every hand-over between the bulk path and the tail.
TEST_P(BulkEncoderTest, MatchesByteByByteAtEveryBlockBoundary) {
  std::mt19937_64 rng(13);
  // Runs of ampersands before names too: a block may begin right after
  // one CHR(38) term with another.
  std::string input;
  for (const char* piece : {"&&S", "&&&_x", "&\"&a", "&&&&"}) input += MakeInput(rng, 0.06, 300) + piece;
  input += MakeInput(rng, 0.06, 300);
  for (size_t cut = 0; cut <= input.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ExpectPiecesMatchByteByByte(GetParam(), input, {Piece{cut}});
  }
  for (size_t size = 1; size <= 200; ++size) {
    SCOPED_TRACE("blocks of " + std::to_string(size));
    ExpectPiecesMatchByteByByte(GetParam(), input, std::vector<Piece>(input.size() / size + 1, Piece{size}));
  }
}

// Enough input in one block for many batches of lines: dense terms (the
// most text per input byte), ampersands before names (the most lines).
TEST_P(BulkEncoderTest, BlocksOfManyBatches) {
  std::string dense;
  for (int i = 0; i < 60000; ++i) dense.push_back(static_cast<char>(i % 32));
  std::string splits;
  for (int i = 0; i < 30000; ++i) splits += i % 3 == 0 ? "&_" : "&S";
  for (const std::string* input : {&dense, &splits}) ExpectPiecesMatchByteByByte(GetParam(), *input, {});
}

TEST_P(BulkEncoderTest, EmptyBlockChangesNothing) {
  LineEncoder encoder(GetParam());
  encoder.EncodeByte('A');
  int lines = 0;
  encoder.EncodeBlock(std::string_view(), [&lines](std::string_view) { ++lines; });
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(encoder.state(), LineState::kInText);
  EXPECT_EQ(encoder.LineBuffer(), "?? \"A");
}

}  // namespace
}  // namespace scrivlet
