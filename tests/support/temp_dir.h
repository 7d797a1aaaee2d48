// A fresh directory for one test, made the current directory while it lives
// and removed whole afterwards.
#pragma once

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

 private:
  std::string path_;
  std::string previous_cwd_;
};

}  // namespace scrivlet::testing
