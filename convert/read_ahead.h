// A thread of its own that reads the next block of a large regular file
// while the encoder works on the one before: the copy out of the page
// cache, a fifth of a conversion's time, is then off the encoder's thread.
// Two buffers in all, whatever the file's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/file_layer.h"

namespace scrivlet {

class ReadAhead {
 public:
  static constexpr size_t kBuffers = 2;

  enum class Result {
    kBlock,    // `block` holds the next bytes
    kEnd,      // no more: the end of the file, or `left` bytes given
    kShort,    // the file ended before `left` bytes: it shrank
    kFailed,   // a read failed; `error` is its errno
  };

  // Reads `fd` from its current offset in blocks of `block_size`: `left`
  // bytes when given, else to the end of the file, on a thread that takes
  // no signal (signal_free_thread.h).
  ReadAhead(FileOps& ops, int fd, std::optional<uint64_t> left, size_t block_size);
  // Stops the thread after the read under way.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block, valid until the next call; waits for it to be read.
  Result Next(std::string_view& block, int& error);

 private:
  struct Piece {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    Result result = Result::kBlock;
    int error = 0;
  };
  void Run();

  FileOps& ops_;
  const int fd_;
  std::optional<uint64_t> left_;  // the reading thread's own
  const size_t block_size_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> ready_;
  std::vector<std::unique_ptr<char[]>> free_;
  std::unique_ptr<char[]> in_use_;  // the block last given out
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace scrivlet
