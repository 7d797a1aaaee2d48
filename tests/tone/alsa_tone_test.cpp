/*
 * Checks synthesized tones by measuring the samples, then checks the ALSA backend by the samples
 * it delivers. ExpectTone is the shared yardstick: it judges length, pitch, loudness and fades
 * from the samples alone, whether they come straight from SynthesizeTone or out of a capture file.
 * For the backend, the fixture writes a private ALSA configuration into a temporary directory and
 * points the environment at it, which has to happen before the device is opened. The last test
 * gives ALSA an empty configuration and expects terminal bells and a silent stderr.
 */
#include "tone/alsa_tone.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/recording_tone.h"
#include "tone/tone_backends.h"
#include "tone/tone_synthesis.h"

namespace scrivlet {
namespace {

namespace fs = std::filesystem;

// Pitch from the zero crossings between the first and the last one, each
// placed between its two samples.
double MeasuredFrequency(const std::vector<int16_t>& samples, int sample_rate) {
  int crossings = 0;
  double first = 0;
  double last = 0;
  std::optional<size_t> previous;
  for (size_t i = 0; i < samples.size(); ++i) {
    // A zero sample has no sign, so it is passed over and the crossing is placed between its
    // neighbours: 100 at index 10, 0 at 11 and -100 at 12 give a crossing at 11.
    if (samples[i] == 0) continue;
    if (previous && (samples[i] > 0) != (samples[*previous] > 0)) {
      const double a = samples[*previous];
      const double b = samples[i];
      // Straight-line interpolation: with a = 100 and b = -300 the line meets zero a quarter of
      // the way, 100 / 400, from the earlier sample to the later one.
      const double at = static_cast<double>(*previous) + a / (a - b) * static_cast<double>(i - *previous);
      if (crossings++ == 0) first = at;
      last = at;
    }
    previous = i;
  }
  if (crossings < 2) return 0;
  // n crossings enclose n - 1 half periods. At 48000 samples a second, three crossings spread over
  // 48 samples are one full period in 1 ms, so 1000 Hz. Fewer than two crossings would leave
  // nothing to divide by.
  return (crossings - 1) / 2.0 / ((last - first) / sample_rate);
}

int Peak(const int16_t* begin, const int16_t* end) {
  int peak = 0;
  for (const int16_t* s = begin; s != end; ++s) peak = std::max(peak, std::abs(static_cast<int>(*s)));
  return peak;
}

// Length, pitch and quiet ends, as heard.
void ExpectTone(const std::vector<int16_t>& samples, int sample_rate, int frequency, double ticks) {
  ASSERT_FALSE(samples.empty());
  const double length_ms = 1000.0 * static_cast<double>(samples.size()) / sample_rate;
  // One tick is 1000 / 18.2, about 54.9 ms, while the callers synthesize whole milliseconds, 55
  // here. The tolerance covers that rounding.
  EXPECT_NEAR(length_ms, ticks * 1000 / 18.2, 2.0) << frequency << " Hz";
  EXPECT_NEAR(MeasuredFrequency(samples, sample_rate), frequency, frequency / 100.0);
  EXPECT_EQ(samples.front(), 0);
  EXPECT_EQ(samples.back(), 0);
  // Fades, not a cut: the first and the last millisecond stay well below the peak.
  const size_t ms = static_cast<size_t>(sample_rate / 1000);
  const int peak = Peak(samples.data(), samples.data() + samples.size());
  EXPECT_GT(peak, 4000) << "too quiet";
  EXPECT_LT(Peak(samples.data(), samples.data() + ms), peak / 4) << "clicks on";
  EXPECT_LT(Peak(samples.data() + samples.size() - ms, samples.data() + samples.size()), peak / 4) << "clicks off";
}

TEST(ToneSynthesisTest, LengthPitchAndQuietEnds) {
  struct Case {
    int frequency;
    double ticks;
    int sample_rate;
  };
  for (const Case c : {Case{1500, 1, kToneSampleRate}, Case{2500, 1, kToneSampleRate}, Case{440, 1, 44100},
                       Case{800, 3, kToneSampleRate}, Case{100, 5, 44100}, Case{4000, 2, kToneSampleRate}}) {
    SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, " << c.ticks << " ticks at " << c.sample_rate);
    ExpectTone(SynthesizeTone(c.frequency, ToneDurationMs(c.ticks), c.sample_rate), c.sample_rate, c.frequency,
               c.ticks);
  }
}

TEST(ToneSynthesisTest, NothingToPlayIsNoSamples) {
  EXPECT_TRUE(SynthesizeTone(1500, 0, kToneSampleRate).empty());
  EXPECT_TRUE(SynthesizeTone(0, 55, kToneSampleRate).empty());
}

// The real backend against ALSA's file plugin over a null device, set up
// through ALSA_CONFIG_PATH (libasound reads it again at every open).
class AlsaToneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AlsaTone::LibraryAvailable()) GTEST_SKIP() << "libasound.so.2 cannot be loaded: no sound device test";
    std::string pattern = ::testing::TempDir() + "alsa_tone_XXXXXX";
    // mkdtemp replaces the X's inside `pattern`, so dir_ can take the name only afterwards. Until
    // then dir_ stays empty, and TearDown removes nothing.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Copied into a string, because a later setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) old_config_ = old;
  }
  void TearDown() override {
    old_config_ ? setenv("ALSA_CONFIG_PATH", old_config_->c_str(), 1) : unsetenv("ALSA_CONFIG_PATH");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void UseConfig(const std::string& text) {
    const fs::path config = dir_ / "asound.conf";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // ALSA can be pointed at it.
    std::ofstream(config) << text;
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }
  // "default" writes its samples unchanged into capture.raw.
  void UseCaptureDevice() {
    UseConfig("pcm.!default { type file slave.pcm \"nullsink\" file \"" + capture().string() +
              "\" format \"raw\" }\npcm.nullsink { type null }\n");
  }
  fs::path capture() const { return dir_ / "capture.raw"; }
  std::vector<int16_t> Captured() const {
    // No file: the device never opened, so no samples.
    const std::string bytes = fs::exists(capture()) ? testing::ReadFileBytes(capture()) : std::string();
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      // Low byte first. The unsigned char casts keep a byte of 0x80 or more from spreading its
      // sign into the high bits: 0x34 0x12 becomes 0x1234, and 0xff 0xff becomes -1.
      samples[i] = static_cast<int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return samples;
  }

  fs::path dir_;
  std::optional<std::string> old_config_;
};

