#include "batch/batch_conversion.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "batch/batch_names.h"
#include "convert/line_encoder.h"
#include "convert/prg_layout.h"
#include "convert/procedure_texts.h"

namespace scrivlet {
namespace {

constexpr uint8_t kEndMark = 26;
constexpr size_t kStreamBlockSize = InputFile::kBlockSize;
constexpr size_t kStreamBufferSize = OutputFile::kBufferSize;
constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";

FileError InterruptedAt(std::string_view name) { return FileError{"convert", std::string(name), EINTR, {}}; }

// Waits until `fd` is ready when it was set non-blocking by someone else;
// false when the wait itself fails.
bool WaitUntilReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

// Where the bytes come from, block by block; an empty block is the end.
class BlockInput {
 public:
  virtual ~BlockInput() = default;
  virtual bool Next(std::string_view& block, FileError& error) = 0;
};

class FileBlockInput : public BlockInput {
 public:
  explicit FileBlockInput(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  bool Next(std::string_view& block, FileError& error) override { return file_->ReadBlock(block, error); }

 private:
  std::unique_ptr<InputFile> file_;
};

// Standard input as it comes, a pipe or a terminal as well as a file; read
// once, never sought.
class StreamBlockInput : public BlockInput {
 public:
  explicit StreamBlockInput(BatchEnvironment& environment)
      : environment_(environment), buffer_(new char[kStreamBlockSize]) {}
  bool Next(std::string_view& block, FileError& error) override {
    for (;;) {
      const ssize_t got = environment_.ops.Read(environment_.standard_input, buffer_.get(), kStreamBlockSize);
      if (got >= 0) {
        block = std::string_view(buffer_.get(), static_cast<size_t>(got));
        return true;
      }
      if (errno == EINTR && environment_.interrupted()) {
        error = InterruptedAt(kStandardInputName);
        return false;
      }
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(environment_.standard_input, POLLIN)) {
        continue;
      }
      error = FileError{"read", std::string(kStandardInputName), errno, {}};
      return false;
    }
  }

 private:
  BatchEnvironment& environment_;
  std::unique_ptr<char[]> buffer_;
};

// Where the lines go; Finish makes them final.
class LineOutput {
 public:
  virtual ~LineOutput() = default;
  virtual bool WriteLine(std::string_view line, FileError& error) = 0;
  virtual bool Finish(FileError& error) = 0;
};

// A file, replaced only when complete (the file layer's temporary file,
// fsync and rename); dropped unfinished, it leaves the old file as it was.
class FileLineOutput : public LineOutput {
 public:
  explicit FileLineOutput(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
  bool WriteLine(std::string_view line, FileError& error) override { return file_->WriteLine(line, error); }
  bool Finish(FileError& error) override { return file_->Commit(error); }

 private:
  std::unique_ptr<OutputFile> file_;
};

// Standard output, written through a buffer in large pieces as it goes.
class StreamLineOutput : public LineOutput {
 public:
  explicit StreamLineOutput(BatchEnvironment& environment) : environment_(environment) {
    buffer_.reserve(kStreamBufferSize + LineEncoder::kLongestLine + 2);
  }
  bool WriteLine(std::string_view line, FileError& error) override {
    AppendPrgLine(buffer_, line);
    return buffer_.size() < kStreamBufferSize || Flush(error);
  }
  bool Finish(FileError& error) override { return Flush(error); }

 private:
  bool Flush(FileError& error) {
    const bool written = WriteAll(buffer_, error);
    buffer_.clear();
    return written;
  }
  bool WriteAll(std::string_view data, FileError& error) {
    while (!data.empty()) {
      const ssize_t written = environment_.ops.Write(environment_.standard_output, data.data(), data.size());
      if (written > 0) {
        data.remove_prefix(static_cast<size_t>(written));
        continue;
      }
      if (written < 0 && errno == EINTR && environment_.interrupted()) {
        error = InterruptedAt(kStandardOutputName);
        return false;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          WaitUntilReady(environment_.standard_output, POLLOUT)) {
        continue;
      }
      error = FileError{"write", std::string(kStandardOutputName), written < 0 ? errno : EIO, {}};
      return false;
    }
    return true;
  }

