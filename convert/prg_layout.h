// Layout of a procedure file: HeaderLine, "*", the statement lines, "*",
// FooterLine, every line followed by CR LF and nothing else. Lines are
// appended to a caller's buffer, so a run can fill a reserved std::string
// and write it out in large pieces.
#pragma once

#include <string>
#include <string_view>

namespace scrivlet {

inline constexpr std::string_view kPrgLineEnd = "\r\n";
inline constexpr std::string_view kPrgCommentLine = "*";

// Appends `line` whole (never broken, whatever its length) and CR LF.
inline void AppendPrgLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append(kPrgLineEnd);
}

// The lines before the statements: `header_line`, then "*".
void AppendPrgOpening(std::string& out, std::string_view header_line);

// The lines after the statements: "*", then `footer_line`.
void AppendPrgClosing(std::string& out, std::string_view footer_line);

}  // namespace scrivlet
