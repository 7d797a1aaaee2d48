#include "batch/batch_conversion.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_names.h"
#include "batch/side_by_side.h"
#include "canvas/art_layout.h"
#include "convert/output_group.h"
#include "convert/procedure_decoder.h"
#include "convert/procedure_texts.h"
#include "convert/procedure_writer.h"
#include "convert/screen_decoder.h"
#include "convert/stream_files.h"

namespace scrivlet {
namespace {

constexpr std::string_view kStandardInputName = "standard input";
constexpr std::string_view kStandardOutputName = "standard output";

constexpr std::string_view kSharedOutput = "another input of this call has the same output";
constexpr std::string_view kOutputIsAnInput = "the output would replace an input of this call";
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

// What tells two paths of this call apart: the file an existing one leads
// to, and for an output the place it lands in (its real directory and its
// name there), which every spelling of one new file shares before the file
// exists; never the spelling itself ("d/../x" need not be "x"). A look that
// fails for any reason but a missing file (or a missing directory on the
// way) leaves only what was found, with `error` set.
struct PathKeys {
  std::vector<std::string> keys;
  std::optional<std::string> file;   // the existing file, as one of `keys`
  std::optional<std::string> place;  // an output's place, as one of `keys`
  int error = 0;
};

std::string FileKey(const struct stat& info) {
  return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

PathKeys KeysOf(FileOps& ops, const std::string& path) {
  PathKeys found;
  struct stat info {};
  if (ops.Stat(path.c_str(), &info) == 0) {
    found.file = FileKey(info);
    found.keys.push_back(*found.file);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    found.error = errno;
  }
  return found;
}

PathKeys KeysOfOutput(FileOps& ops, const std::string& path) {
  PathKeys found = KeysOf(ops, path);
  OutputPlace place;
  int error = 0;
  if (PlaceOfOutput(ops, path, place, error)) {
    found.place = "place " + std::to_string(place.directory.device) + ":" + std::to_string(place.directory.inode) +
                  "/" + place.name;
    found.keys.push_back(*found.place);
  } else if (error != ENOENT && error != ENOTDIR && found.error == 0) {
    found.error = error;
  }
  return found;
}

// A job of the call and why it is refused before anything is converted.
struct PlannedJob {
  BatchJob job;
  std::optional<FileError> refusal;
  // The same input file to the same output as an earlier job, which does
  // it: this one is neither converted again nor told.
  bool duplicate = false;
};

// The keys of a standard stream redirected to a regular file: that file.
// A pipe, a terminal or a device is no file of the call, nor is a file that
// an output stream cannot write to.
PathKeys KeysOfStream(FileOps& ops, int fd, bool output) {
  PathKeys found;
  if (output) {
    const int flags = ops.Fcntl(fd, F_GETFL, 0);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return found;
  }
  struct stat info {};
  if (ops.Fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    found.file = FileKey(info);
    found.keys.push_back(*found.file);
  }
  return found;
}

// The inputs and outputs of every job of the call.
struct CallKeys {
  std::vector<PathKeys> inputs;
  std::vector<PathKeys> outputs;
};

CallKeys KeysOfCall(const std::vector<PlannedJob>& plan, const BatchEnvironment& environment) {
  FileOps& ops = environment.ops;
  CallKeys call;
  for (const PlannedJob& planned : plan) {
    const BatchJob& job = planned.job;
    call.inputs.push_back(job.input == kStandardStream ? KeysOfStream(ops, environment.standard_input, false)
                                                       : KeysOf(ops, ResolveNameIgnoringCase(ops, job.input)));
    call.outputs.push_back(job.output == kStandardStream ? KeysOfStream(ops, environment.standard_output, true)
                                                         : KeysOfOutput(ops, job.output));
  }
  return call;
}

// Marks each job that reads the same file as an earlier one and writes to
// the same place with the same lines (`a.ans ./a.ans`, or a glob that
// overlaps a name): one conversion makes that output.
void MarkDuplicates(std::vector<PlannedJob>& plan, const CallKeys& call) {
  std::map<std::pair<std::string, std::string>, size_t> first;  // (input file, output place) -> job
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!call.inputs[i].file || !call.outputs[i].place) continue;
    const auto [at, made] = first.try_emplace({*call.inputs[i].file, *call.outputs[i].place}, i);
    const BatchJob& earlier = plan[at->second].job;
    const BatchJob& job = plan[i].job;
    if (!made && earlier.header_line == job.header_line && earlier.footer_line == job.footer_line) {
      plan[i].duplicate = true;
    }
  }
}

// Refuses every output that is the same file as another output of the call
// or as any of its inputs: converting them in turn would replace an output
// just written, or an input not yet converted. An input that could not be
// looked at might be any existing file, so then no existing output is
// replaced either. Standard input and output count with the files they
// are redirected to.
void RefuseCollisions(std::vector<PlannedJob>& plan, const CallKeys& call) {
  std::multimap<std::string, size_t> inputs;   // key -> jobs reading it
  std::multimap<std::string, size_t> outputs;  // key -> jobs writing it
  int unknown_input = 0;  // the reason an input could not be looked at
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].duplicate) continue;
    // A job refused already reads and writes nothing: a procedure given as
    // art may be replaced by the conversion of the art beside it.
    if (plan[i].refusal) continue;
    if (call.inputs[i].error != 0 && unknown_input == 0) unknown_input = call.inputs[i].error;
    for (const std::string& key : call.inputs[i].keys) inputs.emplace(key, i);
    for (const std::string& key : call.outputs[i].keys) outputs.emplace(key, i);
  }
  // Whether another job than `i` has `key` in `map`.
  const auto other = [](const std::multimap<std::string, size_t>& map, const std::string& key, size_t i) {
    const auto [first, last] = map.equal_range(key);
    return std::any_of(first, last, [i](const auto& entry) { return entry.second != i; });
  };
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].duplicate || plan[i].refusal) continue;
    const PathKeys& keys = call.outputs[i];
    if (keys.keys.empty() && keys.error == 0) continue;  // a stream that is no file
    const bool standard = plan[i].job.output == kStandardStream;
    const std::string output = standard ? std::string(kStandardOutputName) : plan[i].job.output;
    // An output that is its own input is the file layer's own refusal; for
    // standard output, which the file layer does not make, it is refused here.
    const auto is_input = [&](const std::string& key) { return other(inputs, key, i); };
    const auto is_shared = [&](const std::string& key) { return other(outputs, key, i); };
    const std::vector<std::string>& own_input = call.inputs[i].keys;
    const auto is_own_input = [&](const std::string& key) {
      return std::find(own_input.begin(), own_input.end(), key) != own_input.end();
    };
    if (standard && std::any_of(keys.keys.begin(), keys.keys.end(), is_own_input)) {
      plan[i].refusal = FileError{"create", output, 0, std::string(kReplacesInput)};
    } else if (keys.error != 0) {
      plan[i].refusal = FileError{"create", output, keys.error, {}};
    } else if (std::any_of(keys.keys.begin(), keys.keys.end(), is_input)) {
      plan[i].refusal = FileError{"create", output, 0, std::string(kOutputIsAnInput)};
    } else if (std::any_of(keys.keys.begin(), keys.keys.end(), is_shared)) {
      plan[i].refusal = FileError{"create", output, 0, std::string(kSharedOutput)};
    } else if (unknown_input != 0 && keys.file) {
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

// A job's input and output, opened.
struct JobFiles {
  std::unique_ptr<ByteSource> input;
  std::unique_ptr<LineSink> output;
  OutputFile* file = nullptr;     // `output`, when it is a file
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
  std::unique_ptr<OutputFile> file =
      OutputFile::Create(ops, job.output, error, OutputRules{NameMatch::kExact, input_identity, !job.may_replace});
  files.file = file.get();
  files.output = std::move(file);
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

// A conversion run to its end but for its output's commit.
struct Converted {
  std::optional<FileError> failure;
  std::unique_ptr<OutputFile> output;  // sealed; none for standard output or after a failure
};

Converted ConvertSealed(const BatchJob& job, BatchEnvironment& environment, CallProgress& progress) {
  FileError error;
  JobFiles files;
  if (!OpenJobFiles(job, environment, files, error)) return {error, nullptr};
  if (files.file != nullptr) files.file->CommitLater();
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
  const LayoutOptions layout{job.columns, job.ice};
  request.layout = &layout;
  request.input_size = files.total;
  if (!writer.Write(request, error)) {
    return {error, nullptr};
  }
  if (files.file == nullptr) return {};
  files.output.release();
  return {std::nullopt, std::unique_ptr<OutputFile>(files.file)};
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
                                      const std::function<bool(std::string_view)>& write) {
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
      print.emplace(job.procedure, sink, [&](const DecodeMessage& warning) {
        if (environment.warnings) environment.report(warning.Describe(shown));
      });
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
  if (std::optional<std::string> failure = DecodeInto(*files.input, job, environment, write)) return failure;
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
    job.columns = options.columns;
    job.ice = options.ice;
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
        planned.refusal = FileError{"build the header line from this name", input, 0, name.refusal + " (give --header)"};
        continue;
      }
      job.header_line = ProposedHeader(name.bytes);
    }
  }
  const CallKeys keys = KeysOfCall(plan, environment);
  MarkDuplicates(plan, keys);
  RefuseCollisions(plan, keys);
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