  BatchEnvironment& environment_;
  std::string buffer_;
};

// The file layout of the conversion run: header line, "*", the statement
// lines of every byte before the end mark, the flushed last one, "*", the
// footer line.
bool Encode(BlockInput& input, LineOutput& output, const BatchJob& job, BatchEnvironment& environment,
            FileError& error) {
  if (!output.WriteLine(job.header_line, error) || !output.WriteLine(kPrgCommentLine, error)) return false;
  LineEncoder encoder;
  bool written = true;
  auto write_line = [&](std::string_view line) {
    if (written) written = output.WriteLine(line, error);
  };
  uint64_t done = 0;
  for (bool at_end = false; !at_end;) {
    if (environment.interrupted()) {
      error = InterruptedAt(job.input);
      return false;
    }
    std::string_view block;
    if (!input.Next(block, error)) return false;
    if (block.empty()) break;
    if (const void* mark = std::memchr(block.data(), kEndMark, block.size())) {
      block = block.substr(0, static_cast<size_t>(static_cast<const char*>(mark) - block.data()));
      at_end = true;
    }
    encoder.EncodeBlock(block, write_line);
    if (!written) return false;
    done += block.size();
    if (environment.progress != nullptr) environment.progress->Update(done);
  }
  if (encoder.FlushLine() && !output.WriteLine(encoder.FinishedLine(), error)) return false;
  if (!output.WriteLine(kPrgCommentLine, error) || !output.WriteLine(job.footer_line, error)) return false;
  // A signal that came with the input's end still stops the run; one that
  // comes later finds the output complete.
  if (environment.interrupted()) {
    error = InterruptedAt(job.input);
    return false;
  }
  return output.Finish(error);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Ends the progress line however the conversion ends.
class ProgressScope {
 public:
  ProgressScope(ProgressLine* progress, std::string_view name, std::optional<uint64_t> total)
      : progress_(progress) {
    if (progress_ != nullptr) progress_->Begin(name, total);
  }
  ~ProgressScope() {
    if (progress_ != nullptr) progress_->End();
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressLine* progress_;
};

}  // namespace

std::optional<FileError> ConvertJob(const BatchJob& job, BatchEnvironment& environment) {
  FileOps& ops = environment.ops;
  FileError error;

  std::unique_ptr<BlockInput> input;
  std::optional<struct stat> input_info;
  struct stat info {};
  if (job.input == kStandardStream) {
    input = std::make_unique<StreamBlockInput>(environment);
    if (ops.Fstat(environment.standard_input, &info) == 0) input_info = info;
  } else {
    std::unique_ptr<InputFile> file = InputFile::Open(ops, job.input, error);
    if (!file) return error;
    if (ops.Stat(file->name().c_str(), &info) == 0) input_info = info;
    input = std::make_unique<FileBlockInput>(std::move(file));
  }

  std::unique_ptr<LineOutput> output;
  if (job.output == kStandardStream) {
    output = std::make_unique<StreamLineOutput>(environment);
  } else {
    // Only -o can name the input itself; replacing it would lose the art.
    const std::string target = ResolveNameIgnoringCase(ops, job.output);
    if (input_info && ops.Stat(target.c_str(), &info) == 0 && SameFile(*input_info, info)) {
      return FileError{"create", target, 0, "the output would replace the input"};
    }
    std::unique_ptr<OutputFile> file = OutputFile::Create(ops, job.output, error);
    if (!file) return error;
    output = std::make_unique<FileLineOutput>(std::move(file));
  }

  std::optional<uint64_t> total;
  if (input_info && S_ISREG(input_info->st_mode)) total = static_cast<uint64_t>(input_info->st_size);
  const std::string shown =
      job.input == kStandardStream ? std::string(kStandardInputName) : PrintableName(job.input);
  const ProgressScope progress(environment.progress, shown, total);
  if (!Encode(*input, *output, job, environment, error)) return error;
  return std::nullopt;
}

std::string FailureLine(std::string_view input, const FileError& failure) {
  const std::string shown = input == kStandardStream ? std::string(kStandardInputName) : PrintableName(input);
  // Appended piece by piece: " " + a temporary trips a false -Wrestrict in GCC 12 Release builds.
  std::string line = "scrivlet-convert: ";
  line += shown;
  line += ": cannot ";
  line += failure.operation;
  if (failure.name != input && failure.name != shown) {
    line += ' ';
    line += PrintableName(failure.name);
  }
  line += ": ";
  if (!failure.detail.empty()) {
    line += failure.detail;
  } else if (failure.error != 0) {
    line += std::strerror(failure.error);
  } else {
    line += "failed";
  }
  return line;
}

int RunBatch(const BatchOptions& options, BatchEnvironment& environment) {
  int status = 0;
  for (const std::string& input : options.inputs) {
    if (environment.interrupted()) return 1;
    const bool standard = input == kStandardStream;
    BatchJob job;
    job.input = input;
    job.output = options.output ? *options.output : standard ? std::string(kStandardStream) : OutputNameFor(input);
    job.footer_line = options.footer ? *options.footer : std::string(kProposedFooter);
    if (options.header) {
      job.header_line = *options.header;
    } else if (standard) {
      job.header_line = ProposedHeader(kStandardInputHeaderName);
    } else {
      const Cp437Text name = HeaderNameFor(input);
      if (!name.ok()) {
        environment.report("scrivlet-convert: " + PrintableName(input) +
                           ": cannot build the header line from this name: " + name.refusal +
                           " (give --header)");
        status = 1;
        continue;
      }
      job.header_line = ProposedHeader(name.bytes);
    }
    if (const std::optional<FileError> failure = ConvertJob(job, environment)) {
      if (environment.interrupted()) return 1;  // the signal ends the program; no file is to blame
      environment.report(FailureLine(input, *failure));
      status = 1;
    }
  }
  return status;
}

}  // namespace scrivlet
