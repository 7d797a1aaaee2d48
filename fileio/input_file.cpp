/*
 * Opens a regular file and hands out its bytes in blocks, up to the size recorded at the open.
 * Open proves the file usable before an InputFile exists; ReadBlock then advances the descriptor's
 * offset and position_ together. ReadTail borrows that same offset and puts it back from
 * position_, while Rewind sets both to zero. Interrupted opens and reads are retried, and other
 * failures come back through the error argument.
 */
#include "fileio/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "fileio/path_lookup.h"

namespace scrivlet {

InputFile::InputFile(FileOps& ops, UniqueFd fd, std::string name, const struct stat& info)
    : ops_(ops),
      fd_(std::move(fd)),
      name_(std::move(name)),
      identity_(FileIdentity::Of(info)),
      size_(static_cast<uint64_t>(info.st_size)),
      buffer_(new char[kBlockSize]) {}

std::unique_ptr<InputFile> InputFile::Open(FileOps& ops, std::string_view name, FileError& error) {
  std::string resolved = ResolveNameIgnoringCase(ops, name);
  // Non-blocking so that a FIFO without a writer cannot hold the open.
  UniqueFd fd;
  // Assigning over an fd that holds nothing closes nothing, so errno from the open survives until
  // the loop test.
  do {
    fd = UniqueFd(ops, ops.Open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  } while (!fd.valid() && errno == EINTR);
  const auto refuse = [&error](FileError failure) {
    error = std::move(failure);
    return nullptr;
  };
  if (!fd.valid()) return refuse(SystemError("open", resolved, errno));
  struct stat info {};
  // Asking the descriptor, not the path, ties the size and identity to the file actually opened,
  // even if the name is moved meanwhile.
  if (ops.Fstat(fd.get(), &info) != 0) return refuse(SystemError("open", resolved, errno));
  if (auto irregular = RefuseIrregular("open", resolved, info)) return refuse(std::move(*irregular));
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is taken out.
  const int flags = ops.Fcntl(fd.get(), F_GETFL, 0);
  if (flags < 0 || ops.Fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(SystemError("open", resolved, errno));
  }
  return std::unique_ptr<InputFile>(new InputFile(ops, std::move(fd), std::move(resolved), info));
}

bool InputFile::ReadBlock(std::string_view& block, FileError& error) {
  // Cannot wrap: each read asks for at most what is left, so position_ never passes size_.
  const uint64_t left = size_ - position_;
  block = {};
  if (left == 0) return true;
  // With full reads, a 600000-byte file comes as 262144, 262144 and 75712 bytes. Short reads
  // simply give smaller blocks.
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(left, kBlockSize));
  for (;;) {
    const ssize_t got = ops_.Read(fd_.get(), buffer_.get(), wanted);
    if (got > 0) {
      block = std::string_view(buffer_.get(), static_cast<size_t>(got));
      position_ += static_cast<uint64_t>(got);
      return true;
    }
    // Bytes were still due, so an end of file here means the file has shrunk since the open.
    if (got == 0) {
      error = FileError{"read", name_, 0, std::string(kChangedWhileRead)};
      return false;
    }
    if (errno != EINTR) break;
  }
  error = SystemError("read", name_, errno);
  return false;
}

// Reads straight into tail and leaves buffer_ alone, so the block last given by ReadBlock stays
// valid.
bool InputFile::ReadTail(size_t count, std::string& tail, FileError& error) {
  // For a count of 1000 and a size of 600, length is 600 and the seek goes to offset 0.
  const auto length = static_cast<size_t>(std::min<uint64_t>(count, size_));
  tail.resize(length);
  if (ops_.Seek(fd_.get(), static_cast<off_t>(size_ - length), SEEK_SET) < 0) {
    error = SystemError("seek", name_, errno);
    return false;
  }
  for (size_t done = 0; done < length;) {
    const ssize_t got = ops_.Read(fd_.get(), tail.data() + done, length - done);
    if (got > 0) {
      done += static_cast<size_t>(got);
    } else if (got == 0) {
      error = FileError{"read", name_, 0, std::string(kChangedWhileRead)};
      return false;
    } else if (errno != EINTR) {
      error = SystemError("read", name_, errno);
      return false;
    }
  }
  // Without this, the next ReadBlock would read from the end of the file while position_ still
  // counted from the old place.
  if (ops_.Seek(fd_.get(), static_cast<off_t>(position_), SEEK_SET) < 0) {
    error = SystemError("seek", name_, errno);
    return false;
  }
  return true;
}

bool InputFile::Rewind(FileError& error) {
  // position_ changes only once the seek has succeeded, which keeps it in step with the
  // descriptor.
  if (ops_.Seek(fd_.get(), 0, SEEK_SET) == 0) {
    position_ = 0;
    return true;
  }
  error = SystemError("seek", name_, errno);
  return false;
}

}  // namespace scrivlet
