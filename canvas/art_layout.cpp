#include "canvas/art_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "canvas/colour_match.h"
#include "canvas/sauce.h"

namespace scrivlet {
namespace {

constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kEndMark = 26;
constexpr uint8_t kEscape = 27;

// How far after ESC [ its final byte is looked for, as the renderer does.
constexpr size_t kSequenceReach = 14;

// Numbers saturate here: every count past it moves the cursor as far.
constexpr int64_t kNumberCap = 999'999'999;
// The cursor's row is kept below this (far past any canvas).
constexpr int64_t kRowCap = 999'999'999;

constexpr std::array<bool, 256> MakeTable(std::string_view bytes) {
  std::array<bool, 256> table{};
  for (char byte : bytes) table[static_cast<uint8_t>(byte)] = true;
  return table;
}
constexpr std::array<bool, 256> kNotDrawn = MakeTable("\x09\x0a\x0d\x1a\x1b");
constexpr std::array<bool, 256> kFinalByte = MakeTable("HfABCDsuJmphlKt");

// How many of the `limit` bytes at `bytes` are drawn ones (all but LF, CR,
// TAB, ESC and 26), eight at a time: a word with no byte below 32 is all
// drawn, and in one with such bytes the lowest is found exactly.
size_t DrawnRun(const uint8_t* bytes, size_t limit) {
  constexpr uint64_t kEach = 0x0101010101010101;
  size_t run = 0;
  while (run < limit) {
    if (run + 8 <= limit) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + run, 8);
      const uint64_t below_32 = (word - 32 * kEach) & ~word & 0x80 * kEach;
      if (below_32 == 0) {
        run += 8;
        continue;
      }
      const int first = std::endian::native == std::endian::little ? std::countr_zero(below_32)
                                                                    : std::countl_zero(below_32);
      run += static_cast<size_t>(first) / 8;
    }
    if (kNotDrawn[bytes[run]]) break;
    ++run;
  }
  return run;
}

// A parameter as the renderer reads one: plain decimal digits, or 0.
int64_t ParameterValue(std::string_view text) {
  if (text.empty()) return 0;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > kNumberCap) value = kNumberCap;
  }
  return value;
}

// The numbers of a parameter text split at ';', empty ones skipped. A
// sequence is at most kSequenceReach bytes, so it holds at most 7.
struct Numbers {
  // Only the first `count` are set: left unset, the rest cost nothing per
  // sequence.
  std::array<int64_t, kSequenceReach / 2 + 1> values;
  size_t count = 0;
};

// Reads the numbers byte by byte.
class NumberReader {
 public:
  void Take(uint8_t byte) {
    if (byte == ';') {
      End();
    } else if (byte >= '0' && byte <= '9') {
      if (empty_) digits_ = true;
      empty_ = false;
      value_ = std::min(kNumberCap, value_ * 10 + (byte - '0'));
    } else {
      empty_ = false;
      digits_ = false;
    }
  }
  const Numbers& Done() {
    End();
    return numbers_;
  }

 private:
  void End() {
    if (!empty_ && numbers_.count < numbers_.values.size()) numbers_.values[numbers_.count++] = digits_ ? value_ : 0;
    value_ = 0;
    digits_ = false;
    empty_ = true;
  }
  Numbers numbers_;
  int64_t value_ = 0;
  bool digits_ = false;  // the number so far is plain digits
  bool empty_ = true;
};

// A count (cursor moves): 0 or none is 1.
int64_t Count(std::string_view text) {
  const int64_t value = ParameterValue(text);
  return value == 0 ? 1 : value;
}

class Layout {
 public:
  Layout(int width, bool ice) : canvas_(width, ice), width_(width), ice_(ice) { UpdateAttribute(); }

