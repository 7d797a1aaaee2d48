// How the dialogue hands a cycle's answers to the conversion run.
#pragma once

#include "dialogue/program_state.h"
#include "screen/console.h"

namespace scrivlet {

enum class RunOutcome {
  kCompleted,   // "Closing files... DONE!" stands; the dialogue asks "Another file? (Y/N)"
  kEndedEarly,  // the error trap's "Try again? (Y/N)" stands for the question
};

class ConversionStep {
 public:
  virtual ~ConversionStep() = default;
  virtual RunOutcome Run(Console& console, ProgramState& state) = 0;
};

// Does nothing and reports a completed run.
class NoConversion : public ConversionStep {
 public:
  RunOutcome Run(Console&, ProgramState&) override { return RunOutcome::kCompleted; }
};

}  // namespace scrivlet
