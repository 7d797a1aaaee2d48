/*
 * Passes file calls on to FileOps while letting a test script failures, short writes and a file
 * that shrinks. An override asks Faulted, which counts the call and sets errno when a fault is
 * due; otherwise the real call runs. Open, Read and Seek then call Made, which runs the actions
 * that have come due. A descriptor of the path given to ShrinkOnSecondPass is tracked from its
 * opening to its Close: a Seek to 0 starts the second pass, and Read then hands out a limited
 * number of bytes. mutex_ guards the counts, faults, actions and tracked descriptors.
 */
#include "tests/support/faulty_file_ops.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace scrivlet::testing {

// `nth` counts from this registration, not from the first call ever made. With 3, the next two
// calls of that kind pass, the third fails with `error`, and later ones pass again.
void FaultyFileOps::FailCall(FileCall call, int nth, int error) {
  const std::lock_guard lock(mutex_);
  faults_.push_back(Fault{call, nth, error});
}

void FaultyFileOps::ShrinkOnSecondPass(std::string path, size_t bytes) {
  const std::lock_guard lock(mutex_);
  shrink_path_ = std::move(path);
  shrink_bytes_ = bytes;
}

bool FaultyFileOps::Faulted(FileCall call) {
  const std::lock_guard lock(mutex_);
  ++calls_[static_cast<size_t>(call)];
  bool faulted = false;
  // The loop runs on after a match so that every fault of this kind counts down on the same call.
  // If two come due together, the later registered one sets errno.
  for (Fault& fault : faults_) {
    if (fault.call == call && --fault.calls_left == 0) {
      errno = fault.error;
      faulted = true;
    }
  }
  std::erase_if(faults_, [](const Fault& fault) { return fault.calls_left <= 0; });
  return faulted;
}

// The countdown moves in Made, which a call failed by Faulted does not reach, so such a call is
// not counted here.
void FaultyFileOps::AfterCall(FileCall call, int nth, std::function<void()> action) {
  const std::lock_guard lock(mutex_);
  actions_.push_back(Action{call, nth, std::move(action)});
}

void FaultyFileOps::Made(FileCall call) {
  // An action may make system calls of its own; the caller must still see the errno of the real
  // call.
  const int saved = errno;
  std::vector<std::function<void()>> due;
  std::unique_lock lock(mutex_);
  for (Action& action : actions_) {
    if (action.call == call && --action.calls_left == 0) due.push_back(std::move(action.run));
  }
  std::erase_if(actions_, [](const Action& action) { return action.calls_left <= 0; });
  // Actions run without the lock, because one that uses these file operations or registers another
  // fault would need it.
  lock.unlock();
  for (const auto& run : due) run();
  errno = saved;
}

void FaultyFileOps::Opened(const char* path, int fd) {
  const std::lock_guard lock(mutex_);
  // The path must match as spelled. A fresh entry starts in the first pass, where reads are not
  // limited.
  if (fd >= 0 && shrink_path_ && *shrink_path_ == path) shrinking_[fd] = Shrinking{};
}

int FaultyFileOps::Open(const char* path, int flags, mode_t mode) {
  // O_TMPFILE contains the bits of O_DIRECTORY, so all its bits are compared; testing for any of
  // them would refuse plain directory opens too. This refusal comes before Faulted and is not
  // counted as a kOpen call.
  if (unnamed_refusal_ && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = *unnamed_refusal_;
    return -1;
  }
  if (Faulted(FileCall::kOpen)) return -1;
  const int fd = FileOps::Open(path, flags, mode);
  Opened(path, fd);
  Made(FileCall::kOpen);
  return fd;
}

int FaultyFileOps::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  if (Faulted(FileCall::kOpenAt)) return -1;
  const int fd = FileOps::OpenAt(dir_fd, path, flags, mode);
  Opened(path, fd);
  return fd;
}

ssize_t FaultyFileOps::Read(int fd, void* buffer, size_t size) {
  if (Faulted(FileCall::kRead)) return -1;
  std::unique_lock lock(mutex_);
  const auto shrinking = shrinking_.find(fd);
  ssize_t got;
  if (shrinking == shrinking_.end() || !shrinking->second.second_pass) {
    lock.unlock();
    got = FileOps::Read(fd, buffer, size);
  } else {
    // The lock stays held so that reading and lowering `bytes_left` is one step. With 100 bytes
    // left, reads of 64 give at most 64, then 36, then 0, which looks like end of file.
    got = FileOps::Read(fd, buffer, std::min(size, shrinking->second.bytes_left));
    if (got > 0) shrinking->second.bytes_left -= static_cast<size_t>(got);
    lock.unlock();
  }
  Made(FileCall::kRead);
  return got;
}

