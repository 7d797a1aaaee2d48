#include "batch/collision_plan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "batch/batch_options.h"
#include "fileio/path_lookup.h"

namespace scrivlet {
namespace {

constexpr std::string_view kStandardOutputName = "standard output";

constexpr std::string_view kSharedOutput = "another input of this call has the same output";
constexpr std::string_view kOutputIsAnInput = "the output would replace an input of this call";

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

CallKeys KeysOfCall(const std::vector<PlannedJob>& plan, FileOps& ops, int standard_input, int standard_output) {
  CallKeys call;
  for (const PlannedJob& planned : plan) {
    const BatchJob& job = planned.job;
    call.inputs.push_back(job.input == kStandardStream ? KeysOfStream(ops, standard_input, false)
                                                       : KeysOf(ops, ResolveNameIgnoringCase(ops, job.input)));
    call.outputs.push_back(job.output == kStandardStream ? KeysOfStream(ops, standard_output, true)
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
  int unknown_input = 0;                       // the reason an input could not be looked at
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

}  // namespace

void PlanCollisions(std::vector<PlannedJob>& plan, FileOps& ops, int standard_input, int standard_output) {
  const CallKeys keys = KeysOfCall(plan, ops, standard_input, standard_output);
  MarkDuplicates(plan, keys);
  RefuseCollisions(plan, keys);
}

}  // namespace scrivlet
