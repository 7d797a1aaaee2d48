// One conversion of the dialogue: the input counted up to its end mark, then
// converted through the procedure writer while rows 13 to 19 show the
// progress.
#pragma once

#include <cstdint>
#include <string_view>

#include "fileio/file_ops.h"
#include "screen/console.h"

namespace scrivlet {

enum class RunOutcome {
  kCompleted,   // "Closing files... DONE!" stands on row 19
  kEndedEarly,  // a failure was reported; its "Try again? (Y/N)" stands on row 16
};

// Where a failing operation goes: it is told once, then the run ends early.
class FailureHandler {
 public:
  virtual ~FailureHandler() = default;
  virtual void Fail(const FileError& failure) = 0;
};

struct ConversionRequest {
  std::string_view InputName;
  std::string_view OutputName;
  std::string_view HeaderLine;
  std::string_view FooterLine;
};

class ConversionRun {
 public:
  explicit ConversionRun(FileOps& ops = SystemFileOps()) : ops_(ops) {}
  RunOutcome Run(Console& console, const ConversionRequest& request, FailureHandler& trap);

 private:
  FileOps& ops_;
};

}  // namespace scrivlet
