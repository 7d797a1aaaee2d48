#include "canvas/art_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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
// The most bytes a sequence takes from its ESC on: ESC, [ and its reach.
constexpr size_t kLookahead = kSequenceReach + 2;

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
      const int first =
          std::endian::native == std::endian::little ? std::countr_zero(below_32) : std::countl_zero(below_32);
      run += static_cast<size_t>(first) / 8;
    }
    if (kNotDrawn[bytes[run]]) break;
    ++run;
  }
  return run;
}

// Puts `run` cells of `bytes` in `attribute` at `cells`. A run is short
// and of any length, so a loop over it mostly mispredicts its end: on a
// little-endian machine the cells go eight at a time, spread from the bytes
// in a word, the last eight (or four) overlapping the ones before.
static_assert(sizeof(ArtCell) == 2 && offsetof(ArtCell, character) == 0 && std::is_trivially_copyable_v<ArtCell>);
uint64_t SpreadFour(const uint8_t* bytes, uint64_t attributes) {
  uint32_t four = 0;
  std::memcpy(&four, bytes, 4);
  uint64_t spread = four;
  spread = (spread | spread << 16) & 0x0000FFFF0000FFFF;
  spread = (spread | spread << 8) & 0x00FF00FF00FF00FF;
  return spread | attributes;
}
void PutFour(ArtCell* cells, const uint8_t* bytes, uint64_t attributes) {
  const uint64_t four = SpreadFour(bytes, attributes);
  std::memcpy(static_cast<void*>(cells), &four, 8);  // ArtCell is trivially copyable
}
void PutCells(ArtCell* cells, const uint8_t* bytes, size_t run, uint8_t attribute) {
  if constexpr (std::endian::native == std::endian::little) {
    const uint64_t attributes = uint64_t{attribute} * 0x0100010001000100;
    if (run >= 8) {
      for (size_t k = 0; k + 8 < run; k += 8) {
        PutFour(cells + k, bytes + k, attributes);
        PutFour(cells + k + 4, bytes + k + 4, attributes);
      }
      PutFour(cells + run - 8, bytes + run - 8, attributes);
      PutFour(cells + run - 4, bytes + run - 4, attributes);
    } else if (run >= 4) {
      PutFour(cells, bytes, attributes);
      PutFour(cells + run - 4, bytes + run - 4, attributes);
    } else if (run > 0) {
      // 1 to 3 cells: the first, the middle and the last cover them.
      cells[0] = ArtCell{bytes[0], attribute};
      cells[run / 2] = ArtCell{bytes[run / 2], attribute};
      cells[run - 1] = ArtCell{bytes[run - 1], attribute};
    }
  } else {
    for (size_t k = 0; k < run; ++k) cells[k] = ArtCell{bytes[k], attribute};
  }
}

// What a byte is among a sequence's parameters: a digit, the ';' between
// fields, a final byte, or any other (which makes its field's number 0).
// Ordered so that digits and others, which go on a field, come first.
enum class SequenceByte : uint8_t { kOther, kDigit, kSeparator, kFinal };
constexpr std::array<SequenceByte, 256> MakeSequenceBytes() {
  std::array<SequenceByte, 256> kinds{};
  for (int digit = '0'; digit <= '9'; ++digit) kinds[static_cast<size_t>(digit)] = SequenceByte::kDigit;
  kinds[';'] = SequenceByte::kSeparator;
  for (char byte : std::string_view("HfABCDsuJmphlKt")) kinds[static_cast<uint8_t>(byte)] = SequenceByte::kFinal;
  return kinds;
}
constexpr std::array<SequenceByte, 256> kSequenceBytes = MakeSequenceBytes();

