#include "decode/procedure_lexer.h"

#include "screen/text.h"

namespace scrivlet {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNote(std::string_view word) { return EqualIgnoringCase(word, "NOTE"); }

}  // namespace

bool Abbreviates(std::string_view word, std::string_view full, size_t shortest) {
  return word.size() >= shortest && word.size() <= full.size() && EqualIgnoringCase(word, full.substr(0, word.size()));
}

void ProcedureLexer::Add(TokenKind kind, TextPlace place, size_t at, size_t size) {
  statement_.tokens.push_back({kind, place, line_offset_ + at, size});
  logical_line_empty_ = false;
}

void ProcedureLexer::AddBad(TextPlace place, std::string_view why) {
  statement_.tokens.push_back({TokenKind::kBad, place, statement_.text.size(), why.size()});
  statement_.text.append(why);
  logical_line_empty_ = false;
}

bool ProcedureLexer::BracketCanQuote() const {
  if (statement_.tokens.empty()) return true;
  const Token& last = statement_.tokens.back();
  switch (last.kind) {
    case TokenKind::kQuestion:
    case TokenKind::kDoubleQuestion:
    case TokenKind::kPlus:
    case TokenKind::kMinus:
    case TokenKind::kComma:
    case TokenKind::kOpen:
      return true;
    case TokenKind::kOther: {
      const char c = statement_.text[last.offset];
      return c != ']' && c != '}';
    }
    default:
      return false;
  }
}

bool ProcedureLexer::EndStatement() {
  if (statement_.tokens.empty()) return true;
  const bool go_on = sink_(statement_);
  statement_.tokens.clear();  // the text goes with the line
  return go_on;
}

bool ProcedureLexer::Line(std::string_view line, int64_t number, LineEnd end) {
  // The statement's text holds its lines whole, so tokens cost no copy.
  if (statement_.tokens.empty()) statement_.text.clear();
  line_offset_ = statement_.text.size();
  statement_.text.append(line);
  const size_t n = line.size();
  size_t at = 0;
  for (;;) {
    if (in_block_comment_) {
      const size_t close = line.find("*/", at);
      if (close == std::string_view::npos) break;
      in_block_comment_ = false;
      at = close + 2;
    }
    while (at < n && IsBlank(line[at])) ++at;
    if (at == n) break;
    const char c = line[at];
    const char next = at + 1 < n ? line[at + 1] : '\0';
    const TextPlace place{number, static_cast<int64_t>(at) + 1};
    if ((c == '/' && next == '/') || (c == '&' && next == '&')) break;
    if (c == '*' && logical_line_empty_ && statement_.tokens.empty()) break;
    if (c == '/' && next == '*') {
      in_block_comment_ = true;
      comment_start_ = place;
      at += 2;
      continue;
    }
    if (c == ';') {
      if (continued_ && !EndStatement()) return false;
      continued_ = true;
      ++at;
      continue;
    }
    // A token: a ";" before it on this line separated two statements.
    if (continued_) {
      continued_ = false;
      if (!EndStatement()) return false;
    }
    if (c == '"' || c == '\'' || (c == '[' && BracketCanQuote())) {
      const char closing = c == '[' ? ']' : c;
      const size_t close = line.find(closing, at + 1);
      if (close != std::string_view::npos) {
        Add(TokenKind::kText, place, at + 1, close - at - 1);
        at = close + 1;
        continue;
      }
      if (c != '[') {
        AddBad(place, end == LineEnd::kControlZ
                          ? "a byte 26 (Ctrl-Z) inside a literal: the runtimes refuse to compile it"
                          : "literal not closed on its line");
        at = n;
        break;
      }
    }
    if (IsNameStart(static_cast<unsigned char>(c))) {
      size_t stop = at + 1;
      while (stop < n && IsNameByte(static_cast<unsigned char>(line[stop]))) ++stop;
      const std::string_view word = line.substr(at, stop - at);
      // Only where a line starts: after a ";" both compilers refuse it.
      if (logical_line_empty_ && statement_.tokens.empty() && IsNote(word)) break;
      Add(TokenKind::kWord, place, at, word.size());
      at = stop;
      continue;
    }
    if (IsDigit(c)) {
      size_t stop = at + 1;
      while (stop < n && IsDigit(line[stop])) ++stop;
      if (stop + 1 < n && line[stop] == '.' && IsDigit(line[stop + 1])) {
        stop += 2;
        while (stop < n && IsDigit(line[stop])) ++stop;
      }
      Add(TokenKind::kNumber, place, at, stop - at);
      at = stop;
      continue;
    }
    TokenKind kind = TokenKind::kOther;
    size_t size = 1;
    switch (c) {
      case '?':
        kind = next == '?' ? TokenKind::kDoubleQuestion : TokenKind::kQuestion;
        size = next == '?' ? 2 : 1;
        break;
      case '+':
        kind = TokenKind::kPlus;
        break;
      case '-':
        kind = TokenKind::kMinus;
        break;
      case ',':
        kind = TokenKind::kComma;
        break;
      case '(':
        kind = TokenKind::kOpen;
        break;
      case ')':
        kind = TokenKind::kClose;
        break;
      default:
        break;
    }
    Add(kind, place, at, size);
    at += size;
  }
  // The line end: a waiting ";" or an open block comment carries the
  // statement on; anything else ends it.
  if (continued_) {
    continued_ = false;
    return true;
  }
  if (in_block_comment_) return true;
  logical_line_empty_ = true;
  return EndStatement();
}

bool ProcedureLexer::Finish() {
  continued_ = false;
  return EndStatement();
}

}  // namespace scrivlet
