#include "batch/batch_conversion.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_names.h"
#include "batch/collision_plan.h"
#include "batch/side_by_side.h"
#include "canvas/art_layout.h"
#include "convert/procedure_texts.h"
#include "convert/procedure_writer.h"
#include "decode/procedure_decoder.h"
#include "decode/screen_decoder.h"
#include "fileio/output_group.h"
#include "fileio/path_lookup.h"
#include "fileio/stream_files.h"

namespace scrivlet {
namespace {

constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";

constexpr std::string_view kGiveForce = " (give -f to replace it)";

// At most this many files convert at once, whatever -j asks: each holds
// about a megabyte of buffers, so the whole process stays under 32 MB (the
// screen form's jobs hold their art and canvas as well).
constexpr unsigned kMostAtOnce = 16;
// Outputs waiting, open, for their common sync, at most: fewer when the
// descriptor limit leaves fewer (OutputsInOneSync).
constexpr size_t kMostInOneSync = 256;
// Descriptors held for a moment beside the outputs and the workers' inputs:
// a directory listed or synced, the umask read from /proc, and room to spare.
constexpr rlim_t kHeldForAMoment = 8;

// Ends the progress line however the conversion ends.
class ProgressScope {
 public:
  ProgressScope(ProgressLine* progress, std::string_view name, std::optional<uint64_t> total) : progress_(progress) {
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

// The progress line of a whole call: the bytes done of all its inputs,
// moved by each conversion in turn.
class CallProgress {
 public:
  CallProgress(ProgressLine* line, std::string_view name, std::optional<uint64_t> total) : line_(line) {
    if (line_ != nullptr) line_->Begin(name, total);
  }
  ~CallProgress() { Wipe(); }
  CallProgress(const CallProgress&) = delete;
  CallProgress& operator=(const CallProgress&) = delete;

  void Add(uint64_t bytes) {
    if (line_ == nullptr) return;
    const std::lock_guard lock(mutex_);
    done_ += bytes;
    line_->Update(done_);
  }
  // Before a message line: the progress is drawn again by the next Add.
  void Wipe() {
    if (line_ == nullptr) return;
    const std::lock_guard lock(mutex_);
    line_->End();
  }

 private:
  ProgressLine* line_;
  std::mutex mutex_;
  uint64_t done_ = 0;
};

// A job's input and output, opened. The output is a file or standard
// output, owned as what it is; `output` is the one the job writes.
struct JobFiles {
  std::unique_ptr<ByteSource> input;
  InputFile* input_file = nullptr;  // `input` when it is a file
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<StreamOutput> stream;
  ByteSink* output = nullptr;
  std::optional<uint64_t> total;  // the input's size, when known
  std::optional<FileIdentity> input_identity;
};

// Opens what `job` writes, once its input is open.
bool OpenJobOutput(const BatchJob& job, BatchEnvironment& environment, JobFiles& files, FileError& error) {
  if (job.output == kStandardStream) {
    files.stream = std::make_unique<StreamOutput>(environment.ops, environment.standard_output,
                                                  std::string(kStandardOutputName), environment.interrupted);
    files.output = files.stream.get();
    return true;
  }
  files.file = OutputFile::Create(environment.ops, job.output, error,
                                  OutputRules{NameMatch::kExact, files.input_identity, !job.may_replace});
  files.output = files.file.get();
  return files.output != nullptr;
}

// Opens what `job` reads and writes; false with the failure when either
// cannot be, or when an output it may not replace exists.
bool OpenJobFiles(const BatchJob& job, BatchEnvironment& environment, JobFiles& files, FileError& error) {
  FileOps& ops = environment.ops;
  std::unique_ptr<ByteSource>& input = files.input;
  std::optional<uint64_t>& total = files.total;
  std::optional<FileIdentity>& input_identity = files.input_identity;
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
    files.input_file = file.get();
    input = std::move(file);
  }
  return OpenJobOutput(job, environment, files, error);
}

// A decoded output that finds its name taken says how to replace it.
std::string DecodeFailure(const BatchJob& job, FileError error) {
  if (error.detail == kAlreadyExists) error.detail += kGiveForce;
  return FailureLine(job.input, error);
}

std::string ShownInput(const BatchJob& job) {
  return job.input == kStandardStream ? std::string(kStandardInputName) : PrintableName(job.input);
}

// A conversion run to its end but for its output's commit.
struct Converted {
  std::optional<FileError> failure;
  std::unique_ptr<OutputFile> output;  // sealed; none for standard output or after a failure
};

Converted ConvertSealed(const BatchJob& job, BatchEnvironment& environment, CallProgress& progress) {
  FileError error;
  JobFiles files;
  if (!OpenJobFiles(job, environment, files, error)) return {error, nullptr};
  if (files.file) files.file->CommitLater();
  uint64_t shown = 0;
  const auto on_progress = [&](const WriteProgress& step) {
    if (!step.all_written) {
      progress.Add(step.bytes_done - shown);
      shown = step.bytes_done;
    }
    return !environment.interrupted();
  };
  ProcedureWriter writer;
  ProcedureRequest request{*files.input, std::nullopt, job.header_line, job.footer_line, *files.output, on_progress};
  request.form = job.form;
  request.layout = &job.layout;
  request.input_size = files.total;
  request.input_file = files.input_file;
  if (std::optional<FileError> failure = writer.Write(request)) return {std::move(failure), nullptr};
  return {std::nullopt, std::move(files.file)};
}

// The input's size as it stands, for the progress of the whole call.
std::optional<uint64_t> SizeOf(const BatchJob& job, BatchEnvironment& environment) {
  struct stat info {};
  const bool standard = job.input == kStandardStream;
  const int got = standard ? environment.ops.Fstat(environment.standard_input, &info)
                           : environment.ops.Stat(ResolveNameIgnoringCase(environment.ops, job.input).c_str(), &info);
  if (got != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

// Converts the jobs of `plan` from `first` up to `end`, `workers` at a
// time, then makes their outputs durable together; a job's failure (or
// refusal) in `failures`. Standard input, which only this thread may wait
// on, goes last, the other outputs waiting sealed for it.
void ConvertGroup(const std::vector<PlannedJob>& plan, size_t first, size_t end, unsigned workers,
                  BatchEnvironment& environment, CallProgress& progress,
                  std::vector<std::optional<FileError>>& failures) {
  std::vector<Converted> converted(end - first);
  const auto convert = [&](size_t k) {
    const PlannedJob& planned = plan[first + k];
    if (planned.duplicate) return;
    if (planned.refusal) {
      converted[k].failure = planned.refusal;
    } else if (!environment.interrupted()) {
      converted[k] = ConvertSealed(planned.job, environment, progress);
    }
  };
  RunSideBySide(converted.size(), workers, [&](size_t k) {
    if (plan[first + k].job.input != kStandardStream) convert(k);
  });
  for (size_t k = 0; k < converted.size(); ++k) {
    if (plan[first + k].job.input == kStandardStream) convert(k);
  }

  std::vector<OutputFile*> outputs;
  std::vector<size_t> owners;
  for (size_t k = 0; k < converted.size(); ++k) {
    failures[first + k] = converted[k].failure;
    if (converted[k].output) {
      outputs.push_back(converted[k].output.get());
      owners.push_back(first + k);
    }
  }
  if (environment.interrupted()) return;  // every temporary goes with `converted`
  const std::vector<std::optional<FileError>> committed = CommitTogether(
      environment.ops, outputs, [&environment] { return !environment.interrupted(); }, StoppedAt("the call"));
  for (size_t j = 0; j < outputs.size(); ++j) failures[owners[j]] = committed[j];
}

// How many outputs may wait open for one common sync: what the descriptor
// limit leaves beside the three standard descriptors, an input for each
// worker and those held for a moment; at least one, at most kMostInOneSync.
size_t OutputsInOneSync(unsigned workers) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostInOneSync;
  const rlim_t reserve = 3 + workers + kHeldForAMoment;
  if (limit.rlim_cur <= reserve) return 1;
  return static_cast<size_t>(std::min<rlim_t>(kMostInOneSync, limit.rlim_cur - reserve));
}

// Every job of `plan` converted, `workers` at a time, the outputs of as many
// at a time as OutputsInOneSync allows made durable together; failures told in the
// order of the inputs. The status as RunBatch returns it.
int RunConversions(const std::vector<PlannedJob>& plan, unsigned workers, BatchEnvironment& environment) {
  std::optional<uint64_t> total = 0;
  for (const PlannedJob& planned : plan) {
    const bool done_elsewhere = planned.refusal || planned.duplicate;
    const std::optional<uint64_t> size = done_elsewhere ? std::optional<uint64_t>(0) : SizeOf(planned.job, environment);
    total = total && size ? std::optional<uint64_t>(*total + *size) : std::nullopt;
  }
  const std::string name = plan.size() == 1 ? ShownInput(plan.front().job) : std::to_string(plan.size()) + " files";
  CallProgress progress(environment.progress, name, total);
  workers = std::clamp(workers, 1u, kMostAtOnce);

  int status = 0;
  std::vector<std::optional<FileError>> failures(plan.size());
  const size_t in_one_sync = OutputsInOneSync(workers);
  for (size_t first = 0; first < plan.size(); first += in_one_sync) {
    const size_t end = std::min(plan.size(), first + in_one_sync);
    ConvertGroup(plan, first, end, workers, environment, progress, failures);
    // The signal ends the program; no file is to blame.
    if (environment.interrupted()) return 1;
    bool wiped = false;
    for (size_t i = first; i < end; ++i) {
      if (!failures[i]) continue;
      if (!wiped) progress.Wipe();
      wiped = true;
      environment.report(FailureLine(plan[i].job.input, *failures[i]));
      status = 1;
    }
  }
  return status;
}

}  // namespace

std::optional<std::string> DecodeInto(ByteSource& input, const BatchJob& job, BatchEnvironment& environment,
                                      const std::function<bool(std::string_view)>& write,
                                      const std::function<bool()>& drop) {
  FileError error;
  const std::string shown = ShownInput(job);
  bool write_stopped = false;
  const auto sink = [&](std::string_view bytes) {
    write_stopped = !write(bytes);
    return !write_stopped;
  };
  // The screen form is told by its first statement; the start of the text
  // is held until that is read (a named procedure is always the ?? form's).
  ProcedureKind kind = job.procedure.empty() ? ProcedureKind::kUndecided : ProcedureKind::kPrint;
  std::string start;
  std::optional<ProcedureDecoder> print;
  std::optional<ScreenDecoder> screen;
  const auto decide = [&] {
    if (kind == ProcedureKind::kScreen) {
      screen.emplace(sink);
    } else {
      print.emplace(
          job.procedure, sink,
          [&](const DecodeMessage& warning) {
            if (environment.warnings) environment.report(warning.Describe(shown));
          },
          drop);
    }
  };
  const auto feed = [&](std::string_view text) { return screen ? screen->Feed(text) : print->Feed(text); };
  if (kind != ProcedureKind::kUndecided) decide();
  uint64_t done = 0;
  for (bool more = true; more;) {
    if (environment.interrupted()) return FailureLine(job.input, StoppedAt(shown));
    std::string_view block;
    if (!input.ReadBlock(block, error)) return FailureLine(job.input, error);
    done += block.size();
    if (environment.progress != nullptr) environment.progress->Update(done);
    if (kind == ProcedureKind::kUndecided) {
      start.append(block);
      kind = KindOfProcedure(start);
      if (kind == ProcedureKind::kUndecided && !block.empty() && start.size() <= kLongestProcedureLine) continue;
      if (kind == ProcedureKind::kUndecided) kind = ProcedureKind::kPrint;
      decide();
      more = feed(start) && !block.empty();
      start = std::string();
      continue;
    }
    more = !block.empty() && feed(block);
  }
  const std::optional<DecodeMessage>& refusal = screen ? screen->refusal() : print->refusal();
  if (!refusal && !write_stopped) screen ? screen->Finish() : print->Finish();
  if (refusal) return refusal->Describe(shown);
  return std::nullopt;
}

std::optional<std::string> DecodeJob(const BatchJob& job, BatchEnvironment& environment) {
  FileError error;
  JobFiles files;
  if (!OpenJobFiles(job, environment, files, error)) return DecodeFailure(job, error);
  const ProgressScope progress(environment.progress, ShownInput(job), files.total);
  bool write_failed = false;
  const auto write = [&](std::string_view bytes) {
    write_failed = !files.output->Write(bytes, error);
    return !write_failed;
  };
  // A start found not to run: a file begins afresh; standard output cannot
  // take back what it was sent.
  const auto drop = [&] {
    files.output = nullptr;
    files.file.reset();
    write_failed = !OpenJobOutput(job, environment, files, error);
    return !write_failed;
  };
  if (std::optional<std::string> failure =
          DecodeInto(*files.input, job, environment, write, files.file ? std::function<bool()>(drop) : nullptr)) {
    return failure;
  }
  if (write_failed) return DecodeFailure(job, error);
  // A stop asked for with the input's end still keeps the old output.
  if (environment.interrupted()) return FailureLine(job.input, StoppedAt(ShownInput(job)));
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
    job.form = options.screen ? ProcedureForm::kScreen : ProcedureForm::kPrint;
    job.layout = LayoutOptions{options.columns, options.ice};
    job.footer_line = options.footer ? *options.footer : std::string(kDefaultFooter);
    // Converted as art, a procedure would silently become NAME.PRG.PRG.
    if (!standard && HasProcedureExtension(input)) {
      planned.refusal = FileError{"convert a procedure", input, 0, "--decode gives its art back"};
      continue;
    }
    if (options.header) {
      job.header_line = *options.header;
    } else if (standard) {
      job.header_line = ProposedHeader(kStandardInputHeaderName);
    } else {
      const Cp437Text name = HeaderNameFor(input);
      if (!name.ok()) {
        planned.refusal =
            FileError{"build the header line from this name", input, 0, name.refusal + " (give --header)"};
        continue;
      }
      job.header_line = ProposedHeader(name.bytes);
    }
  }
  PlanCollisions(plan, environment.ops, environment.standard_input, environment.standard_output);
  if (!options.decode) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return RunConversions(plan, options.jobs.value_or(processors), environment);
  }

  int status = 0;
  for (const PlannedJob& planned : plan) {
    if (environment.interrupted()) return 1;
    if (planned.duplicate) continue;
    if (planned.refusal) {
      environment.report(FailureLine(planned.job.input, *planned.refusal));
      status = 1;
      continue;
    }
    if (const std::optional<std::string> failure = DecodeJob(planned.job, environment)) {
      if (environment.interrupted()) return 1;  // the signal ends the program; no file is to blame
      environment.report(*failure);
      status = 1;
    }
  }
  return status;
}

}  // namespace scrivlet
