/*
 * Commits a batch of sealed outputs in phases, with one result slot per output that stays empty
 * until that output fails, so later phases skip the filled slots. Data is synced first, by device
 * and then by file. Only then is the caller asked whether to go on, and publishing and the
 * directory syncs come last, so a stop leaves every target untouched.
 */
#include "fileio/output_group.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>

namespace scrivlet {

std::vector<std::optional<FileError>> CommitTogether(FileOps& ops, const std::vector<OutputFile*>& outputs,
                                                     const std::function<bool()>& keep_going,
                                                     const FileError& stopped) {
  std::vector<std::optional<FileError>> results(outputs.size());
  const auto fail = [&](size_t i, FileError failure) {
    outputs[i]->Abandon(failure);
    results[i] = std::move(failure);
  };

  // The outputs by the file system that holds them; one output alone is
  // synced by its own fsync below.
  std::map<dev_t, std::vector<size_t>> by_device;
  for (size_t i = 0; i < outputs.size() && outputs.size() > 1; ++i) {
    struct stat info {};
    if (ops.Fstat(outputs[i]->descriptor(), &info) != 0) {
      fail(i, FileError{"fsync", outputs[i]->name(), errno, {}});
      continue;
    }
    by_device[info.st_dev].push_back(i);
  }
  for (const auto& [device, members] : by_device) {
    // A lone output on its device gains nothing from syncing the whole file system; its own Sync
    // below covers it.
    if (members.size() < 2) continue;
    if (ops.SyncFileSystem(outputs[members.front()]->descriptor()) == 0) continue;
    // Saved at once, since the Abandon calls below may change errno.
    const int sync_error = errno;
    for (size_t i : members) fail(i, FileError{"fsync", outputs[i]->name(), sync_error, {}});
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (!results[i]) results[i] = outputs[i]->Sync();
  }

  if (keep_going && !keep_going()) {
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (!results[i]) fail(i, stopped);
    }
    return results;
  }

  // In place one after the other, then each directory's names made durable.
  std::map<std::string, std::vector<size_t>> by_directory;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (results[i]) continue;
    results[i] = outputs[i]->Publish();
    if (!results[i]) by_directory[outputs[i]->directory()].push_back(i);
  }
  for (const auto& [directory, members] : by_directory) {
    const std::optional<FileError> failure = SyncDirectory(ops, directory);
    if (!failure) continue;
    // These files are already in place, so Abandon is not called; the result only tells that their
    // new names may not be durable.
    for (size_t i : members) results[i] = failure;
  }
  return results;
}

}  // namespace scrivlet
