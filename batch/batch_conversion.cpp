#include "batch/batch_conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_names.h"
#include "convert/procedure_decoder.h"
#include "convert/procedure_texts.h"
#include "convert/procedure_writer.h"
#include "convert/stream_files.h"

namespace scrivlet {
namespace {

constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";

constexpr std::string_view kSharedOutput = "another input of this call has the same output";
constexpr std::string_view kOutputIsAnInput = "the output would replace an input of this call";
constexpr std::string_view kGiveForce = " (give -f to replace it)";

// What tells two paths of this call apart: the name made absolute, and the
// file an existing one leads to. A look that fails for any reason but a
// missing file (or a missing directory on the way) leaves only the name,
// with `error` set.
struct PathKeys {
  std::vector<std::string> keys;
  bool exists = false;
  int error = 0;
};
PathKeys KeysOf(FileOps& ops, const std::string& path) {
  PathKeys found;
  std::error_code ignored;
  found.keys.push_back("name " + std::filesystem::absolute(path, ignored).lexically_normal().string());
  struct stat info {};
  if (ops.Stat(path.c_str(), &info) == 0) {
    found.exists = true;
    found.keys.push_back("file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
  } else if (errno != ENOENT && errno != ENOTDIR) {
    found.error = errno;
  }
  return found;
}

// A job of the call and why it is refused before anything is converted.
struct PlannedJob {
  BatchJob job;
  std::optional<FileError> refusal;
};

// Refuses every output that is the same file as another output of the call
// or as any of its inputs: converting them in turn would replace an output
// just written, or an input not yet converted. An input that could not be
// looked at might be any existing file, so then no existing output is
// replaced either.
void RefuseCollisions(std::vector<PlannedJob>& plan, FileOps& ops) {
  std::multimap<std::string, size_t> inputs;   // key -> jobs reading it
  std::multimap<std::string, size_t> outputs;  // key -> jobs writing it
  std::vector<PathKeys> output_keys(plan.size());
  int unknown_input = 0;  // the reason an input could not be looked at
  for (size_t i = 0; i < plan.size(); ++i) {
    const BatchJob& job = plan[i].job;
    if (job.input != kStandardStream) {
      const PathKeys keys = KeysOf(ops, ResolveNameIgnoringCase(ops, job.input));
      if (keys.error != 0 && unknown_input == 0) unknown_input = keys.error;
      for (const std::string& key : keys.keys) inputs.emplace(key, i);
    }
    if (plan[i].refusal || job.output == kStandardStream) continue;
    output_keys[i] = KeysOf(ops, job.output);
    for (const std::string& key : output_keys[i].keys) outputs.emplace(key, i);
  }
  // Whether another job than `i` has `key` in `map`.
  const auto other = [](const std::multimap<std::string, size_t>& map, const std::string& key, size_t i) {
    const auto [first, last] = map.equal_range(key);
    return std::any_of(first, last, [i](const auto& entry) { return entry.second != i; });
  };
  for (size_t i = 0; i < plan.size(); ++i) {
    const PathKeys& keys = output_keys[i];
    if (keys.keys.empty()) continue;
    const std::string& output = plan[i].job.output;
    // An output that is its own input is the file layer's own refusal.
    const auto is_input = [&](const std::string& key) { return other(inputs, key, i); };
    const auto is_shared = [&](const std::string& key) { return other(outputs, key, i); };
    if (keys.error != 0) {
      plan[i].refusal = FileError{"create", output, keys.error, {}};
    } else if (std::any_of(keys.keys.begin(), keys.keys.end(), is_input)) {
      plan[i].refusal = FileError{"create", output, 0, std::string(kOutputIsAnInput)};
    } else if (std::any_of(keys.keys.begin(), keys.keys.end(), is_shared)) {
      plan[i].refusal = FileError{"create", output, 0, std::string(kSharedOutput)};
    } else if (unknown_input != 0 && keys.exists) {
      plan[i].refusal = FileError{"create", output, unknown_input, {}};
    }
  }
}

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

// A job's input and output, opened.
struct JobFiles {
  std::unique_ptr<ByteSource> input;
  std::unique_ptr<LineSink> output;
  std::optional<uint64_t> total;  // the input's size, when known
};

// Opens what `job` reads and writes; false with the failure when either
// cannot be, or when an output it may not replace exists.
bool OpenJobFiles(const BatchJob& job, BatchEnvironment& environment, JobFiles& files, FileError& error) {
  FileOps& ops = environment.ops;
  std::unique_ptr<ByteSource>& input = files.input;
  std::optional<uint64_t>& total = files.total;
  std::optional<FileIdentity> input_identity;
  if (job.input == kStandardStream) {
    input = std::make_unique<StreamInput>(ops, environment.standard_input, std::string(kStandardInputName),
                                          environment.interrupted);
    struct stat info {};
    if (ops.Fstat(environment.standard_input, &info) == 0) {
      input_identity = FileIdentity::Of(info);
      if (S_ISREG(info.st_mode)) total = static_cast<uint64_t>(info.st_size);
    }
  } else {
    std::unique_ptr<InputFile> file = InputFile::Open(ops, job.input, error);
    if (!file) return false;
    input_identity = file->identity();
    total = file->size_at_open();
    input = std::move(file);
  }

  if (job.output == kStandardStream) {
    files.output = std::make_unique<StreamOutput>(ops, environment.standard_output,
                                                  std::string(kStandardOutputName), environment.interrupted);
    return true;
  }
  files.output = OutputFile::Create(ops, job.output, error,
                                    OutputRules{NameMatch::kExact, input_identity, !job.may_replace});
  return files.output != nullptr;
}

// A decoded output that finds its name taken says how to replace it.
std::string DecodeFailure(const BatchJob& job, FileError error) {
  if (error.detail == kAlreadyExists) error.detail += kGiveForce;
  return FailureLine(job.input, error);
}

std::string ShownInput(const BatchJob& job) {
  return job.input == kStandardStream ? std::string(kStandardInputName) : PrintableName(job.input);
}

}  // namespace

std::optional<FileError> ConvertJob(const BatchJob& job, BatchEnvironment& environment) {
  FileError error;
  JobFiles files;
  if (!OpenJobFiles(job, environment, files, error)) return error;
  const ProgressScope progress(environment.progress, ShownInput(job), files.total);
  const auto on_progress = [&environment](const WriteProgress& progress) {
    if (environment.progress != nullptr && !progress.all_written) environment.progress->Update(progress.bytes_done);
    return !environment.interrupted();
  };
  ProcedureWriter writer;
  if (!writer.Write({*files.input, std::nullopt, job.header_line, job.footer_line, *files.output, on_progress},
                    error)) {
    return error;
  }
  return std::nullopt;
}

std::optional<std::string> DecodeJob(const BatchJob& job, BatchEnvironment& environment) {
  FileError error;
  JobFiles files;
  if (!OpenJobFiles(job, environment, files, error)) return DecodeFailure(job, error);
  const std::string shown = ShownInput(job);
  const ProgressScope progress(environment.progress, shown, files.total);
  bool write_failed = false;
  ProcedureDecoder decoder(
      job.procedure,
      [&](std::string_view bytes) {
        write_failed = !files.output->Write(bytes, error);
        return !write_failed;
      },
      [&](const DecodeMessage& warning) { environment.report(warning.Describe(shown)); });
  uint64_t done = 0;
  for (bool more = true; more;) {
    if (environment.interrupted()) return FailureLine(job.input, StoppedAt(shown));
    std::string_view block;
    if (!files.input->ReadBlock(block, error)) return FailureLine(job.input, error);
    more = !block.empty() && decoder.Feed(block);
    done += block.size();
    if (environment.progress != nullptr) environment.progress->Update(done);
  }
  if (!decoder.refusal() && !write_failed) decoder.Finish();
  if (decoder.refusal()) return decoder.refusal()->Describe(shown);
  if (write_failed) return DecodeFailure(job, error);
  // A stop asked for with the input's end still keeps the old output.
  if (environment.interrupted()) return FailureLine(job.input, StoppedAt(shown));
  if (!files.output->Finish(error)) return DecodeFailure(job, error);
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
  std::vector<PlannedJob> plan;
  for (const std::string& input : options.inputs) {
    const bool standard = input == kStandardStream;
    PlannedJob& planned = plan.emplace_back();
    BatchJob& job = planned.job;
    job.input = input;
    if (options.decode) {
      job.output = options.output ? *options.output : standard ? std::string(kStandardStream) : DecodedNameFor(input);
      job.decode = true;
      job.procedure = options.procedure.value_or("");
      // The art a procedure came from often stands beside it still.
      job.may_replace = options.force || options.output;
      continue;
    }
    job.output = options.output ? *options.output : standard ? std::string(kStandardStream) : OutputNameFor(input);
    job.footer_line = options.footer ? *options.footer : std::string(kProposedFooter);
    if (options.header) {
      job.header_line = *options.header;
    } else if (standard) {
      job.header_line = ProposedHeader(kStandardInputHeaderName);
    } else {
      const Cp437Text name = HeaderNameFor(input);
      if (!name.ok()) {
        planned.refusal = FileError{"build the header line from this name", input, 0, name.refusal + " (give --header)"};
        continue;
      }
      job.header_line = ProposedHeader(name.bytes);
    }
  }
  RefuseCollisions(plan, environment.ops);

  int status = 0;
  for (const PlannedJob& planned : plan) {
    if (environment.interrupted()) return 1;
    if (planned.refusal) {
      environment.report(FailureLine(planned.job.input, *planned.refusal));
      status = 1;
      continue;
    }
    std::optional<std::string> failure;
    if (planned.job.decode) {
      failure = DecodeJob(planned.job, environment);
    } else if (const std::optional<FileError> error = ConvertJob(planned.job, environment)) {
      failure = FailureLine(planned.job.input, *error);
    }
    if (failure) {
      if (environment.interrupted()) return 1;  // the signal ends the program; no file is to blame
      environment.report(*failure);
      status = 1;
    }
  }
  return status;
}

}  // namespace scrivlet
