// The inverse of the encoder: procedure text in, the bytes running it prints
// out, as the xBase runtimes print them, except that `?` starts its new line
// with CR LF (the line end of the screens this art is for).
//
// What runs is the start procedure: the statements before the first
// PROCEDURE or FUNCTION line or, when there are none, the first procedure;
// or the procedure named. It may hold `?` and `??` statements, comments and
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

#include "convert/procedure_lexer.h"
#include "convert/procedure_values.h"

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

  // `procedure`: the name of the procedure to decode (in any case); empty
  // for the start procedure.
  ProcedureDecoder(std::string_view procedure, ByteSink output, WarningSink warning);

  // The next block of text. False once the text is refused (refusal() says
  // why) or the output sink has stopped.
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
  bool Print(const LexedStatement& statement);
  void Warn(std::vector<AmpersandPlace> places);
  void WarnLongStrings();
  bool Emit(std::string_view bytes);
  bool Flush();
  bool Refuse(TextPlace place, std::string text);

  std::string wanted_;  // upper case; empty: the start procedure
  ByteSink output_;
  WarningSink warning_;
  ProcedureLexer lexer_;
  PrintedValues values_;
  std::function<bool(std::string&)> flush_;  // hands `printed_` on

  std::string carry_;    // a line begun in an earlier block
  std::string uncr_;     // a line without its CR bytes
  int64_t line_number_ = 0;
  std::string printed_;  // output not yet handed on

  bool decoding_;           // the statements now read are the ones run
  bool started_ = false;    // a statement has been decoded
  bool returned_ = false;   // the decoded procedure has met its RETURN
  int64_t return_line_ = 0;  // the line its RETURN statement ends on
  bool finished_ = false;   // the decoded procedure has ended
  bool found_;              // the procedure asked for has been met
  bool stopped_ = false;
  std::optional<DecodeMessage> refusal_;
};

// A whole text at once, for tests and small inputs.
struct DecodedProcedure {
  std::string bytes;
  std::vector<DecodeMessage> warnings;
  std::optional<DecodeMessage> refusal;
};
DecodedProcedure DecodeProcedure(std::string_view text, std::string_view procedure = {});

}  // namespace scrivlet
