#include "fileio/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "fileio/write_behind.h"
#include "posix/steady_clock.h"
#include "screen/text.h"
#include "posix/write_all.h"

namespace scrivlet {
namespace {

constexpr int kLinkHops = 40;  // as the kernel's own limit before ELOOP
constexpr int kTemporaryTries = 100;
// A hidden name of fixed length beside the output, followed by six random
// characters: it fits wherever the output's own name fits.
constexpr std::string_view kTemporaryPrefix = ".scrivlet-";

// The part up to and including the last slash, and the part after it.
std::pair<std::string, std::string> SplitPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// The directory as opendir and faccessat take it.
std::string DirectoryOf(const std::string& prefix) {
  if (prefix.empty()) return ".";
  if (prefix == "/") return prefix;
  return prefix.substr(0, prefix.size() - 1);
}

FileError ErrorFor(std::string operation, const std::string& name, int error) {
  return FileError{std::move(operation), name, error, {}};
}

// A regular file or nothing: a directory, FIFO or device is refused before
// anything waits on it.
std::optional<FileError> RefuseIrregular(std::string operation, const std::string& name,
                                         const struct stat& info) {
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return ErrorFor(std::move(operation), name, EISDIR);
  return FileError{std::move(operation), name, 0, "not a regular file"};
}

// Follows a chain of symbolic links to the name that is finally replaced;
// a dangling link ends at the name it points to, which is then created.
bool FollowLinks(FileOps& ops, std::string& path, int& error) {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info {};
    if (ops.Lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return true;
      error = errno;
      return false;
    }
    if (!S_ISLNK(info.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t length = ops.ReadLink(path.c_str(), target, sizeof target);
    if (length < 0) {
      error = errno;
      return false;
    }
    if (static_cast<size_t>(length) >= sizeof target) {
      error = ENAMETOOLONG;
      return false;
    }
    const std::string_view link(target, static_cast<size_t>(length));
    path = link.starts_with('/') ? std::string(link) : SplitPath(path).first + std::string(link);
  }
  error = ELOOP;
  return false;
}

// The output named `name` is the input itself: through a symbolic link to
// it, as a hard link of it, or by its own name. A name that cannot be looked
// at is refused too: the check must not be skipped because a look failed.
std::optional<FileError> RefuseReplacingInput(FileOps& ops, const std::string& name,
                                              const std::optional<FileIdentity>& input) {
  if (!input) return std::nullopt;
  struct stat info {};
  if (ops.Stat(name.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return ErrorFor("create", name, errno);
  }
  if (!(FileIdentity::Of(info) == *input)) return std::nullopt;
  return FileError{"create", name, 0, std::string(kReplacesInput)};
}

// Read without leaving the process under another mask, as the umask(0) and
// back dance would for a moment; that dance is only the fallback.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        std::fclose(status);
        return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
      }
    }
    std::fclose(status);
  }
  const mode_t old = ::umask(0);
  ::umask(old);
  return old;
}

std::string RandomSuffix() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator(
      std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32) ^
      static_cast<uint64_t>(SteadyMicroseconds()));
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

// A new hidden file under `prefix` with a random name no file holds yet;
// -1 and errno when none could be made.
int CreateNamedTemporary(FileOps& ops, const std::string& prefix, std::string& temporary) {
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryTries && fd < 0; ++attempt) {
    temporary = prefix + std::string(kTemporaryPrefix) + RandomSuffix();
    fd = ops.Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  return fd;
}

