// Writing a whole buffer to a file descriptor, the way the terminal layer's
// side channels need it (stderr, crash output). Only write(2) is called, so
// this is safe inside a signal handler.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace scrivlet {

// Writes every byte unless the descriptor fails; false then.
inline bool WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace scrivlet
