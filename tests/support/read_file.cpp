#include "tests/support/read_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace scrivlet::testing {

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // In one piece: a character at a time is slow for files of megabytes in a debug build.
  std::ostringstream bytes;
  bytes << in.rdbuf();  // an empty file sets failbit on `bytes`, and nothing else
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return std::move(bytes).str();
}

}  // namespace scrivlet::testing
