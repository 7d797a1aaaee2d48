// Closed standard descriptors filled with /dev/null, each opened so that
// using it fails as before; open ones left alone; a /dev/null that cannot
// be opened told as a value. Each case runs in a child of its own, whose
// descriptors it may close.
#include "posix/standard_descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

namespace scrivlet {
namespace {

// Runs `body` in a child and gives back what it wrote to `report`, a
// descriptor above the standard ones that the child keeps.
template <typename Body>
std::string InChild(Body body) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    const std::string said = body();
    [[maybe_unused]] const ssize_t written = write(report[1], said.data(), said.size());
    _exit(0);
  }
  close(report[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return said;
}

// What descriptor `fd` is: "closed", or "null" (/dev/null) or "other", with
// its access mode and whether a read and a write of it fail with EBADF.
std::string Describe(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return "closed";
  struct stat info {};
  struct stat null {};
  fstat(fd, &info);
  stat("/dev/null", &null);
  std::string said = info.st_rdev == null.st_rdev && S_ISCHR(info.st_mode) ? "null" : "other";
  said += (flags & O_ACCMODE) == O_RDONLY ? " read-only" : (flags & O_ACCMODE) == O_WRONLY ? " write-only" : " both";
  char byte = 'x';
  if (read(fd, &byte, 0) < 0 && errno == EBADF) said += ", no read";
  if (write(fd, &byte, 0) < 0 && errno == EBADF) said += ", no write";
  return said;
}

struct Closing {
  const char* name;
  std::vector<int> closed;
  std::string expected;  // descriptors 0, 1, 2 afterwards, and what the next open gets
};
void PrintTo(const Closing& c, std::ostream* out) { *out << c.name; }

class StandardDescriptors : public ::testing::TestWithParam<Closing> {};

TEST_P(StandardDescriptors, ClosedOnesBecomeNullThatFailsAsBefore) {
  const Closing& c = GetParam();
  const std::string said = InChild([&c] {
    // The child's own standard descriptors, open in both directions.
    for (int fd = 0; fd <= 2; ++fd) dup2(open("/dev/zero", O_RDWR), fd);
    for (int fd : c.closed) close(fd);
    const int error = FillClosedStandardDescriptors();
    std::string result = "error " + std::to_string(error);
    for (int fd = 0; fd <= 2; ++fd) result += "; " + std::to_string(fd) + ": " + Describe(fd);
    const int next = open("/dev/null", O_RDONLY);
    return result + "; next " + std::to_string(next > 2 ? 3 : next);
  });
  EXPECT_EQ(said, c.expected);
}

const std::string kOpen = "other both";
const std::string kNullZero = "null write-only, no read";
const std::string kNullOut = "null read-only, no write";

INSTANTIATE_TEST_SUITE_P(
    Table, StandardDescriptors,
    ::testing::Values(
        Closing{"NoneClosed", {}, "error 0; 0: " + kOpen + "; 1: " + kOpen + "; 2: " + kOpen + "; next 3"},
        Closing{"Input", {0}, "error 0; 0: " + kNullZero + "; 1: " + kOpen + "; 2: " + kOpen + "; next 3"},
        Closing{"Output", {1}, "error 0; 0: " + kOpen + "; 1: " + kNullOut + "; 2: " + kOpen + "; next 3"},
        Closing{"Error", {2}, "error 0; 0: " + kOpen + "; 1: " + kOpen + "; 2: " + kNullOut + "; next 3"},
        Closing{
            "OutputAndError", {1, 2}, "error 0; 0: " + kOpen + "; 1: " + kNullOut + "; 2: " + kNullOut + "; next 3"},
        Closing{
            "AllThree", {0, 1, 2}, "error 0; 0: " + kNullZero + "; 1: " + kNullOut + "; 2: " + kNullOut + "; next 3"}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// With no descriptor to spare, the open fails and says why; the standard
// descriptors before the closed one are filled, the one after left alone.
TEST(StandardDescriptorsWithoutRoom, TheFailedOpenIsTold) {
  const std::string said = InChild([] {
    for (int fd = 0; fd <= 2; ++fd) dup2(open("/dev/zero", O_RDWR), fd);
    close(0);
    close(2);
    // Room for descriptor 0 only: the report pipe is already open above it.
    const rlimit one{1, 1};
    setrlimit(RLIMIT_NOFILE, &one);
    const int error = FillClosedStandardDescriptors();
    return std::string(error == EMFILE ? "EMFILE" : std::to_string(error)) + "; 0: " + Describe(0) +
           "; 2: " + Describe(2);
  });
  EXPECT_EQ(said, "EMFILE; 0: " + kNullZero + "; 2: closed");
}

}  // namespace
}  // namespace scrivlet
