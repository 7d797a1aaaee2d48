// Many converted procedures in one program. A caller runs them in turn and
// prints a marker before each, so one build checks thousands of cases and a
// failure names its case. The caller declares PRIVATE variables named like the
// words the art puts after `&`: a literal macro-expanded at run time then
// prints their values, never the art.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/xbase/xbase_runtime.h"

namespace scrivlet::xbase {

struct ConvertedCase {
  std::string label;
  std::string procedure;  // the generated file, as written
  std::string expected;   // what running it must print
  // The output is read with each LF that no CR comes before as CR LF: `?`
  // starts its line with LF in the runtimes, with CR LF in the decoder.
  bool new_line_read_as_cr_lf = false;
};

// The program's source: PROCEDURE Main, the caller, first (the start
// procedure in both runtimes), then each case's file as the body of a
// PROCEDURE of its own.
std::string CaseProgram(const std::vector<ConvertedCase>& cases);

// Empty when `output` is each case's marker and expected bytes in turn, then
// the end marker; otherwise a report per failing case (the first few).
std::vector<std::string> OutputFailures(const std::vector<ConvertedCase>& cases, std::string_view output);

// Writes CaseProgram to `dir`/`name`.prg (`name` an identifier, as xHarbour
// needs), builds and runs it; the failures, as OutputFailures gives them, or
// the build's or the run's.
std::vector<std::string> RunCases(Runtime runtime, const std::filesystem::path& dir, std::string_view name,
                                  const std::vector<ConvertedCase>& cases);

}  // namespace scrivlet::xbase
