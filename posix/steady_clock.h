// The one reading of the clock that never goes back, for every layer that
// measures time (frame pacing, tone lengths, progress lines, temporary-name
// seeds). Those that tests drive take time through an injectable clock whose
// real form calls these.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace scrivlet {

inline int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Until SteadyMicroseconds() reaches `when_us`.
inline void SleepUntilSteadyMicroseconds(int64_t when_us) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(when_us)));
}

}  // namespace scrivlet
