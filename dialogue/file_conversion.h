// The conversion step of the real program: the cycle's answers converted on
// disk, failures told through the error trap.
#pragma once

#include "dialogue/conversion_run.h"
#include "dialogue/conversion_step.h"
#include "dialogue/error_trap.h"

namespace scrivlet {

class FileConversion : public ConversionStep {
 public:
  FileConversion(ErrorTrap& trap, FileOps& ops = SystemFileOps()) : trap_(trap), run_(ops) {}

  void Run(Console& console, ProgramState& state) override {
    const ConversionRequest request{state.InputName, state.OutputName, state.HeaderLine, state.FooterLine};
    run_.Run(console, request, trap_);
  }

 private:
  ErrorTrap& trap_;
  ConversionRun run_;
};

}  // namespace scrivlet
