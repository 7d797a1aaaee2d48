// The samples of one tone for a sound device: a sine wave with short fades at
// both ends, so the tone starts and stops without a click.
#pragma once

#include <cstdint>
#include <vector>

namespace scrivlet {

inline constexpr int kToneSampleRate = 48000;

// A length in clock ticks (1/18.2 s) as whole milliseconds; negative lengths
// count as none, lengths beyond 65535 ticks as 65535.
int ToneDurationMs(double ticks);

// Mono 16-bit samples of `frequency` Hz lasting `duration_ms`; the first and
// the last sample are 0.
std::vector<int16_t> SynthesizeTone(int frequency, int duration_ms, int sample_rate);

}  // namespace scrivlet
