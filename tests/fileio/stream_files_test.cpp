// Standard output as a procedure's sink: its first failed write, or a stop,
// is kept, so every later call fails with it and neither writes nor adds to
// the buffer the failed write left full.
#include "fileio/stream_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "tests/support/faulty_file_ops.h"

namespace scrivlet {
namespace {

using testing::FaultyFileOps;
using testing::FileCall;

std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

struct FirstFailure {
  const char* name;
  int error;  // of the first write
  bool stop;  // whether an interrupted write is a stop
  std::string told;
};
void PrintTo(const FirstFailure& c, std::ostream* out) { *out << c.name; }

class StreamOutputFailure : public ::testing::TestWithParam<FirstFailure> {};

TEST_P(StreamOutputFailure, IsKeptAndNothingMoreIsWritten) {
  const FirstFailure& c = GetParam();
  FaultyFileOps ops;
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ops.FailCall(FileCall::kWrite, 1, c.error);
  StreamOutput output(ops, fd, "standard output", [&c] { return c.stop; });

  // Lines until the buffer is full: its write is the one that fails.
  const std::string line(80, 'x');
  FileError error;
  bool written = true;
  for (size_t bytes = 0; written && bytes <= 2 * OutputFile::kBufferSize; bytes += line.size() + 2) {
    written = output.Write(Line(line), error);
  }
  ASSERT_FALSE(written) << "no write failed";
  EXPECT_EQ(error.Describe(), c.told);
  const int writes = ops.calls(FileCall::kWrite);

  for (int round = 0; round < 3; ++round) {
    FileError later;
    EXPECT_FALSE(output.Write(Line(line), later));
    EXPECT_EQ(later.Describe(), c.told);
    later = {};
    EXPECT_FALSE(output.Write(std::string(OutputFile::kBufferSize, 'y'), later));
    EXPECT_EQ(later.Describe(), c.told);
    later = {};
    EXPECT_FALSE(output.Finish(later));
    EXPECT_EQ(later.Describe(), c.told);
  }
  EXPECT_EQ(ops.calls(FileCall::kWrite), writes);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamOutputFailure,
    ::testing::Values(FirstFailure{"FailedWrite", EPIPE, false, "write standard output: Broken pipe"},
                      FirstFailure{"Stop", EINTR, true, "convert standard output: Interrupted system call"}),
    [](const ::testing::TestParamInfo<FirstFailure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
