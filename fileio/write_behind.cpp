/*
 * Passes buffers in a circle between the filling thread and one writer thread: Hand puts full ones
 * on queue_, and Run returns them through free_. The mutex guards both lists and the flags, but is
 * released during the write itself. One condition variable serves both directions. After a failed
 * write, buffers keep circulating unwritten, so Hand never waits forever.
 */
#include "fileio/write_behind.h"

#include <utility>

#include "fileio/signal_free_thread.h"

namespace scrivlet {

// The thread starts in the body, once every member that Run uses is initialised.
WriteBehind::WriteBehind(FileOps& ops, int fd, uint64_t offset, size_t buffer_size)
    : ops_(ops), fd_(fd), buffer_size_(buffer_size), written_(offset), writeback_start_(offset) {
  // A signal that woke this thread instead of the one reading a pipe would
  // leave that read waiting.
  thread_ = StartSignalFreeThread([this] { Run(); });
}

WriteBehind::~WriteBehind() {
  {
    // Setting the flag under the mutex keeps the writer from missing the wakeup between its check
    // and its wait.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::unique_ptr<char[]> WriteBehind::Hand(std::unique_ptr<char[]> full, size_t used) {
  std::unique_lock lock(mutex_);
  if (error_ == 0 && used > 0) {
    queue_.push_back(Piece{std::move(full), used});
    changed_.notify_all();
  } else {
    free_.push_back(std::move(full));
  }
  // At most two buffers are allocated here, which with the caller's first makes kBuffers.
  // Allocation happens after unlocking, so the writer is not held up.
  if (free_.empty() && made_ < kBuffers - 1) {
    ++made_;
    lock.unlock();
    return std::unique_ptr<char[]>(new char[buffer_size_]);
  }
  changed_.wait(lock, [this] { return !free_.empty(); });
  std::unique_ptr<char[]> empty = std::move(free_.back());
  free_.pop_back();
  return empty;
}

int WriteBehind::Drain() {
  std::unique_lock lock(mutex_);
  // The piece being written has already left queue_, so an empty queue alone does not mean done.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return error_;
}

int WriteBehind::error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

void WriteBehind::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Piece piece = std::move(queue_.front());
    queue_.pop_front();
    if (error_ == 0) {
      busy_ = true;
      lock.unlock();
      WriteOne(piece);
      lock.lock();
      busy_ = false;
    }
    free_.push_back(std::move(piece.data));
    changed_.notify_all();
  }
}

// Called without the lock; error_ is set under it.
void WriteBehind::WriteOne(const Piece& piece) {
  if (const int write_error = WriteAllThroughOps(ops_, fd_, std::string_view(piece.data.get(), piece.size))) {
    const std::lock_guard lock(mutex_);
    error_ = write_error;
    return;
  }
  written_ += piece.size;
  // Only a hint: the final fsync is what tells whether the data reached the disk.
  if (written_ - writeback_start_ >= kWritebackStep) {
    // Started at offset 1 MiB with 256 KiB pieces, the eighth piece reaches the 2 MiB step.
    ops_.StartWriteback(fd_, static_cast<off_t>(writeback_start_), static_cast<off_t>(written_ - writeback_start_));
    writeback_start_ = written_;
  }
}

}  // namespace scrivlet
