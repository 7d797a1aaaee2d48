// The tone service: a frequency for a number of clock ticks (1/18.2 s),
// sounding while the program goes on.
//
// Waiting rule: SoundTone returns at once; a call made while a tone sounds
// waits for it to end, except that a tone of the same pitch asked for while
// that tone still sounds is dropped (bursts of refused keys never pile up).
// The program's end stops a sounding tone and never waits for queued ones.
#pragma once

#include <cstdint>
#include <memory>

namespace scrivlet {

inline constexpr double kTickSeconds = 1.0 / 18.2;

// Where a tone is made: the terminal bell, the Linux console's pitched bell,
// a sound device, or a recording for tests.
class ToneBackend {
 public:
  virtual ~ToneBackend() = default;
  // Starts a tone of `frequency` Hz lasting `duration_ms`. May block for the
  // length of the tone (it runs on the tone thread).
  virtual void Play(int frequency, int duration_ms) = 0;
  // Cuts a tone short at the program's end; called from another thread.
  virtual void Stop() {}
};

// Time as the service sees it, injectable so tests need not sleep.
class ToneClock {
 public:
  virtual ~ToneClock() = default;
  virtual int64_t NowUs() = 0;
  virtual void SleepUntilUs(int64_t when_us) = 0;
};
ToneClock& SystemToneClock();

class ToneService {
 public:
  ToneService(std::unique_ptr<ToneBackend> backend, ToneClock& clock = SystemToneClock());
  ~ToneService();  // stops a sounding tone, waits for nothing queued
  ToneService(const ToneService&) = delete;
  ToneService& operator=(const ToneService&) = delete;

  void SoundTone(int frequency, double duration_ticks);
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace scrivlet
