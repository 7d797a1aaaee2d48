// The program's main routine: the start screen, then cycles of four questions,
// the conversion and the closing question, until the farewell.
#pragma once

#include "convert/procedure_texts.h"
#include "dialogue/conversion_step.h"
#include "dialogue/program_state.h"
#include "dialogue/screen_layout.h"
#include "screen/console.h"

namespace scrivlet {

// Runs the dialogue from the start screen to the farewell. The caller ends
// the program with status 0 afterwards.
void RunDialogue(Console& console, ProgramState& state, ConversionStep& conversion);

}  // namespace scrivlet
