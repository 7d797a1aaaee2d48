// A whole file read into memory, for tests that compare what a program wrote.
#pragma once

#include <filesystem>
#include <string>

namespace scrivlet::testing {

// Every byte of the file at `path`; std::runtime_error when it cannot be
// opened or read, so a missing file fails the test instead of comparing as
// empty.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace scrivlet::testing
