#include "terminal/frame_pacer.h"

#include <chrono>

namespace scrivlet {
namespace {

class SteadyClock final : public FrameClock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

FrameClock& SteadyFrameClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace scrivlet
