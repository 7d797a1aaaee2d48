// The values of one `?` or `??` statement, read into what they print.
//
// Values are text: literals, CHR(n), SPACE(n) and REPLICATE(text, n) (names
// in any case, the last two shortened to four letters or more), joined by
// "+" and grouped by parentheses; a list of them separated by commas prints
// with one space between them. Read values are kept as pieces rather than
// bytes, so REPLICATE and SPACE print any count in bounded memory.
//
// An ampersand followed by a letter or "_" in a literal, or in text the
// compiler may fold together from constant terms, can be macro-expanded at
// run time; each such place is kept for a warning. So is each place xHarbour
// alone prints wrong: such a text of more than kLongestXHarbourString
// bytes, and a raw NUL before a digit 0-7 in a literal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/procedure_lexer.h"

namespace scrivlet {

struct DecodeMessage {
  TextPlace place;  // line 0: the message concerns the whole text
  std::string text;
  // "FILE:LINE:COLUMN: TEXT", or "FILE: TEXT" without a place.
  std::string Describe(std::string_view file) const;
};

// A token as a message names it: a word as spelled, a literal quoted.
std::string DescribeToken(const LexedStatement& statement, const Token& token);

struct AmpersandPlace {
  TextPlace place;
  std::string name;  // the name after the ampersand
};

// The longest text xHarbour prints right when it stands in a literal or its
// compiler folds it from constant terms (literals and CHR(n) joined by "+").
inline constexpr uint64_t kLongestXHarbourString = 65534;

// Most bytes one statement may print: more is a mistake, not a screen.
inline constexpr uint64_t kMostPrintedPerStatement = uint64_t{1} << 32;

class PrintedValues {
 public:
  // Reads tokens [begin, end) of `statement` as a value list (none is a bare
  // statement). False with `refusal` set when they are not one. Literals are
  // looked through for a raw NUL only when `raw_nul` says one may stand there.
  bool Read(const LexedStatement& statement, size_t begin, size_t end, bool raw_nul, DecodeMessage& refusal);

  // Where printed bytes go: appended to `bytes`, which `flush` empties
  // whenever it has grown to `block` bytes or more (false stops the
  // printing). Without `flush`, printing stops at `block` bytes.
  struct Output {
    std::string& bytes;
    size_t block;
    const std::function<bool(std::string&)>* flush;
  };
  // The bytes the values read last print. False when the output stopped it.
  bool Print(Output& out) const;

  // The places the values read last may be macro-expanded, in the order found.
  const std::vector<AmpersandPlace>& ampersands() const { return ampersands_; }
  // What the values read last print wrong in xHarbour, in the order found.
  const std::vector<DecodeMessage>& xharbour_warnings() const { return xharbour_warnings_; }

  struct Piece {
    enum class Kind : uint8_t { kText, kByte, kSpaces, kRepeat };
    Kind kind = Kind::kText;
    uint8_t byte = 0;    // kByte
    size_t offset = 0;   // kText: its bytes in the statement's text
    uint64_t count = 0;  // kText: size; kSpaces, kRepeat: how many
    size_t body = 0;     // kRepeat: the pieces after it that it repeats
  };

 private:
  class Reader;
  // What a value prints, summed up for the ampersand check: the first and
  // last byte, where a last byte "&" was written, and which pieces it holds;
  // for the length check, whether it is all constant and where it starts.
  struct Summary {
    uint64_t size = 0;
    bool constant = false;
    TextPlace place;
    unsigned char first = 0;
    unsigned char last = 0;
    TextPlace last_ampersand;
    size_t begin = 0;
    size_t end = 0;
  };
  bool PrintRange(size_t begin, size_t end, Output& out) const;
  bool Put(std::string_view bytes, Output& out) const;

  const LexedStatement* statement_ = nullptr;
  std::vector<Piece> pieces_;
  std::vector<AmpersandPlace> ampersands_;
  std::vector<DecodeMessage> xharbour_warnings_;
  bool raw_nul_ = false;
  std::vector<Summary> terms_;  // the reader's stack, kept for its capacity
};

}  // namespace scrivlet