// A new file without a name in `directory`, open for reading too (a copy
// may have to be made of it). -1 and errno on failure; `refused` when the
// file system (or the kernel) makes no such files, which is no failure: a
// named file is made instead.
int CreateUnnamed(FileOps& ops, const std::string& directory, bool& refused) {
  refused = false;
#ifdef O_TMPFILE
  int fd;
  do {
    fd = ops.Open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // A kernel without O_TMPFILE sees a directory opened for writing: EISDIR.
  refused = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
  return fd;
#else
  (void)ops, (void)directory;
  refused = true;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Gives the unnamed file open as `fd` the name `to` (which must be free).
// AT_SYMLINK_FOLLOW on its /proc entry, unlike AT_EMPTY_PATH, needs no
// capability.
int LinkDescriptor(FileOps& ops, int fd, const std::string& to) {
  const std::string from = "/proc/self/fd/" + std::to_string(fd);
  return ops.LinkAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
}

// A link that failed because the way of linking is not to be had here (no
// /proc, links refused by a policy or the file system), not because the
// disk failed: a named copy can still be made.
bool LinkRefusedHere(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EPERM:
    case EACCES:
    case EXDEV:
    case EOPNOTSUPP:
    case EINVAL:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Writes all of `data` through the injectable calls.
bool WriteAll(FileOps& ops, int fd, const char* data, size_t size, int& error) {
  const auto write_some = [&ops](int to, const char* bytes, size_t length) { return ops.Write(to, bytes, length); };
  error = WriteAllThrough(write_some, fd, std::string_view(data, size), WhenFull::kFail, NeverStop);
  return error == 0;
}

bool SyncDirectory(FileOps& ops, const std::string& directory, FileError& error) {
  const int dir_fd = ops.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd < 0) {
    if (errno == EACCES) return true;
    error = ErrorFor("fsync", directory, errno);
    return false;
  }
  const bool synced = ops.Fsync(dir_fd) == 0 || errno == EINVAL;
  const int sync_error = errno;
  ops.Close(dir_fd);
  if (!synced) {
    error = ErrorFor("fsync", directory, sync_error);
    return false;
  }
  return true;
}

std::string FileError::Describe() const {
  std::string text = operation + " " + name;
  if (!detail.empty()) return text + ": " + detail;
  if (error != 0) return text + ": " + std::strerror(error);
  return text;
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
int FileOps::AccessWritable(const char* path) { return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS); }
int FileOps::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileOps::Fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
off_t FileOps::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int FileOps::Lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
ssize_t FileOps::ReadLink(const char* path, char* buffer, size_t size) { return ::readlink(path, buffer, size); }
DIR* FileOps::OpenDir(const char* path) { return ::opendir(path); }
dirent* FileOps::ReadDir(DIR* directory) { return ::readdir(directory); }
int FileOps::CloseDir(DIR* directory) { return ::closedir(directory); }
int FileOps::Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int FileOps::StartWriteback(int fd, off_t offset, off_t bytes) {
#ifdef __linux__
  return ::sync_file_range(fd, offset, bytes, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)bytes;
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
  static FileOps ops;
  return ops;
}

std::string ResolveNameIgnoringCase(FileOps& ops, std::string_view name) {
  const std::string exact(name);
  struct stat info {};
  if (ops.Stat(exact.c_str(), &info) == 0 || errno != ENOENT) return exact;
  const auto [prefix, base] = SplitPath(name);
  if (base.empty()) return exact;
  DIR* directory = ops.OpenDir(DirectoryOf(prefix).c_str());
  if (directory == nullptr) return exact;
  std::optional<std::string> first;
  while (const dirent* entry = ops.ReadDir(directory)) {
    const std::string_view candidate = entry->d_name;
    if (!EqualIgnoringCase(candidate, base)) continue;
    if (first && !(candidate < *first)) continue;
    const std::string path = prefix + std::string(candidate);
    if (ops.Stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) first = std::string(candidate);
  }
  ops.CloseDir(directory);
  return first ? prefix + *first : exact;
}

bool PlaceOfOutput(FileOps& ops, std::string_view name, OutputPlace& place, int& error) {
  std::string target(name);
  if (!FollowLinks(ops, target, error)) return false;
  const auto [prefix, base] = SplitPath(target);
  if (base.empty()) {
    error = EISDIR;
    return false;
  }
  struct stat directory {};
  if (ops.Stat(DirectoryOf(prefix).c_str(), &directory) != 0) {
    error = errno;
    return false;
  }
  place = OutputPlace{FileIdentity::Of(directory), base};
  return true;
}

// ---------------------------------------------------------------- input

InputFile::InputFile(FileOps& ops, int fd, std::string name, const struct stat& info)
    : ops_(ops),
      fd_(fd),
      name_(std::move(name)),
      identity_(FileIdentity::Of(info)),
      size_(static_cast<uint64_t>(info.st_size)),
      buffer_(new char[kBlockSize]) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ops_.Close(fd_);
}

std::unique_ptr<InputFile> InputFile::Open(FileOps& ops, std::string_view name, FileError& error) {
  std::string resolved = ResolveNameIgnoringCase(ops, name);
  // Non-blocking so that a FIFO without a writer cannot hold the open.
  int fd;
  do {
    fd = ops.Open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = ErrorFor("open", resolved, errno);
    return nullptr;
  }
  auto refuse = [&](FileError failure) {
    ops.Close(fd);
    error = std::move(failure);
    return nullptr;
  };
  struct stat info {};
  if (ops.Fstat(fd, &info) != 0) return refuse(ErrorFor("open", resolved, errno));
  if (auto irregular = RefuseIrregular("open", resolved, info)) return refuse(std::move(*irregular));
  const int flags = ops.Fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ops.Fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return refuse(ErrorFor("open", resolved, errno));
  }
  try {
    return std::unique_ptr<InputFile>(new InputFile(ops, fd, std::move(resolved), info));
  } catch (...) {
    ops.Close(fd);
    throw;
  }
}

