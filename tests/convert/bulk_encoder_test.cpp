#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/line_encoder.h"

namespace scrivlet {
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

// Feeds `input` to one encoder byte by byte and to another in blocks of
// random size, and compares lines and state at every block end.
void ExpectBulkMatchesByteByByte(const std::string& input, std::mt19937_64& rng) {
  LineEncoder single;
  LineEncoder bulk;
  std::vector<std::string> single_lines;
  std::vector<std::string> bulk_lines;
  const auto collect = [&bulk_lines](std::string_view line) { bulk_lines.emplace_back(line); };
  const auto* data = reinterpret_cast<const uint8_t*>(input.data());
  size_t at = 0;
  while (at < input.size()) {
    const size_t scale = rng() % 3 == 0 ? 4 : rng() % 2 == 0 ? 150 : 3000;
    const size_t block = std::min<size_t>(rng() % scale, input.size() - at);
    for (size_t i = at; i < at + block; ++i) {
      if (single.EncodeByte(data[i])) single_lines.emplace_back(single.FinishedLine());
    }
    if (block == 1 && rng() % 2 == 0) {
      if (bulk.EncodeByte(data[at])) collect(bulk.FinishedLine());
    } else {
      bulk.EncodeBlock(data + at, block, collect);
    }
    at += block;

    ASSERT_EQ(bulk_lines, single_lines) << "block ending at " << at;
    ASSERT_EQ(bulk.LineState(), single.LineState()) << "block ending at " << at;
    ASSERT_EQ(bulk.LineNumber(), single.LineNumber()) << "block ending at " << at;
    if (single.LineState() != 1) {
      ASSERT_EQ(bulk.LineBuffer(), single.LineBuffer()) << "block ending at " << at;
    }
    ASSERT_EQ(bulk.FlushLine(), single.FlushLine());
    ASSERT_EQ(bulk.FinishedLine(), single.FinishedLine()) << "block ending at " << at;
  }
}

TEST(BulkEncoderTest, MatchesByteByByteAcrossTermDensities) {
  std::mt19937_64 rng(7);
  const double shares[] = {0, 0.001, 0.01, 0.13, 0.5};
  for (const double share : shares) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE("term share " + std::to_string(share) + ", trial " + std::to_string(trial));
      ExpectBulkMatchesByteByByte(MakeInput(rng, share, rng() % 20000), rng);
    }
  }
}

TEST(BulkEncoderTest, PlainTextOfLengthsNearTheLimit) {
  std::mt19937_64 rng(11);
  for (const size_t length : {0u, 1u, 71u, 72u, 73u, 144u, 145u, 146u, 217u}) {
    for (int trial = 0; trial < 5; ++trial) {
      SCOPED_TRACE("length " + std::to_string(length));
      ExpectBulkMatchesByteByByte(MakeInput(rng, 0, length), rng);
    }
  }
}

// Every term byte at every place in a run of every text byte, in one
// block: the word path must hand over to single bytes exactly there (and
// split there when the term is an ampersand before a name).
TEST(BulkEncoderTest, FindsEachTermByteAtEachPosition) {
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
        LineEncoder bulk;
        std::vector<std::string> bulk_lines;
        bulk.EncodeBlock(input, [&bulk_lines](std::string_view line) { bulk_lines.emplace_back(line); });
        ASSERT_EQ(bulk_lines, single_lines) << "text " << text << " term " << term << " at " << position;
        ASSERT_EQ(bulk.LineBuffer(), single.LineBuffer()) << "text " << text << " term " << term << " at " << position;
        ASSERT_EQ(bulk.LineNumber(), single.LineNumber()) << "text " << text << " term " << term << " at " << position;
      }
    }
  }
}

TEST(BulkEncoderTest, EmptyBlockChangesNothing) {
  LineEncoder encoder;
  encoder.EncodeByte('A');
  int lines = 0;
  encoder.EncodeBlock(std::string_view(), [&lines](std::string_view) { ++lines; });
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(encoder.LineState(), 3);
  EXPECT_EQ(encoder.LineBuffer(), "?? \"A");
}

}  // namespace
}  // namespace scrivlet
