/*
 * Passes the virtual FileOps calls on to the operating system and turns failures into text.
 * Callers use the shared instance from SystemFileOps or their own override, and WriteAllThroughOps
 * sends its writes through whichever it is given. The wrappers leave errno as the system set it,
 * so a caller must read it before making another call.
 */
#include "fileio/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "posix/write_all.h"

namespace scrivlet {

// A set detail wins even over a nonzero error. With "read", "A.PRG", error 0 and no detail, the
// result is just "read A.PRG".
std::string FileError::Describe() const {
  std::string text = operation + " " + name;
  if (!detail.empty()) return text + ": " + detail;
  if (error != 0) return text + ": " + std::strerror(error);
  return text;
}

// A directory has a fitting errno, so Describe takes its text from strerror; other kinds have none
// and carry their reason in detail with error 0.
std::optional<FileError> RefuseIrregular(std::string operation, const std::string& name, const struct stat& info) {
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return SystemError(std::move(operation), name, EISDIR);
  return FileError{std::move(operation), name, 0, "not a regular file"};
}

int FileOps::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileOps::OpenAt(int dir_fd, const char* path, int flags, mode_t mode) {
  return ::openat(dir_fd, path, flags, mode);
}
ssize_t FileOps::Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t FileOps::Write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }
int FileOps::Fsync(int fd) { return ::fsync(fd); }
int FileOps::Close(int fd) { return ::close(fd); }
int FileOps::Rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::Link(const char* from, const char* to) { return ::link(from, to); }
int FileOps::LinkAt(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}
int FileOps::Unlink(const char* path) { return ::unlink(path); }
int FileOps::Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileOps::Stat(const char* path, struct stat* info) { return ::stat(path, info); }
// AT_EACCESS tests the effective user and group, the ones a later open is judged by; plain
// access() would test the real ones.
int FileOps::AccessWritable(const char* path) { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
int FileOps::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileOps::Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
off_t FileOps::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int FileOps::Lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
// As with readlink, the result is not null-terminated: only the returned count tells where it
// ends.
ssize_t FileOps::ReadLink(const char* path, char* buffer, size_t size) { return ::readlink(path, buffer, size); }
DIR* FileOps::OpenDir(const char* path) { return ::opendir(path); }
// Null means either the end or a failure; only an errno set to 0 before the call tells them apart.
dirent* FileOps::ReadDir(DIR* directory) { return ::readdir(directory); }
int FileOps::CloseDir(DIR* directory) { return ::closedir(directory); }
int FileOps::Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int FileOps::StartWriteback(int fd, off_t offset, off_t bytes) {
#ifdef __linux__
  return ::sync_file_range(fd, offset, bytes, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)bytes;
  // Reporting success is enough here, since writeback is only a hint and durability still comes
  // from Fsync.
  return 0;
#endif
}

int FileOps::SyncFileSystem(int fd) {
#ifdef __linux__
  return ::syncfs(fd);
#else
  (void)fd;
  ::sync();
  return 0;
#endif
}

FileOps& SystemFileOps() {
  // Built on the first call, and the language makes that initialization thread-safe.
  static FileOps ops;
  return ops;
}

int WriteAllThroughOps(FileOps& ops, int fd, std::string_view bytes) {
  const auto write_some = [&ops](int to, const char* data, size_t length) { return ops.Write(to, data, length); };
  return WriteAllThrough(write_some, fd, bytes, WhenFull::kFail, NeverStop);
}

}  // namespace scrivlet
