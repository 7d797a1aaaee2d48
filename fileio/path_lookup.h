// Paths taken apart and looked up as the file calls will see them: a path
// split at its last slash, symbolic links followed to the name finally
// replaced, names matched ignoring case, and the place an output lands in.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "fileio/file_ops.h"

namespace scrivlet {

// The part up to and including the last slash, and the part after it.
std::pair<std::string, std::string> SplitPath(std::string_view path);

// The directory that SplitPath's first part names, as open and faccessat
// take it ("." for none).
std::string DirectoryOf(const std::string& prefix);

// Follows a chain of symbolic links to the name that is finally replaced;
// a dangling link ends at the name it points to, which is then created.
// False with `error` (an errno value) when a link cannot be read or the
// chain is too long.
bool FollowLinks(FileOps& ops, std::string& path, int& error);

// The name to use for `name` in the current directory: `name` itself when a
// file of exactly that name exists; otherwise the first (in byte order) whose
// name equals it ignoring ASCII case; otherwise `name`.
std::string ResolveNameIgnoringCase(FileOps& ops, std::string_view name);

// Where an output named `name` (matched exactly) lands: the directory its
// file is made in, after every symbolic link that OutputFile::Create
// follows, and its name there. Two names with one place are one output,
// whether or not a file stands there yet. False with `error` (an errno
// value) when the place cannot be found.
struct OutputPlace {
  FileIdentity directory;
  std::string name;
};
bool PlaceOfOutput(FileOps& ops, std::string_view name, OutputPlace& place, int& error);

}  // namespace scrivlet
