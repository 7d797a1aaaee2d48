// --show: each input's art laid out into cells and written to standard
// output for a UTF-8 colour terminal, the art as the PC showed it (the wrap,
// the cursor moves and code page 437 are what cat or iconv cannot give).
#pragma once

#include <string>

#include "batch/batch_conversion.h"
#include "batch/batch_options.h"
#include "canvas/canvas.h"

namespace scrivlet {

// Row `row` of `canvas` appended to `out`: each cell's glyph as UTF-8, with
// the colours set before the first cell and changed where they change, only
// what changes (foreground 30-37 and 90-97; background 40-47, and 100-107
// for a bright one with iCE; without iCE, 5 and 25 for blink), then a reset
// and LF.
void AppendShownRow(const Canvas& canvas, int row, std::string& out);

// Every input of `options` shown in turn: an art file, or a procedure of
// either form (named .prg in any case) laid out as the art --decode gives
// back for it. One report line per input that cannot be read, decoded or
// laid out. 0 when every input was shown, 1 otherwise.
int RunShow(const BatchOptions& options, BatchEnvironment& environment);

}  // namespace scrivlet