// A sequence's parameters as the renderer reads them, taken in one pass
// over its bytes: fields split at ';', each field's number its plain
// decimal digits (saturated at kNumberCap), or 0 when it holds any other
// byte or none.
struct Parameters {
  // The numbers of the fields that are not empty (m, t). A sequence is at
  // most kSequenceReach bytes, so it holds at most 7. Only the first
  // `count` are set: left unset, the rest cost nothing per sequence.
  std::array<int64_t, kSequenceReach / 2 + 1> values;
  size_t count = 0;
  // Every field's number, empty ones too: at most 14 (13 ';' and the final byte).
  std::array<int64_t, kSequenceReach + 1> fields;
  size_t field_count = 0;

  // The first two fields (H, f: the row and column); 0 when missing.
  int64_t first() const { return field_count > 0 ? fields[0] : 0; }
  int64_t second() const { return field_count > 1 ? fields[1] : 0; }
  // The whole text read as one number (A, B, C, D, J): 0 when it holds a ';'.
  int64_t whole() const { return field_count == 1 ? fields[0] : 0; }
};

// A count (cursor moves, positions): 0 or none is 1.
int64_t Count(int64_t number) { return number == 0 ? 1 : number; }

// A message made of `pieces` appended in turn. ("text" + std::string
// inserts at the front of the string, where GCC 12 warns falsely in
// optimised builds: -Wrestrict, its bug 105329.)
template <typename... Pieces>
std::string Message(const Pieces&... pieces) {
  std::string message;
  ((message += pieces), ...);
  return message;
}

// The colour state, packed into one word so that an SGR number changes it
// by a table instead of a chain of tests: the ANSI foreground (bits 0-3,
// 8 the bright bit), the ANSI background (bits 4-7), bold, blink, invert.
constexpr unsigned kForeground = 0x00F;
constexpr unsigned kBackground = 0x0F0;
constexpr unsigned kBold = 0x100;
constexpr unsigned kBlink = 0x200;
constexpr unsigned kInvert = 0x400;
constexpr unsigned kResetState = 0x007;  // light grey on black
constexpr size_t kStates = 0x800;

// The PC attribute of each colour state.
constexpr uint8_t AttributeOf(unsigned state, bool ice) {
  const int foreground_ansi = static_cast<int>(state & kForeground);
  const int background_ansi = static_cast<int>((state & kBackground) >> 4);
  int foreground = foreground_ansi;
  int background = background_ansi;
  if ((state & kInvert) != 0) {
    if (ice) {
      // With iCE the two swap whole (the renderer's sum passed 15).
      foreground = background_ansi;
      background = foreground_ansi;
    } else {
      // As the renderer: the background takes the foreground's colour
      // without its bright bit, the foreground keeps that bit.
      foreground = background_ansi | (foreground_ansi & 8);
      background = foreground_ansi & 7;
    }
  }
  // Without iCE the background has no bright bit: bit 7 is blink, and
  // stays in the attribute, as the PC blinks it.
  const int high = ice ? AnsiToPc(background) << 4 : AnsiToPc(background & 7) << 4 | ((state & kBlink) != 0 ? 0x80 : 0);
  return static_cast<uint8_t>(AnsiToPc(foreground) | high);
}
constexpr std::array<uint8_t, kStates> MakeAttributes(bool ice) {
  std::array<uint8_t, kStates> attributes{};
  for (unsigned state = 0; state < kStates; ++state) attributes[state] = AttributeOf(state, ice);
  return attributes;
}
constexpr std::array<uint8_t, kStates> kAttributes = MakeAttributes(false);
constexpr std::array<uint8_t, kStates> kIceAttributes = MakeAttributes(true);

