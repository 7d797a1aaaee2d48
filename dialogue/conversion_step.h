// How the dialogue hands a cycle's answers to the conversion run.
#pragma once

#include "dialogue/conversion_run.h"
#include "dialogue/program_state.h"
#include "screen/console.h"

namespace scrivlet {

class ConversionStep {
 public:
  virtual ~ConversionStep() = default;
  // Converts the cycle's files. A failure raises `state.ErrorFlag` (through
  // the error trap, whose "Try again? (Y/N)" then stands for the closing
  // question).
  virtual void Run(Console& console, ProgramState& state) = 0;
};

}  // namespace scrivlet