TEST_F(AlsaToneTest, TonesReachTheDeviceOneAfterTheOther) {
  UseCaptureDevice();
  {
    // The inner scope destroys the tone before Captured() reads the file, so the samples are
    // complete by then.
    AlsaTone tone;
    ASSERT_TRUE(tone.Open());
    tone.Play(1500, ToneDurationMs(1));
    tone.Play(800, ToneDurationMs(2));
  }
  const std::vector<int16_t> samples = Captured();
  const size_t first = SynthesizeTone(1500, ToneDurationMs(1), kToneSampleRate).size();
  ASSERT_GT(samples.size(), first);
  {
    SCOPED_TRACE("first tone");
    ExpectTone({samples.begin(), samples.begin() + static_cast<ptrdiff_t>(first)}, kToneSampleRate, 1500, 1);
  }
  {
    SCOPED_TRACE("second tone");
    // Takes everything after the first tone, so a gap between the two or extra samples at the end
    // would show up as a wrong length.
    ExpectTone({samples.begin() + static_cast<ptrdiff_t>(first), samples.end()}, kToneSampleRate, 800, 2);
  }
}

TEST_F(AlsaToneTest, AfterStopNothingMoreIsPlayed) {
  UseCaptureDevice();
  {
    AlsaTone tone;
    ASSERT_TRUE(tone.Open());
    tone.Stop();
    tone.Play(1500, 1000);
  }
  EXPECT_TRUE(Captured().empty());
}

// What happens on a machine without a sound card: ALSA knows no "default".
TEST_F(AlsaToneTest, AnUnknownDeviceFallsBackToTheBellWithoutAWord) {
  UseConfig("");
  testing::RecordingToneWriter terminal;
  const fs::path errors = dir_ / "stderr.txt";
  const int saved_stderr = dup(STDERR_FILENO);
  const int errors_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Swaps the descriptor itself, since a C library writes past any C++ stream redirection. The
  // backend is destroyed before stderr is put back, so messages from closing it would be caught as
  // well.
  dup2(errors_fd, STDERR_FILENO);
  {
    std::unique_ptr<ToneBackend> tone = MakeToneBackend(terminal, ToneSetting{false, "xterm"});
    tone->Play(1500, 55);
    tone->Play(800, 55);
  }
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  close(errors_fd);
  EXPECT_EQ(terminal.writes(), (std::vector<std::string>{"\a", "\a"}));
  EXPECT_EQ(fs::file_size(errors), 0u) << "ALSA wrote to the screen";
}

}  // namespace
}  // namespace scrivlet
