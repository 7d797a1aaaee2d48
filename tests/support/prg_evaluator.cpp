/*
 * Parses procedure text by a narrow grammar and rebuilds the bytes its statements output, so they
 * can be compared with the input they came from. The file check cuts the text at CR LF, tests the
 * frame of header, star lines and footer, then passes each line in between to the statement check
 * and joins the results. Both stop at the first fault and return it as text, with ok still false.
 */
#include "tests/support/prg_evaluator.h"

namespace scrivlet {
namespace {

// 34 is the double quote and 38 the ampersand, so these two reach the output only as CHR(34) and
// CHR(38). Bytes from 127 up are allowed.
bool AllowedInRun(unsigned char byte) { return byte >= 32 && byte != 34 && byte != 38; }

bool StartsName(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_';
}

PrgStatementEvaluation Reject(std::string error) { return {false, {}, std::move(error)}; }

}  // namespace

PrgStatementEvaluation EvaluatePrgStatement(std::string_view line) {
  constexpr std::string_view kStart = "?? ";
  constexpr std::string_view kChr = "CHR(";
  if (!line.starts_with(kStart)) return Reject("line does not start with \"?? \"");
  std::string bytes;
  size_t at = kStart.size();
  for (;;) {
    // Reached after the start mark alone and after a trailing +, so neither an empty statement nor
    // a dangling + passes.
    if (at == line.size()) return Reject("term expected at column " + std::to_string(at + 1));
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return Reject("text run not closed");
      if (close == at + 1) return Reject("empty text run at column " + std::to_string(at + 1));
      for (size_t i = at + 1; i < close; ++i) {
        if (!AllowedInRun(static_cast<unsigned char>(line[i]))) {
          return Reject("byte " + std::to_string(static_cast<unsigned char>(line[i])) + " inside a text run");
        }
      }
      bytes.append(line.substr(at + 1, close - at - 1));
      at = close + 1;
    } else if (line.substr(at).starts_with(kChr)) {
      at += kChr.size();
      const size_t digits_start = at;
      int value = 0;
      // Three digits at most keep value at 999 or below. In CHR(1234) the 4 is left over and fails
      // the test for the closing bracket.
      while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits_start < 3) {
        value = value * 10 + (line[at] - '0');
        ++at;
      }
      const size_t digits = at - digits_start;
      if (digits == 0) return Reject("CHR( without a number");
      // CHR(0) passes; CHR(00) and CHR(07) do not.
      if (digits > 1 && line[digits_start] == '0') return Reject("CHR number with a leading zero");
      if (value > 255) return Reject("CHR number above 255");
      if (at == line.size() || line[at] != ')') return Reject("CHR( not closed by )");
      ++at;
      bytes.push_back(static_cast<char>(value));
    } else {
      return Reject("term expected at column " + std::to_string(at + 1));
    }
    if (at == line.size()) break;
    if (line[at] != '+') return Reject("+ expected at column " + std::to_string(at + 1));
    ++at;
  }
  // A runtime that folds the constant terms into one literal expands
  // "&name" in it at run time.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    // A run cannot hold &, so it comes from CHR(38): CHR(38)+"a" is rejected, CHR(38)+"1" passes.
    if (bytes[i] == '&' && StartsName(static_cast<unsigned char>(bytes[i + 1]))) {
      return Reject("& before a name within one statement (output byte " + std::to_string(i + 1) + ")");
    }
  }
  return {true, std::move(bytes), {}};
}

PrgFileEvaluation EvaluatePrgFile(std::string_view file) {
  PrgFileEvaluation result;
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const size_t end = file.find("\r\n");
    if (end == std::string_view::npos) {
      result.error = "last line not ended by CR LF";
      return result;
    }
    const std::string_view line = file.substr(0, end);
    // The cut falls at the first CR LF pair, so a CR or LF still in the line stands alone, as the
    // first CR in "a\r\r\n".
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      result.error = "line " + std::to_string(lines.size() + 1) + " holds a CR or LF of its own";
      return result;
    }
    lines.push_back(line);
    file.remove_prefix(end + 2);
  }
  // With three lines, one star would count as both the opening and the closing one. Four lines are
  // a valid file without statements.
  if (lines.size() < 4) {
    result.error = "fewer than four lines";
    return result;
  }
  if (lines[1] != "*" || lines[lines.size() - 2] != "*") {
    result.error = "statements not enclosed by \"*\" lines";
    return result;
  }
  result.header_line = lines.front();
  result.footer_line = lines.back();
  // Stops before the closing star and the footer: of six lines, indexes 2 and 3 are statements.
  for (size_t i = 2; i + 2 < lines.size(); ++i) {
    PrgStatementEvaluation statement = EvaluatePrgStatement(lines[i]);
    if (!statement.ok) {
      result.error = "line " + std::to_string(i + 1) + ": " + statement.error;
      return result;
    }
    result.bytes += statement.bytes;
    result.statement_lines.emplace_back(lines[i]);
  }
  result.ok = true;
  return result;
}

}  // namespace scrivlet
