// How the dialogue hands a cycle's answers to the conversion run.
#pragma once

#include "dialogue/conversion_run.h"
#include "dialogue/program_state.h"
#include "screen/console.h"

namespace scrivlet {

class ConversionStep {
 public:
  virtual ~ConversionStep() = default;
  // kCompleted: the dialogue asks "Another file? (Y/N)"; kEndedEarly: the
  // error trap's "Try again? (Y/N)" already stands for that question.
  virtual RunOutcome Run(Console& console, ProgramState& state) = 0;
};

}  // namespace scrivlet
