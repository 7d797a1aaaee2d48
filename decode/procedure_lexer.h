// Splits procedure text into statements of tokens, line by line, the way the
// xBase preprocessor reads it: a ";" before the line end (comments after it
// allowed) continues a statement on the next line, a ";" with more on the
// same line separates two; "*" or "NOTE" at the start of a line, "&&" and
// "//" comment out the rest of the line; "/* ... */"
// may span lines without ending the statement. A literal that cannot be read
// becomes a kBad token: whether that refuses the file is for the reader of
// the statement to decide, since a statement that is never run may hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/text.h"

namespace scrivlet {

enum class TokenKind : uint8_t {
  kQuestion,        // ?
  kDoubleQuestion,  // ??
  kText,            // a literal: its bytes, delimiters left out
  kWord,            // a name or keyword
  kNumber,          // digits, with a decimal part if written
  kPlus,
  kMinus,
  kComma,
  kOpen,
  kClose,
  kOther,  // any other byte: its spelling is the byte
  kBad,    // a literal that cannot be read: its spelling is why
};

// Where a token stands: 1-based line and byte column.
struct TextPlace {
  int64_t line = 0;
  int64_t column = 0;
};

struct Token {
  TokenKind kind = TokenKind::kOther;
  TextPlace place;
  // The spelling (or, for kText, the value; for kBad, why): `size` bytes at
  // `offset` in the statement's text, which keeps every line it stands on.
  size_t offset = 0;
  size_t size = 0;
};

struct LexedStatement {
  std::vector<Token> tokens;
  std::string text;
  std::string_view Spelling(const Token& token) const { return {text.data() + token.offset, token.size}; }
};

// How a physical line ended, which decides what an open literal is told.
enum class LineEnd : uint8_t { kLineFeed, kControlZ, kEndOfText };

class ProcedureLexer {
 public:
  // Called with each statement that holds a token, in order; false stops
  // the lexing (Line and Finish then return false).
  using StatementSink = std::function<bool(const LexedStatement&)>;
  explicit ProcedureLexer(StatementSink sink) : sink_(std::move(sink)) {}

  // One physical line, without its line end and without CR bytes, numbered
  // from 1 by the caller.
  bool Line(std::string_view line, int64_t number, LineEnd end);
  // After the last line. The place of a block comment still open is in
  // `open_comment` (line 0 when none).
  bool Finish();
  // The bytes of the statement not yet ended, which the next line joins.
  size_t held() const { return statement_.tokens.empty() ? 0 : statement_.text.size(); }
  TextPlace open_comment() const { return in_block_comment_ ? comment_start_ : TextPlace{}; }
  // True when the next line starts a statement afresh: nothing continued,
  // no block comment open.
  bool AtLogicalLineStart() const {
    return logical_line_empty_ && !in_block_comment_ && !continued_ && statement_.tokens.empty();
  }

 private:
  bool EndStatement();
  // A token of `size` bytes at `at` in the line being read.
  void Add(TokenKind kind, TextPlace place, size_t at, size_t size);
  void AddBad(TextPlace place, std::string_view why);
  // Whether "[" opens a literal here: after nothing or an operator, not
  // after a name, a value or a closing bracket.
  bool BracketCanQuote() const;

  StatementSink sink_;
  LexedStatement statement_;
  bool continued_ = false;  // a ";" waits: on this line a separator, at its end a continuation
  bool in_block_comment_ = false;
  bool logical_line_empty_ = true;  // no token yet since the last statement that ended a line
  TextPlace comment_start_;
  size_t line_offset_ = 0;  // where the line being read starts in the statement's text
};

// ASCII letters and "_" start a name; digits may follow.
constexpr bool IsNameByte(unsigned char byte) { return IsNameStart(byte) || (byte >= '0' && byte <= '9'); }

// A keyword as written: `full`, or its first `shortest` letters or more, in
// any case.
bool Abbreviates(std::string_view word, std::string_view full, size_t shortest);

}  // namespace scrivlet
