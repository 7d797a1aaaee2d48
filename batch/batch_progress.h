// The batch converter's progress on a terminal: one line per large input,
// rewritten in place (carriage return, no line feed) and wiped when the
// input is done, so only the messages of failed files stay behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet {

class ProgressLine {
 public:
  // Inputs up to this size convert too fast for a line to be worth drawing.
  static constexpr uint64_t kThreshold = 4u << 20;
  static constexpr int64_t kIntervalMs = 100;
  // The longest line drawn, so that it never wraps on a narrow terminal
  // (a wrapped line cannot be rewritten in place).
  static constexpr size_t kWidth = 72;

  using Writer = std::function<void(std::string_view)>;
  using Clock = std::function<int64_t()>;  // milliseconds, steady

  ProgressLine(Writer write, Clock now_ms) : write_(std::move(write)), now_ms_(std::move(now_ms)) {}

  // A new input; `total` is its size when known.
  void Begin(std::string_view name, std::optional<uint64_t> total);
  // `done` bytes of it read so far. Draws at most every kIntervalMs, and
  // only for an input over kThreshold (or, of unknown size, once that much
  // has been read).
  void Update(uint64_t done);
  // Wipes the line, if one was drawn.
  void End();

 private:
  Writer write_;
  Clock now_ms_;
  std::string name_;
  std::optional<uint64_t> total_;
  std::optional<int64_t> last_drawn_ms_;
  size_t drawn_width_ = 0;
};

}  // namespace scrivlet
