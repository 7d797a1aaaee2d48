#include "dialogue/conversion_run.h"

#include <memory>

#include "convert/procedure_writer.h"
#include "dialogue/progress_painter.h"

namespace scrivlet {
namespace {

// Bytes converted between two looks at the clock: small enough that frames
// come on time, large enough that the look costs nothing.
constexpr size_t kSliceSize = 16 * 1024;

class RunSteps {
 public:
  RunSteps(FileOps& ops, Console& console, const ConversionRequest& request, FailureHandler& trap)
      : ops_(ops), console_(console), painter_(console.screen()), request_(request), trap_(trap) {}

  RunOutcome Go() {
    painter_.Opening(false);
    // Drawn before the counting pass, which takes a while on a large file.
    console_.Present();
    FileError error;
    input_ = InputFile::Open(ops_, request_.InputName, error);
    if (!input_) return Failed(error);
    uint64_t total = 0;
    // Each block counted is a moment for a pending signal to take effect.
    const auto keep_counting = [this] {
      if (console_.FrameDue()) console_.Present();
      return true;
    };
    if (!CountToEndMark(*input_, total, keep_counting, error) || !input_->Rewind(error)) return Failed(error);
    painter_.Opening(true);

    painter_.Creating(false);
    output_ =
        OutputFile::Create(ops_, request_.OutputName, error, OutputRules{NameMatch::kIgnoringCase, input_->identity()});
    if (!output_) return Failed(error);
    // The header and "*" only fill the output's buffer: nothing of them can
    // fail before the statements are written.
    painter_.Creating(true);

    converting_ = true;
    const auto byte_total = static_cast<int64_t>(total);
    const ProcedureRequest procedure{*input_,
                                     total,
                                     request_.HeaderLine,
                                     request_.FooterLine,
                                     *output_,
                                     [&](const WriteProgress& progress) { return ShowProgress(progress, byte_total); },
                                     kSliceSize};
    if (const std::optional<FileError> failure = writer_.Write(procedure)) return Failed(*failure);
    output_.reset();
    painter_.Done();
    return RunOutcome::kCompleted;
  }

 private:
  // The progress lines as they stand before the next byte is read, written
  // into the screen after every slice: the console only draws a screen that
  // changed, so counters kept aside until a frame is due would never be
  // drawn again after the first frame. Two short rows per slice cost nothing
  // beside the slice's encoding; the bounded frame rate decides what reaches
  // the terminal.
  bool ShowProgress(const WriteProgress& progress, int64_t total) {
    const auto done = static_cast<int64_t>(progress.bytes_done);
    if (progress.all_written) {
      painter_.Converted(total, progress.line_number);
      converting_ = false;
      input_.reset();  // the input is closed before the output is
      return true;
    }
    if (done >= total) return true;
    painter_.Reading(done + 1, total, progress.line_number);
    if (console_.FrameDue()) console_.Present();
    return true;
  }

  // Tells the failure once and ends the run: what was opened is closed and
  // the temporary output removed, the old output file stays as it was.
  RunOutcome Failed(const FileError& error) {
    output_.reset();
    input_.reset();
    painter_.Failing(converting_, writer_.LineNumber());
    trap_.Fail(error);
    return RunOutcome::kEndedEarly;
  }

  FileOps& ops_;
  Console& console_;
  ProgressPainter painter_;
  const ConversionRequest& request_;
  FailureHandler& trap_;
  std::unique_ptr<InputFile> input_;
  std::unique_ptr<OutputFile> output_;
  ProcedureWriter writer_;
  bool converting_ = false;  // inside the second pass
};

}  // namespace

RunOutcome ConversionRun::Run(Console& console, const ConversionRequest& request, FailureHandler& trap) {
  return RunSteps(ops_, console, request, trap).Go();
}

}  // namespace scrivlet
