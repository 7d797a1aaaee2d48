#include "fileio/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "fileio/path_lookup.h"
#include "fileio/write_behind.h"
#include "posix/steady_clock.h"

namespace scrivlet {
namespace {

constexpr int kTemporaryTries = 100;
// A hidden name of fixed length beside the output, followed by six random
// characters: it fits wherever the output's own name fits.
constexpr std::string_view kTemporaryPrefix = ".scrivlet-";

// The output named `name` is the input itself: through a symbolic link to
// it, as a hard link of it, or by its own name. A name that cannot be looked
// at is refused too: the check must not be skipped because a look failed.
std::optional<FileError> RefuseReplacingInput(FileOps& ops, const std::string& name,
                                              const std::optional<FileIdentity>& input) {
  if (!input) return std::nullopt;
  struct stat info {};
  if (ops.Stat(name.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return SystemError("create", name, errno);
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
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator(std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32) ^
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

std::optional<FileError> SyncDirectory(FileOps& ops, const std::string& directory) {
  UniqueFd dir_fd(ops, ops.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir_fd.valid()) {
    if (errno == EACCES) return std::nullopt;
    return SystemError("fsync", directory, errno);
  }
  const bool synced = ops.Fsync(dir_fd.get()) == 0 || errno == EINVAL;
  const int sync_error = errno;
  dir_fd.Reset();
  if (!synced) return SystemError("fsync", directory, sync_error);
  return std::nullopt;
}

OutputFile::OutputFile(FileOps& ops, std::string target, std::string directory, std::optional<struct stat> replaced)
    : ops_(ops),
      target_(std::move(target)),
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
      error = SystemError("create", target, errno);
      return nullptr;
    }
  }
  if (auto same = RefuseReplacingInput(ops, target, rules.input)) {
    error = std::move(*same);
    return nullptr;
  }
  int link_error = 0;
  if (!FollowLinks(ops, target, link_error)) {
    error = SystemError("create", target, link_error);
    return nullptr;
  }
  const auto [prefix, base] = SplitPath(target);
  if (base.empty()) {
    error = SystemError("create", target, EISDIR);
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
      error = SystemError("create", target, errno);
      return nullptr;
    }
    // Root passes every access test; a file nobody may write stays so.
    if (::geteuid() == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      error = SystemError("create", target, EACCES);
      return nullptr;
    }
    replaced = info;
  } else if (errno != ENOENT) {
    error = SystemError("create", target, errno);
    return nullptr;
  }
  const std::string directory = DirectoryOf(prefix);
  if (ops.AccessWritable(directory.c_str()) != 0) {
    error = SystemError("create", target, errno);
    return nullptr;
  }
  const mode_t new_mode = 0666 & ~CurrentUmask();

