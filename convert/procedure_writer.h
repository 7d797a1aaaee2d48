// The one writer of procedure files, used by the dialogue's conversion run
// and by the batch converter alike: the header line, "*", the statement
// lines, "*", the footer line, then the output made final. The statements
// are those of the `??` form (every input byte before the end mark, then the
// flushed last line) or of the screen form (the input read whole and laid
// out, then its canvas painted). The end-mark rule and the rules for a
// failing or changing input live here, so both programs follow them the
// same way.
//
//   ProcedureWriter writer;
//   if (auto failure = writer.Write({input, limit, header, footer, output, on_progress})) tell(*failure);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "convert/line_encoder.h"
#include "convert/screen_encoder.h"
#include "fileio/input_file.h"
#include "fileio/output_file.h"

namespace scrivlet {

// The layout's options (canvas/art_layout.h); the dialogue, which never
// lays art out, need not include the canvas.
struct LayoutOptions;

// The end mark: the input's data ends before the first byte 26.
inline constexpr char kEndMark = 26;

struct WriteProgress {
  uint64_t bytes_done = 0;   // input bytes handed to the encoder so far
  int64_t line_number = 1;   // the encoder's LineNumber
  bool all_written = false;  // every line is written; only making it final is left
};

// Called after every `progress_step` input bytes (and after the last of
// them), and once more when every line is written. False stops the writer:
// it fails with StoppedAt (see stream_files.h), leaving the old output. It
// may also throw, which unwinds the writer the same way. The input is not
// touched after the call with `all_written`, so its owner may close it then.
using ProgressCallback = std::function<bool(const WriteProgress&)>;

enum class ProcedureForm {
  kPrint,   // `??` statements sending the art's bytes, for output that reaches an ANSI terminal
  kScreen,  // statements painting the art's cells, for every full-screen driver
};

struct ProcedureRequest {
  ByteSource& input;
  // When set (a count made in an earlier pass), exactly this many bytes, none
  // of them the end mark: an end or an end mark before them means the input
  // changed ("changed while being read"); anything after them is not read.
  // Unset, the input is converted up to its end or its end mark.
  std::optional<uint64_t> byte_limit;
  std::string_view header_line;  // bytes as they go into the file
  std::string_view footer_line;
  ByteSink& output;
  ProgressCallback progress;  // may be empty
  size_t progress_step = InputFile::kBlockSize;
  // kScreen reads the input whole (a SAUCE record at its end may set the
  // width and the colours) and takes no `byte_limit`; a layout that refuses
  // the art fails the write before anything is written.
  ProcedureForm form = ProcedureForm::kPrint;
  const LayoutOptions* layout = nullptr;              // kScreen: the width and colours asked for; none: the art's own
  std::optional<uint64_t> input_size = std::nullopt;  // kScreen: the input's size when known, read into one buffer
  // kScreen: `input` when it is a file: its SAUCE record is read first, from
  // its end, and its art laid out as it is read, never held whole.
  InputFile* input_file = nullptr;
};

class ProcedureWriter {
 public:
  // Nothing once the output is final; otherwise the failure, told nowhere
  // else, and the output left unfinished (its owner drops it).
  std::optional<FileError> Write(const ProcedureRequest& request);

  // Where the encoder stands, also after a failure.
  int64_t LineNumber() const { return form_ == ProcedureForm::kScreen ? screen_.LineNumber() : encoder_.LineNumber(); }
  uint64_t BytesDone() const { return done_; }

 private:
  bool WriteProcedure(const ProcedureRequest& request, FileError& error);
  bool Convert(const ProcedureRequest& request, FileError& error);
  bool LayOut(const ProcedureRequest& request, std::unique_ptr<Canvas>& canvas, FileError& error);
  bool LayOutAsRead(const ProcedureRequest& request, InputFile& file, std::unique_ptr<Canvas>& canvas,
                    FileError& error);
  ProcedureForm form_ = ProcedureForm::kPrint;
  LineEncoder encoder_;
  ScreenEncoder screen_;
  uint64_t done_ = 0;
};

// The counting pass: the number of bytes before the end mark, read to the
// input's end. `keep_going` is asked after every block; false stops the
// count with StoppedAt. It may also throw.
bool CountToEndMark(ByteSource& input, uint64_t& total, const std::function<bool()>& keep_going, FileError& error);

}  // namespace scrivlet
