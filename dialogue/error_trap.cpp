/*
 * Keeps each failure's reason, then shows the trap's two lines and raises the flag.
 */
#include "dialogue/error_trap.h"

namespace scrivlet {

void ErrorTrap::Fail(const FileError& failure) {
  // Stored before the re-entry check, so main can still print a nested failure's reason after the
  // throw.
  reasons_.push_back(failure.Describe());
  if (running_) {
    reasons_.push_back("a failure occurred while a failure was being reported; the program ends");
    throw ProgramEnd{1};
  }
  running_ = true;
  Show(console_.screen(), kTrapMessage);
  console_.SoundTone(kFailureTone.frequency, kFailureTone.ticks);
  Show(console_.screen(), kTrapQuestion);
  ErrorFlag_ = kErrorFlagRaised;
  running_ = false;
}

}  // namespace scrivlet
