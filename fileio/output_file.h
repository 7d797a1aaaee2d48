// The output file: written through a buffer into a temporary file (without
// a name where the file system allows it, else a hidden one) that replaces
// the target only once it is complete, so the target is always the old file
// or the complete new one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/file_ops.h"

namespace scrivlet {

class WriteBehind;

// The reason given when an output would be the very file being converted.
inline constexpr std::string_view kReplacesInput = "the output would replace the input";
// The reason given when an output that may replace nothing finds its name taken.
inline constexpr std::string_view kAlreadyExists = "it already exists";

// Where an output's bytes go, a file or standard output. Finish makes them
// final: a file replaces its target only then; dropped unfinished, the sink
// leaves the old file as it was.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `bytes` as they are. False once a write has failed.
  virtual bool Write(std::string_view bytes, FileError& error) = 0;
  virtual bool Finish(FileError& error) = 0;
};

// Makes the names in `directory` durable (its fsync). A directory this user
// may not read, or whose file system cannot sync it, leaves nothing more to
// do; any other failure to open it is a sync that did not happen.
std::optional<FileError> SyncDirectory(FileOps& ops, const std::string& directory);

enum class NameMatch {
  kIgnoringCase,  // an existing art.prg stands for ART.PRG (the dialogue's names)
  kExact,         // only a file of exactly that name is replaced
};

struct OutputRules {
  NameMatch match = NameMatch::kIgnoringCase;
  // The opened input: an output that is this file (through a link or as a
  // hard link of it) is refused with kReplacesInput before anything is made.
  std::optional<FileIdentity> input;
  // True: a file (or link) already under the name is kept, and the output
  // refused with kAlreadyExists, both when it is created and at the commit,
  // where the complete file is linked in under its name rather than renamed
  // over it, so one made meanwhile is not replaced either.
  bool keep_existing = false;
};

// The output: checked before anything is written (an existing target that is
// not a regular file, or that this user could not write, fails as
// "create"), written to a new temporary file in the target's directory and
// renamed onto it by Commit. Destroyed without Commit, it removes its
// temporary file, so the target is always the old file or the complete new
// one. A symbolic link is followed: its target is replaced and the link stays.
//
// The temporary file has no name while it is written (O_TMPFILE), so a
// process killed then leaves nothing behind; complete, its mode set and
// synced, it is linked in under a hidden name (through /proc/self/fd, which
// needs no privilege) right before the rename. Where the file system makes
// no such files, it is a hidden file from the start; where the link is
// refused (no /proc), its bytes are copied into one.
//
// The first megabyte is written as the buffer fills; past it a WriteBehind
// thread writes each full buffer while the next one is filled.
class OutputFile : public ByteSink {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;
  // Outputs up to this size are written without a thread of their own.
  static constexpr uint64_t kWriteBehindAfter = 1024 * 1024;

  // `name` resolved as `rules` say; a named temporary file is a short hidden
  // name of fixed length in the same directory, so any name that fits can be
  // made.
  static std::unique_ptr<OutputFile> Create(FileOps& ops, std::string_view name, FileError& error,
                                            const OutputRules& rules = {});
  ~OutputFile();

  bool Write(std::string_view bytes, FileError& error) override;
  // Seal, Sync, Publish, then the directory's fsync. Nothing once the new
  // file is in place and durable, else the failure.
  std::optional<FileError> Commit();
  // Commit, or only Seal once CommitLater was called.
  bool Finish(FileError& error) override;
  // The output is to be made durable and put in place with others
  // (output_group.h): Finish only seals it.
  void CommitLater() { commit_later_ = true; }

  // Commit's steps, for outputs made durable together (output_group.h),
  // each giving its failure back. Seal: every byte written, the replaced
  // file's mode (and owner as root) kept; nothing more can be written, and
  // the buffers are given back.
  std::optional<FileError> Seal();
  // The temporary file's fsync.
  std::optional<FileError> Sync();
  // The complete file under the target's name (an unnamed one linked in
  // first, its descriptor closed after): the new file is in place, and stays
  // there whatever fails after.
  std::optional<FileError> Publish();
  // Fails the output with `failure` (its temporary removed) unless it is
  // already in place.
  void Abandon(const FileError& failure);

  const std::string& name() const { return target_; }
  // The temporary file's name; empty while it has none.
  const std::string& temporary_name() const { return temporary_; }
  const std::string& directory() const { return directory_; }
  // The temporary file's descriptor while it is open, else -1.
  int descriptor() const { return fd_.get(); }

 private:
  OutputFile(FileOps& ops, std::string target, std::string directory, std::optional<struct stat> replaced);
  bool Flush(FileError& error);
  bool Append(std::string_view data, FileError& error);
  bool Usable(FileError& error);
  // The first failure kept, the temporary discarded; given back as it is
  // (Failed), or through `error` with false (Fail) on the writing path.
  std::optional<FileError> Failed(FileError failure);
  bool Fail(FileError failure, FileError& error);
  std::optional<FileError> PutInPlace();
  std::optional<FileError> KeepOwnerAndMode();
  std::optional<FileError> NameUnnamed();
  std::optional<FileError> CopyToNamedTemporary();
  void Discard();  // closes and removes the temporary unless committed
  void Wrote(size_t bytes);
  FileOps& ops_;
  UniqueFd fd_;            // the temporary file
  std::string target_;     // the path renamed onto (a link's target when the name is a link)
  std::string temporary_;  // the hidden temporary file beside it; empty while unnamed
  std::string directory_;  // the directory holding both, for its fsync
  std::optional<struct stat> replaced_;
  std::unique_ptr<char[]> buffer_;  // given back by Seal
  size_t used_ = 0;
  std::unique_ptr<WriteBehind> behind_;
  uint64_t written_ = 0;          // bytes handed to the file (or the writer thread) so far
  uint64_t writeback_start_ = 0;  // without a writer thread: the first byte not yet sent on to the disk
  bool committed_ = false;
  bool discarded_ = false;
  bool keep_existing_ = false;
  bool commit_later_ = false;
  bool unnamed_ = false;              // fd_ is a file without a name yet
  mode_t new_mode_ = 0600;            // for a file that replaces nothing
  std::optional<FileError> failure_;  // the first failure, told again after it
};

}  // namespace scrivlet