// What an SGR number below 48 does to the colour state: the bits it keeps
// and sets, then, for 30-37, bold made the foreground's bright bit and,
// for 5 and 40-47, blink made the background's (taken with iCE only).
struct SgrEffect {
  uint16_t keep = 0xFFFF;
  uint16_t set = 0;
  uint16_t bold_brightens = 0;
  uint16_t blink_brightens = 0;
};
constexpr size_t kSgrTableSize = 48;
constexpr std::array<SgrEffect, kSgrTableSize> MakeSgrEffects() {
  std::array<SgrEffect, kSgrTableSize> effects{};
  effects[0] = {0, kResetState, 0, 0};
  // Bold makes the foreground bright once; the renderer added 8 again.
  effects[1] = {0xFFFF, kBold | 8, 0, 0};
  effects[5] = {0xFFFF, kBlink, 0, 0x80};
  effects[7] = {0xFFFF, kInvert, 0, 0};
  effects[27] = {static_cast<uint16_t>(~kInvert), 0, 0, 0};
  for (unsigned colour = 0; colour < 8; ++colour) {
    effects[30 + colour] = {static_cast<uint16_t>(~kForeground), static_cast<uint16_t>(colour), 8, 0};
    effects[40 + colour] = {static_cast<uint16_t>(~kBackground), static_cast<uint16_t>(colour << 4), 0, 0x80};
  }
  // Every other number (22, 25, 39, 90-97, ...) keeps the state, as the
  // renderer and the PC's own driver ignore it; 38 is read apart.
  return effects;
}
constexpr std::array<SgrEffect, kSgrTableSize> kSgrEffects = MakeSgrEffects();

class Layout {
 public:
  Layout(int width, bool ice)
      : canvas_(width, ice), width_(width), ice_(ice), attributes_(ice ? kIceAttributes : kAttributes) {
    UpdateAttribute();
  }

