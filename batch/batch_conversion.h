// The batch converter: each input converted in one pass through the same
// encoder, layout and file layer as the interactive conversion run, so the
// same answers give the same bytes; or, decoding, each procedure turned back
// into the bytes it prints, through the same file layer. Failures are told
// one line per file and never stop the other files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "batch/batch_options.h"
#include "batch/batch_progress.h"
#include "canvas/art_layout.h"
#include "convert/procedure_writer.h"
#include "fileio/input_file.h"

namespace scrivlet {

struct BatchEnvironment {
  FileOps& ops = SystemFileOps();
  // One message line, without its line end (the caller adds it).
  std::function<void(std::string_view)> report;
  // Drawn on only when given (stderr is a terminal).
  ProgressLine* progress = nullptr;
  // True once a terminating signal has arrived: the conversion stops at the
  // next block and removes its temporary file.
  std::function<bool()> interrupted = [] { return false; };
  int standard_input = 0;
  int standard_output = 1;
  // False (-q): warnings are kept back; failures are told all the same.
  bool warnings = true;
};

// One input and what it becomes. "-" as `input` is standard input, read
// once as it comes; "-" as `output` is standard output.
struct BatchJob {
  std::string input;
  std::string output;
  std::string header_line;  // code page 437 bytes
  std::string footer_line;
  ProcedureForm form = ProcedureForm::kPrint;
  // kScreen: the width and iCE colours asked for (else the art's own).
  LayoutOptions layout;
  // Decoding: a procedure back into the bytes its start procedure, or the
  // one named, prints.
  bool decode = false;
  std::string procedure;
  // False: an existing output file is refused rather than replaced.
  bool may_replace = true;
};

// Decodes one procedure, telling each warning through the environment;
// nothing when the complete output is in place, else the line that tells the
// failure ("FILE:LINE:COLUMN: ..." for text it cannot read), the old output
// untouched.
std::optional<std::string> DecodeJob(const BatchJob& job, BatchEnvironment& environment);

// What DecodeJob decodes, handed to `write` in pieces instead of an output
// file: the ?? form's printed bytes, or the screen form's art (told by the
// procedure's first statement). Nothing once all of it is handed on, else
// the line that tells the refusal, read failure or stop; a false from
// `write` ends the decoding early, its reason the caller's. `drop` forgets
// what `write` was handed when a public MAIN met later runs instead (false:
// the decoding ends, as `write`'s false); without it such a MAIN is refused.
std::optional<std::string> DecodeInto(ByteSource& input, const BatchJob& job, BatchEnvironment& environment,
                                      const std::function<bool(std::string_view)>& write,
                                      const std::function<bool()>& drop);

// What the options name; one report line per failed input, in the order of
// the inputs. Conversions run several at once (options.jobs, by default one
// per processor), and the outputs of many files are made durable together
// (output_group.h) before any is put in place. Decoding goes input after
// input. 0 when every input converted, 1 when any failed (or the run was
// interrupted: then no temporary file is left).
int RunBatch(const BatchOptions& options, BatchEnvironment& environment);

// The report line for a failed input.
std::string FailureLine(std::string_view input, const FileError& failure);

}  // namespace scrivlet
