/*
 * Hands all callers one shared clock that reads steady milliseconds.
 */
#include "terminal/frame_pacer.h"

#include "posix/steady_clock.h"

namespace scrivlet {
namespace {

class SteadyClock final : public FrameClock {
 public:
  int64_t NowMs() override { return SteadyMilliseconds(); }
};

}  // namespace

FrameClock& SteadyFrameClock() {
  // Static, so the returned reference outlives the call.
  static SteadyClock clock;
  return clock;
}

}  // namespace scrivlet