  // Made before its temporary file, so that from the file's making on the
  // output owns it: dropped, it closes and removes it.
  auto output = std::unique_ptr<OutputFile>(new OutputFile(ops, target, directory, replaced));
  output->new_mode_ = new_mode;
  output->keep_existing_ = rules.keep_existing;
  bool refused = false;
  output->fd_ = UniqueFd(ops, CreateUnnamed(ops, directory, refused));
  output->unnamed_ = output->fd_.valid();
  if (refused) {
    std::string temporary;
    output->fd_ = UniqueFd(ops, CreateNamedTemporary(ops, prefix, temporary));
    if (output->fd_.valid()) output->temporary_ = std::move(temporary);
  }
  if (!output->fd_.valid()) {
    error = SystemError("create", target, errno);
    return nullptr;
  }
  return output;
}

bool OutputFile::Write(std::string_view bytes, FileError& error) { return Usable(error) && Append(bytes, error); }

bool OutputFile::Finish(FileError& error) {
  std::optional<FileError> failure = commit_later_ ? Seal() : Commit();
  if (!failure) return true;
  error = std::move(*failure);
  return false;
}

bool OutputFile::Append(std::string_view data, FileError& error) {
  while (!data.empty()) {
    // Without a writer thread, a large piece goes straight to the file.
    if (used_ == 0 && data.size() >= kBufferSize && !behind_) {
      if (const int write_error = WriteAllThroughOps(ops_, fd_.get(), data)) {
        return Fail(SystemError("write", target_, write_error), error);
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
      behind_ = std::make_unique<WriteBehind>(ops_, fd_.get(), written_, kBufferSize);
    } catch (const std::system_error&) {
      // No thread to be had: the writes are simply made here.
    }
  }
  if (behind_) {
    buffer_ = behind_->Hand(std::move(buffer_), used_);
    written_ += used_;
    used_ = 0;
    if (const int write_error = behind_->error()) return Fail(SystemError("write", target_, write_error), error);
    return true;
  }
  if (const int write_error = WriteAllThroughOps(ops_, fd_.get(), std::string_view(buffer_.get(), used_))) {
    return Fail(SystemError("write", target_, write_error), error);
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
  ops_.StartWriteback(fd_.get(), static_cast<off_t>(writeback_start_), static_cast<off_t>(written_ - writeback_start_));
  writeback_start_ = written_;
}

std::optional<FileError> OutputFile::Commit() {
  if (committed_) return std::nullopt;
  if (auto failure = Seal()) return failure;
  if (auto failure = Sync()) return failure;
  if (auto failure = Publish()) return failure;
  // The new name is only durable once the directory is.
  return SyncDirectory(ops_, directory_);
}

std::optional<FileError> OutputFile::Seal() {
  if (FileError error; !Usable(error) || !Flush(error)) return error;
  if (behind_) {
    const int write_error = behind_->Drain();
    behind_.reset();
    if (write_error != 0) return Failed(SystemError("write", target_, write_error));
  }
  buffer_.reset();
  return KeepOwnerAndMode();
}

// The replaced file's owner (as root) and mode, or the umask's mode, on the
// new file.
std::optional<FileError> OutputFile::KeepOwnerAndMode() {
  // The owner first: changing it may clear set-id bits that the mode then restores.
  if (replaced_ && ::geteuid() == 0 && ops_.Fchown(fd_.get(), replaced_->st_uid, replaced_->st_gid) != 0) {
    return Failed(SystemError("chown", target_, errno));
  }
  const mode_t mode = replaced_ ? (replaced_->st_mode & 07777) : new_mode_;
  if (ops_.Fchmod(fd_.get(), mode) != 0) return Failed(SystemError("chmod", target_, errno));
  return std::nullopt;
}

std::optional<FileError> OutputFile::Sync() {
  if (failure_) return failure_;
  if (ops_.Fsync(fd_.get()) != 0) return Failed(SystemError("fsync", target_, errno));
  return std::nullopt;
}

std::optional<FileError> OutputFile::Publish() {
  if (committed_) return std::nullopt;
  if (failure_) return failure_;
  if (unnamed_) {
    if (auto failure = NameUnnamed()) return failure;
  }
  if (committed_) return std::nullopt;  // linked in under the target itself
  if (fd_.Close() != 0) return Failed(SystemError("close", target_, errno));
  if (auto failure = PutInPlace()) return failure;
  committed_ = true;
  return std::nullopt;
}

// The complete unnamed file gets its first name only now: a hidden one, to
// be renamed over the target at once, or, when nothing may be replaced, the
// target's own (which fails on a name taken even at the last moment). Where
// linking is refused, a named copy takes its place.
std::optional<FileError> OutputFile::NameUnnamed() {
  int link_error = 0;
  if (keep_existing_) {
    if (LinkDescriptor(ops_, fd_.get(), target_) == 0) {
      committed_ = true;  // in place, whatever the close says
      if (fd_.Close() != 0) return Failed(SystemError("close", target_, errno));
      return std::nullopt;
    }
    link_error = errno;
    if (link_error == EEXIST) return Failed(FileError{"create", target_, EEXIST, std::string(kAlreadyExists)});
  } else {
    const std::string prefix = SplitPath(target_).first;
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
      const std::string temporary = prefix + std::string(kTemporaryPrefix) + RandomSuffix();
      if (LinkDescriptor(ops_, fd_.get(), temporary) == 0) {
        temporary_ = temporary;
        unnamed_ = false;
        return std::nullopt;
      }
      link_error = errno;
      if (link_error != EEXIST && link_error != EINTR) break;
    }
  }
  if (!LinkRefusedHere(link_error)) return Failed(SystemError("rename", target_, link_error));
  return CopyToNamedTemporary();
}

// The unnamed file's bytes into a new hidden file, made complete and synced
// as the unnamed one was; from then on the output is that named file.
std::optional<FileError> OutputFile::CopyToNamedTemporary() {
  const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  std::string temporary;
  UniqueFd copy(ops_, CreateNamedTemporary(ops_, SplitPath(target_).first, temporary));
  if (!copy.valid()) return Failed(SystemError("create", target_, errno));
  // The unnamed file, read back once; its owner closes it however this ends.
  UniqueFd source = std::exchange(fd_, std::move(copy));
  temporary_ = temporary;
  unnamed_ = false;
  if (ops_.Seek(source.get(), 0, SEEK_SET) != 0) return Failed(SystemError("read", target_, errno));
  for (;;) {
    const ssize_t got = ops_.Read(source.get(), buffer.get(), kBufferSize);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(SystemError("read", target_, errno));
    }
    if (const int write_error =
            WriteAllThroughOps(ops_, fd_.get(), std::string_view(buffer.get(), static_cast<size_t>(got)))) {
      return Failed(SystemError("write", target_, write_error));
    }
  }
  if (source.Close() != 0) return Failed(SystemError("close", target_, errno));
  if (auto failure = KeepOwnerAndMode()) return failure;
  return Sync();
}

void OutputFile::Abandon(const FileError& failure) {
  if (committed_ || failure_) return;
  Failed(failure);
}

// The complete temporary file takes the target's name: renamed over it, or,
// when nothing may be replaced, linked in under it (which fails on a name
// taken even at the last moment) and then unnamed as the temporary. A file
// system without hard links gets a last look and the rename.
std::optional<FileError> OutputFile::PutInPlace() {
  if (keep_existing_) {
    if (ops_.Link(temporary_.c_str(), target_.c_str()) == 0) {
      // The output is in place; a temporary name that stays is a second name
      // of the same complete file, nothing lost.
      ops_.Unlink(temporary_.c_str());
      return std::nullopt;
    }
    const int link_error = errno;
    if (link_error == EEXIST) return Failed(FileError{"create", target_, EEXIST, std::string(kAlreadyExists)});
    if (link_error != EPERM && link_error != EOPNOTSUPP && link_error != ENOTSUP) {
      return Failed(SystemError("rename", target_, link_error));
    }
    struct stat taken {};
    if (ops_.Lstat(target_.c_str(), &taken) == 0) {
      return Failed(FileError{"create", target_, EEXIST, std::string(kAlreadyExists)});
    }
    if (errno != ENOENT) return Failed(SystemError("rename", target_, errno));
  }
  if (ops_.Rename(temporary_.c_str(), target_.c_str()) != 0) {
    return Failed(SystemError("rename", target_, errno));
  }
  return std::nullopt;
}

bool OutputFile::Usable(FileError& error) {
  if (failure_) {
    error = *failure_;
    return false;
  }
  if (!fd_.valid() || !buffer_) {
    error = SystemError("write", target_, EBADF);
    return false;
  }
  return true;
}

// The first failure ends the output: its temporary goes at once (giving the
// room back on a full disk), and every later call reports the same failure.
std::optional<FileError> OutputFile::Failed(FileError failure) {
  failure_ = std::move(failure);
  Discard();
  return failure_;
}

bool OutputFile::Fail(FileError failure, FileError& error) {
  error = *Failed(std::move(failure));
  return false;
}

void OutputFile::Discard() {
  behind_.reset();  // its thread may be writing to the descriptor
  fd_.Reset();
  if (!committed_ && !discarded_) {
    if (!temporary_.empty()) ops_.Unlink(temporary_.c_str());  // an unnamed file went with its descriptor
    discarded_ = true;
  }
}

}  // namespace scrivlet
