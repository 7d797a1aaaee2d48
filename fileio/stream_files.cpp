/*
 * Adapts two plain descriptors to the block reader and byte sink interfaces. Input hands out views
 * of one reused buffer; output gathers bytes in its buffer and writes them when it is full or on
 * Finish. Both consult the stop callback when a signal interrupts a call, and report a stop as the
 * StoppedAt failure. Nothing is flushed on destruction, so Finish must be called.
 */
#include "fileio/stream_files.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "posix/write_all.h"

namespace scrivlet {

FileError StoppedAt(std::string_view name) { return FileError{"convert", std::string(name), EINTR, {}}; }

StreamInput::StreamInput(FileOps& ops, int fd, std::string name, StopAsked stop_asked)
    : ops_(ops),
      fd_(fd),
      name_(std::move(name)),
      stop_asked_(std::move(stop_asked)),
      buffer_(new char[InputFile::kBlockSize]) {}

// End of input is true with an empty block. The view points into buffer_, so the next call
// overwrites it.
bool StreamInput::ReadBlock(std::string_view& block, FileError& error) {
  for (;;) {
    const ssize_t got = ops_.Read(fd_, buffer_.get(), InputFile::kBlockSize);
    if (got >= 0) {
      block = std::string_view(buffer_.get(), static_cast<size_t>(got));
      return true;
    }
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
    : ops_(ops),
      fd_(fd),
      name_(std::move(name)),
      stop_asked_(std::move(stop_asked)),
      buffer_(new char[OutputFile::kBufferSize]) {}

bool StreamOutput::Write(std::string_view bytes, FileError& error) {
  if (!Usable(error)) return false;
  // Flushing as soon as the buffer is full leaves room on every pass, so `part` is never zero.
  // With 250 KiB held, 10 KiB more fills 6 KiB, flushes, then stores 4 KiB.
  while (!bytes.empty()) {
    const size_t part = std::min(bytes.size(), OutputFile::kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), part);
    used_ += part;
    bytes.remove_prefix(part);
    if (used_ >= OutputFile::kBufferSize && !Flush(error)) return false;
  }
  return true;
}

bool StreamOutput::Flush(FileError& error) {
  if (!Usable(error)) return false;
  const auto write_some = [this](int fd, const char* bytes, size_t length) { return ops_.Write(fd, bytes, length); };
  const int failure =
      WriteAllThrough(write_some, fd_, std::string_view(buffer_.get(), used_), WhenFull::kWait, stop_asked_);
  if (failure == 0) {
    used_ = 0;
    return true;
  }
  // EINTR stands for a stop here, so it gets the same failure as a stopped read.
  failure_ = failure == EINTR ? StoppedAt(name_) : FileError{"write", name_, failure, {}};
  error = *failure_;
  return false;
}

bool StreamOutput::Usable(FileError& error) const {
  if (!failure_) return true;
  error = *failure_;
  return false;
}

}  // namespace scrivlet
