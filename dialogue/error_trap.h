// The program's single handler of failures: two fixed lines (on rows 15 and
// 16), the failure tone, and `ErrorFlag` raised. Its words are the same for every
// failure; the real reason of each is kept and printed on stderr once the
// terminal is restored.
#pragma once

#include <string>
#include <vector>

#include "dialogue/conversion_run.h"
#include "dialogue/program_state.h"
#include "dialogue/screen_layout.h"
#include "screen/console.h"

namespace scrivlet {

class ErrorTrap : public FailureHandler {
 public:
  // Installed before anything is shown; `ErrorFlag` is the program's own.
  ErrorTrap(Console& console, float& ErrorFlag) : console_(console), ErrorFlag_(ErrorFlag) {}

  // Tells the user; a failure while the trap is telling one ends the
  // program (status 1) with the reason kept.
  void Fail(const FileError& failure) override;

  // One line a failure: operation, file name and the system's reason.
  const std::vector<std::string>& reasons() const { return reasons_; }

 private:
  Console& console_;
  float& ErrorFlag_;
  bool running_ = false;
  std::vector<std::string> reasons_;
};

}  // namespace scrivlet
