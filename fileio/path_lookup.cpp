/*
 * Works on path strings and looks them up through FileOps. Splitting keeps the slash with the
 * directory part, so prefix plus name rebuilds a path exactly, and the link and case lookups rely
 * on that. PlaceOfOutput combines the pieces: it follows links, splits the result and identifies
 * the directory by its stat data rather than its spelling.
 */
#include "fileio/path_lookup.h"

#include <limits.h>

#include <cerrno>
#include <optional>

#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr int kLinkHops = 40;  // as the kernel's own limit before ELOOP

}  // namespace

std::pair<std::string, std::string> SplitPath(std::string_view path) {
  // "out/a.prg" gives "out/" and "a.prg"; "a.prg" gives an empty first part, and "out/" an empty
  // second one.
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::string DirectoryOf(const std::string& prefix) {
  if (prefix.empty()) return ".";
  if (prefix == "/") return prefix;
  return prefix.substr(0, prefix.size() - 1);
}

bool FollowLinks(FileOps& ops, std::string& path, int& error) {
  // The bound ends a cycle such as a to b to a, which would otherwise loop forever.
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info {};
    if (ops.Lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return true;
      error = errno;
      return false;
    }
    if (!S_ISLNK(info.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t length = ops.ReadLink(path.c_str(), target, sizeof target);
    if (length < 0) {
      error = errno;
      return false;
    }
    // readlink cuts a long target short without an error, so a completely filled buffer is taken
    // as too long.
    if (static_cast<size_t>(length) >= sizeof target) {
      error = ENAMETOOLONG;
      return false;
    }
    const std::string_view link(target, static_cast<size_t>(length));
    // A relative target counts from the link's own directory: "out/a.prg" pointing to "b.prg"
    // becomes "out/b.prg".
    path = link.starts_with('/') ? std::string(link) : SplitPath(path).first + std::string(link);
  }
  error = ELOOP;
  return false;
}

std::string ResolveNameIgnoringCase(FileOps& ops, std::string_view name) {
  const std::string exact(name);
  struct stat info {};
  if (ops.Stat(exact.c_str(), &info) == 0 || errno != ENOENT) return exact;
  const auto [prefix, base] = SplitPath(name);
  if (base.empty()) return exact;
  const UniqueDir directory(ops, ops.OpenDir(DirectoryOf(prefix).c_str()));
  if (directory.get() == nullptr) return exact;
  std::optional<std::string> first;
  while (const dirent* entry = ops.ReadDir(directory.get())) {
    const std::string_view candidate = entry->d_name;
    if (!EqualIgnoringCase(candidate, base)) continue;
    // Directory order is arbitrary, so the smallest name is kept: "ART.PRG" wins over "art.prg". A
    // candidate that cannot win is passed over before its Stat.
    if (first && !(candidate < *first)) continue;
    const std::string path = prefix + std::string(candidate);
    if (ops.Stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) first = std::string(candidate);
  }
  return first ? prefix + *first : exact;
}

bool PlaceOfOutput(FileOps& ops, std::string_view name, OutputPlace& place, int& error) {
  std::string target(name);
  if (!FollowLinks(ops, target, error)) return false;
  const auto [prefix, base] = SplitPath(target);
  if (base.empty()) {
    error = EISDIR;
    return false;
  }
  struct stat directory {};
  if (ops.Stat(DirectoryOf(prefix).c_str(), &directory) != 0) {
    error = errno;
    return false;
  }
  place = OutputPlace{FileIdentity::Of(directory), base};
  return true;
}

}  // namespace scrivlet
