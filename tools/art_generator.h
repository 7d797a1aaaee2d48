// A reproducible stream of art-like bytes: lines of code page 437 block and
// box glyphs and text, coloured by SGR sequences (ESC [ n ; m m), moved
// about by cursor sequences, each line ended by CR LF, now and then a new
// piece that clears the screen. About 4-5% of the bytes are control bytes,
// as in real art; byte 26 never appears. Used by the make-art tool and the
// benchmarks, so both measure the same kind of input.
//
// SgrStyle::kFromReset makes every SGR sequence start from a reset and set
// bold, blink and invert at most once each (kFromResetNoInvert: never
// invert), so a renderer that adds a second bold or blink again, or sums an
// inverted iCE colour past 15, draws the art as the canvas lays it out.
//
// The same seed gives the same bytes on every machine: only the raw output
// of std::mt19937_64 is used (its sequence is fixed by the C++ standard),
// never a distribution, whose results differ between libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace scrivlet {

enum class SgrStyle { kAny, kFromReset, kFromResetNoInvert };

class ArtGenerator {
 public:
  explicit ArtGenerator(uint64_t seed, SgrStyle style = SgrStyle::kAny) : rng_(seed), style_(style) {}

  // Appends whole lines (and sometimes a piece opening) to `out` until it
  // holds at least `size` bytes; the caller cuts the stream where it likes.
  void AppendAtLeast(std::string& out, size_t size) {
    while (out.size() < size) AppendLine(out);
  }

 private:
  static constexpr int kWidth = 80;

  uint64_t Next(uint64_t bound) { return rng_() % bound; }

  static void AppendNumber(std::string& out, unsigned number) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0) out.push_back(digits[--count]);
  }

  void AppendSgr(std::string& out) {
    if (style_ != SgrStyle::kAny) return AppendSgrFromReset(out);
    static constexpr unsigned kAttributes[] = {0, 1, 5, 7};
    out.append("\x1b[");
    const uint64_t count = 1 + Next(3);
    for (uint64_t i = 0; i < count; ++i) {
      if (i != 0) out.push_back(';');
      const uint64_t pick = Next(10);
      unsigned value = 0;
      if (pick < 2) {
        value = kAttributes[Next(4)];
      } else if (pick < 7) {
        value = 30 + static_cast<unsigned>(Next(8));
      } else {
        value = 40 + static_cast<unsigned>(Next(8));
      }
      AppendNumber(out, value);
    }
    out.push_back('m');
  }

  void AppendSgrFromReset(std::string& out) {
    static constexpr unsigned kAttributes[] = {1, 5, 7};
    bool used[3] = {false, false, style_ == SgrStyle::kFromResetNoInvert};
    out.append("\x1b[0");
    const uint64_t count = 1 + Next(3);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t pick = Next(10);
      unsigned value = 0;
      if (pick < 2) {
        const uint64_t attribute = Next(3);
        if (used[attribute]) continue;
        used[attribute] = true;
        value = kAttributes[attribute];
      } else if (pick < 7) {
        value = 30 + static_cast<unsigned>(Next(8));
      } else {
        value = 40 + static_cast<unsigned>(Next(8));
      }
      out.push_back(';');
      AppendNumber(out, value);
    }
    out.push_back('m');
  }

  // ESC [ n C: the cursor forward over cells left as they are.
  int AppendForward(std::string& out, int room) {
    const int step = 1 + static_cast<int>(Next(static_cast<uint64_t>(room < 12 ? room : 12)));
    out.append("\x1b[");
    AppendNumber(out, static_cast<unsigned>(step));
    out.push_back('C');
    return step;
  }

  int AppendBlocks(std::string& out, int room) {
    static constexpr unsigned char kBlocks[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFE};
    const int length = 1 + static_cast<int>(Next(static_cast<uint64_t>(room < 14 ? room : 14)));
    out.append(static_cast<size_t>(length), static_cast<char>(kBlocks[Next(sizeof kBlocks)]));
    return length;
  }

  int AppendBox(std::string& out, int room) {
    static constexpr unsigned char kCorners[] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC, 0xC2,
                                                 0xC1, 0xC3, 0xB4, 0xC5, 0xCB, 0xCA, 0xCC, 0xB9, 0xCE};
    static constexpr unsigned char kRules[] = {0xC4, 0xCD, 0xB3, 0xBA};
    const int length = 1 + static_cast<int>(Next(static_cast<uint64_t>(room < 20 ? room : 20)));
    out.push_back(static_cast<char>(kCorners[Next(sizeof kCorners)]));
    if (length > 1) out.append(static_cast<size_t>(length - 1), static_cast<char>(kRules[Next(sizeof kRules)]));
    return length;
  }

  // Words, spaces and punctuation; a rare double quote or ampersand, which
  // the encoder must write as terms although they are no control bytes.
  int AppendText(std::string& out, int room) {
    static constexpr char kLetters[] = "etaoinshrdlucmfwypvbgkjqxzETAOINSHRDLU";
    static constexpr char kMarks[] = ".,:;!?-()'/*=+#@";
    const int length = 1 + static_cast<int>(Next(static_cast<uint64_t>(room < 24 ? room : 24)));
    for (int i = 0; i < length; ++i) {
      const uint64_t pick = Next(1000);
      char byte = 0;
      if (pick < 160) {
        byte = ' ';
      } else if (pick < 190) {
        byte = kMarks[Next(sizeof kMarks - 1)];
      } else if (pick < 220) {
        byte = static_cast<char>('0' + Next(10));
      } else if (pick < 222) {
        byte = pick == 220 ? '"' : '&';
      } else {
        byte = kLetters[Next(sizeof kLetters - 1)];
      }
      out.push_back(byte);
    }
    return length;
  }

  void AppendPieceOpening(std::string& out) { out.append("\x1b[0m\x1b[2J\x1b[1;1H"); }

  void AppendLine(std::string& out) {
    if (lines_left_ == 0) {
      AppendPieceOpening(out);
      lines_left_ = 25 + static_cast<int>(Next(176));
    }
    --lines_left_;
    // One line in ten stops short of the right edge.
    const int width = Next(10) == 0 ? 10 + static_cast<int>(Next(kWidth - 10)) : kWidth;
    int column = 0;
    while (column < width) {
      const int room = width - column;
      const uint64_t pick = Next(100);
      if (pick < 15) {
        AppendSgr(out);
      } else if (pick < 19) {
        column += AppendForward(out, room);
      } else if (pick < 50) {
        column += AppendBlocks(out, room);
      } else if (pick < 65) {
        column += AppendBox(out, room);
      } else {
        column += AppendText(out, room);
      }
    }
    if (Next(50) == 0) {
      // A jump back up, as art drawn in several passes does.
      out.append("\x1b[");
      AppendNumber(out, 1 + static_cast<unsigned>(Next(4)));
      out.push_back('A');
    }
    if (width < kWidth) out.append("\x1b[0m");
    out.append("\r\n");
  }

  std::mt19937_64 rng_;
  SgrStyle style_;
  int lines_left_ = 0;
};

}  // namespace scrivlet
