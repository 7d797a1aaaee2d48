#include "tone/tone.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "posix/steady_clock.h"
#include "tone/tone_synthesis.h"

namespace scrivlet {
namespace {

class SteadyToneClock final : public ToneClock {
 public:
  int64_t NowUs() override { return SteadyMicroseconds(); }
  void SleepUntilUs(int64_t when_us) override { SleepUntilSteadyMicroseconds(when_us); }
};

struct ToneRequest {
  int frequency;
  int duration_ms;
};

}  // namespace

ToneClock& SystemToneClock() {
  static SteadyToneClock clock;
  return clock;
}

// The timing is decided on the caller's thread from the clock alone; the tone
// thread only hands requests to the backend, in order, so a backend that
// blocks for the length of a tone never holds the caller.
struct ToneService::Impl {
  Impl(std::unique_ptr<ToneBackend> tone_backend, ToneClock& tone_clock)
      : backend(std::move(tone_backend)), clock(tone_clock), tone_thread([this] { Run(); }) {}

  void Run() {
    for (;;) {
      ToneRequest request;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return ending || !queue.empty(); });
        if (ending) return;  // before the queue: queued tones are never played
        request = queue.front();
        queue.pop_front();
      }
      backend->Play(request.frequency, request.duration_ms);
    }
  }

  std::unique_ptr<ToneBackend> backend;
  ToneClock& clock;

  // The caller's side: the tone it started last and when that tone ends.
  bool shut_down = false;
  bool started_any = false;
  int last_frequency = 0;
  int64_t last_end_us = 0;

  // Shared with the tone thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<ToneRequest> queue;
  bool ending = false;

  std::thread tone_thread;  // last, so it starts once everything above exists
};

ToneService::ToneService(std::unique_ptr<ToneBackend> backend, ToneClock& clock)
    : impl_(std::make_unique<Impl>(std::move(backend), clock)) {}

ToneService::~ToneService() { Shutdown(); }

void ToneService::SoundTone(int frequency, double duration_ticks) {
  Impl& s = *impl_;
  if (s.shut_down) return;
  int64_t now = s.clock.NowUs();
  if (s.started_any && now < s.last_end_us) {
    // A repeat of the tone still sounding adds nothing but a queue.
    if (frequency == s.last_frequency) return;
    s.clock.SleepUntilUs(s.last_end_us);
    now = std::max(s.clock.NowUs(), s.last_end_us);
  }
  const int duration_ms = ToneDurationMs(duration_ticks);
  s.started_any = true;
  s.last_frequency = frequency;
  s.last_end_us = now + int64_t{duration_ms} * 1000;
  if (duration_ms == 0) return;  // nothing to hear
  {
    std::lock_guard lock(s.mutex);
    s.queue.push_back(ToneRequest{frequency, duration_ms});
  }
  s.wake.notify_one();
}

void ToneService::Shutdown() {
  Impl& s = *impl_;
  if (s.shut_down) return;
  s.shut_down = true;
  {
    std::lock_guard lock(s.mutex);
    s.ending = true;
  }
  s.wake.notify_one();
  s.backend->Stop();
  s.tone_thread.join();
}

}  // namespace scrivlet
