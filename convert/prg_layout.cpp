/*
 * Appends the lines that frame the statements, with "*" innermost on both sides.
 */
#include "convert/prg_layout.h"

namespace scrivlet {

void AppendPrgOpening(std::string& out, std::string_view header_line) {
  AppendPrgLine(out, header_line);
  AppendPrgLine(out, kPrgCommentLine);
}

void AppendPrgClosing(std::string& out, std::string_view footer_line) {
  // Would run onto the last statement line if that lacked its CR LF.
  AppendPrgLine(out, kPrgCommentLine);
  AppendPrgLine(out, footer_line);
}

}  // namespace scrivlet
