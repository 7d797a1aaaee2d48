// The names the batch converter derives from an input path: the output file
// beside it (a procedure, or the art decoded back) and the file name its
// proposed header line carries.
#pragma once

#include <string>
#include <string_view>

#include "batch/batch_options.h"

namespace scrivlet {

// The header name standard input stands under.
inline constexpr std::string_view kStandardInputHeaderName = "STDIN.ANS";

// Beside the input: an extension .ans (in any case) replaced by .prg in the
// same case, letter by letter (art.ans -> art.prg, ART.ANS -> ART.PRG,
// Art.Ans -> Art.Prg); any other name gets ".PRG" appended.
std::string OutputNameFor(std::string_view input);

// The decoded art beside a procedure: .prg (in any case) replaced by .ans in
// the same case, letter by letter (art.prg -> art.ans, ART.PRG -> ART.ANS);
// any other name gets ".ANS" appended.
std::string DecodedNameFor(std::string_view input);

// True when the base name ends in .prg (in any case) after a stem: the name
// of a procedure, which --decode reads, rather than of art.
bool HasProcedureExtension(std::string_view input);

// The input's base name without a .ans extension, upper-cased as the name
// field does and followed by ".ANS", as code page 437 bytes: art.ans,
// ART.ANS and dir/art all give ART.ANS. Refused for invalid UTF-8, a control
// byte or a character the code page lacks, which could not stand in the
// header line.
Cp437Text HeaderNameFor(std::string_view input);

// `name` with every control character and every byte that is not part of
// valid UTF-8 written as an escape (\n, \t, \r, \x1b, \xe9), so a message
// naming it stays one line a UTF-8 terminal shows as it is: café.ans stays
// café.ans, a Latin-1 name's byte 0xE9 becomes \xe9.
std::string PrintableName(std::string_view name);

}  // namespace scrivlet
