#include "convert/conversion_run.h"

#include <cstring>
#include <memory>
#include <string>

#include "convert/line_encoder.h"
#include "convert/prg_layout.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr uint8_t kEndMark = 26;
// Bytes converted between two looks at the clock: small enough that frames
// come on time, large enough that the look costs nothing.
constexpr size_t kSliceSize = 16 * 1024;

std::string Progress(std::string_view label, int64_t first, int64_t second = -1) {
  std::string text(label);
  text += NumberText(first).substr(1);
  if (second >= 0) {
    text += '/';
    text += NumberText(second).substr(1);
  }
  return text;
}

class RunSteps {
 public:
  RunSteps(FileOps& ops, Console& console, const ConversionRequest& request, FailureHandler& trap)
      : ops_(ops), console_(console), screen_(console.screen()), request_(request), trap_(trap) {}

  RunOutcome Go() {
    screen_.PrintAt(13, 1, kBrightWhite, kBlue, "Opening input file...");
    FileError error;
    input_ = InputFile::Open(ops_, request_.InputName, error);
    if (!input_) return Failed(error);
    if (!CountBytes(error) || !input_->Rewind(error)) return Failed(error);
    screen_.PrintAt(13, 1, kLightGrey, kBlue, "Opening input file...");

    screen_.PrintAt(14, 1, kBrightWhite, kBlue, "Creating output file...");
    output_ = OutputFile::Create(ops_, request_.OutputName, error);
    if (!output_) return Failed(error);
    if (!output_->WriteLine(request_.HeaderLine, error) || !output_->WriteLine(kPrgCommentLine, error)) {
      return Failed(error);
    }
    screen_.PrintAt(14, 1, kLightGrey, kBlue, "Creating output file...");

    if (!ConvertBytes(error)) return Failed(error);
    if (encoder_.FlushLine() && !output_->WriteLine(encoder_.FinishedLine(), error)) return Failed(error);
    if (!output_->WriteLine(kPrgCommentLine, error) || !output_->WriteLine(request_.FooterLine, error)) {
      return Failed(error);
    }
    screen_.PrintAt(16, 1, kLightGrey, kBlue, Progress("Reading byte #", ByteTotal, ByteTotal));
    screen_.PrintAt(17, 1, kLightGrey, kBlue, Progress("Writing line #", encoder_.LineNumber()));
    progress_shown_ = true;
    converting_ = false;
    input_.reset();
    if (!output_->Commit(error)) return Failed(error);
    output_.reset();
    screen_.PrintAt(19, 1, kBrightWhite, kBlue, "Closing files... DONE!");
    return RunOutcome::kCompleted;
  }

 private:
  // The bytes before the end mark: the physical end or the first byte 26.
  bool CountBytes(FileError& error) {
    ByteTotal = 0;
    for (;;) {
      std::string_view block;
      if (!input_->ReadBlock(block, error)) return false;
      if (block.empty()) return true;
      const void* mark = std::memchr(block.data(), kEndMark, block.size());
      if (mark != nullptr) {
        ByteTotal += static_cast<const char*>(mark) - block.data();
        return true;
      }
      ByteTotal += static_cast<int64_t>(block.size());
    }
  }

  // Hands exactly the counted bytes to the encoder, every one of them, and
  // writes each finished statement line.
  bool ConvertBytes(FileError& error) {
    encoder_.Start();
    ByteIndex = 1;
    converting_ = true;
    bool written = true;
    auto write_line = [&](std::string_view line) {
      if (written) written = output_->WriteLine(line, error);
    };
    while (ByteIndex <= ByteTotal) {
      std::string_view block;
      if (!input_->ReadBlock(block, error)) return false;
      if (block.empty()) {
        error = FileError{"read", input_->name(), 0, "the file became shorter while it was converted"};
        return false;
      }
      const auto left = static_cast<uint64_t>(ByteTotal - ByteIndex + 1);
      if (block.size() > left) block = block.substr(0, left);
      while (!block.empty()) {
        const std::string_view slice = block.substr(0, kSliceSize);
        encoder_.EncodeBlock(slice, write_line);
        if (!written) return false;
        ByteIndex += static_cast<int64_t>(slice.size());
        block.remove_prefix(slice.size());
        if (ByteIndex <= ByteTotal) ShowProgress();
      }
    }
    return true;
  }

  // The progress lines as they stand before the next byte is read, written
  // into the screen after every slice: the console only draws a screen that
  // changed, so counters kept aside until a frame is due would never be
  // drawn again after the first frame. Two short rows per slice cost nothing
  // beside the slice's encoding; the bounded frame rate decides what reaches
  // the terminal.
  void ShowProgress() {
    screen_.PrintAt(16, 1, kBrightWhite, kBlue, Progress("Reading byte #", ByteIndex, ByteTotal));
    screen_.PrintAt(17, 1, kBrightWhite, kBlue, Progress("Writing line #", encoder_.LineNumber()));
    progress_shown_ = true;
    if (console_.FrameDue()) console_.Present();
  }

  // Tells the failure once and ends the run: what was opened is closed and
  // the temporary output removed, the old output file stays as it was.
  RunOutcome Failed(const FileError& error) {
    output_.reset();
    input_.reset();
    if (converting_) {
      screen_.PrintAt(17, 1, kBrightWhite, kBlue, Progress("Writing line #", encoder_.LineNumber()));
    }
    // The trap's line is shorter than a progress line: no digits may be left
    // standing behind it.
    if (progress_shown_) screen_.PrintAt(16, 1, kBrightWhite, kBlue, std::string(80, ' '));
    trap_.Fail(error);
    return RunOutcome::kEndedEarly;
  }

  FileOps& ops_;
  Console& console_;
  Screen& screen_;
  const ConversionRequest& request_;
  FailureHandler& trap_;
  std::unique_ptr<InputFile> input_;
  std::unique_ptr<OutputFile> output_;
  LineEncoder encoder_;
  int64_t ByteTotal = 0;
  int64_t ByteIndex = 0;  // the number of the next byte to be read, from 1
  bool progress_shown_ = false;  // something stands on row 16
  bool converting_ = false;      // inside the second pass
};

}  // namespace

RunOutcome ConversionRun::Run(Console& console, const ConversionRequest& request, FailureHandler& trap) {
  return RunSteps(ops_, console, request, trap).Go();
}

}  // namespace scrivlet
