// A whole procedure file built in memory: the reference the tests hold both
// programs' files against (the programs themselves stream through the
// procedure writer).
#pragma once

#include <string>
#include <string_view>

#include "convert/line_encoder.h"
#include "convert/prg_layout.h"

namespace scrivlet {

// The complete file for `input`, encoded from a fresh LineEncoder run and
// flushed after the last byte.
inline std::string BuildPrgFile(std::string_view header_line, std::string_view input, std::string_view footer_line) {
  std::string out;
  // Sized for plain text (72 bytes to a 79-byte line); escapes regrow it.
  out.reserve(header_line.size() + footer_line.size() + 16 + input.size() * 80 / 72 + 128);
  AppendPrgOpening(out, header_line);
  LineEncoder encoder;
  encoder.EncodeBlock(input, [&out](std::string_view line) { AppendPrgLine(out, line); });
  if (encoder.FlushLine()) AppendPrgLine(out, encoder.FinishedLine());
  AppendPrgClosing(out, footer_line);
  return out;
}

}  // namespace scrivlet