bool InputFile::ReadBlock(std::string_view& block, FileError& error) {
  const uint64_t left = size_ - position_;
  block = {};
  if (left == 0) return true;
  const auto wanted = static_cast<size_t>(std::min<uint64_t>(left, kBlockSize));
  for (;;) {
    const ssize_t got = ops_.Read(fd_, buffer_.get(), wanted);
    if (got > 0) {
      block = std::string_view(buffer_.get(), static_cast<size_t>(got));
      position_ += static_cast<uint64_t>(got);
      return true;
    }
    if (got == 0) {
      error = FileError{"read", name_, 0, std::string(kChangedWhileRead)};
      return false;
    }
    if (errno != EINTR) break;
  }
  error = ErrorFor("read", name_, errno);
  return false;
}

bool InputFile::Rewind(FileError& error) {
  if (ops_.Seek(fd_, 0, SEEK_SET) == 0) {
    position_ = 0;
    return true;
  }
  error = ErrorFor("seek", name_, errno);
  return false;
}

// ---------------------------------------------------------------- output

OutputFile::OutputFile(FileOps& ops, int fd, std::string target, std::string temporary,
                       std::string directory, std::optional<struct stat> replaced)
    : ops_(ops),
      fd_(fd),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      directory_(std::move(directory)),
      replaced_(replaced),
      buffer_(new char[kBufferSize]) {}

OutputFile::~OutputFile() { Discard(); }