  std::variant<Canvas, LayoutError> Run(std::string_view art) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(art.data());
    Step(bytes, art.size(), art.size());
    return Finish();
  }

  // Lays out the `size` bytes at `bytes` from the first while they begin
  // before `stop`; returns where the next byte is (`stop` or past it). A
  // byte before `stop` may look at the next kLookahead - 1 after it, which
  // must be among the `size` unless the art ends with them.
  size_t Step(const uint8_t* bytes, size_t size, size_t stop) {
    size_t at = 0;
    while (at < stop) {
      const uint8_t byte = bytes[at];
      if (column_ >= width_) {
        ++row_;
        column_ = 0;
      }
      if (!kNotDrawn[byte]) {
        if (row_ >= canvas_.rows() && !Grow()) {
          refused_ = true;
          return size;
        }
        // A run of drawn bytes on one row, the common case, in one go.
        ArtCell* cells = canvas_.mutable_row(static_cast<int>(row_)).data() + column_;
        const size_t room = static_cast<size_t>(width_ - column_);
        const size_t run = DrawnRun(bytes + at, std::min(size - at, room));
        PutCells(cells, bytes + at, run, attribute_);
        at += run;
        column_ += static_cast<int>(run);
        continue;
      }
      // Of the other bytes ESC comes most (every few bytes in real art).
      if (byte == kEscape) {
        at = Sequence(bytes, size, at);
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
        case kEndMark:
          ended_ = true;
          return size;
      }
    }
    return at;
  }

  // True once a 26 has ended the art, or the canvas would pass its bounds.
  bool ended() const { return ended_ || refused_; }
  bool refused() const { return refused_; }

  // The canvas laid out, once, or why it cannot be.
  std::variant<Canvas, LayoutError> Finish() {
    if (refused_) return Refusal();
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
      return {Message("the art is taller than ", std::to_string(kMaxCanvasRows), " rows")};
    }
    return {Message("the art needs more than 8,000,000 cells (", std::to_string(width_), " columns, ",
                    std::to_string(row_ + 1), " rows)")};
  }

  // ESC at `at`: the sequence it starts applied; returns where the next
  // byte is. Its fields are read while its final byte is looked for.
  size_t Sequence(const uint8_t* bytes, size_t size, size_t at) {
    if (at + 1 >= size || bytes[at + 1] != '[') return at + 1;  // only the ESC is dropped
    const size_t start = at + 2;
    const size_t end = start + std::min(size - start, kSequenceReach);
    Parameters parameters;
    size_t k = start;
    while (k < end) {
      // One field: its digits, then the byte that ends them.
      const size_t digits = k;
      // The first two digits without a branch on how many there are (most
      // numbers have one or two), the rest in a loop.
      const unsigned tens = bytes[k] - static_cast<unsigned>('0');
      const unsigned ones = (k + 1 < end ? bytes[k + 1] : 0) - static_cast<unsigned>('0');
      const bool one = tens < 10;
      const bool two = one && ones < 10;
      int64_t value = two ? tens * 10 + ones : one ? tens : 0;  // at most 14 digits: no overflow
      k += (one ? 1 : 0) + (two ? 1 : 0);
      if (two) {
        while (k < end && kSequenceBytes[bytes[k]] == SequenceByte::kDigit) value = value * 10 + (bytes[k++] - '0');
      }
      if (k == end) break;
      SequenceByte kind = kSequenceBytes[bytes[k]];
      bool empty = k == digits;
      if (kind == SequenceByte::kOther) {
        // Not plain digits: the field counts as 0, up to its ';' or the final byte.
        empty = false;
        value = 0;
        while (++k < end && (kind = kSequenceBytes[bytes[k]]) < SequenceByte::kSeparator) {
        }
        if (k == end) break;
      }
      value = std::min(value, kNumberCap);
      // Stored whether they count or not, so that no branch depends on it.
      parameters.fields[parameters.field_count++] = value;
      parameters.values[parameters.count] = value;
      parameters.count += empty ? 0 : 1;
      if (kind == SequenceByte::kFinal) {
        Apply(bytes[k], parameters);
        return k + 1;
      }
      ++k;  // past the ';'
    }
    // No final byte: ESC, [ and the byte after them are dropped.
    return start + 1 < size ? start + 1 : size;
  }

  void Apply(uint8_t final, const Parameters& parameters) {
    // Most sequences set colours: tested first, as a jump on the final byte
    // mispredicts more.
    if (final == 'm') return Graphics(parameters);
    switch (final) {
      case 'H':
      case 'f':
        row_ = Count(parameters.first()) - 1;
        column_ = static_cast<int>(std::min<int64_t>(Count(parameters.second()) - 1, width_));
        break;
      case 'A':
        row_ = std::max<int64_t>(0, row_ - Count(parameters.whole()));
        break;
      case 'B':
        row_ = std::min(kRowCap, row_ + Count(parameters.whole()));
        break;
      case 'C':
        column_ = static_cast<int>(std::min<int64_t>(width_, column_ + Count(parameters.whole())));
        break;
      case 'D':
        column_ = static_cast<int>(std::max<int64_t>(0, column_ - Count(parameters.whole())));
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
        if (parameters.whole() == 2) {
          canvas_.Clear();
          row_ = 0;
          column_ = 0;
        }
        break;
      case 't':
        TrueColour(parameters);
        break;
      default:  // p, h, l, K: nothing on a canvas
        break;
    }
  }

  // The nearest colour; a background without iCE only among the dark 8,
  // as it has no bright bit then.
  int Nearest(Rgb colour, bool background) const { return NearestAnsiColour(colour, background && !ice_ ? 8 : 16); }

  void SetColour(bool background, int ansi) {
    state_ = background ? (state_ & ~kBackground) | static_cast<unsigned>(ansi) << 4
                        : (state_ & ~kForeground) | static_cast<unsigned>(ansi);
  }

  void Graphics(const Parameters& numbers) {
    // ESC[m resets, as every terminal takes it (the renderer did nothing).
    if (numbers.count == 0) state_ = kResetState;
    const unsigned blink_brightens = ice_ ? ~0u : 0u;
    for (size_t i = 0; i < numbers.count; ++i) {
      const int64_t value = numbers.values[i];
      if (value < static_cast<int64_t>(kSgrTableSize) && value != 38) {
        const SgrEffect& effect = kSgrEffects[static_cast<size_t>(value)];
        state_ = (state_ & effect.keep) | effect.set;
        state_ |= (state_ >> 5) & effect.bold_brightens;                     // kBold to bit 3
        state_ |= (state_ >> 2) & effect.blink_brightens & blink_brightens;  // kBlink to bit 7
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
              SetColour(background, Nearest(colour, background));
            }
          }
          i = std::min(numbers.count, first + taken) - 1;
        } else if (selector >= 0) {
          i += 1;  // an unknown kind of colour: it and its selector dropped
        }
      }
      // Every other number (49, 90-97, 100-107, ...) is ignored, as the
      // renderer and the PC's own driver ignore it.
    }
    UpdateAttribute();
  }

  // ESC[0;R;G;Bt sets the background, ESC[1;R;G;Bt the foreground, to the
  // nearest of the 16; a missing component is 0, a larger one than 255 is 255.
  void TrueColour(const Parameters& numbers) {
    if (numbers.count == 0 || numbers.values[0] > 1) return;
    uint8_t component[3] = {0, 0, 0};
    for (size_t k = 0; k < 3 && k + 1 < numbers.count; ++k) {
      component[k] = static_cast<uint8_t>(std::min<int64_t>(255, numbers.values[k + 1]));
    }
    const bool background = numbers.values[0] == 0;
    SetColour(background, Nearest({component[0], component[1], component[2]}, background));
    UpdateAttribute();
  }

  void UpdateAttribute() { attribute_ = attributes_[state_]; }

  Canvas canvas_;
  const int width_;
  const bool ice_;
  int64_t row_ = 0;
  int column_ = 0;
  int64_t saved_row_ = 0;
  int saved_column_ = 0;
  const std::array<uint8_t, kStates>& attributes_;
  bool ended_ = false;
  bool refused_ = false;
  unsigned state_ = kResetState;  // below kStates
  uint8_t attribute_ = 0x07;
};

