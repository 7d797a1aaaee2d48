/*
 * Redirects a descriptor to an unlinked temporary file and later replays that file to the original
 * stream. Start keeps a duplicate of the original, which Finish puts back before copying;
 * captured_fd_ marks whether a capture is running, so repeated calls to either do nothing.
 */
#include "terminal/stderr_capture.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "posix/write_all.h"

namespace scrivlet {
namespace {

int MakeTemporaryFile() {
  const char* directory = std::getenv("TMPDIR");
  std::string path =
      std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") + "/scrivlet-stderr-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0 && directory != nullptr) {
    path = "/tmp/scrivlet-stderr-XXXXXX";
    fd = mkstemp(path.data());
  }
  if (fd >= 0) {
    unlink(path.c_str());  // gone with the process, whatever happens to it
    // Programs started by this one do not inherit this descriptor; the duplicate that dup2 puts on
    // fd_ does not carry the flag.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return fd;
}

}  // namespace

bool StderrCapture::Start() {
  if (captured_fd_ >= 0) return true;
  const int captured = MakeTemporaryFile();
  if (captured < 0) return false;
  const int real = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (real < 0) {
    close(captured);
    return false;
  }
  // Text buffered before the capture still goes to the real stream.
  std::fflush(stderr);
  if (dup2(captured, fd_) < 0) {
    close(captured);
    close(real);
    return false;
  }
  captured_fd_ = captured;
  real_fd_ = real;
  return true;
}

void StderrCapture::Finish() {
  if (captured_fd_ < 0) return;
  // Must precede the dup2, so that buffered text lands in the file and is replayed in order.
  std::fflush(stderr);
  dup2(real_fd_, fd_);
  close(real_fd_);
  real_fd_ = -1;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // Reads from an explicit offset, because the writes through fd_ moved the shared file position
    // to the end.
    const ssize_t count = pread(captured_fd_, buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    WriteAll(fd_, std::string_view(buffer, static_cast<size_t>(count)));
    offset += count;
  }
  close(captured_fd_);
  captured_fd_ = -1;
}

}  // namespace scrivlet
