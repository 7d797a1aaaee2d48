// A thread of its own that writes an output's full buffers while the
// encoder fills the next one, and starts the writeback of each range as it
// is written, so the disk works while the encoder does and the final fsync
// waits only for the last few megabytes. The buffers are few and fixed in
// size: memory stays flat whatever the output's size.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fileio/file_ops.h"

namespace scrivlet {

class WriteBehind {
 public:
  // Buffers in all: one being filled, the others queued or being written.
  static constexpr size_t kBuffers = 3;
  // Writeback is started for every this many bytes written.
  static constexpr uint64_t kWritebackStep = 2 * 1024 * 1024;

  // Writes to `fd` (at its current offset, which is `offset` bytes into
  // the file) buffers of `buffer_size` bytes. The thread takes no signal:
  // they stay with the threads that wait on them.
  WriteBehind(FileOps& ops, int fd, uint64_t offset, size_t buffer_size);
  // Stops the thread after the write under way; what is still queued is
  // dropped (the output is being discarded).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Queues the first `used` bytes of `full` and gives back an empty buffer
  // to fill, waiting while every buffer is queued. After a failure, the
  // buffer handed over is not written.
  std::unique_ptr<char[]> Hand(std::unique_ptr<char[]> full, size_t used);
  // Waits until every byte queued is written: 0, or the errno of the first
  // write that failed (nothing after it is written).
  int Drain();
  // The errno of a failed write so far, without waiting; 0 when none.
  int error() const;

 private:
  struct Piece {
    std::unique_ptr<char[]> data;
    size_t size;
  };
  void Run();
  void WriteOne(const Piece& piece);

  FileOps& ops_;
  const int fd_;
  const size_t buffer_size_;
  uint64_t written_;          // the file's size so far (writer thread only)
  uint64_t writeback_start_;  // the first byte whose writeback is not started
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
  std::vector<std::unique_ptr<char[]>> free_;
  size_t made_ = 0;    // buffers allocated so far, at most kBuffers - 1 here
  bool busy_ = false;  // a piece is being written
  bool stop_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace scrivlet
