// Where an input's bytes come from, block by block, and the input file:
// a regular file read as it was when opened.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fileio/file_ops.h"

namespace scrivlet {

// The reason given when an input is not, while it is read, what it was when opened.
inline constexpr std::string_view kChangedWhileRead = "changed while being read";

// Where an input's bytes come from, block by block; an empty block is the
// end. A file or standard input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // False on a failure (error filled in); the block stays valid until the
  // next call.
  virtual bool ReadBlock(std::string_view& block, FileError& error) = 0;
  virtual const std::string& name() const = 0;
};

// An input file: only regular files open (a directory, FIFO or device fails
// without blocking). Read in blocks; Rewind starts again from the first byte
// of the same file. The file is taken as it was when opened: exactly the
// bytes it held then are given, bytes appended later are not, and a file
// found shorter fails as "changed while being read".
class InputFile : public ByteSource {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;

  // Resolves `name` ignoring case, opens it and checks it is a regular file.
  static std::unique_ptr<InputFile> Open(FileOps& ops, std::string_view name, FileError& error);

  // The next block of the file: empty at the physical end. Returns false on
  // a read failure (error filled in).
  bool ReadBlock(std::string_view& block, FileError& error) override;
  bool Rewind(FileError& error);
  // Puts the file's last `count` bytes (all of them when it is shorter) in
  // `tail`, as they were at the open, and goes on reading blocks where it
  // was. False on a failure (error filled in).
  bool ReadTail(size_t count, std::string& tail, FileError& error);
  const std::string& name() const override { return name_; }
  FileIdentity identity() const { return identity_; }
  uint64_t size_at_open() const { return size_; }

 private:
  InputFile(FileOps& ops, UniqueFd fd, std::string name, const struct stat& info);
  FileOps& ops_;
  UniqueFd fd_;
  std::string name_;
  FileIdentity identity_;
  uint64_t size_;          // at the open
  uint64_t position_ = 0;  // bytes given since the open or the last rewind
  std::unique_ptr<char[]> buffer_;
};

}  // namespace scrivlet
