#include "batch/batch_conversion.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "batch/batch_names.h"
#include "convert/procedure_texts.h"
#include "convert/procedure_writer.h"
#include "convert/stream_files.h"

namespace scrivlet {
namespace {

constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";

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

  std::unique_ptr<ByteSource> input;
  std::optional<struct stat> input_info;
  struct stat info {};
  if (job.input == kStandardStream) {
    input = std::make_unique<StreamInput>(ops, environment.standard_input, std::string(kStandardInputName),
                                          environment.interrupted);
    if (ops.Fstat(environment.standard_input, &info) == 0) input_info = info;
  } else {
    std::unique_ptr<InputFile> file = InputFile::Open(ops, job.input, error);
    if (!file) return error;
    if (ops.Stat(file->name().c_str(), &info) == 0) input_info = info;
    input = std::move(file);
  }

  std::unique_ptr<LineSink> output;
  if (job.output == kStandardStream) {
    output = std::make_unique<StreamOutput>(ops, environment.standard_output, std::string(kStandardOutputName),
                                            environment.interrupted);
  } else {
    // Only -o can name the input itself; replacing it would lose the art.
    const std::string target = ResolveNameIgnoringCase(ops, job.output);
    if (input_info && ops.Stat(target.c_str(), &info) == 0 && SameFile(*input_info, info)) {
      return FileError{"create", target, 0, "the output would replace the input"};
    }
    output = OutputFile::Create(ops, job.output, error);
    if (!output) return error;
  }

  std::optional<uint64_t> total;
  if (input_info && S_ISREG(input_info->st_mode)) total = static_cast<uint64_t>(input_info->st_size);
  const std::string shown =
      job.input == kStandardStream ? std::string(kStandardInputName) : PrintableName(job.input);
  const ProgressScope progress(environment.progress, shown, total);
  const auto on_progress = [&environment](const WriteProgress& progress) {
    if (environment.progress != nullptr && !progress.all_written) environment.progress->Update(progress.bytes_done);
    return !environment.interrupted();
  };
  ProcedureWriter writer;
  if (!writer.Write({*input, std::nullopt, job.header_line, job.footer_line, *output, on_progress}, error)) {
    return error;
  }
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
