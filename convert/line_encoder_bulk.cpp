// The line encoder's bulk paths: one loop (line_encoder_windows.inc) over
// three ways of finding term bytes and copying text runs. The AVX2 one is
// compiled for AVX2 alone, by target options around it, and is only called
// when the processor has it.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/line_encoder_steps.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace scrivlet::line_encoding {
namespace {

// What the statement ends with, inside the windows: nothing yet, a CHR(n)
// term (without the "+" and opening quote that state 2 holds), or text.
enum Tail : size_t { kNothing = 0, kTerm = 1, kText = 2 };

struct WindowCursor {
  BulkCursor batch;
  Tail tail;
};

// Written before a text run and before a term, after each tail; each padded
// to 8 bytes, so that it is stored in one go.
using Piece = std::array<char, 8>;
constexpr Piece kRunOpening[] = {{'?', '?', ' ', '"'}, {'+', '"'}, {}};
constexpr size_t kRunOpeningSize[] = {4, 2, 0};
constexpr Piece kTermJoint[] = {{'?', '?', ' '}, {'+'}, {'"', '+'}};
constexpr size_t kTermJointSize[] = {3, 1, 2};

// "CHR(n)" for each term byte, padded to 8 bytes.
struct TermTexts {
  std::array<Piece, 256> text{};
  std::array<uint8_t, 256> size{};
};
constexpr TermTexts MakeTermTexts() {
  TermTexts terms{};
  for (int value = 0; value < 256; ++value) {
    Piece& text = terms.text[static_cast<size_t>(value)];
    size_t at = 0;
    for (char c : std::string_view("CHR(")) text[at++] = c;
    if (value >= 100) text[at++] = static_cast<char>('0' + value / 100);
    if (value >= 10) text[at++] = static_cast<char>('0' + value / 10 % 10);
    text[at++] = static_cast<char>('0' + value % 10);
    text[at++] = ')';
    terms.size[static_cast<size_t>(value)] = static_cast<uint8_t>(at);
  }
  return terms;
}
constexpr TermTexts kTermTexts = MakeTermTexts();

inline Tail TailOf(const BulkCursor& c) { return c.state == 1 ? kNothing : c.state == 2 ? kTerm : kText; }

// Back to the byte path's form: state 2 holds the "+" and opening quote.
inline void SetStateFrom(BulkCursor& c, Tail tail) {
  if (tail == kTerm) {
    std::memcpy(c.line + c.size, kRunOpening[kTerm].data(), 2);
    c.size += 2;
  }
  c.state = tail == kNothing ? 1 : tail == kTerm ? 2 : 3;
}

namespace portable {

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;

inline uint64_t LoadLittleEndian(const uint8_t* p) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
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
    const __m128i below_32 = _mm_cmpeq_epi8(_mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xE0))),
                                            _mm_setzero_si128());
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

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif

namespace avx2 {

struct Lanes {
  static uint64_t Mask32(const uint8_t* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i below_32 = _mm256_cmpeq_epi8(
        _mm256_and_si256(bytes, _mm256_set1_epi8(static_cast<char>(0xE0))), _mm256_setzero_si256());
    const __m256i quote_or_ampersand =
        _mm256_cmpeq_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(4)), _mm256_set1_epi8(38));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(below_32, quote_or_ampersand)));
  }
  static uint64_t TermMask(const uint8_t* p) { return Mask32(p) | Mask32(p + 32) << 32; }
  static void Copy64(char* to, const uint8_t* from) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), high);
  }
};

#include "convert/line_encoder_windows.inc"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__

}  // namespace

const uint8_t* EncodeWindowsPortable(BulkCursor& cursor, const uint8_t* at, const uint8_t* end) {
  return portable::EncodeWindows(cursor, at, end);
}

#if defined(__x86_64__)
const uint8_t* EncodeWindowsSse2(BulkCursor& cursor, const uint8_t* at, const uint8_t* end) {
  return sse2::EncodeWindows(cursor, at, end);
}

__attribute__((target("avx2,bmi,bmi2"))) const uint8_t* EncodeWindowsAvx2(BulkCursor& cursor, const uint8_t* at, const uint8_t* end) {
  return avx2::EncodeWindows(cursor, at, end);
}
#endif

}  // namespace scrivlet::line_encoding
