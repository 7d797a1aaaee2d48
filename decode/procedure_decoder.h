// The inverse of the encoder: procedure text in, the bytes running it prints
// out, as the xBase runtimes print them, except that `?` starts its new line
// with CR LF (the line end of the screens this art is for).
//
// What runs is the start procedure, as both runtimes find it: a public
// PROCEDURE or FUNCTION named MAIN wherever it stands, else the statements
// before the first procedure line, else the first procedure; or the
// procedure named. A STATIC MAIN, or a STATIC first procedure with nothing
// before it, is refused: the runtimes start such files differently. It may hold `?` and `??` statements, comments and
// a RETURN (the rest of its line never read) that ends it; anything else is
// refused with the place of what cannot be read. Text is fed in blocks of any size
// and read line by line; a line, or a statement with its continuation lines,
// longer than kLongestProcedureLine is refused, so memory stays bounded
// whatever the input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/procedure_lexer.h"
#include "decode/procedure_values.h"

namespace scrivlet {

// The longest physical line, and the longest statement with the lines it
// continues on, that is read. Neither runtime has a limit, but a line is held
// whole while it is read; a literal of 65,535 bytes or more, which xHarbour
// prints wrong, still fits.
inline constexpr size_t kLongestProcedureLine = 128 * 1024;

class ProcedureDecoder {
 public:
  // Receives the printed bytes in pieces; false stops the decoding.
  using ByteSink = std::function<bool(std::string_view)>;
  // Receives each warning, in the order of the text.
  using WarningSink = std::function<void(const DecodeMessage&)>;

  // Forgets every byte handed to the output so far: a public MAIN further
  // on runs instead of the start they came from. False stops the decoding,
  // as the output's false does; without one, such a MAIN is refused.
  using DropSink = std::function<bool()>;

  // `procedure`: the name of the procedure to decode (in any case); empty
  // for the start procedure.
  ProcedureDecoder(std::string_view procedure, ByteSink output, WarningSink warning, DropSink drop = {});

  // The next block of text. False once the text is refused (refusal() says
  // why) or the output sink has stopped. What the start found so far cannot
  // read is told only by Finish when no public MAIN comes after it.
  bool Feed(std::string_view block);
  // After the last block: the last line read and the output handed on.
  bool Finish();

  const std::optional<DecodeMessage>& refusal() const { return refusal_; }

 private:
  bool Line(std::string_view line, LineEnd end);
  // Refuses the line starting with `head` that has grown past the limit, at
  // its first byte when that cannot start a statement.
  bool RefuseLongLine(std::string_view head);
  bool PlainStatementLine(std::string_view line);
  bool Statement(const LexedStatement& statement);
  bool ProcedureLine(const LexedStatement& statement, size_t keyword, const Token& name);
  bool StartAtMain(TextPlace place);
  std::string StaticMainRefusal() const;
  void MarkStarted() {
    started_ = true;
    if (!procedure_seen_) top_level_ = true;
  }
  bool Print(const LexedStatement& statement);
  void Warn(std::vector<AmpersandPlace> places);
  void WarnXHarbourOnly();
  bool Emit(std::string_view bytes);
  bool Flush();
  bool Refuse(TextPlace place, std::string text);
  // A refusal of a statement that runs, unless a public MAIN further on
  // runs instead: then it waits for the end of the text.
  bool RefuseRun(TextPlace place, std::string text);
  // A refusal that comes after one waiting tells that one, found first.
  bool RefuseAfterPending(TextPlace place, std::string text);

  std::string wanted_;  // upper case; empty: the start procedure
  ByteSink output_;
  WarningSink warning_;
  DropSink drop_;
  ProcedureLexer lexer_;
  PrintedValues values_;
  std::function<bool(std::string&)> flush_;  // hands `printed_` on

  std::string carry_;      // a line begun in an earlier block
  bool nul_seen_ = false;  // a raw NUL stands in the text fed so far
  std::string uncr_;       // a line without its CR bytes
  int64_t line_number_ = 0;
  std::string printed_;  // output not yet handed on

  bool decoding_;            // the statements now read are the ones run
  bool started_ = false;     // a statement has been decoded
  bool returned_ = false;    // the decoded procedure has met its RETURN
  int64_t return_line_ = 0;  // the line its RETURN statement ends on
  bool finished_ = false;    // the decoded procedure has ended
  bool found_;               // the procedure asked for has been met
  bool stopped_ = false;
  bool handed_on_ = false;  // bytes have gone to the output
  std::optional<DecodeMessage> refusal_;

  // Where the runtimes start when no procedure is named: a public MAIN
  // wherever it stands, else the statements before the first procedure
  // line, else the first procedure (which must be public for Harbour).
  bool main_found_ = false;
  bool procedure_seen_ = false;
  bool top_level_ = false;  // statements stand before the first procedure line
  std::string first_procedure_;
  std::optional<TextPlace> static_first_;  // the first procedure, STATIC, with no statement before it
  std::optional<TextPlace> static_main_;
  std::optional<DecodeMessage> pending_;  // a refusal in a start a later MAIN may replace
};

// A whole text at once, for tests and small inputs.
struct DecodedProcedure {
  std::string bytes;
  std::vector<DecodeMessage> warnings;
  std::optional<DecodeMessage> refusal;
};
DecodedProcedure DecodeProcedure(std::string_view text, std::string_view procedure = {});

}  // namespace scrivlet
