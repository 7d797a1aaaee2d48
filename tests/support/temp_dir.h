// A fresh directory for one test, made the current directory while it lives
// and removed whole afterwards.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace scrivlet::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Names in the directory, sorted (dot files included).
  std::string List() const;
  // Files of this directory that process `pid` holds open without a name
  // (an output being written where the file system makes unnamed files).
  int UnnamedFilesOpenBy(pid_t pid) const;
  // The output temporaries `pid` is writing here: files without a name it
  // holds open, and hidden `.scrivlet-` names.
  int TemporariesOf(pid_t pid) const;
  // Whether the directory's file system makes files without a name (O_TMPFILE).
  bool MakesUnnamedFiles() const;

 private:
  std::string path_;
  std::string previous_cwd_;
};

}  // namespace scrivlet::testing
