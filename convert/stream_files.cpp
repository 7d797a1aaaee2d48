/*
 * Reads blocks from and writes buffered bytes to plain file descriptors. ReadBlock refills one
 * buffer, so each block overwrites the one before. Output collects until it reaches kBufferSize,
 * then Flush writes it all; anything less stays in buffer_ until Flush is called. On either side a
 * requested stop becomes StoppedAt.
 */
#include "convert/stream_files.h"

#include <poll.h>

#include <cerrno>

#include "convert/line_encoder.h"
#include "convert/prg_layout.h"
#include "screen/write_all.h"

namespace scrivlet {

FileError StoppedAt(std::string_view name) { return FileError{"convert", std::string(name), EINTR, {}}; }

StreamInput::StreamInput(FileOps& ops, int fd, std::string name, StopAsked stop_asked)
    : ops_(ops),
      fd_(fd),
      name_(std::move(name)),
      stop_asked_(std::move(stop_asked)),
      buffer_(new char[InputFile::kBlockSize]) {}

bool StreamInput::ReadBlock(std::string_view& block, FileError& error) {
  for (;;) {
    const ssize_t got = ops_.Read(fd_, buffer_.get(), InputFile::kBlockSize);
    // Zero bytes, the end of the input, succeeds with an empty block.
    if (got >= 0) {
      block = std::string_view(buffer_.get(), static_cast<size_t>(got));
      return true;
    }
    // A signal alone doesn't end the read; without a stop asked for, it is tried again.
    if (errno == EINTR && stop_asked_()) {
      error = StoppedAt(name_);
      return false;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(fd_, POLLIN)) continue;
    error = FileError{"read", name_, errno, {}};
    return false;
  }
}

StreamOutput::StreamOutput(FileOps& ops, int fd, std::string name, StopAsked stop_asked)
    : ops_(ops), fd_(fd), name_(std::move(name)), stop_asked_(std::move(stop_asked)) {
  // Room for a nearly full buffer plus one longest line, since lines are appended before the size
  // is tested.
  buffer_.reserve(OutputFile::kBufferSize + LineEncoder::kLongestLine + kPrgLineEnd.size());
}

bool StreamOutput::WriteLine(std::string_view line, FileError& error) {
  AppendPrgLine(buffer_, line);
  return buffer_.size() < OutputFile::kBufferSize || Flush(error);
}

bool StreamOutput::Write(std::string_view bytes, FileError& error) {
  buffer_.append(bytes);
  return buffer_.size() < OutputFile::kBufferSize || Flush(error);
}

bool StreamOutput::Flush(FileError& error) {
  const auto write_some = [this](int fd, const char* bytes, size_t length) { return ops_.Write(fd, bytes, length); };
  const int failure = WriteAllThrough(write_some, fd_, buffer_, WhenFull::kWait, stop_asked_);
  // A stop returns before the clear; other failures empty the buffer as success does.
  if (failure == EINTR) {
    error = StoppedAt(name_);
    return false;
  }
  buffer_.clear();
  if (failure == 0) return true;
  error = FileError{"write", name_, failure, {}};
  return false;
}

}  // namespace scrivlet
