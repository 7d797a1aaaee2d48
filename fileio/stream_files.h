// Standard input and standard output as a procedure's input and output:
// read once as they come and written as they go, pipes and terminals as well
// as files, never sought. A descriptor someone else set non-blocking is
// waited on rather than failed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/input_file.h"
#include "fileio/output_file.h"

namespace scrivlet {

// True once the run is to stop: an interrupted read or write then fails
// instead of being retried.
using StopAsked = std::function<bool()>;

class StreamInput : public ByteSource {
 public:
  StreamInput(FileOps& ops, int fd, std::string name, StopAsked stop_asked);
  bool ReadBlock(std::string_view& block, FileError& error) override;
  const std::string& name() const override { return name_; }

 private:
  FileOps& ops_;
  int fd_;
  std::string name_;
  StopAsked stop_asked_;
  std::unique_ptr<char[]> buffer_;
};

// Written in large pieces through a buffer; Finish writes out the rest. The
// first failure (or stop) is kept: every later call fails with it and
// writes nothing, so a buffer left full by a failed write is never added to.
class StreamOutput : public ByteSink {
 public:
  StreamOutput(FileOps& ops, int fd, std::string name, StopAsked stop_asked);
  bool Write(std::string_view bytes, FileError& error) override;
  bool Finish(FileError& error) override { return Flush(error); }

 private:
  bool Flush(FileError& error);
  bool Usable(FileError& error) const;
  FileOps& ops_;
  int fd_;
  std::string name_;
  StopAsked stop_asked_;
  std::unique_ptr<char[]> buffer_;  // OutputFile::kBufferSize
  size_t used_ = 0;
  std::optional<FileError> failure_;
};

// The failure a run stopped by a signal ends with.
FileError StoppedAt(std::string_view name);

}  // namespace scrivlet
