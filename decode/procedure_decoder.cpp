#include "decode/procedure_decoder.h"

#include <algorithm>
#include <cstring>

#include "screen/text.h"

namespace scrivlet {
namespace {

// Output is handed on in blocks of about this size.
constexpr size_t kPrintedBlock = 256 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What ? prints before its values: the runtimes' new line, CR LF.
constexpr std::string_view kNewLine = "\r\n";

// Commands are known by their first four letters.
constexpr size_t kShortestCommand = 4;

// A byte that, first in a statement, is a token of its own that starts none
// of the statements read: telling so needs none of the rest of its line.
bool CannotStartStatement(unsigned char byte) {
  if (IsNameByte(byte)) return false;
  static constexpr std::string_view kMayStart = " \t\r?\"'[*/&;";
  return kMayStart.find(static_cast<char>(byte)) == std::string_view::npos;
}

// What both runtimes say when they find nothing to start at.
constexpr std::string_view kNoStart = "Can't locate the starting procedure: 'MAIN'";
constexpr std::string_view kNameOne = "; --procedure NAME decodes one";

// Only statements of these kinds are decoded.
constexpr std::string_view kOnlyStatements = ": only ?, ?? and RETURN statements are decoded";

bool IsWord(const LexedStatement& statement, size_t index) {
  return index < statement.tokens.size() && statement.tokens[index].kind == TokenKind::kWord;
}

}  // namespace

ProcedureDecoder::ProcedureDecoder(std::string_view procedure, ByteSink output, WarningSink warning, DropSink drop)
    : wanted_(UpperCase(procedure)),
      output_(std::move(output)),
      warning_(std::move(warning)),
      drop_(std::move(drop)),
      lexer_([this](const LexedStatement& statement) { return Statement(statement); }),
      flush_([this](std::string& bytes) {
        handed_on_ = true;
        if (!output_(bytes)) {
          stopped_ = true;
          return false;
        }
        bytes.clear();
        return true;
      }),
      decoding_(procedure.empty()),
      found_(procedure.empty()) {}

bool ProcedureDecoder::Feed(std::string_view block) {
  if (stopped_) return false;
  // A byte 26 ends a line as LF does, as the runtimes read it.
  const char* control_z = static_cast<const char*>(std::memchr(block.data(), 26, block.size()));
  // A raw NUL, which the encoder never writes, may draw a warning: until one
  // is seen, lines take the plain-line path and literals are read unlooked at.
  nul_seen_ = nul_seen_ || std::memchr(block.data(), 0, block.size()) != nullptr;
  while (!block.empty()) {
    if (control_z != nullptr && control_z < block.data()) {
      control_z = static_cast<const char*>(std::memchr(block.data(), 26, block.size()));
    }
    const char* line_feed = static_cast<const char*>(std::memchr(block.data(), '\n', block.size()));
    const char* end = line_feed;
    if (control_z != nullptr && (end == nullptr || control_z < end)) end = control_z;
    if (end == nullptr) {
      // Room for the CR of its line end, which the next block may close.
      if (carry_.size() + block.size() > kLongestProcedureLine + 1) {
        return RefuseLongLine(carry_.empty() ? block : std::string_view(carry_));
      }
      carry_.append(block);
      return true;
    }
    const size_t size = static_cast<size_t>(end - block.data());
    std::string_view line = block.substr(0, size);
    if (!carry_.empty()) {
      carry_.append(line);
      line = carry_;
    }
    if (!Line(line, *end == '\n' ? LineEnd::kLineFeed : LineEnd::kControlZ)) return false;
    carry_.clear();
    block.remove_prefix(size + 1);
  }
  return true;
}

bool ProcedureDecoder::Finish() {
  if (stopped_) return false;
  if (!carry_.empty() && !Line(carry_, LineEnd::kEndOfText)) return false;
  carry_.clear();
  if (!lexer_.Finish()) return false;
  // A comment opened on the line of the RETURN that ended the decoded
  // procedure is part of what follows the word, which is never read.
  const TextPlace comment = lexer_.open_comment();
  if (comment.line > 0 && !(returned_ && comment.line == return_line_)) {
    return RefuseAfterPending(comment, "comment not closed by \"*/\"");
  }
  if (!found_) return Refuse({}, "no PROCEDURE or FUNCTION named " + wanted_);
  if (wanted_.empty() && !main_found_) {
    if (static_main_) return Refuse(*static_main_, StaticMainRefusal());
    if (static_first_) {
      return Refuse(*static_first_, "a STATIC first procedure and no public MAIN: Harbour stops at the start (\"" +
                                        std::string(kNoStart) +
                                        "\"), xHarbour runs the file's own empty "
                                        "procedure and prints nothing" +
                                        std::string(kNameOne));
    }
    if (pending_) return Refuse(pending_->place, pending_->text);
  }
  return Flush();
}

bool ProcedureDecoder::RefuseLongLine(std::string_view head) {
  const int64_t number = line_number_ + 1;
  if (decoding_ && !returned_ && lexer_.AtLogicalLineStart()) {
    if (number == 1 && head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
    int64_t column = 1;
    for (const char c : head) {
      if (c == '\r') continue;
      if (c != ' ' && c != '\t') {
        if (!CannotStartStatement(static_cast<unsigned char>(c))) break;
        LexedStatement alone{{Token{TokenKind::kOther, {number, column}, 0, 1}}, std::string(1, c)};
        MarkStarted();
        if (!RefuseRun({number, column},
                       "cannot read " + DescribeToken(alone, alone.tokens[0]) + std::string(kOnlyStatements))) {
          return false;
        }
        break;
      }
      ++column;
    }
  }
  return RefuseAfterPending(
      {number, static_cast<int64_t>(kLongestProcedureLine) + 1},
      "line longer than " + std::to_string(kLongestProcedureLine) + " bytes, the most that is read");
}

bool ProcedureDecoder::Line(std::string_view line, LineEnd end) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // the line end's
  if (line.size() > kLongestProcedureLine) return RefuseLongLine(line);
  ++line_number_;
  // CR bytes are dropped wherever they stand, even inside literals.
  if (std::memchr(line.data(), '\r', line.size()) != nullptr) {
    uncr_.assign(line);
    uncr_.erase(std::remove(uncr_.begin(), uncr_.end(), '\r'), uncr_.end());
    line = uncr_;
  }
  if (line_number_ == 1 && line.starts_with(kByteOrderMark)) {
    line.remove_prefix(kByteOrderMark.size());
    warning_({{1, 1},
              "a UTF-8 byte-order mark: Harbour skips it, xHarbour refuses the file (a syntax error); "
              "decoded as Harbour runs it"});
  }
  if (decoding_ && !returned_ && lexer_.AtLogicalLineStart() && PlainStatementLine(line)) return true;
  // A plain line starts no statement: only here can one grow past the limit.
  const size_t held = lexer_.held();
  if (held + line.size() > kLongestProcedureLine) {
    return RefuseAfterPending({line_number_, static_cast<int64_t>(kLongestProcedureLine - held) + 1},
                              "statement longer than " + std::to_string(kLongestProcedureLine) +
                                  " bytes with its continuation lines, the most that is read");
  }
  if (!lexer_.Line(line, line_number_, end)) {
    stopped_ = true;
    return false;
  }
  return true;
}

// The lines the encoder writes, `?? ` and then literals without "&" and
// CHR(n) terms other than CHR(38) joined by "+", printed without tokens.
// Anything else, or anything that could draw a warning, is left to the
// lexer: false, with nothing printed.
bool ProcedureDecoder::PlainStatementLine(std::string_view line) {
  constexpr std::string_view kStart = "?? ";
  constexpr std::string_view kChr = "CHR(";
  if (!line.starts_with(kStart) || line.size() == kStart.size()) return false;
  // The warning a raw NUL may draw is the lexer's.
  if (nul_seen_ && std::memchr(line.data(), 0, line.size()) != nullptr) return false;
  const size_t printed_before = printed_.size();
  const auto give_up = [this, printed_before] {
    printed_.resize(printed_before);
    return false;
  };
  const char* at = line.data() + kStart.size();
  const char* const end = line.data() + line.size();
  for (;;) {
    if (*at == '"') {
      const char* close = static_cast<const char*>(std::memchr(at + 1, '"', static_cast<size_t>(end - at - 1)));
      if (close == nullptr) return give_up();
      const std::string_view text(at + 1, static_cast<size_t>(close - at - 1));
      if (text.find('&') != std::string_view::npos) return give_up();
      printed_.append(text);
      at = close + 1;
    } else if (static_cast<size_t>(end - at) > kChr.size() && std::memcmp(at, kChr.data(), kChr.size()) == 0) {
      at += kChr.size();
      int code = 0;
      int digits = 0;
      while (at != end && *at >= '0' && *at <= '9' && digits < 3) {
        code = code * 10 + (*at++ - '0');
        ++digits;
      }
      if (digits == 0 || code > 255 || code == '&' || at == end || *at != ')') return give_up();
      ++at;
      printed_.push_back(static_cast<char>(code));
    } else {
      return give_up();
    }
    if (at == end) break;
    if (*at != '+' || ++at == end) return give_up();
  }
  // Folded into one text that xHarbour prints wrong: the warning is the lexer's.
  if (line.size() > kLongestXHarbourString && printed_.size() - printed_before > kLongestXHarbourString) {
    return give_up();
  }
  MarkStarted();
  return printed_.size() < kPrintedBlock || Flush();
}

bool ProcedureDecoder::Statement(const LexedStatement& statement) {
  const std::vector<Token>& tokens = statement.tokens;
  // [STATIC | INIT | EXIT] PROCEDURE | FUNCTION name
  size_t keyword = 0;
  if (IsWord(statement, 0) && IsWord(statement, 1)) {
    const std::string first = UpperCase(statement.Spelling(tokens[0]));
    if (first == "STATIC" || first == "INIT" || first == "EXIT") keyword = 1;
  }
  if (IsWord(statement, keyword) && IsWord(statement, keyword + 1)) {
    const std::string_view word = statement.Spelling(tokens[keyword]);
    if (Abbreviates(word, "PROCEDURE", kShortestCommand) || Abbreviates(word, "FUNCTION", kShortestCommand)) {
      return ProcedureLine(statement, keyword, tokens[keyword + 1]);
    }
  }
  if (!decoding_) return true;  // never run
  const Token& first = tokens.front();
  // What follows RETURN on its line is never read, not even a statement
  // split off by ";": any footer line that starts with the word ends it.
  if (returned_ && first.place.line <= return_line_) return true;
  if (returned_) {
    return RefuseRun(first.place, "cannot read " + DescribeToken(statement, first) +
                                      " after RETURN: the runtimes refuse code that never runs");
  }
  MarkStarted();
  switch (first.kind) {
    case TokenKind::kQuestion:
    case TokenKind::kDoubleQuestion:
      return Print(statement);
    case TokenKind::kBad:
      return RefuseRun(first.place, std::string(statement.Spelling(first)));
    case TokenKind::kWord:
      break;
    default:
      return RefuseRun(first.place, "cannot read " + DescribeToken(statement, first) + std::string(kOnlyStatements));
  }
  const std::string word = UpperCase(statement.Spelling(first));
  if (word == "NOTE") {
    return RefuseRun(first.place,
                     "cannot read NOTE: it starts a comment only at the start of a line; both "
                     "compilers refuse it after \";\"");
  }
  if (Abbreviates(word, "RETURN", kShortestCommand)) {
    returned_ = true;  // whatever follows the word is its value, never printed
    return_line_ = tokens.back().place.line;
    return true;
  }
  if (word == "DO" && IsWord(statement, 1)) {
    const std::string called = UpperCase(statement.Spelling(tokens[1]));
    if (called != "WHILE" && called != "CASE") {
      return RefuseRun(first.place,
                       "cannot read DO " + DescribeToken(statement, tokens[1]) + ": a call of another procedure");
    }
  }
  if (tokens.size() > 1 && tokens[1].kind == TokenKind::kOpen) {
    return RefuseRun(first.place, "cannot read " + DescribeToken(statement, first) + "(): a call of another procedure");
  }
  return RefuseRun(first.place, "cannot read " + DescribeToken(statement, first) + std::string(kOnlyStatements));
}

bool ProcedureDecoder::ProcedureLine(const LexedStatement& statement, size_t keyword, const Token& name) {
  const bool is_static = keyword > 0;
  if (is_static) {
    const std::string kind = UpperCase(statement.Spelling(statement.tokens[0]));
    if (kind != "STATIC") {
      return Refuse(statement.tokens[0].place, "cannot read " + kind + " " +
                                                   UpperCase(statement.Spelling(statement.tokens[keyword])) +
                                                   ": it runs on its own, before or after the start procedure");
    }
  }
  const std::string upper = UpperCase(statement.Spelling(name));
  const TextPlace place = statement.tokens.front().place;
  if (wanted_.empty() && !main_found_) {
    if (upper == "MAIN" && !is_static) return StartAtMain(place);
    if (upper == "MAIN" && !static_main_) static_main_ = place;
    if (!procedure_seen_ && !top_level_ && is_static) static_first_ = place;
  }
  if (!procedure_seen_) first_procedure_ = statement.Spelling(name);
  procedure_seen_ = true;
  if (decoding_) {
    // The statements before the first procedure line are the start
    // procedure; only when there are none is the first procedure.
    if (!wanted_.empty() || started_ || returned_ || finished_) {
      decoding_ = false;
      finished_ = true;
      return true;
    }
    finished_ = false;
    started_ = true;
    return true;
  }
  if (!finished_ && !found_ && upper == wanted_) {
    found_ = true;
    decoding_ = true;
    started_ = true;
  }
  return true;
}

bool ProcedureDecoder::StartAtMain(TextPlace place) {
  main_found_ = true;
  pending_.reset();
  printed_.clear();
  if (handed_on_) {
    if (!drop_) {
      return Refuse(place,
                    "both runtimes start at this MAIN, but what was decoded before it has been sent "
                    "already");
    }
    handed_on_ = false;
    if (!drop_()) {
      stopped_ = true;
      return false;
    }
  }
  decoding_ = true;
  started_ = true;
  returned_ = false;
  finished_ = false;
  return true;
}

std::string ProcedureDecoder::StaticMainRefusal() const {
  const std::string stops = "(\"" + std::string(kNoStart) + "\")";
  if (static_first_) return "a STATIC MAIN: neither runtime starts the file " + stops + std::string(kNameOne);
  return "a STATIC MAIN: xHarbour stops at the start " + stops + ", Harbour runs " +
         (top_level_ ? std::string("the statements before the first procedure")
                     : "the first procedure, " + first_procedure_) +
         std::string(kNameOne);
}

bool ProcedureDecoder::Print(const LexedStatement& statement) {
  DecodeMessage refusal;
  if (!values_.Read(statement, 1, statement.tokens.size(), nul_seen_, refusal)) {
    return RefuseRun(refusal.place, refusal.text);
  }
  Warn(values_.ampersands());
  WarnXHarbourOnly();
  if (statement.tokens.front().kind == TokenKind::kQuestion && !Emit(kNewLine)) return false;
  PrintedValues::Output out{printed_, kPrintedBlock, &flush_};
  return values_.Print(out);
}

void ProcedureDecoder::Warn(std::vector<AmpersandPlace> places) {
  if (places.empty()) return;
  const auto before = [](const AmpersandPlace& a, const AmpersandPlace& b) {
    return a.place.line != b.place.line ? a.place.line < b.place.line : a.place.column < b.place.column;
  };
  const auto same = [](const AmpersandPlace& a, const AmpersandPlace& b) {
    return a.place.line == b.place.line && a.place.column == b.place.column;
  };
  std::stable_sort(places.begin(), places.end(), before);
  places.erase(std::unique(places.begin(), places.end(), same), places.end());
  for (const AmpersandPlace& place : places) {
    warning_({place.place, "&" + place.name + " may be expanded at run time; decoded as written"});
  }
}

void ProcedureDecoder::WarnXHarbourOnly() {
  for (const DecodeMessage& warning : values_.xharbour_warnings()) warning_(warning);
}

bool ProcedureDecoder::Emit(std::string_view bytes) {
  printed_.append(bytes);
  return printed_.size() < kPrintedBlock || Flush();
}

bool ProcedureDecoder::Flush() {
  if (printed_.empty()) return true;
  return flush_(printed_);
}

bool ProcedureDecoder::RefuseRun(TextPlace place, std::string text) {
  if (!wanted_.empty() || main_found_) return Refuse(place, std::move(text));
  // A public MAIN further on would run instead of this: told at the end
  // unless one comes.
  pending_ = DecodeMessage{place, std::move(text)};
  decoding_ = false;
  finished_ = true;
  printed_.clear();
  return true;
}

bool ProcedureDecoder::RefuseAfterPending(TextPlace place, std::string text) {
  if (pending_) return Refuse(pending_->place, pending_->text);
  return Refuse(place, std::move(text));
}

bool ProcedureDecoder::Refuse(TextPlace place, std::string text) {
  refusal_ = DecodeMessage{place, std::move(text)};
  stopped_ = true;
  return false;
}

DecodedProcedure DecodeProcedure(std::string_view text, std::string_view procedure) {
  DecodedProcedure result;
  ProcedureDecoder decoder(
      procedure,
      [&result](std::string_view bytes) {
        result.bytes.append(bytes);
        return true;
      },
      [&result](const DecodeMessage& warning) { result.warnings.push_back(warning); },
      [&result] {
        result.bytes.clear();
        return true;
      });
  if (decoder.Feed(text)) decoder.Finish();
  result.refusal = decoder.refusal();
  return result;
}

}  // namespace scrivlet
