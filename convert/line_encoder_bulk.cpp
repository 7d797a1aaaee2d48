// The line encoder's bulk paths: one loop (line_encoder_windows.inc) over
// two ways of finding term bytes and copying text runs, portable code and
// SSE2 (part of every x86-64 processor).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/line_encoder_steps.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace scrivlet::line_encoding {
namespace {

// Inside the windows a statement is kept as the byte path keeps it, with
// one change: an empty statement already holds its opening `?? "` (size 4).
// Text then simply follows whatever the statement holds, and a term replaces
// the quote before it, as it replaces the opening quote of kAfterTerm, unless
// it follows text. `text` is true when the statement ends in a text run.
struct WindowCursor {
  BulkCursor batch;
  bool text;
};

// What a term byte writes, at one character before the statement's end
// (after a term or in an empty statement) or at its end (after text):
// "CHR(n)+\"" or "\"+CHR(n)+\"", padded, and in the last of its 16 bytes how
// much longer the statement grows; the piece is copied whole, that byte
// landing past the statement's new end. One load gives both.
struct TermPiece {
  std::array<char, 15> text{};
  uint8_t growth = 0;
};
static_assert(sizeof(TermPiece) == 16);
using TermPieces = std::array<std::array<TermPiece, 256>, 2>;
constexpr TermPieces MakeTermPieces() {
  TermPieces pieces{};
  for (size_t after_text = 0; after_text < 2; ++after_text) {
    for (size_t value = 0; value < 256; ++value) {
      std::array<char, 15>& text = pieces[after_text][value].text;
      size_t at = 0;
      const auto put = [&](std::string_view piece) {
        for (char c : piece) text[at++] = c;
      };
      if (after_text) put("\"+");
      put("CHR(");
      if (value >= 100) text[at++] = static_cast<char>('0' + value / 100);
      if (value >= 10) text[at++] = static_cast<char>('0' + value / 10 % 10);
      text[at++] = static_cast<char>('0' + value % 10);
      put(")+\"");
      pieces[after_text][value].growth = static_cast<uint8_t>(at - (after_text ? 0 : 1));
    }
  }
  return pieces;
}
alignas(64) constexpr TermPieces kTermPieces = MakeTermPieces();

inline WindowCursor EnterWindows(const BulkCursor& c) {
  WindowCursor w{c, c.state == LineState::kInText};
  if (c.state == LineState::kNoStatement) {
    std::memcpy(w.batch.line, kRunStart.data(), kRunStart.size());
    w.batch.size = kRunStart.size();
  }
  return w;
}

// Back to the byte path's states; no statement with a term is as short as
// an empty one.
inline void LeaveWindows(BulkCursor& c, const WindowCursor& w) {
  c = w.batch;
  if (w.text) {
    c.state = LineState::kInText;
  } else if (c.size == kRunStart.size()) {
    c.size = 0;
    c.state = LineState::kNoStatement;
  } else {
    c.state = LineState::kAfterTerm;
  }
}

namespace portable {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

// Byte i of the input in bits 8i to 8i+7, whatever the processor's order.
inline uint64_t LoadLittleEndian(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of each byte of `word` that equals zero; exact, since no
// carry crosses a byte.
inline uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLow7) + kLow7) | word) & kHighs; }

// One bit per byte of the word, in byte order, for each term byte.
inline uint64_t WordTermMask(uint64_t word) {
  const uint64_t below_32 = ~(((word & kLow7) + kOnes * 0x60) | word) & kHighs;
  const uint64_t quote = ZeroBytes(word ^ (kOnes * 34));
  const uint64_t ampersand = ZeroBytes(word ^ (kOnes * 38));
  // Gathers the high bits into the top byte: bit 8i+7 lands on bit 56+i.
  return (((below_32 | quote | ampersand) >> 7) * 0x0102040810204080ULL) >> 56;
}

struct Lanes {
  static uint64_t TermMask(const uint8_t* p) {
    uint64_t mask = 0;
    for (size_t i = 0; i < kWindow / 8; ++i) mask |= WordTermMask(LoadLittleEndian(p + 8 * i)) << (8 * i);
    return mask;
  }
  static void Copy64(char* to, const uint8_t* from) { std::memcpy(to, from, 64); }
};

#include "convert/line_encoder_windows.inc"

}  // namespace portable

#if defined(__x86_64__)

namespace sse2 {

struct Lanes {
  static uint64_t Mask16(const uint8_t* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below_32 =
        _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xE0))), _mm_setzero_si128());
    // 34 and 38 differ in bit 2 only.
    const __m128i quote_or_ampersand = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(4)), _mm_set1_epi8(38));
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(below_32, quote_or_ampersand)));
  }
  static uint64_t TermMask(const uint8_t* p) {
    return Mask16(p) | Mask16(p + 16) << 16 | Mask16(p + 32) << 32 | Mask16(p + 48) << 48;
  }
  static void Copy64(char* to, const uint8_t* from) {
    for (size_t i = 0; i < 64; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
  }
};

#include "convert/line_encoder_windows.inc"

}  // namespace sse2

#endif  // __x86_64__

}  // namespace

const uint8_t* EncodeWindowsPortable(BulkCursor& cursor, const uint8_t* at, const uint8_t* end) {
  return portable::EncodeWindows(cursor, at, end);
}

#if defined(__x86_64__)
const uint8_t* EncodeWindowsSse2(BulkCursor& cursor, const uint8_t* at, const uint8_t* end) {
  return sse2::EncodeWindows(cursor, at, end);
}
#endif

}  // namespace scrivlet::line_encoding
