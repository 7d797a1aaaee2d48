// Standard descriptors the caller left closed (`prog >&-`), taken by
// /dev/null before a program opens anything: otherwise the next file opened
// gets the number, and what is meant for standard input, output or error
// reaches that file (an output's temporary, an input being read). Each is
// opened the wrong way round, 0 write-only and 1 and 2 read-only, so that
// using it still fails with EBADF, as the closed descriptor did.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace scrivlet {

// 0 once descriptors 0, 1 and 2 are all open; otherwise the errno of the
// open of /dev/null that failed (those before it are filled). Call it first
// in main, before anything is opened.
inline int FillClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Every lower number is open, so the open takes `fd` itself.
    int opened = -1;
    do {
      opened = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return errno;
  }
  return 0;
}

}  // namespace scrivlet
