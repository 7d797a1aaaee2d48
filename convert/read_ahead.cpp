/*
 * One thread reads blocks ahead and queues them in ready_, and Next hands them out in order. A
 * buffer goes from free_ to the reader, through ready_ to in_use_, and back to free_ on the
 * following Next, so a slow consumer makes the reader wait. mutex_ guards these lists and stop_,
 * while the read itself runs unlocked.
 */
#include "convert/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "convert/signal_free_thread.h"

namespace scrivlet {

ReadAhead::ReadAhead(FileOps& ops, int fd, std::optional<uint64_t> left, size_t block_size)
    : ops_(ops), fd_(fd), left_(left), block_size_(block_size) {
  for (size_t i = 0; i < kBuffers; ++i) free_.emplace_back(new char[block_size_]);
  // Started last, because Run takes from free_ at once.
  thread_ = StartSignalFreeThread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

ReadAhead::Result ReadAhead::Next(std::string_view& block, int& error) {
  std::unique_lock lock(mutex_);
  if (in_use_) {
    free_.push_back(std::move(in_use_));
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return !ready_.empty(); });
  Piece& piece = ready_.front();
  const Result result = piece.result;
  error = piece.error;
  block = std::string_view(piece.data.get(), piece.size);
  in_use_ = std::move(piece.data);
  ready_.pop_front();
  // The last piece stays for every later call.
  if (result != Result::kBlock) {
    // Run has returned after this piece, so without it a later call would wait forever.
    ready_.push_front(Piece{nullptr, 0, result, error});
    block = {};
  }
  return result;
}

void ReadAhead::Run() {
  for (;;) {
    std::unique_ptr<char[]> buffer;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
      if (stop_) return;
      buffer = std::move(free_.back());
      free_.pop_back();
    }
    Piece piece{std::move(buffer)};
    // With 100,000 bytes left and blocks of 65,536, full reads ask for 65,536 and then 34,464.
    const size_t wanted = left_ ? static_cast<size_t>(std::min<uint64_t>(*left_, block_size_)) : block_size_;
    if (wanted == 0) {
      piece.result = Result::kEnd;
    } else {
      ssize_t got;
      do {
        got = ops_.Read(fd_, piece.data.get(), wanted);
      } while (got < 0 && errno == EINTR);
      if (got > 0) {
        piece.size = static_cast<size_t>(got);
        if (left_) *left_ -= piece.size;
      } else if (got == 0) {
        // A count of zero left was handled above, so with left_ set the file ended early.
        piece.result = left_ ? Result::kShort : Result::kEnd;
      } else {
        piece.result = Result::kFailed;
        piece.error = errno;
      }
    }
    const bool last = piece.result != Result::kBlock;
    {
      const std::lock_guard lock(mutex_);
      ready_.push_back(std::move(piece));
    }
    changed_.notify_all();
    if (last) return;
  }
}

}  // namespace scrivlet
