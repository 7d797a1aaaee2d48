/*
 * Lets tests check tones and their times without sound or real waiting. The backend stamps each
 * tone with the clock's time and adds it to the recording, where a test on another thread can wait
 * for it. Readers get copies made under the lock.
 */
#include "tests/support/recording_tone.h"

#include <algorithm>
#include <chrono>

namespace scrivlet::testing {

int64_t FakeToneClock::NowUs() {
  std::lock_guard lock(mutex_);
  return now_us_;
}

void FakeToneClock::SleepUntilUs(int64_t when_us) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back(when_us);
  // Time never runs backwards: at 500, a sleep until 300 is recorded but the clock stays at 500.
  now_us_ = std::max(now_us_, when_us);
}

void FakeToneClock::AdvanceUs(int64_t us) {
  std::lock_guard lock(mutex_);
  now_us_ += us;
}

std::vector<int64_t> FakeToneClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void ToneRecording::Add(RecordedTone tone) {
  {
    std::lock_guard lock(mutex_);
    tones_.push_back(tone);
  }
  // Called with the lock released, so a woken waiter can take it at once.
  changed_.notify_all();
}

void ToneRecording::AddStop() {
  std::lock_guard lock(mutex_);
  ++stops_;
}

bool ToneRecording::WaitForTones(size_t count) {
  std::unique_lock lock(mutex_);
  // The count is tested before the first wait, so tones that came earlier are not missed.
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return tones_.size() >= count; });
}

std::vector<RecordedTone> ToneRecording::tones() const {
  std::lock_guard lock(mutex_);
  return tones_;
}

int ToneRecording::stops() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

void RecordingTone::Play(int frequency, int duration_ms) {
  recording_.Add(RecordedTone{frequency, duration_ms, clock_.NowUs()});
}

void RecordingToneWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  writes_.emplace_back(bytes);
}

std::vector<std::string> RecordingToneWriter::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace scrivlet::testing
