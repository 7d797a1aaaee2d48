/*
 * Gives a test its own directory under /tmp and helpers to fill, read and inspect it. The
 * constructor makes it the current directory, which the whole process shares, and the destructor
 * goes back to the one found before. Objects whose lives overlap must therefore nest, the last one
 * made going first.
 */
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/read_file.h"

namespace scrivlet::testing {

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/scrivlet-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The overloads with an error code do not throw for a failed cleanup, which would end the
  // program in a destructor.
  std::error_code ignored;
  std::filesystem::current_path(previous_cwd_, ignored);
  // A test may have taken away rights to the directory; without them an ordinary user could not
  // empty it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Path(name));
}

std::string TempDir::Read(std::string_view name) const { return ReadFileBytes(Path(name)); }

bool TempDir::Exists(std::string_view name) const {
  // access follows links and reports a dangling one as missing; the second test still counts it.
  return access(Path(name).c_str(), F_OK) == 0 || std::filesystem::is_symlink(Path(name));
}

std::string TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

int TempDir::UnnamedFilesOpenBy(pid_t pid) const {
  // The kernel shows such a file as "DIRECTORY/#INODE (deleted)".
  const std::string unnamed = path_ + "/#";
  int count = 0;
  std::error_code ignored;
  // If the process is gone, the iterator starts at its end and the count is 0.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.starts_with(unnamed) && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

int TempDir::TemporariesOf(pid_t pid) const {
  int count = UnnamedFilesOpenBy(pid);
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.path().filename().string().starts_with(".scrivlet-")) ++count;
  }
  return count;
}

bool TempDir::MakesUnnamedFiles() const {
  // The only sure test is to make one. It never gets a name, so closing it leaves nothing behind.
  const int fd = open(path_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace scrivlet::testing
