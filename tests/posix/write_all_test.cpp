/*
 * Drives WriteAllThrough with a scripted writer in place of write(2). Each table row lists the
 * answers the writer gives in turn; the test body replays them, collects the bytes taken, and
 * compares both the returned errno value (0 for success) and the collected bytes. The text is six
 * bytes long, so a row succeeds once its answers have taken six in all.
 */
#include "posix/write_all.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace scrivlet {
namespace {

// One answer of a scripted write(2): how many bytes it takes at most, or the
// errno it fails with.
struct Answer {
  ssize_t takes;  // -1: fails
  int error = 0;
};

struct WriteCase {
  const char* name;
  std::vector<Answer> answers;
  WhenFull when_full;
  bool stop_when_interrupted;
  int expected_result;
  std::string expected_written;
};
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteAllTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteAllTable, ResumesRetriesAndStopsAsTold) {
  const WriteCase& c = GetParam();
  // A real, empty pipe, so that a wait for room returns at once.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::string written;
  size_t next = 0;
  const auto write_some = [&](int, const char* bytes, size_t length) -> ssize_t {
    if (next == c.answers.size()) return 0;  // a script run out takes nothing
    const Answer answer = c.answers[next++];
    if (answer.takes < 0) {
      // Set as write(2) does just before returning -1, since the expected result is this same
      // errno value.
      errno = answer.error;
      return -1;
    }
    // A script may offer more than is left, and appending past `length` would read beyond the
    // text.
    const size_t taken = std::min(length, static_cast<size_t>(answer.takes));
    written.append(bytes, taken);
    return static_cast<ssize_t>(taken);
  };
  const bool stop = c.stop_when_interrupted;
  // The writer ignores its descriptor, so no byte enters the pipe and its write end keeps its
  // room.
  EXPECT_EQ(WriteAllThrough(write_some, pipe_fds[1], "ABCDEF", c.when_full, [stop] { return stop; }),
            c.expected_result);
  EXPECT_EQ(written, c.expected_written);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// In InterruptionThatStops the first answer takes AB, the EINTR meets a true stop, and the answer
// of 4 stays unused. FailureEndsIt runs with kWait to show that waiting is for EAGAIN, not for
// ENOSPC.
INSTANTIATE_TEST_SUITE_P(
    Script, WriteAllTable,
    ::testing::Values(WriteCase{"AllAtOnce", {{6}}, WhenFull::kFail, false, 0, "ABCDEF"},
                      WriteCase{"PartialWritesResumed", {{2}, {1}, {3}}, WhenFull::kFail, false, 0, "ABCDEF"},
                      WriteCase{"InterruptionRetried", {{2}, {-1, EINTR}, {4}}, WhenFull::kFail, false, 0, "ABCDEF"},
                      WriteCase{"InterruptionThatStops", {{2}, {-1, EINTR}, {4}}, WhenFull::kFail, true, EINTR, "AB"},
                      WriteCase{"WriteTakingNothingIsEio", {{3}, {0}}, WhenFull::kFail, false, EIO, "ABC"},
                      WriteCase{"FailureEndsIt", {{1}, {-1, ENOSPC}, {5}}, WhenFull::kWait, false, ENOSPC, "A"},
                      WriteCase{"FullFails", {{1}, {-1, EAGAIN}, {5}}, WhenFull::kFail, false, EAGAIN, "A"},
                      WriteCase{"FullWaitsForRoom", {{1}, {-1, EAGAIN}, {5}}, WhenFull::kWait, false, 0, "ABCDEF"}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
