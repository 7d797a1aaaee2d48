#include "convert/procedure_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "canvas/art_layout.h"
#include "convert/prg_layout.h"
#include "convert/whole_art.h"
#include "fileio/stream_files.h"

namespace scrivlet {
namespace {

// The part of `block` before the end mark; `found` tells whether it had one.
std::string_view BeforeEndMark(std::string_view block, bool& found) {
  found = false;
  if (block.empty()) return block;
  const void* mark = std::memchr(block.data(), kEndMark, block.size());
  found = mark != nullptr;
  if (!found) return block;
  return block.substr(0, static_cast<size_t>(static_cast<const char*>(mark) - block.data()));
}

// A line of the procedure: its bytes, then the line end.
bool WriteLine(ByteSink& output, std::string_view line, FileError& error) {
  return output.Write(line, error) && output.Write(kPrgLineEnd, error);
}

}  // namespace

std::optional<FileError> ProcedureWriter::Write(const ProcedureRequest& request) {
  if (FileError error; !WriteProcedure(request, error)) return error;
  return std::nullopt;
}

bool ProcedureWriter::WriteProcedure(const ProcedureRequest& request, FileError& error) {
  encoder_.Start();
  done_ = 0;
  form_ = request.form;
  ByteSink& output = request.output;
  std::unique_ptr<Canvas> canvas;
  if (form_ == ProcedureForm::kScreen && !LayOut(request, canvas, error)) return false;
  if (!WriteLine(output, request.header_line, error) || !WriteLine(output, kPrgCommentLine, error)) return false;
  if (canvas) {
    if (!screen_.Encode(*canvas, [&](std::string_view lines) { return output.Write(lines, error); })) return false;
  } else {
    if (!Convert(request, error)) return false;
    if (encoder_.FlushLine() && !WriteLine(output, encoder_.FinishedLine(), error)) return false;
  }
  if (!WriteLine(output, kPrgCommentLine, error) || !WriteLine(output, request.footer_line, error)) return false;
  // A stop asked for with the input's end still keeps the old output; one
  // asked for later finds the new one in place.
  const std::string input_name = request.input.name();
  if (request.progress && !request.progress(WriteProgress{done_, encoder_.LineNumber(), true})) {
    error = StoppedAt(input_name);
    return false;
  }
  return output.Finish(error);
}

// Hands the input's bytes to the encoder, every one of them, and writes each
// finished statement line.
bool ProcedureWriter::Convert(const ProcedureRequest& request, FileError& error) {
  bool written = true;
  // The encoder hands over its lines with their line ends, many at a time.
  auto write_lines = [&](std::string_view lines) {
    if (written) written = request.output.Write(lines, error);
  };
  const size_t step = std::max<size_t>(request.progress_step, 1);
  const std::optional<uint64_t> limit = request.byte_limit;
  for (bool at_end = false; !at_end && (!limit || done_ < *limit);) {
    std::string_view block;
    if (!request.input.ReadBlock(block, error)) return false;
    if (block.empty() && !limit) break;
    if (limit) block = block.substr(0, static_cast<size_t>(std::min<uint64_t>(block.size(), *limit - done_)));
    block = BeforeEndMark(block, at_end);
    if (limit && (at_end || block.empty())) {
      error = FileError{"read", request.input.name(), 0, std::string(kChangedWhileRead)};
      return false;
    }
    while (!block.empty()) {
      const std::string_view slice = block.substr(0, step);
      encoder_.EncodeBlockWithLineEnds(slice, write_lines);
      if (!written) return false;
      done_ += slice.size();
      block.remove_prefix(slice.size());
      if (request.progress && !request.progress(WriteProgress{done_, encoder_.LineNumber(), false})) {
        error = StoppedAt(request.input.name());
        return false;
      }
    }
  }
  return true;
}

// The whole input laid out into `canvas`; the reading counts as the
// conversion's progress.
bool ProcedureWriter::LayOut(const ProcedureRequest& request, std::unique_ptr<Canvas>& canvas, FileError& error) {
  if (request.input_file) return LayOutAsRead(request, *request.input_file, canvas, error);
  std::string file;
  const auto read_so_far = [&](uint64_t bytes) {
    done_ = bytes;
    return !request.progress || request.progress(WriteProgress{done_, 1, false});
  };
  // Grown as it is read, the buffer's copies and fresh pages took a third of the time.
  if (request.input_size) file.reserve(static_cast<size_t>(std::min<uint64_t>(*request.input_size, kMaxArtFileBytes)));
  if (!ReadWholeArt(request.input, file, read_so_far, error)) return false;
  std::variant<Canvas, LayoutError> laid_out = LayOutArt(file, request.layout ? *request.layout : LayoutOptions{});
  if (LayoutError* refused = std::get_if<LayoutError>(&laid_out)) {
    error = FileError{"lay out", request.input.name(), 0, refused->message};
    return false;
  }
  canvas = std::make_unique<Canvas>(std::move(std::get<Canvas>(laid_out)));
  return true;
}

// A file's art laid out as its blocks come, its SAUCE record read first
// from its last bytes: held whole, the art's fresh pages cost about as much
// as the layout itself.
bool ProcedureWriter::LayOutAsRead(const ProcedureRequest& request, InputFile& file, std::unique_ptr<Canvas>& canvas,
                                   FileError& error) {
  const auto refuse = [&](const LayoutError& refused) {
    error = FileError{"lay out", file.name(), 0, refused.message};
    return false;
  };
  std::string tail;
  if (!file.ReadTail(kMaxSauceBlockSize, tail, error)) return false;
  const std::optional<SauceRecord> sauce = ReadSauce(tail);
  const std::variant<LayoutShape, LayoutError> shape =
      ShapeOf(sauce, request.layout ? *request.layout : LayoutOptions{});
  if (const LayoutError* refused = std::get_if<LayoutError>(&shape)) return refuse(*refused);
  const auto [width, ice] = std::get<LayoutShape>(shape);
  ArtLayout layout(width, ice);
  uint64_t art_left = file.size_at_open() - (sauce ? sauce->block_size : 0);
  std::optional<uint64_t> end_mark;  // where the first 26 is, once read
  for (;;) {
    std::string_view block;
    if (!file.ReadBlock(block, error)) return false;
    if (block.empty()) break;
    if (!end_mark) {
      if (const void* mark = std::memchr(block.data(), 26, block.size())) {
        end_mark = done_ + static_cast<uint64_t>(static_cast<const char*>(mark) - block.data());
      }
    }
    done_ += block.size();
    // Refused as ReadWholeArt refuses it, as soon as it is sure.
    if (end_mark ? *end_mark > kMaxArtBytes : done_ > kMaxArtFileBytes - 1) {
      error = FileError{"lay out", file.name(), 0, std::string(kArtOverBound)};
      return false;
    }
    const std::string_view art = block.substr(0, static_cast<size_t>(std::min<uint64_t>(block.size(), art_left)));
    art_left -= art.size();
    // A refusal is told by Finish; the rest of the file is still read, as a
    // whole read would, so that a file changed meanwhile is told as such.
    layout.Add(art);
    if (request.progress && !request.progress(WriteProgress{done_, 1, false})) {
      error = StoppedAt(file.name());
      return false;
    }
  }
  std::variant<Canvas, LayoutError> laid_out = layout.Finish();
  if (const LayoutError* refused = std::get_if<LayoutError>(&laid_out)) return refuse(*refused);
  canvas = std::make_unique<Canvas>(std::move(std::get<Canvas>(laid_out)));
  return true;
}

bool CountToEndMark(ByteSource& input, uint64_t& total, const std::function<bool()>& keep_going, FileError& error) {
  total = 0;
  for (;;) {
    std::string_view block;
    if (!input.ReadBlock(block, error)) return false;
    if (block.empty()) return true;
    bool found = false;
    total += BeforeEndMark(block, found).size();
    if (found) return true;
    if (keep_going && !keep_going()) {
      error = StoppedAt(input.name());
      return false;
    }
  }
}

}  // namespace scrivlet