std::unique_ptr<OutputFile> OutputFile::Create(FileOps& ops, std::string_view name, FileError& error,
                                               const OutputRules& rules) {
  std::string target = rules.match == NameMatch::kExact ? std::string(name) : ResolveNameIgnoringCase(ops, name);
  const std::string asked = target;  // the name the user knows, before its links
  if (rules.keep_existing) {
    struct stat taken {};
    if (ops.Lstat(target.c_str(), &taken) == 0) {
      error = FileError{"create", target, EEXIST, std::string(kAlreadyExists)};
      return nullptr;
    }
    if (errno != ENOENT) {  // a name that cannot be looked at may be taken
      error = ErrorFor("create", target, errno);
      return nullptr;
    }
  }
  if (auto same = RefuseReplacingInput(ops, target, rules.input)) {
    error = std::move(*same);
    return nullptr;
  }
  int link_error = 0;
  if (!FollowLinks(ops, target, link_error)) {
    error = ErrorFor("create", target, link_error);
    return nullptr;
  }
  const auto [prefix, base] = SplitPath(target);
  if (base.empty()) {
    error = ErrorFor("create", target, EISDIR);
    return nullptr;
  }

  // Everything that would make the rename impossible or lose the old file
  // is found out before a byte is written.
  std::optional<struct stat> replaced;
  struct stat info {};
  if (ops.Stat(target.c_str(), &info) == 0) {
    // Checked again on the file the links finally led to, the one that
    // would be replaced.
    if (rules.input && FileIdentity::Of(info) == *rules.input) {
      error = FileError{"create", asked, 0, std::string(kReplacesInput)};
      return nullptr;
    }
    if (auto irregular = RefuseIrregular("create", target, info)) {
      error = std::move(*irregular);
      return nullptr;
    }
    if (ops.AccessWritable(target.c_str()) != 0) {
      error = ErrorFor("create", target, errno);
      return nullptr;
    }
    // Root passes every access test; a file nobody may write stays so.
    if (::geteuid() == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      error = ErrorFor("create", target, EACCES);
      return nullptr;
    }
    replaced = info;
  } else if (errno != ENOENT) {
    error = ErrorFor("create", target, errno);
    return nullptr;
  }
  const std::string directory = DirectoryOf(prefix);
  if (ops.AccessWritable(directory.c_str()) != 0) {
    error = ErrorFor("create", target, errno);
    return nullptr;
  }
  const mode_t new_mode = 0666 & ~CurrentUmask();

  bool refused = false;
  std::string temporary;
  int fd = CreateUnnamed(ops, directory, refused);
  const bool unnamed = fd >= 0;
  if (refused) fd = CreateNamedTemporary(ops, prefix, temporary);
  if (fd < 0) {
    error = ErrorFor("create", target, errno);
    return nullptr;
  }
  try {
    auto output = std::unique_ptr<OutputFile>(
        new OutputFile(ops, fd, target, temporary, directory, replaced));
    output->new_mode_ = new_mode;
    output->keep_existing_ = rules.keep_existing;
    output->unnamed_ = unnamed;
    return output;
  } catch (...) {
    ops.Close(fd);
    if (!unnamed) ops.Unlink(temporary.c_str());
    throw;
  }
}

bool OutputFile::Write(std::string_view bytes, FileError& error) { return Usable(error) && Append(bytes, error); }

bool OutputFile::Append(std::string_view data, FileError& error) {
  while (!data.empty()) {
    // Without a writer thread, a large piece goes straight to the file.
    if (used_ == 0 && data.size() >= kBufferSize && !behind_) {
      int write_error = 0;
      if (!WriteAll(ops_, fd_, data.data(), data.size(), write_error)) {
        return Fail(ErrorFor("write", target_, write_error), error);
      }
      Wrote(data.size());
      return true;
    }
    const size_t part = std::min(data.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, data.data(), part);
    used_ += part;
    data.remove_prefix(part);
    if (used_ == kBufferSize && !Flush(error)) return false;
  }
  return true;
}

bool OutputFile::Flush(FileError& error) {
  if (used_ == 0) return true;
  if (!behind_ && written_ + used_ > kWriteBehindAfter) {
    try {
      behind_ = std::make_unique<WriteBehind>(ops_, fd_, written_, kBufferSize);
    } catch (const std::system_error&) {
      // No thread to be had: the writes are simply made here.
    }
  }
  if (behind_) {
    buffer_ = behind_->Hand(std::move(buffer_), used_);
    written_ += used_;
    used_ = 0;
    if (const int write_error = behind_->error()) return Fail(ErrorFor("write", target_, write_error), error);
    return true;
  }
  int write_error = 0;
  if (!WriteAll(ops_, fd_, buffer_.get(), used_, write_error)) {
    return Fail(ErrorFor("write", target_, write_error), error);
  }
  Wrote(used_);
  used_ = 0;
  return true;
}

