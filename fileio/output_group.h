// Outputs made durable together. One call converting many small files
// would otherwise pay one fsync and one directory fsync per file; here the
// files of each file system reach the disk in one syncfs, then each file's
// fsync (cheap once its data is clean) tells that file's own writeback
// error, then each is put in place and each directory is synced once.
// Every output is the old file or the complete new one at any moment, and
// none is told in place unless it is durably on the disk. The sync covers
// outputs without a name as well (syncfs writes every dirty file of the
// file system, named or not); each is given a name only as it is put in
// place, one after the other, so a process killed meanwhile leaves at most
// one behind.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "fileio/output_file.h"

namespace scrivlet {

// `outputs` sealed (OutputFile::Seal), none committed. For each, in the
// same order: nothing when it is in place and durable, else its failure
// (a failed syncfs fails every output it covered; a failure before the
// output is put in place leaves the old file and removes the temporary).
// `keep_going` is asked once the data is on the disk: false abandons every
// output not yet in place with `stopped`.
std::vector<std::optional<FileError>> CommitTogether(FileOps& ops, const std::vector<OutputFile*>& outputs,
                                                     const std::function<bool()>& keep_going, const FileError& stopped);

}  // namespace scrivlet
