// When a busy program may draw: frames at a bounded rate, so a loop that
// changes the screen thousands of times a second costs a few dozen writes.
// Time is passed in, so the pacing is tested without waiting.
#pragma once

#include <cstdint>

namespace scrivlet {

// Milliseconds on a clock that never goes back.
class FrameClock {
 public:
  virtual ~FrameClock() = default;
  virtual int64_t NowMs() = 0;
};
FrameClock& SteadyFrameClock();

class FramePacer {
 public:
  // 34 ms keeps the rate just under 30 frames a second.
  static constexpr int64_t kFrameIntervalMs = 34;

  // True when no frame was drawn yet or the last one is an interval old.
  bool Due(int64_t now_ms) const { return !drawn_any_ || now_ms - last_frame_ms_ >= kFrameIntervalMs; }
  void Drawn(int64_t now_ms) {
    drawn_any_ = true;
    last_frame_ms_ = now_ms;
  }

 private:
  bool drawn_any_ = false;
  int64_t last_frame_ms_ = 0;
};

}  // namespace scrivlet