// The output is larger than its input, and left to the final fsync alone its
// writeback would start only when encoding is done. Starting the writeback
// of every few MB as it is written lets the disk work while the encoder does.
// Only a hint: the final fsync is what tells whether the data reached the disk.
void OutputFile::Wrote(size_t bytes) {
  written_ += bytes;
  if (written_ - writeback_start_ < WriteBehind::kWritebackStep) return;
  ops_.StartWriteback(fd_, static_cast<off_t>(writeback_start_), static_cast<off_t>(written_ - writeback_start_));
  writeback_start_ = written_;
}

bool OutputFile::Commit(FileError& error) {
  if (committed_) return true;
  if (!Seal(error) || !Sync(error) || !Publish(error)) return false;
  // The new name is only durable once the directory is.
  return SyncDirectory(ops_, directory_, error);
}

bool OutputFile::Seal(FileError& error) {
  if (!Usable(error) || !Flush(error)) return false;
  if (behind_) {
    const int write_error = behind_->Drain();
    behind_.reset();
    if (write_error != 0) return Fail(ErrorFor("write", target_, write_error), error);
  }
  buffer_.reset();
  return KeepOwnerAndMode(error);
}

// The replaced file's owner (as root) and mode, or the umask's mode, on the
// new file.
bool OutputFile::KeepOwnerAndMode(FileError& error) {
  // The owner first: changing it may clear set-id bits that the mode then restores.
  if (replaced_ && ::geteuid() == 0 && ops_.Fchown(fd_, replaced_->st_uid, replaced_->st_gid) != 0) {
    return Fail(ErrorFor("chown", target_, errno), error);
  }
  const mode_t mode = replaced_ ? (replaced_->st_mode & 07777) : new_mode_;
  if (ops_.Fchmod(fd_, mode) != 0) return Fail(ErrorFor("chmod", target_, errno), error);
  return true;
}

bool OutputFile::Sync(FileError& error) {
  if (failure_) {
    error = *failure_;
    return false;
  }
  if (ops_.Fsync(fd_) != 0) return Fail(ErrorFor("fsync", target_, errno), error);
  return true;
}

bool OutputFile::Publish(FileError& error) {
  if (committed_) return true;
  if (failure_) {
    error = *failure_;
    return false;
  }
  if (unnamed_ && !NameUnnamed(error)) return false;
  if (committed_) return true;  // linked in under the target itself
  const int fd = std::exchange(fd_, -1);
  if (ops_.Close(fd) != 0) return Fail(ErrorFor("close", target_, errno), error);
  if (!PutInPlace(error)) return false;
  committed_ = true;
  return true;
}

// The complete unnamed file gets its first name only now: a hidden one, to
// be renamed over the target at once, or, when nothing may be replaced, the
// target's own (which fails on a name taken even at the last moment). Where
// linking is refused, a named copy takes its place.
bool OutputFile::NameUnnamed(FileError& error) {
  int link_error = 0;
  if (keep_existing_) {
    if (LinkDescriptor(ops_, fd_, target_) == 0) {
      committed_ = true;  // in place, whatever the close says
      if (ops_.Close(std::exchange(fd_, -1)) != 0) return Fail(ErrorFor("close", target_, errno), error);
      return true;
    }
    link_error = errno;
    if (link_error == EEXIST) return Fail(FileError{"create", target_, EEXIST, std::string(kAlreadyExists)}, error);
  } else {
    const std::string prefix = SplitPath(target_).first;
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
      const std::string temporary = prefix + std::string(kTemporaryPrefix) + RandomSuffix();
      if (LinkDescriptor(ops_, fd_, temporary) == 0) {
        temporary_ = temporary;
        unnamed_ = false;
        return true;
      }
      link_error = errno;
      if (link_error != EEXIST && link_error != EINTR) break;
    }
  }
  if (!LinkRefusedHere(link_error)) return Fail(ErrorFor("rename", target_, link_error), error);
  return CopyToNamedTemporary(error);
}

