/*
 * Reads the tokens of one statement's value list into a flat list of pieces, then prints those
 * pieces on demand. Read runs a recursive descent: List takes the values between commas, Value the
 * terms of one value, and Term a literal, a parenthesis or a call, with parentheses and REPLICATE
 * going back into Value. Each level hands up a Summary of size, edge bytes and piece range, so
 * lengths and ampersands are checked without building the whole text. Print walks the pieces and
 * needs the statement given to Read to be still alive, because text pieces are only offsets into
 * it.
 */
#include "decode/procedure_values.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace scrivlet {
namespace {

// Parentheses and REPLICATE inside one another, at most.
constexpr int kDeepest = 64;
// Longest name told in a warning.
constexpr size_t kLongestName = 63;

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
// Tests before adding, as an unsigned sum would wrap to a small number and slip under the limit
// List checks.
uint64_t AddSaturating(uint64_t a, uint64_t b) { return a > kMost - b ? kMost : a + b; }
// b is tested first because kMost / b would divide by zero. Nested REPLICATE calls can multiply
// past 64 bits; the size then sticks at kMost, which List refuses.
uint64_t MultiplySaturating(uint64_t a, uint64_t b) { return b != 0 && a > kMost / b ? kMost : a * b; }

std::string Printable(std::string_view bytes) {
  std::string out;
  // Taken as unsigned char so that byte >> 4 stays within 0 to 15 for bytes of 128 and up.
  for (unsigned char byte : bytes) {
    if (byte >= 32 && byte < 127) {
      out.push_back(static_cast<char>(byte));
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

}  // namespace

std::string DescribeToken(const LexedStatement& statement, const Token& token) {
  const std::string_view spelling = statement.Spelling(token);
  constexpr size_t kShown = 24;
  // The cut comes before the escaping, so an escape is never split; 24 unprintable bytes give 96
  // characters.
  const std::string shown = Printable(spelling.substr(0, kShown)) + (spelling.size() > kShown ? "..." : "");
  switch (token.kind) {
    case TokenKind::kText:
      return "\"" + shown + "\"";
    case TokenKind::kBad:
      // Term uses the spelling of a kBad token as the text of its refusal, so the spelling is no
      // name for the token here.
      return "a literal";
    default:
      return shown;
  }
}

std::string DecodeMessage::Describe(std::string_view file) const {
  // Appended piece by piece: ":" + a temporary trips a false -Wrestrict in GCC 12 Release builds.
  std::string out(file);
  if (place.line > 0) {
    out += ':';
    out += std::to_string(place.line);
    out += ':';
    out += std::to_string(place.column);
  }
  out += ": ";
  out += text;
  return out;
}

// One pass over the tokens from at_ to end_, writing pieces and warnings straight into the
// PrintedValues it was given. A reading method that returns false has filled refusal_, and its
// callers just pass the false on; the pieces are then incomplete.
class PrintedValues::Reader {
 public:
  Reader(PrintedValues& values, const LexedStatement& statement, size_t begin, size_t end, DecodeMessage& refusal)
      : values_(values), statement_(statement), tokens_(statement.tokens), at_(begin), end_(end), refusal_(refusal) {}

  // An empty range gives true and no pieces. Each round starts with a token at at_, which Value
  // and Term rely on: Term reads tokens_[at_] without testing end_.
  bool List() {
    uint64_t printed = 0;
    while (at_ < end_) {
      const Token& first = tokens_[at_];
      Summary value;
      if (!Value(value, 0)) return false;
      printed = AddSaturating(printed, value.size);
      // Only sizes are added up here, so REPLICATE("ab", 4000000000) is refused before a byte of
      // it is printed. Exactly 4 GiB still passes.
      if (printed > kMostPrintedPerStatement) {
        return Refuse(first.place, "this statement prints more than 4 GiB");
      }
      if (at_ == end_) break;
      const Token& comma = tokens_[at_];
      if (comma.kind != TokenKind::kComma) {
        return Refuse(comma.place, "missing \"+\" or \",\" before " + Describe(comma));
      }
      if (++at_ == end_) return Refuse(comma.place, "a value is missing after \",\"");
      values_.pieces_.push_back({Piece::Kind::kByte, ' ', 0, 1, 0});
      // The separating space counts too: the values "a" and "b" make 3 bytes.
      ++printed;
    }
    return true;
  }

 private:
  // Terms joined by "+". The compiler may fold constant terms into one
  // literal, so an ampersand ending one term and a name starting the next
  // are checked like an ampersand inside a literal.
  // `in_parentheses`: a value that, all constant, folds into its caller's.
  bool Value(Summary& value, int depth, bool in_parentheses = false) {
    // terms_ is one stack shared by all nested calls. A nested Value pushes above this call's
    // terms and cuts back to its own base before it returns true, so the terms of this call lie
    // side by side from base on.
    const size_t base = terms_.size();
    value = {};
    value.begin = values_.pieces_.size();
    value.constant = true;
    for (;;) {
      // Kept outside terms_ until it is complete, since a nested Value may grow the vector and
      // move its elements.
      Summary term;
      if (!Term(term, depth)) return false;
      value.constant = value.constant && term.constant;
      terms_.push_back(term);
      if (at_ == end_ || tokens_[at_].kind != TokenKind::kPlus) break;
      const Token& plus = tokens_[at_++];
      if (at_ == end_) return Refuse(plus.place, "a value is missing after \"+\"");
    }
    value.end = values_.pieces_.size();
    Summary rest;  // the terms after the one looked at
    // Goes from right to left, so that rest sums up what follows the term looked at. With "&" +
    // "na" + "me", rest has grown to cover "na" and "me" when "&" is reached; it starts with "n",
    // and Ampersand finds the name "name".
    for (size_t i = terms_.size(); i-- > base;) {
      const Summary& term = terms_[i];
      // An empty term prints nothing between its neighbours, so "&" + "" + "x" is still seen as an
      // ampersand before "x".
      if (term.size == 0) continue;
      if (rest.size > 0 && term.last == '&' && IsNameStart(rest.first)) {
        Ampersand(term.last_ampersand, rest.begin, value.end);
      }
      // The first term with bytes met from the right ends the value, so it alone gives the last
      // byte.
      if (rest.size == 0) {
        rest.last = term.last;
        rest.last_ampersand = term.last_ampersand;
      }
      rest.first = term.first;
      rest.begin = term.begin;
      rest.size = AddSaturating(rest.size, term.size);
    }
    // No text longer than the whole value: most values need no look.
    if (rest.size > kLongestXHarbourString && !(value.constant && in_parentheses)) CheckFolded(base);
    terms_.resize(base);
    value.size = rest.size;
    value.first = rest.first;
    value.last = rest.last;
    value.last_ampersand = rest.last_ampersand;
    return true;
  }

  // The texts of terms [base, end) that the compiler may fold into one,
  // noted when too long for xHarbour: "+" joins from the left, so the
  // leading constant terms fold together and each later one stands alone. A
  // value all constant in parentheses is left to the value around it, which
  // folds it in.
  void CheckFolded(size_t base) {
    const auto check = [this](TextPlace place, uint64_t size) {
      if (size <= kLongestXHarbourString) return;
      values_.xharbour_warnings_.push_back(
          {place, "a string of " + std::to_string(size) +
                      " bytes: xHarbour prints one of 65535 bytes or more wrong (only its length modulo 65536, "
                      "or it stops with an error); decoded as Harbour prints it"});
    };
    // Terms of 40000, 30000 and SPACE(1) fold to a leading text of 70000 bytes, which is noted.
    // With SPACE(1) in front, the same two are checked one by one and neither is.
    uint64_t leading = 0;
    size_t i = base;
    for (; i < terms_.size() && terms_[i].constant; ++i) leading = AddSaturating(leading, terms_[i].size);
    // Value has pushed at least one term by now, so terms_[base] exists. When the first term is
    // not constant, leading is 0 and nothing is noted.
    check(terms_[base].place, leading);
    for (; i < terms_.size(); ++i) {
      if (terms_[i].constant) check(terms_[i].place, terms_[i].size);
    }
  }

  bool Term(Summary& term, int depth) {
    const Token& token = tokens_[at_];
    term = {};
    term.begin = values_.pieces_.size();
    switch (token.kind) {
      case TokenKind::kText:
        ++at_;
        Literal(token, term);
        term.constant = true;
        break;
      case TokenKind::kOpen:
        // Function makes the same test for REPLICATE with the same depth, so the limit bounds the
        // recursion of Value and, through nested repeats, that of PrintRange.
        if (depth >= kDeepest) return Refuse(token.place, "values nested too deeply");
        if (++at_ == end_) return Refuse(token.place, "a value is missing after \"(\"");
        // Value resets the term and fills it whole, constant flag included, so in ("a" + "b") +
        // "c" the parentheses count as one constant term of 2 bytes.
        if (!Value(term, depth + 1, true) || !Close(token)) return false;
        break;
      case TokenKind::kWord:
        if (!Function(token, term, depth)) return false;
        break;
      case TokenKind::kBad:
        return Refuse(token.place, std::string(statement_.Spelling(token)));
      case TokenKind::kNumber:
        return Refuse(token.place, "cannot read " + Describe(token) + ": a number, where text is expected");
      default:
        return Refuse(token.place, "cannot read " + Describe(token));
    }
    term.end = values_.pieces_.size();
    term.place = token.place;
    return true;
  }

  void Literal(const Token& token, Summary& term) {
    const std::string_view text = statement_.Spelling(token);
    // No piece and size 0; Term still marks the literal constant, so it does not break a leading
    // run of constant terms.
    if (text.empty()) return;
    values_.pieces_.push_back({Piece::Kind::kText, 0, token.offset, text.size(), 0});
    term.size = text.size();
    term.first = static_cast<unsigned char>(text.front());
    term.last = static_cast<unsigned char>(text.back());
    // Literals stand on one line, one column after their delimiter.
    const auto place_of = [&token](size_t at) {
      return TextPlace{token.place.line, token.place.column + 1 + static_cast<int64_t>(at)};
    };
    if (term.last == '&') term.last_ampersand = place_of(text.size() - 1);
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
      // An ampersand that ends the literal has nothing to test here; last_ampersand hands its
      // place up, and Value or REPLICATE looks at the byte that comes next.
      if (at + 1 < text.size() && IsNameStart(static_cast<unsigned char>(text[at + 1]))) {
        values_.ampersands_.push_back({place_of(at), LeadingName(text.substr(at + 1))});
      }
    }
    // xHarbour's compiler reads a NUL and the octal digits after it as one
    // code: "a<NUL>4" prints "a" and CHR(4).
    const size_t first_nul = values_.raw_nul_ ? text.find('\0') : std::string_view::npos;
    for (size_t at = first_nul; at != std::string_view::npos; at = text.find('\0', at + 1)) {
      if (at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '7') {
        values_.xharbour_warnings_.push_back(
            {place_of(at), std::string("a NUL byte before the digit ") + text[at + 1] +
                               ": xHarbour reads them as one octal code and prints another byte; decoded as "
                               "written"});
      }
    }
  }

  bool Function(const Token& token, Summary& term, int depth) {
    const std::string_view word = statement_.Spelling(token);
    const bool call = at_ + 1 < end_ && tokens_[at_ + 1].kind == TokenKind::kOpen;
    const bool chr = Abbreviates(word, "CHR", 3);
    const bool space = Abbreviates(word, "SPACE", 4);
    const bool replicate = Abbreviates(word, "REPLICATE", 4);
    if (!chr && !space && !replicate) {
      return Refuse(token.place,
                    call ? "cannot read " + Describe(token) + "(: only CHR(), SPACE() and REPLICATE() calls are decoded"
                         : "cannot read " + Describe(token) + ": a variable, whose value is known only at run time");
    }
    if (!call) return Refuse(token.place, "\"(\" missing after " + Describe(token));
    const Token& open = tokens_[at_ + 1];
    // Steps over the name and its "(". This may reach end_, so the argument readers below test for
    // that first.
    at_ += 2;
    if (chr) {
      const size_t number_at = at_;
      int64_t code = 0;
      if (!WholeNumber(open, false, code)) return false;
      // No sign was allowed, so the code can't be negative and the upper bound is the only test
      // needed.
      if (code > 255) {
        const Token& number = tokens_[number_at];
        return Refuse(number.place, "CHR(" + Describe(number) + "): a character code is 0 to 255");
      }
      if (!Close(open)) return false;
      values_.pieces_.push_back({Piece::Kind::kByte, static_cast<uint8_t>(code), 0, 1, 0});
      term.size = 1;
      term.constant = true;
      term.first = term.last = static_cast<unsigned char>(code);
      // CHR(38) prints an ampersand as well, so CHR(38) + "x" is noted at the word CHR.
      if (code == '&') term.last_ampersand = token.place;
      return true;
    }
    if (space) {
      int64_t count = 0;
      if (!WholeNumber(open, true, count) || !Close(open)) return false;
      // SPACE(0) and SPACE(-3) print nothing and leave no piece. In either case the term stays not
      // constant, as only literals and CHR() are taken to fold.
      if (count <= 0) return true;
      values_.pieces_.push_back({Piece::Kind::kSpaces, 0, 0, static_cast<uint64_t>(count), 0});
      term.size = static_cast<uint64_t>(count);
      term.first = term.last = ' ';
      return true;
    }
    if (depth >= kDeepest) return Refuse(token.place, "values nested too deeply");
    if (at_ == end_) return Refuse(open.place, "a value is missing after \"(\"");
    // The repeat piece must stand before its body, but its count is read after it. It is kept by
    // index, because reading the body pushes pieces and may move the vector.
    const size_t repeat = values_.pieces_.size();
    values_.pieces_.push_back({Piece::Kind::kRepeat, 0, 0, 0, 0});
    Summary body;
    // Not marked as in parentheses: the text ends at the comma, so no value around it would check
    // its folded length.
    if (!Value(body, depth + 1)) return false;
    if (at_ == end_ || tokens_[at_].kind != TokenKind::kComma) {
      return Refuse(at_ == end_ ? open.place : tokens_[at_].place, "REPLICATE needs a count after its text");
    }
    const Token& comma = tokens_[at_++];
    int64_t count = 0;
    if (!WholeNumber(comma, true, count) || !Close(open)) return false;
    // An empty body is dropped as well, or PrintRange would go through every round of a huge count
    // to print nothing.
    if (count <= 0 || body.size == 0) {
      // Nothing printed, but the text is still evaluated: the ampersands
      // inside it stay told.
      values_.pieces_.resize(repeat);
      return true;
    }
    Piece& piece = values_.pieces_[repeat];
    piece.count = static_cast<uint64_t>(count);
    // For REPLICATE("ab" + SPACE(2), 3) the pieces are the repeat, the text and the spaces, so
    // body is 2 and the size is 4 * 3 = 12.
    piece.body = values_.pieces_.size() - repeat - 1;
    term.size = MultiplySaturating(body.size, piece.count);
    term.first = body.first;
    term.last = body.last;
    term.last_ampersand = body.last_ampersand;
    // From the second round on, the end of the text meets its own start: REPLICATE("ab&", 2)
    // prints "ab&ab&", where "ab" follows the first ampersand. The count and body must be set by
    // now, since Ampersand prints this very piece.
    if (count >= 2 && body.last == '&' && IsNameStart(body.first)) {
      Ampersand(body.last_ampersand, repeat, values_.pieces_.size());
    }
    return true;
  }

  // A decimal number (with a sign when `signed_ok`) after `after`.
  bool WholeNumber(const Token& after, bool signed_ok, int64_t& value) {
    bool negative = false;
    if (signed_ok && at_ < end_ && (tokens_[at_].kind == TokenKind::kMinus || tokens_[at_].kind == TokenKind::kPlus)) {
      negative = tokens_[at_].kind == TokenKind::kMinus;
      ++at_;
    }
    if (at_ == end_) return Refuse(after.place, "a number is missing after " + Describe(after));
    const Token& number = tokens_[at_];
    const std::string_view digits = statement_.Spelling(number);
    if (number.kind != TokenKind::kNumber || digits.find('.') != std::string_view::npos) {
      return Refuse(number.place, "cannot read " + Describe(number) + ": a whole number is expected");
    }
    ++at_;
    // The lexer's number is digits alone here; past what an int64_t holds
    // it is simply huge (a code past 255, a count past 4 GiB).
    value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc::result_out_of_range) {
      value = std::numeric_limits<int64_t>::max();
    }
    // Can't overflow: value is 0 or more, and the negative of the largest int64_t still fits.
    if (negative) value = -value;
    return true;
  }

  bool Close(const Token& open) {
    if (at_ < end_ && tokens_[at_].kind == TokenKind::kClose) {
      ++at_;
      return true;
    }
    if (at_ == end_) return Refuse(open.place, "\")\" missing for this \"(\"");
    const Token& next = tokens_[at_];
    // In CHR(10+3) the reader stands at the "+" right after a number, which gets this clearer
    // refusal. The token before at_ exists, since the "(" has been read.
    if (tokens_[at_ - 1].kind == TokenKind::kNumber && IsArithmetic(next)) {
      return Refuse(next.place,
                    "cannot read " + Describe(next) + ": arithmetic is not read; write the number it gives");
    }
    return Refuse(next.place, "missing \")\" before " + Describe(next));
  }

  // An ampersand at `place` followed by what pieces [begin, end) print.
  void Ampersand(TextPlace place, size_t begin, size_t end) {
    std::string start;
    // With no flush, printing stops after kLongestName bytes, so even a huge repeat costs little.
    // The false that PrintRange then returns only means the name may go on.
    Output peek{start, kLongestName, nullptr};
    values_.PrintRange(begin, end, peek);
    values_.ampersands_.push_back({place, LeadingName(start)});
  }

  static std::string LeadingName(std::string_view bytes) {
    size_t size = 0;
    while (size < bytes.size() && size < kLongestName && IsNameByte(static_cast<unsigned char>(bytes[size]))) ++size;
    return std::string(bytes.substr(0, size));
  }

  std::string Describe(const Token& token) const { return DescribeToken(statement_, token); }

  bool IsArithmetic(const Token& token) const {
    if (token.kind == TokenKind::kPlus || token.kind == TokenKind::kMinus) return true;
    const std::string_view spelling = statement_.Spelling(token);
    return token.kind == TokenKind::kOther &&
           (spelling == "*" || spelling == "/" || spelling == "%" || spelling == "^");
  }

  bool Refuse(TextPlace place, std::string text) {
    refusal_ = {place, std::move(text)};
    return false;
  }

  PrintedValues& values_;
  const LexedStatement& statement_;
  const std::vector<Token>& tokens_;
  size_t at_;
  const size_t end_;
  DecodeMessage& refusal_;
  // Its initializer uses values_, so it has to be declared after that member.
  std::vector<Summary>& terms_ = values_.terms_;
};

bool PrintedValues::Read(const LexedStatement& statement, size_t begin, size_t end, bool raw_nul,
                         DecodeMessage& refusal) {
  // Only the pointer is kept. The statement and its text must stay unchanged until the last Print
  // of these values.
  statement_ = &statement;
  raw_nul_ = raw_nul;
  pieces_.clear();
  ampersands_.clear();
  xharbour_warnings_.clear();
  terms_.clear();
  Reader reader(*this, statement, begin, end, refusal);
  return reader.List();
}

// With a flush, whatever did not fill a block is still in out.bytes at the end, for the caller to
// take.
bool PrintedValues::Print(Output& out) const { return PrintRange(0, pieces_.size(), out); }

bool PrintedValues::Put(std::string_view bytes, Output& out) const {
  if (out.flush == nullptr) {
    // The subtraction does not wrap when bytes starts out within block: a call that fills the
    // block returns false, and PrintRange stops there.
    out.bytes.append(bytes.substr(0, out.block - out.bytes.size()));
    return out.bytes.size() < out.block;
  }
  out.bytes.append(bytes);
  if (out.bytes.size() < out.block) return true;
  return (*out.flush)(out.bytes);
}

bool PrintedValues::PrintRange(size_t begin, size_t end, Output& out) const {
  static constexpr std::string_view kSpaces =
      "                                                                "
      "                                                                ";
  for (size_t i = begin; i < end;) {
    const Piece& piece = pieces_[i];
    switch (piece.kind) {
      case Piece::Kind::kText:
        if (!Put(std::string_view(statement_->text).substr(piece.offset, piece.count), out)) return false;
        ++i;
        break;
      case Piece::Kind::kByte: {
        const char byte = static_cast<char>(piece.byte);
        if (!Put(std::string_view(&byte, 1), out)) return false;
        ++i;
        break;
      }
      case Piece::Kind::kSpaces:
        // Written in runs of at most kSpaces.size(), so a count of billions takes no more memory
        // than the output block.
        for (uint64_t left = piece.count; left > 0;) {
          const size_t size = left < kSpaces.size() ? static_cast<size_t>(left) : kSpaces.size();
          if (!Put(kSpaces.substr(0, size), out)) return false;
          left -= size;
        }
        ++i;
        break;
      case Piece::Kind::kRepeat:
        // The body is the piece.body pieces right after this one, nested repeats and their bodies
        // included, and is printed anew each round.
        for (uint64_t round = 0; round < piece.count; ++round) {
          if (!PrintRange(i + 1, i + 1 + piece.body, out)) return false;
        }
        // Steps over the body too, or it would be printed once more as pieces of its own.
        i += 1 + piece.body;
        break;
    }
  }
  return true;
}

}  // namespace scrivlet
