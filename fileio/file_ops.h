// The seam under every file call of the programs: FileOps, whose real calls
// tests replace to inject faults; the failure value every file call comes
// back with; and the owners of what the calls open, closing it through the
// same seam.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace scrivlet {

struct FileError {
  std::string operation;  // "open", "read", "create", "write", "close", "rename", ...
  std::string name;       // the file concerned
  int error = 0;          // errno value; 0 when `detail` says it all
  std::string detail;     // used instead of strerror(error) when set
  // "write ART.PRG: No space left on device"
  std::string Describe() const;
};

// The failure of `operation` on `name` for the system's reason `error`.
inline FileError SystemError(std::string operation, std::string name, int error) {
  return FileError{std::move(operation), std::move(name), error, {}};
}

// A regular file or nothing: a directory, FIFO or device is refused, as a
// failure of `operation` on `name`, before anything waits on it.
std::optional<FileError> RefuseIrregular(std::string operation, const std::string& name, const struct stat& info);

// The system calls the layer makes, as a seam for tests that inject faults
// (tests run as root, so permissions alone cannot make real failures).
// Each mirrors its POSIX namesake: -1 and errno on failure.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int OpenAt(int dir_fd, const char* path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buffer, size_t size);
  virtual ssize_t Write(int fd, const void* buffer, size_t size);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
  virtual int Link(const char* from, const char* to);
  virtual int LinkAt(int from_dir, const char* from, int to_dir, const char* to, int flags);
  virtual int Unlink(const char* path);
  virtual int Fstat(int fd, struct stat* info);
  virtual int Stat(const char* path, struct stat* info);
  virtual int AccessWritable(const char* path);  // faccessat(W_OK, AT_EACCESS)
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t owner, gid_t group);
  virtual off_t Seek(int fd, off_t offset, int whence);
  virtual int Lstat(const char* path, struct stat* info);
  virtual ssize_t ReadLink(const char* path, char* buffer, size_t size);
  virtual DIR* OpenDir(const char* path);
  virtual dirent* ReadDir(DIR* directory);
  virtual int CloseDir(DIR* directory);
  virtual int Fcntl(int fd, int command, int argument);
  // sync_file_range(SYNC_FILE_RANGE_WRITE): starts writeback, waits for nothing.
  virtual int StartWriteback(int fd, off_t offset, off_t bytes);
  // syncfs: every file of the file system holding `fd` to the disk; where
  // there is none, sync.
  virtual int SyncFileSystem(int fd);
};
FileOps& SystemFileOps();

// Which file a name stands for: equal identities are one file, whatever the
// names and links leading to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  static FileIdentity Of(const struct stat& info) { return {info.st_dev, info.st_ino}; }
  bool operator==(const FileIdentity&) const = default;
};

// A descriptor with one owner, closed through the FileOps that opened it
// when the owner goes. Holds -1 (nothing) after a failed open, a move or
// Close.
class UniqueFd {
 public:
  UniqueFd() = default;
  UniqueFd(FileOps& ops, int fd) : ops_(&ops), fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : ops_(other.ops_), fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      ops_ = other.ops_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes it now and tells how the close went (0, or -1 and errno), for a
  // file whose close may report a write failure.
  int Close() { return fd_ >= 0 ? ops_->Close(std::exchange(fd_, -1)) : 0; }
  // Closes it, if open, heeding nothing.
  void Reset() { Close(); }

 private:
  FileOps* ops_ = nullptr;
  int fd_ = -1;
};

// A directory stream with one owner, closed through the FileOps that opened it.
class UniqueDir {
 public:
  UniqueDir(FileOps& ops, DIR* directory) : ops_(ops), directory_(directory) {}
  UniqueDir(const UniqueDir&) = delete;
  UniqueDir& operator=(const UniqueDir&) = delete;
  ~UniqueDir() {
    if (directory_ != nullptr) ops_.CloseDir(directory_);
  }
  DIR* get() const { return directory_; }

 private:
  FileOps& ops_;
  DIR* directory_;
};

// Writes all of `bytes` to `fd` through `ops`, resuming partial writes and
// retrying interruptions; 0 when all is written, else the errno that ended it.
int WriteAllThroughOps(FileOps& ops, int fd, std::string_view bytes);

}  // namespace scrivlet
