// pane-watch: the other end of `tmux pipe-pane`, for timing a program in a
// pane by what it writes rather than by polling the screen.
//
//   pane-watch LOG REPORT TEXT
//
// Copies standard input (what the pane's program writes to its terminal)
// to LOG and writes lines to REPORT (a FIFO the timing script reads):
//   first US   when the first byte arrived
//   match US   when TEXT was first complete in the stream
//   end BYTES  at the end of input, with the number of bytes copied
// US is microseconds of CLOCK_REALTIME, the clock of bash's $EPOCHREALTIME.
// TEXT is found however the terminal stream is cut into reads, and with no
// line end after it (a full-screen program writes none).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "posix/write_all.h"

using scrivlet::WriteAll;

namespace {

int64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void Report(int fd, const char* what, int64_t value) {
  char line[64];
  const int size = std::snprintf(line, sizeof line, "%s %lld\n", what, static_cast<long long>(value));
  WriteAll(fd, {line, static_cast<size_t>(size)});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || argv[3][0] == '\0') {
    std::fprintf(stderr, "usage: pane-watch LOG REPORT TEXT\n");
    return 2;
  }
  const int log = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int report = open(argv[2], O_WRONLY | O_CLOEXEC);
  if (log < 0 || report < 0) {
    std::perror("pane-watch");
    return 1;
  }
  const std::string_view text = argv[3];
  std::string tail;  // the last bytes seen, so a TEXT cut by a read is found
  bool first = true;
  bool matched = false;
  int64_t total = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const int64_t now = NowUs();
    if (first) {
      Report(report, "first", now);
      first = false;
    }
    const std::string_view block(buffer, static_cast<size_t>(got));
    if (!matched) {
      tail.append(block);
      if (tail.find(text) != std::string::npos) {
        Report(report, "match", now);
        matched = true;
      } else if (tail.size() >= text.size()) {
        tail.erase(0, tail.size() - (text.size() - 1));
      }
    }
    WriteAll(log, block);
    total += got;
  }
  close(log);
  Report(report, "end", total);
  close(report);
  return 0;
}
