// The one loop that writes a whole buffer to a descriptor, for the terminal's
// frames and side channels and for the file layer's outputs: partial writes
// are resumed and interruptions retried here, once.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace scrivlet {

// Waits until `fd`, made non-blocking by someone else, is ready for `events`;
// false when the wait itself fails (an interrupted wait is none).
inline bool WaitUntilReady(int fd, short events) {
  pollfd ready{fd, events, 0};
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

// What a full non-blocking descriptor (EAGAIN) means to the writer.
enum class WhenFull { kFail, kWait };

inline bool NeverStop() { return false; }

// Writes every byte of `bytes` to `fd` through `write_some`, which has the
// shape of write(2) (the file layer passes its injectable calls). An
// interrupted write is tried again unless `stop_asked()` says the
// interruption was meant to end it. Returns 0 when all is written, otherwise
// the errno that ended it: EINTR for a stop, EIO for a write that took
// nothing. Calls nothing but `write_some`, `stop_asked` and poll(2), so with
// write(2) it may run in a signal handler.
template <typename WriteSome, typename StopAsked>
int WriteAllThrough(WriteSome&& write_some, int fd, std::string_view bytes, WhenFull when_full,
                    StopAsked&& stop_asked) {
  while (!bytes.empty()) {
    const ssize_t written = write_some(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) {
      if (stop_asked()) return EINTR;
      continue;
    }
    if (when_full == WhenFull::kWait && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilReady(fd, POLLOUT)) {
      continue;
    }
    return errno;  // after a failed wait, the wait's own reason
  }
  return 0;
}

// Plain write(2), a full descriptor a failure: false when not all was written.
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAllThrough(::write, fd, bytes, WhenFull::kFail, NeverStop) == 0;
}

}  // namespace scrivlet
