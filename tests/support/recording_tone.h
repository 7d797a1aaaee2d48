// Tone doubles for tests: a clock whose sleeps only move its own time on, a
// backend that records each tone with the clock's time when it started, and
// a terminal that keeps the tone's writes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tone/tone.h"
#include "tone/tone_writer.h"

namespace scrivlet::testing {

// Shared between the test thread and the tone thread, hence the lock.
class FakeToneClock final : public ToneClock {
 public:
  int64_t NowUs() override;
  void SleepUntilUs(int64_t when_us) override;  // records the sleep and jumps there
  void AdvanceUs(int64_t us);
  std::vector<int64_t> sleeps() const;

 private:
  mutable std::mutex mutex_;
  int64_t now_us_ = 0;
  std::vector<int64_t> sleeps_;
};

struct RecordedTone {
  int frequency;
  int duration_ms;
  int64_t start_us;
  bool operator==(const RecordedTone&) const = default;
};

// What a RecordingTone heard; owned by the test so it outlives the service.
class ToneRecording {
 public:
  void Add(RecordedTone tone);
  void AddStop();
  // Waits (at most a few seconds, never on a fixed delay) until `count` tones
  // have arrived; false when they did not.
  bool WaitForTones(size_t count);
  std::vector<RecordedTone> tones() const;
  int stops() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedTone> tones_;
  int stops_ = 0;
};

class RecordingTone final : public ToneBackend {
 public:
  RecordingTone(ToneRecording& recording, ToneClock& clock) : recording_(recording), clock_(clock) {}
  void Play(int frequency, int duration_ms) override;
  void Stop() override { recording_.AddStop(); }

 private:
  ToneRecording& recording_;
  ToneClock& clock_;
};

// Every write, each as one piece; written on the tone thread, read by the test.
class RecordingToneWriter final : public ToneWriter {
 public:
  void Write(std::string_view bytes) override;
  std::vector<std::string> writes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
};

}  // namespace scrivlet::testing
