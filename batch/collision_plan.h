// The jobs of one call checked against each other before anything is
// written: an output that is the same file as another output of the call or
// as one of its inputs is refused, and one input file named twice with one
// output is converted once.
#pragma once

#include <optional>
#include <vector>

#include "batch/batch_conversion.h"
#include "fileio/file_ops.h"

namespace scrivlet {

// A job of the call and why it is refused before anything is converted.
struct PlannedJob {
  BatchJob job;
  std::optional<FileError> refusal;
  // The same input file to the same output as an earlier job, which does
  // it: this one is neither converted again nor told.
  bool duplicate = false;
};

// Marks the duplicates of `plan` and refuses its colliding outputs. Jobs
// refused already read and write nothing and take no part. Standard input
// and output ("-") count as the files `standard_input` and `standard_output`
// are redirected to, if any.
void PlanCollisions(std::vector<PlannedJob>& plan, FileOps& ops, int standard_input, int standard_output);

}  // namespace scrivlet
