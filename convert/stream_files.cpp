#include "convert/stream_files.h"

#include <poll.h>

#include <cerrno>

#include "convert/line_encoder.h"
#include "convert/prg_layout.h"

namespace scrivlet {
namespace {

// Waits until `fd` is ready when it was set non-blocking by someone else;
// false when the wait itself fails.
bool WaitUntilReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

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
    : ops_(ops), fd_(fd), name_(std::move(name)), stop_asked_(std::move(stop_asked)) {
  buffer_.reserve(OutputFile::kBufferSize + LineEncoder::kLongestLine + kPrgLineEnd.size());
}

bool StreamOutput::WriteLine(std::string_view line, FileError& error) {
  AppendPrgLine(buffer_, line);
  return buffer_.size() < OutputFile::kBufferSize || Flush(error);
}

bool StreamOutput::Flush(FileError& error) {
  std::string_view data = buffer_;
  while (!data.empty()) {
    const ssize_t written = ops_.Write(fd_, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR && stop_asked_()) {
      error = StoppedAt(name_);
      return false;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(fd_, POLLOUT)) continue;
    error = FileError{"write", name_, written < 0 ? errno : EIO, {}};
    buffer_.clear();
    return false;
  }
  buffer_.clear();
  return true;
}

}  // namespace scrivlet