  std::variant<Canvas, LayoutError> Run(std::string_view art) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(art.data());
    const size_t size = art.size();
    size_t at = 0;
    while (at < size) {
      const uint8_t byte = bytes[at];
      if (column_ >= width_) {
        ++row_;
        column_ = 0;
      }
      if (!kNotDrawn[byte]) {
        if (row_ >= canvas_.rows() && !Grow()) return Refusal();
        // A run of drawn bytes on one row, the common case, in one go.
        ArtCell* cells = canvas_.mutable_row(static_cast<int>(row_)).data() + column_;
        const size_t room = static_cast<size_t>(width_ - column_);
        const size_t run = DrawnRun(bytes + at, std::min(size - at, room));
        const uint8_t attribute = attribute_;
        for (size_t k = 0; k < run; ++k) cells[k] = ArtCell{bytes[at + k], attribute};
        at += run;
        column_ += static_cast<int>(run);
        continue;
      }
      switch (byte) {
        case kLineFeed:
          if (row_ < kRowCap) ++row_;
          column_ = 0;
          ++at;
          break;
        case kReturn:
          ++at;
          break;
        case kTab:
          column_ += 8;
          ++at;
          break;
        case kEscape:
          at = Sequence(art, at);
          break;
        case kEndMark:
          at = size;
          break;
      }
    }
    if (column_ >= width_) {
      ++row_;
      column_ = 0;
    }
    canvas_.SetCursor(static_cast<int>(row_), column_);
    return std::move(canvas_);
  }

 private:
  bool Grow() {
    if (row_ >= kMaxCanvasRows) return false;
    return canvas_.GrowTo(static_cast<int>(row_) + 1);
  }

  LayoutError Refusal() const {
    if (row_ >= kMaxCanvasRows) {
      return {"the art is taller than " + std::to_string(kMaxCanvasRows) + " rows"};
    }
    return {"the art needs more than 8,000,000 cells (" + std::to_string(width_) + " columns, " +
            std::to_string(row_ + 1) + " rows)"};
  }

  // ESC at `at`: the sequence it starts applied; returns where the next
  // byte is. Its numbers are read while its final byte is looked for.
  size_t Sequence(std::string_view art, size_t at) {
    if (at + 1 >= art.size() || art[at + 1] != '[') return at + 1;  // only the ESC is dropped
    const size_t start = at + 2;
    const size_t reach = art.size() - start < kSequenceReach ? art.size() - start : kSequenceReach;
    NumberReader numbers;
    for (size_t k = 0; k < reach; ++k) {
      const auto byte = static_cast<uint8_t>(art[start + k]);
      if (kFinalByte[byte]) {
        Apply(byte, art.substr(start, k), numbers.Done());
        return start + k + 1;
      }
      numbers.Take(byte);
    }
    // No final byte: ESC, [ and the byte after them are dropped.
    return start + 1 < art.size() ? start + 1 : art.size();
  }

  void Apply(uint8_t final, std::string_view parameters, const Numbers& numbers) {
    switch (final) {
      case 'H':
      case 'f': {
        const size_t split = parameters.find(';');
        const std::string_view line = parameters.substr(0, split);
        std::string_view column;
        if (split != std::string_view::npos) {
          column = parameters.substr(split + 1);
          column = column.substr(0, column.find(';'));
        }
        row_ = Count(line) - 1;
        column_ = static_cast<int>(std::min<int64_t>(Count(column) - 1, width_));
        break;
      }
      case 'A':
        row_ = std::max<int64_t>(0, row_ - Count(parameters));
        break;
      case 'B':
        row_ = std::min(kRowCap, row_ + Count(parameters));
        break;
      case 'C':
        column_ = static_cast<int>(std::min<int64_t>(width_, column_ + Count(parameters)));
        break;
      case 'D':
        column_ = static_cast<int>(std::max<int64_t>(0, column_ - Count(parameters)));
        break;
      case 's':
        saved_row_ = row_;
        saved_column_ = column_;
        break;
      case 'u':
        row_ = saved_row_;
        column_ = saved_column_;
        break;
      case 'J':
        // An animation's frames each start with ESC[2J: its last one stays.
        if (ParameterValue(parameters) == 2) {
          canvas_.Clear();
          row_ = 0;
          column_ = 0;
        }
        break;
      case 'm':
        Graphics(numbers);
        break;
      case 't':
        TrueColour(numbers);
        break;
      default:  // p, h, l, K: nothing on a canvas
        break;
    }
  }

  void Reset() {
    foreground_ = 7;
    background_ = 0;
    bold_ = false;
    blink_ = false;
    invert_ = false;
  }

  // The nearest colour; a background without iCE only among the dark 8,
  // as it has no bright bit then.
  int Nearest(Rgb colour, bool background) const {
    return NearestAnsiColour(colour, background && !ice_ ? 8 : 16);
  }

  void Graphics(const Numbers& numbers) {
    // ESC[m resets, as every terminal takes it (the renderer did nothing).
    if (numbers.count == 0) Reset();
    for (size_t i = 0; i < numbers.count; ++i) {
      const int64_t value = numbers.values[i];
      if (value == 0) {
        Reset();
      } else if (value == 1) {
        // Bold makes the foreground bright once; the renderer added 8 again.
        bold_ = true;
        foreground_ |= 8;
      } else if (value == 5) {
        blink_ = true;
        if (ice_) background_ |= 8;
      } else if (value == 7) {
        invert_ = true;
      } else if (value == 27) {
        invert_ = false;
      } else if (value >= 30 && value <= 37) {
        foreground_ = static_cast<int>(value - 30) | (bold_ ? 8 : 0);
      } else if (value >= 40 && value <= 47) {
        background_ = static_cast<int>(value - 40) | (blink_ && ice_ ? 8 : 0);
      } else if (value == 38 || value == 48) {
        // 38;5;n and 38;2;r;g;b take their numbers with them (the renderer
        // read a 5 among them as blink). The colour is taken as it is:
        // bold does not brighten it.
        const bool background = value == 48;
        const int64_t selector = i + 1 < numbers.count ? numbers.values[i + 1] : -1;
        const size_t taken = selector == 5 ? 1 : selector == 2 ? 3 : 0;
        const size_t first = i + 2;
        if (selector == 5 || selector == 2) {
          if (first + taken <= numbers.count) {
            bool in_range = true;
            for (size_t k = 0; k < taken; ++k) in_range = in_range && numbers.values[first + k] <= 255;
            if (in_range) {
              const Rgb colour = selector == 5 ? Xterm256Rgb(static_cast<int>(numbers.values[first]))
                                               : Rgb{static_cast<uint8_t>(numbers.values[first]),
                                                     static_cast<uint8_t>(numbers.values[first + 1]),
                                                     static_cast<uint8_t>(numbers.values[first + 2])};
              (background ? background_ : foreground_) = Nearest(colour, background);
            }
          }
          i = std::min(numbers.count, first + taken) - 1;
        } else if (selector >= 0) {
          i += 1;  // an unknown kind of colour: it and its selector dropped
        }
      }
      // Every other number (22, 25, 39, 49, 90-97, 100-107, ...) is ignored,
      // as the renderer and the PC's own driver ignore it.
    }
    UpdateAttribute();
  }

  // ESC[0;R;G;Bt sets the background, ESC[1;R;G;Bt the foreground, to the
  // nearest of the 16; a missing component is 0, a larger one than 255 is 255.
  void TrueColour(const Numbers& numbers) {
    if (numbers.count == 0 || numbers.values[0] > 1) return;
    uint8_t component[3] = {0, 0, 0};
    for (size_t k = 0; k < 3 && k + 1 < numbers.count; ++k) {
      component[k] = static_cast<uint8_t>(std::min<int64_t>(255, numbers.values[k + 1]));
    }
    const bool background = numbers.values[0] == 0;
    (background ? background_ : foreground_) = Nearest({component[0], component[1], component[2]}, background);
    UpdateAttribute();
  }

  void UpdateAttribute() {
    int foreground = foreground_;
    int background = background_;
    if (invert_) {
      if (ice_) {
        // With iCE the two swap whole (the renderer's sum passed 15).
        std::swap(foreground, background);
      } else {
        // As the renderer: the background takes the foreground's colour
        // without its bright bit, the foreground keeps that bit.
        foreground = background_ | (foreground_ & 8);
        background = foreground_ & 7;
      }
    }
    // Without iCE the background has no bright bit: bit 7 is blink, and
    // stays in the attribute, as the PC blinks it.
    const int high = ice_ ? AnsiToPc(background) << 4 : AnsiToPc(background & 7) << 4 | (blink_ ? 0x80 : 0);
    attribute_ = static_cast<uint8_t>(AnsiToPc(foreground) | high);
  }

  Canvas canvas_;
  const int width_;
  const bool ice_;
  int64_t row_ = 0;
  int column_ = 0;
  int64_t saved_row_ = 0;
  int saved_column_ = 0;
  int foreground_ = 7;  // ANSI numbers, 8 the bright bit
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool invert_ = false;
  uint8_t attribute_ = 0x07;
};

