#include "dialogue/error_trap.h"

namespace scrivlet {

void ErrorTrap::Fail(const FileError& failure) {
  reasons_.push_back(failure.Describe());
  if (running_) {
    reasons_.push_back("a failure occurred while a failure was being reported; the program ends");
    throw ProgramEnd{1};
  }
  running_ = true;
  Screen& screen = console_.screen();
  screen.PrintAt(15, 1, kLightRed, kBlue, kTrapMessage);
  console_.SoundTone(1500, 1);
  screen.PrintAt(16, 1, kYellow, kBlue, kTrapQuestion);
  ErrorFlag_ = 69;
  running_ = false;
}

}  // namespace scrivlet
