// The real file calls, with faults on demand: a chosen call fails with a
// chosen errno, writes can be cut short, and a file can shrink between the
// two passes over it. Tests run as root, where permissions alone make no
// failures. Safe to call from several threads (an output's writer thread,
// conversions side by side).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_ops.h"

namespace scrivlet::testing {

enum class FileCall {
  kOpen,
  kOpenAt,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kRename,
  kUnlink,
  kFstat,
  kStat,
  kAccessWritable,
  kFchmod,
  kFchown,
  kSeek,
  kLstat,
  kReadLink,
  kOpenDir,
  kFcntl,
  kStartWriteback,
  kLink,
  kLinkAt,
  kSyncFileSystem,
  kCount
};

class FaultyFileOps : public FileOps {
 public:
  // The `nth` call of `call` from now on (1 is the next one) fails with
  // `error` without being made; a failing Close still releases the
  // descriptor, as the real one does.
  void FailCall(FileCall call, int nth, int error);
  // Every open of a file without a name (O_TMPFILE) fails with `error`, as
  // on a file system that makes none. Such an open is not counted, so the
  // named temporary's calls are numbered as if it were the only way.
  void RefuseUnnamedFiles(int error = EOPNOTSUPP) { unnamed_refusal_ = error; }
  // Every write passes at most `bytes` bytes, as a real write may.
  void ShortenWrites(size_t bytes) { write_limit_ = bytes; }
  // Reads of the file opened as `path`, once it has been sought back to its
  // start, end after `bytes` bytes: the file shrank between two passes.
  void ShrinkOnSecondPass(std::string path, size_t bytes);
  // Runs `action` right after the `nth` call of `call` from now on has been
  // made (Open, Read and Seek only): a file changed at an exact moment.
  void AfterCall(FileCall call, int nth, std::function<void()> action);
  // How many calls of `call` were made (failed ones included).
  int calls(FileCall call) const {
    const std::lock_guard lock(mutex_);
    return calls_[static_cast<size_t>(call)];
  }

  int Open(const char* path, int flags, mode_t mode) override;
  int OpenAt(int dir_fd, const char* path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* buffer, size_t size) override;
  int Fsync(int fd) override;
  int Close(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Link(const char* from, const char* to) override;
  int LinkAt(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
  int Unlink(const char* path) override;
  int Fstat(int fd, struct stat* info) override;
  int Stat(const char* path, struct stat* info) override;
  int AccessWritable(const char* path) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Lstat(const char* path, struct stat* info) override;
  ssize_t ReadLink(const char* path, char* buffer, size_t size) override;
  DIR* OpenDir(const char* path) override;
  int Fcntl(int fd, int command, int argument) override;
  int StartWriteback(int fd, off_t offset, off_t bytes) override;
  int SyncFileSystem(int fd) override;

 private:
  struct Fault {
    FileCall call;
    int calls_left;
    int error;
  };
  struct Shrinking {
    bool second_pass = false;
    size_t bytes_left = 0;
  };
  struct Action {
    FileCall call;
    int calls_left;
    std::function<void()> run;
  };
  // Counts the call; true (errno set) when it is to fail.
  bool Faulted(FileCall call);
  // Runs the actions due after this call, keeping errno.
  void Made(FileCall call);
  void Opened(const char* path, int fd);

  mutable std::mutex mutex_;  // over everything below
  std::array<int, static_cast<size_t>(FileCall::kCount)> calls_{};
  std::vector<Fault> faults_;
  std::vector<Action> actions_;
  std::optional<size_t> write_limit_;
  std::optional<int> unnamed_refusal_;
  std::optional<std::string> shrink_path_;
  size_t shrink_bytes_ = 0;
  std::map<int, Shrinking> shrinking_;  // by descriptor
};

}  // namespace scrivlet::testing