std::string WithCommas(size_t value) {
  const std::string digits = std::to_string(value);
  std::string shown;
  for (size_t at = 0; at < digits.size(); ++at) {
    if (at != 0 && (digits.size() - at) % 3 == 0) shown.push_back(',');
    shown.push_back(digits[at]);
  }
  return shown;
}

}  // namespace

std::variant<Canvas, LayoutError> LayOutArtBytes(std::string_view art, int width, bool ice) {
  if (width < 1 || width > kMaxCanvasWidth) {
    return LayoutError{"a width of " + std::to_string(width) + " columns cannot be laid out (1 to " +
                       std::to_string(kMaxCanvasWidth) + ")"};
  }
  if (art.size() > kMaxArtBytes) {
    return LayoutError{"the art is " + WithCommas(art.size()) + " bytes; at most 64 MiB (" +
                       WithCommas(kMaxArtBytes) + " bytes) can be laid out"};
  }
  return Layout(width, ice).Run(art);
}

std::variant<Canvas, LayoutError> LayOutArt(std::string_view file, const LayoutOptions& options) {
  const std::optional<SauceRecord> sauce = ReadSauce(file);
  int width = 80;
  if (options.columns) {
    width = *options.columns;
  } else if (sauce && sauce->width()) {
    width = *sauce->width();
    if (width > kMaxCanvasWidth) {
      return LayoutError{"its SAUCE record gives a width of " + std::to_string(width) + " columns; at most " +
                         std::to_string(kMaxCanvasWidth) + " can be laid out"};
    }
  }
  const bool ice = options.ice.value_or(sauce && sauce->ice());
  return LayOutArtBytes(ArtOf(file, sauce), width, ice);
}

}  // namespace scrivlet