// 67108864 as "67,108,864": the digits copied into a string made at its
// final size, from the right.
std::string WithCommas(size_t value) {
  const std::string digits = std::to_string(value);
  std::string shown(digits.size() + (digits.size() - 1) / 3, ',');
  size_t to = shown.size();
  for (size_t from = digits.size(); from > 0; --from) {
    if ((digits.size() - from) % 3 == 0 && from != digits.size()) --to;  // past a comma
    shown[--to] = digits[from - 1];
  }
  return shown;
}

LayoutError TooMuchArt(size_t bytes) {
  return {Message("the art is ", WithCommas(bytes), " bytes; at most 64 MiB (", WithCommas(kMaxArtBytes),
                  " bytes) can be laid out")};
}

// A width asked for that no canvas has.
LayoutError WidthRefused(int width) {
  return LayoutError{Message("a width of ", std::to_string(width), " columns cannot be laid out (1 to ",
                             std::to_string(kMaxCanvasWidth), ")")};
}

}  // namespace

struct ArtLayout::State {
  State(int width, bool ice) : layout(width, ice) {}

  // Lays out `bytes` up to where a sequence could need bytes not yet added,
  // and keeps the rest in `pending`. `bytes` may be `pending` itself.
  void LayOut(std::string_view bytes) {
    const size_t stop = bytes.size() > kLookahead ? bytes.size() - kLookahead : 0;
    const size_t at = stop > 0 ? layout.Step(Bytes(bytes), bytes.size(), stop) : 0;
    if (layout.ended()) {
      pending.clear();
    } else if (bytes.data() == pending.data()) {
      pending.erase(0, at);
    } else {
      pending.assign(bytes.substr(at));
    }
  }