ssize_t FaultyFileOps::Write(int fd, const void* buffer, size_t size) {
  if (Faulted(FileCall::kWrite)) return -1;
  return FileOps::Write(fd, buffer, write_limit_ ? std::min(size, *write_limit_) : size);
}

int FaultyFileOps::Fsync(int fd) { return Faulted(FileCall::kFsync) ? -1 : FileOps::Fsync(fd); }

int FaultyFileOps::Close(int fd) {
  {
    const std::lock_guard lock(mutex_);
    // Dropped before the real close, after which another thread's open could be given the same
    // number.
    shrinking_.erase(fd);
  }
  const bool faulted = Faulted(FileCall::kClose);
  const int saved = errno;
  // The descriptor is closed even when a fault is due, so a scripted failure leaks nothing; the
  // fault's errno is put back afterwards.
  const int result = FileOps::Close(fd);
  if (!faulted) return result;
  errno = saved;
  return -1;
}

int FaultyFileOps::Rename(const char* from, const char* to) {
  return Faulted(FileCall::kRename) ? -1 : FileOps::Rename(from, to);
}

int FaultyFileOps::Link(const char* from, const char* to) {
  return Faulted(FileCall::kLink) ? -1 : FileOps::Link(from, to);
}

int FaultyFileOps::LinkAt(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return Faulted(FileCall::kLinkAt) ? -1 : FileOps::LinkAt(from_dir, from, to_dir, to, flags);
}

int FaultyFileOps::Unlink(const char* path) { return Faulted(FileCall::kUnlink) ? -1 : FileOps::Unlink(path); }

int FaultyFileOps::Fstat(int fd, struct stat* info) {
  return Faulted(FileCall::kFstat) ? -1 : FileOps::Fstat(fd, info);
}

int FaultyFileOps::Stat(const char* path, struct stat* info) {
  return Faulted(FileCall::kStat) ? -1 : FileOps::Stat(path, info);
}

int FaultyFileOps::AccessWritable(const char* path) {
  return Faulted(FileCall::kAccessWritable) ? -1 : FileOps::AccessWritable(path);
}

int FaultyFileOps::Fchmod(int fd, mode_t mode) { return Faulted(FileCall::kFchmod) ? -1 : FileOps::Fchmod(fd, mode); }

int FaultyFileOps::Fchown(int fd, uid_t owner, gid_t group) {
  return Faulted(FileCall::kFchown) ? -1 : FileOps::Fchown(fd, owner, group);
}

off_t FaultyFileOps::Seek(int fd, off_t offset, int whence) {
  if (Faulted(FileCall::kSeek)) return -1;
  const off_t result = FileOps::Seek(fd, offset, whence);
  std::unique_lock lock(mutex_);
  const auto shrinking = shrinking_.find(fd);
  // The resulting offset decides, not `whence`, so asking for the position at the start of the
  // file counts as well. Each such seek renews the full allowance.
  if (result == 0 && shrinking != shrinking_.end()) {
    shrinking->second = Shrinking{true, shrink_bytes_};
  }
  lock.unlock();
  Made(FileCall::kSeek);
  return result;
}

int FaultyFileOps::Lstat(const char* path, struct stat* info) {
  return Faulted(FileCall::kLstat) ? -1 : FileOps::Lstat(path, info);
}

ssize_t FaultyFileOps::ReadLink(const char* path, char* buffer, size_t size) {
  return Faulted(FileCall::kReadLink) ? -1 : FileOps::ReadLink(path, buffer, size);
}

// opendir reports failure with a null pointer, not -1; Faulted has already set errno.
DIR* FaultyFileOps::OpenDir(const char* path) { return Faulted(FileCall::kOpenDir) ? nullptr : FileOps::OpenDir(path); }

int FaultyFileOps::Fcntl(int fd, int command, int argument) {
  return Faulted(FileCall::kFcntl) ? -1 : FileOps::Fcntl(fd, command, argument);
}

int FaultyFileOps::StartWriteback(int fd, off_t offset, off_t bytes) {
  return Faulted(FileCall::kStartWriteback) ? -1 : FileOps::StartWriteback(fd, offset, bytes);
}

int FaultyFileOps::SyncFileSystem(int fd) {
  return Faulted(FileCall::kSyncFileSystem) ? -1 : FileOps::SyncFileSystem(fd);
}

}  // namespace scrivlet::testing
