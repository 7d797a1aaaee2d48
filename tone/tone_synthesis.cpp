/*
 * Turns a tone given as pitch and length into numbers a sound device can play: one function
 * converts clock ticks to milliseconds, the other fills a mono buffer with a faded sine. Neither
 * keeps state between calls, so threads may call them side by side.
 */
#include "tone/tone_synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tone/tone.h"

namespace scrivlet {
namespace {

constexpr double kMaxTicks = 65535;
// A quarter of full scale: clearly heard, never harsh.
constexpr double kAmplitude = 0.25 * 32767;
constexpr int kFadeMs = 5;

}  // namespace

int ToneDurationMs(double ticks) {
  if (!(ticks > 0)) return 0;  // also NaN
  // Clamping before the cast keeps even an infinite length within int.
  return static_cast<int>(std::lround(std::min(ticks, kMaxTicks) * kTickSeconds * 1000.0));
}

std::vector<int16_t> SynthesizeTone(int frequency, int duration_ms, int sample_rate) {
  if (frequency <= 0 || duration_ms <= 0 || sample_rate <= 0) return {};
  const auto count = static_cast<size_t>(std::llround(static_cast<double>(duration_ms) * sample_rate / 1000.0));
  std::vector<int16_t> samples(count);
  if (count < 2) return samples;
  // Raised-cosine fades that reach 0 exactly on the first and the last sample.
  const double fade =
      std::min<double>(static_cast<double>(sample_rate) * kFadeMs / 1000.0, static_cast<double>(count - 1) / 2.0);
  const double step = 2.0 * std::numbers::pi * frequency / sample_rate;
  for (size_t i = 0; i < count; ++i) {
    const double from_edge = static_cast<double>(std::min(i, count - 1 - i));
    // At 48000 Hz a fade spans 240 samples, so sample 120 is scaled by 0.5; shorter tones fade
    // over half their length instead.
    const double envelope = from_edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * from_edge / fade);
    samples[i] = static_cast<int16_t>(std::lround(kAmplitude * envelope * std::sin(step * static_cast<double>(i))));
  }
  return samples;
}

}  // namespace scrivlet