  static const uint8_t* Bytes(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

  bool refused() const { return too_much || layout.refused(); }

  Layout layout;
  std::string pending;   // the last bytes added, at most kLookahead, not yet laid out
  size_t art_bytes = 0;  // before the art's 26
  bool marked = false;   // a 26 has come: what follows is not art
  bool too_much = false;
};

ArtLayout::ArtLayout(int width, bool ice)
    : state_(std::make_unique<State>(width < 1                 ? 1
                                     : width > kMaxCanvasWidth ? kMaxCanvasWidth
                                                               : width,
                                     ice)) {}

ArtLayout::~ArtLayout() = default;

bool ArtLayout::ended() const { return state_->marked || state_->refused(); }

bool ArtLayout::Add(std::string_view bytes) {
  State& state = *state_;
  if (state.marked) return !state.refused();
  // Counted on past a refusal, so that Finish tells what LayOutArtBytes
  // would: the art's size before its canvas.
  // The art ends at its first 26, as ArtOf cuts it: even where a
  // sequence's final byte is looked for, the 26 and what follows are no art.
  const size_t end_mark = bytes.find('\x1a');
  state.marked = end_mark != std::string_view::npos;
  if (state.marked) bytes = bytes.substr(0, end_mark);
  state.art_bytes += bytes.size();
  if (state.art_bytes > kMaxArtBytes) state.too_much = true;
  if (state.refused()) return false;
  if (!state.pending.empty()) {
    // The bytes kept, joined with enough of these for a sequence begun among them.
    const size_t carried = state.pending.size();
    const size_t joined = std::min(bytes.size(), kLookahead);
    state.pending.append(bytes.substr(0, joined));
    if (joined < kLookahead) {
      state.LayOut(state.pending);
      return !state.refused();
    }
    const size_t at = state.layout.Step(State::Bytes(state.pending), state.pending.size(), carried);
    state.pending.clear();
    if (state.layout.ended()) return !state.refused();
    bytes.remove_prefix(at - carried);
  }
  state.LayOut(bytes);
  return !state.refused();
}

std::variant<Canvas, LayoutError> ArtLayout::Finish() {
  State& state = *state_;
  if (state.too_much) return TooMuchArt(state.art_bytes);
  if (!state.layout.ended() && !state.pending.empty()) {
    state.layout.Step(State::Bytes(state.pending), state.pending.size(), state.pending.size());
  }
  state.pending.clear();
  return state.layout.Finish();
}

std::variant<Canvas, LayoutError> LayOutArtBytes(std::string_view art, int width, bool ice) {
  if (width < 1 || width > kMaxCanvasWidth) return WidthRefused(width);
  if (art.size() > kMaxArtBytes) return TooMuchArt(art.size());
  return Layout(width, ice).Run(art);
}

std::variant<LayoutShape, LayoutError> ShapeOf(const std::optional<SauceRecord>& sauce, const LayoutOptions& options) {
  LayoutShape shape;
  if (options.columns) {
    shape.width = *options.columns;
    if (shape.width < 1 || shape.width > kMaxCanvasWidth) return WidthRefused(shape.width);
  } else if (sauce && sauce->width()) {
    shape.width = *sauce->width();
    if (shape.width > kMaxCanvasWidth) {
      return LayoutError{Message("its SAUCE record gives a width of ", std::to_string(shape.width),
                                 " columns; at most ", std::to_string(kMaxCanvasWidth), " can be laid out")};
    }
  }
  shape.ice = options.ice.value_or(sauce && sauce->ice());
  return shape;
}

std::variant<Canvas, LayoutError> LayOutArt(std::string_view file, const LayoutOptions& options) {
  const std::optional<SauceRecord> sauce = ReadSauce(file);
  const std::variant<LayoutShape, LayoutError> shape = ShapeOf(sauce, options);
  if (const LayoutError* refused = std::get_if<LayoutError>(&shape)) return *refused;
  return LayOutArtBytes(ArtOf(file, sauce), std::get<LayoutShape>(shape).width, std::get<LayoutShape>(shape).ice);
}

}  // namespace scrivlet