// The unnamed file's bytes into a new hidden file, made complete and synced
// as the unnamed one was; from then on the output is that named file.
bool OutputFile::CopyToNamedTemporary(FileError& error) {
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  std::string temporary;
  const int fd = CreateNamedTemporary(ops_, SplitPath(target_).first, temporary);
  if (fd < 0) return Fail(ErrorFor("create", target_, errno), error);
  const int source = std::exchange(fd_, fd);
  temporary_ = temporary;
  unnamed_ = false;
  const auto fail = [&](FileError failure) {
    ops_.Close(source);
    return Fail(std::move(failure), error);
  };
  if (ops_.Seek(source, 0, SEEK_SET) != 0) return fail(ErrorFor("read", target_, errno));
  for (;;) {
    const ssize_t got = ops_.Read(source, buffer.get(), kBufferSize);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorFor("read", target_, errno));
    }
    int write_error = 0;
    if (!WriteAll(ops_, fd_, buffer.get(), static_cast<size_t>(got), write_error)) {
      return fail(ErrorFor("write", target_, write_error));
    }
  }
  if (ops_.Close(source) != 0) return Fail(ErrorFor("close", target_, errno), error);
  return KeepOwnerAndMode(error) && Sync(error);
}

void OutputFile::Abandon(const FileError& failure) {
  if (committed_ || failure_) return;
  FileError ignored;
  Fail(failure, ignored);
}

// The complete temporary file takes the target's name: renamed over it, or,
// when nothing may be replaced, linked in under it (which fails on a name
// taken even at the last moment) and then unnamed as the temporary. A file
// system without hard links gets a last look and the rename.
bool OutputFile::PutInPlace(FileError& error) {
  if (keep_existing_) {
    if (ops_.Link(temporary_.c_str(), target_.c_str()) == 0) {
      // The output is in place; a temporary name that stays is a second name
      // of the same complete file, nothing lost.
      ops_.Unlink(temporary_.c_str());
      return true;
    }
    const int link_error = errno;
    if (link_error == EEXIST) return Fail(FileError{"create", target_, EEXIST, std::string(kAlreadyExists)}, error);
    if (link_error != EPERM && link_error != EOPNOTSUPP && link_error != ENOTSUP) {
      return Fail(ErrorFor("rename", target_, link_error), error);
    }
    struct stat taken {};
    if (ops_.Lstat(target_.c_str(), &taken) == 0) {
      return Fail(FileError{"create", target_, EEXIST, std::string(kAlreadyExists)}, error);
    }
    if (errno != ENOENT) return Fail(ErrorFor("rename", target_, errno), error);
  }
  if (ops_.Rename(temporary_.c_str(), target_.c_str()) != 0) {
    return Fail(ErrorFor("rename", target_, errno), error);
  }
  return true;
}

bool OutputFile::Usable(FileError& error) {
  if (failure_) {
    error = *failure_;
    return false;
  }
  if (fd_ < 0 || !buffer_) {
    error = ErrorFor("write", target_, EBADF);
    return false;
  }
  return true;
}

// The first failure ends the output: its temporary goes at once (giving the
// room back on a full disk), and every later call reports the same failure.
bool OutputFile::Fail(FileError failure, FileError& error) {
  failure_ = failure;
  error = std::move(failure);
  Discard();
  return false;
}

void OutputFile::Discard() {
  behind_.reset();  // its thread may be writing to the descriptor
  if (fd_ >= 0) ops_.Close(std::exchange(fd_, -1));
  if (!committed_ && !discarded_) {
    if (!temporary_.empty()) ops_.Unlink(temporary_.c_str());  // an unnamed file went with its descriptor
    discarded_ = true;
  }
}

}  // namespace scrivlet
