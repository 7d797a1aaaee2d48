// A strict evaluator for the procedure files the converter writes: it
// accepts only the statement grammar the encoder produces and gives back the
// bytes the statements would output.
//
// Statement line: "?? " then terms joined by "+", nothing else. A term is a
// double-quoted run of one or more bytes, none of them 0-31, 34 or 38, or
// CHR(n) with n 0..255 in decimal without leading zeros. What a statement
// outputs never holds "&" followed by an ASCII letter or "_": a runtime that
// folds the terms into one literal would macro-expand it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

struct PrgStatementEvaluation {
  bool ok = false;
  std::string bytes;  // the output of the statement
  std::string error;  // why the line was rejected
};

PrgStatementEvaluation EvaluatePrgStatement(std::string_view line);

struct PrgFileEvaluation {
  bool ok = false;
  std::string bytes;  // the output of all statements, in order
  std::string error;  // the first fault, with its line number
  std::string header_line;
  std::string footer_line;
  std::vector<std::string> statement_lines;
};

// A whole file: header line, "*", statement lines, "*", footer line, every
// line ended by CR LF; no other CR or LF anywhere.
PrgFileEvaluation EvaluatePrgFile(std::string_view file);

}  // namespace scrivlet
