/*
 * Checks the path of a tone from ToneService through the choice of a backend to the bytes a
 * terminal gets. SoundTone does its waiting on the clock in the caller and leaves the playing to a
 * tone thread, so the tests use a fake clock for the timing and recorded or latched backends for
 * what is played. Those backends belong to the service or to a FallbackTone, so their results live
 * in objects the test owns and declares first. The remaining tests cover the escape sequences, the
 * order in which backends are tried, and the environment variables behind that order.
 */
#include "tone/tone.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/recording_tone.h"
#include "tone/tone_backends.h"
#include "tone/tone_synthesis.h"

namespace scrivlet {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeToneClock;
using testing::RecordedTone;
using testing::RecordingTone;
using testing::ToneRecording;

constexpr int64_t kOneTickUs = 55'000;  // one tick as the service rounds it

TEST(ToneDurationTest, TicksBecomeWholeMilliseconds) {
  struct Case {
    double ticks;
    int ms;
  };
  // A tick is 1000 / 18.2 ms, and the result is rounded: 2 ticks are 109.89 ms, so 110, and half a
  // tick is 27.47 ms, so 27. Negative counts give 0, and counts above 65535 are held at 65535, so
  // 1e9 gives the same 3600824.
  for (const Case c : {Case{1, 55}, Case{2, 110}, Case{18.2, 1000}, Case{0.5, 27}, Case{0, 0}, Case{-3, 0},
                       Case{65535, 3600824}, Case{1e9, 3600824}}) {
    EXPECT_EQ(ToneDurationMs(c.ticks), c.ms) << c.ticks << " ticks";
  }
}

// One SoundTone call: the clock is moved on by `advance_us` first.
struct ToneCall {
  int64_t advance_us;
  int frequency;
  double ticks = 1;
  // Marks a call that must not reach the backend, so the test does not wait for a tone from it.
  bool dropped = false;
};

struct TimingCase {
  const char* name;
  std::vector<ToneCall> calls;
  // Each expected tone is its frequency, its length in milliseconds and the clock time in
  // microseconds at which it starts.
  std::vector<RecordedTone> tones;
  // Points on the clock, not lengths. In ADroppedRepeatDoesNotLengthenTheWait the 800 Hz call
  // comes at 40'000, and the expected sleep is 55'000, the end of the first tone, not the 15'000
  // still to go.
  std::vector<int64_t> sleeps;
  friend void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
};

class ToneTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ToneTimingTest, TonesStartWhenTheToneBeforeEnds) {
  const TimingCase& c = GetParam();
  FakeToneClock clock;
  ToneRecording recording;
  ToneService service(std::make_unique<RecordingTone>(recording, clock), clock);
  size_t sounded = 0;
  for (const ToneCall& call : c.calls) {
    clock.AdvanceUs(call.advance_us);
    service.SoundTone(call.frequency, call.ticks);
    // The recording reads the clock on the tone thread: let it catch up
    // before the test moves the clock on.
    if (!call.dropped) {
      // Counts only the tones that should sound, so the number waited for is the total recorded so
      // far.
      ASSERT_TRUE(recording.WaitForTones(++sounded));
    }
  }
  service.Shutdown();
  EXPECT_THAT(recording.tones(), ElementsAreArray(c.tones));
  EXPECT_THAT(clock.sleeps(), ElementsAreArray(c.sleeps));
}

// A repeat is measured against the tone that sounded, not against a dropped one. The end itself
// already counts as over: in ACallAfterTheEndStartsAtOnce the second tone runs from 60'000 to
// 115'000, the third call comes at exactly 115'000, and no sleep is expected.
INSTANTIATE_TEST_SUITE_P(
    Rule, ToneTimingTest,
    ::testing::Values(
        TimingCase{
            "DifferentPitchesInARow", {{0, 1500}, {0, 800}}, {{1500, 55, 0}, {800, 55, kOneTickUs}}, {kOneTickUs}},
        TimingCase{"EachToneWaitsForTheOneJustBefore",
                   {{0, 1500}, {0, 800}, {0, 1500, 2}},
                   {{1500, 55, 0}, {800, 55, kOneTickUs}, {1500, 110, 2 * kOneTickUs}},
                   {kOneTickUs, 2 * kOneTickUs}},
        TimingCase{"ALongerToneIsWaitedForLonger",
                   {{0, 1500, 2}, {0, 800}},
                   {{1500, 110, 0}, {800, 55, 2 * kOneTickUs}},
                   {2 * kOneTickUs}},
        TimingCase{"SamePitchWithinATickIsOneTone",
                   {{0, 1500}, {30'000, 1500, 1, true}, {10'000, 1500, 1, true}, {50'000, 800}},
                   {{1500, 55, 0}, {800, 55, 90'000}},
                   {}},
        TimingCase{"ADroppedRepeatDoesNotLengthenTheWait",
                   {{0, 1500}, {30'000, 1500, 1, true}, {10'000, 800}},
                   {{1500, 55, 0}, {800, 55, kOneTickUs}},
                   {kOneTickUs}},
        TimingCase{"ACallAfterTheEndStartsAtOnce",
                   {{0, 1500}, {60'000, 1500}, {kOneTickUs, 800}},
                   {{1500, 55, 0}, {1500, 55, 60'000}, {800, 55, 60'000 + kOneTickUs}},
                   {}},
        TimingCase{"AZeroLengthToneSoundsNothingAndHoldsNothing", {{0, 1500, 0, true}, {0, 800}}, {{800, 55, 0}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A backend whose Play blocks until released, the way a sound device blocks
// for the length of a tone; Stop releases it (a few seconds at most, so a
// missing Stop fails instead of hanging). The state is the test's, so it can
// be read after the service is gone.
struct LatchState {
  // Guards the fields below, which the test and the tone thread both use.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> plays;
  bool released = false;
  int stops = 0;

  bool WaitForPlays(size_t count) {
    std::unique_lock lock(mutex);
    // Gives false after ten seconds, so a tone that never starts fails the test instead of hanging
    // it.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return plays.size() >= count; });
  }
  void Release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  std::vector<int> Plays() {
    std::lock_guard lock(mutex);
    return plays;
  }
};

class LatchedTone final : public ToneBackend {
 public:
  explicit LatchedTone(LatchState& state) : state_(state) {}
  void Play(int frequency, int) override {
    std::unique_lock lock(state_.mutex);
    // Recorded before blocking, so WaitForPlays returns while the tone is still sounding.
    state_.plays.push_back(frequency);
    state_.changed.notify_all();
    // The wait gives up the mutex, which lets Stop, Release and Plays in meanwhile. `released` is
    // never reset, so once it is set, later tones pass straight through.
    state_.changed.wait_for(lock, std::chrono::seconds(10), [this] { return state_.released; });
  }
  void Stop() override {
    std::lock_guard lock(state_.mutex);
    ++state_.stops;
    state_.released = true;
    state_.changed.notify_all();
  }

 private:
  LatchState& state_;
};

TEST(ToneServiceTest, ABlockingBackendNeverHoldsTheCaller) {
  FakeToneClock clock;
  LatchState latch;
  ToneService service(std::make_unique<LatchedTone>(latch), clock);
  service.SoundTone(1500, 1);
  ASSERT_TRUE(latch.WaitForPlays(1));
  service.SoundTone(800, 1);
  service.SoundTone(1200, 1);
  // Both calls came back while the first tone is still being played.
  EXPECT_THAT(latch.Plays(), ElementsAre(1500));
  // Both sleeps are already on record although the first tone has not finished: the calls wait for
  // the planned end of the tone before, at 55'000 and then 110'000, and not for the backend.
  EXPECT_THAT(clock.sleeps(), ElementsAre(kOneTickUs, 2 * kOneTickUs));
  latch.Release();
  ASSERT_TRUE(latch.WaitForPlays(3));
  EXPECT_THAT(latch.Plays(), ElementsAre(1500, 800, 1200));
}

class ToneEndTest : public ::testing::TestWithParam<bool> {};

TEST_P(ToneEndTest, EndStopsTheSoundingToneAndDropsQueuedOnes) {
  const bool by_destructor = GetParam();
  FakeToneClock clock;
  LatchState latch;
  {
    ToneService service(std::make_unique<LatchedTone>(latch), clock);
    service.SoundTone(1500, 1);
    ASSERT_TRUE(latch.WaitForPlays(1));
    service.SoundTone(800, 1);  // queued behind the sounding tone
    // Returns only because Stop released the sounding tone.
    if (!by_destructor) service.Shutdown();
  }
  // Read without the mutex, which is fine once the service is gone. The count of 1 also shows that
  // the destructor does not stop the backend again after an explicit Shutdown.
  EXPECT_EQ(latch.stops, 1);
  EXPECT_THAT(latch.Plays(), ElementsAre(1500));
}

INSTANTIATE_TEST_SUITE_P(Ways, ToneEndTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Destructor" : "Shutdown"; });

TEST(ToneServiceTest, TonesAfterShutdownAreIgnored) {
  FakeToneClock clock;
  ToneRecording recording;
  ToneService service(std::make_unique<RecordingTone>(recording, clock), clock);
  service.Shutdown();
  service.SoundTone(1500, 1);
  // A second Shutdown has to be harmless: the backend is still stopped just once.
  service.Shutdown();
  EXPECT_TRUE(recording.tones().empty());
  EXPECT_EQ(recording.stops(), 1);
}

// Runs one tone through a backend and returns the writes it made.
std::vector<std::string> WritesOf(const std::function<std::unique_ptr<ToneBackend>(ToneWriter&)>& make, int frequency,
                                  int duration_ms) {
  testing::RecordingToneWriter terminal;
  // The backend is a temporary that is gone after this statement, so the result also holds
  // anything it would write while being destroyed.
  make(terminal)->Play(frequency, duration_ms);
  return terminal.writes();
}

struct BytesCase {
  const char* name;
  std::function<std::unique_ptr<ToneBackend>(ToneWriter&)> make;
  int frequency;
  int duration_ms;
  std::string bytes;
  friend void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }
};

class ToneBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ToneBytesTest, ATerminalToneIsOneWrite) {
  const BytesCase& c = GetParam();
  EXPECT_THAT(WritesOf(c.make, c.frequency, c.duration_ms), ElementsAre(c.bytes));
}

// Sets the pitch to 1500 Hz and the length to 55 ms, rings the bell, then sends both sequences
// without a value, so that later bells sound as usual again.
const std::string kConsoleTone = "\x1b[10;1500]\x1b[11;55]\a\x1b[10]\x1b[11]";

INSTANTIATE_TEST_SUITE_P(
    Backends, ToneBytesTest,
    ::testing::Values(
        BytesCase{"Bell", [](ToneWriter& out) { return std::make_unique<BellTone>(out); }, 1500, 55, "\a"},
        BytesCase{"LinuxConsole", [](ToneWriter& out) { return std::make_unique<LinuxConsoleTone>(out); }, 1500, 55,
                  kConsoleTone},
        // The console stays silent for lengths from 2000 ms on.
        BytesCase{"LinuxConsoleLongTone", [](ToneWriter& out) { return std::make_unique<LinuxConsoleTone>(out); }, 800,
                  5000, "\x1b[10;800]\x1b[11;1999]\a\x1b[10]\x1b[11]"},
        BytesCase{"RemoteTerminal",
                  [](ToneWriter& out) {
                    return MakeToneBackend(out, ToneSetting{true, "xterm-256color"});
                  },
                  1500, 55, "\a"},
        BytesCase{"RemoteLinuxConsole",
                  [](ToneWriter& out) {
                    return MakeToneBackend(out, ToneSetting{true, "linux"});
                  },
                  1500, 55, kConsoleTone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToneBackendOrderTest, SoundDeviceOnlyForLocalSessionsThenTheTerminal) {
  struct Case {
    ToneSetting setting;
    std::vector<ToneKind> order;
  };
  // The terminal's own kind always comes last: the console sequences for TERM=linux and the plain
  // bell for the other names, an empty one included. A remote session leaves out the sound device.
  const std::vector<Case> cases = {
      {{false, "xterm"}, {ToneKind::kSoundDevice, ToneKind::kBell}},
      {{false, "linux"}, {ToneKind::kSoundDevice, ToneKind::kLinuxConsole}},
      {{false, ""}, {ToneKind::kSoundDevice, ToneKind::kBell}},
      {{true, "linux"}, {ToneKind::kLinuxConsole}},
      {{true, "screen"}, {ToneKind::kBell}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToneBackendOrder(c.setting), c.order)
        << "remote " << c.setting.remote_session << " TERM=" << c.setting.term;
  }
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // An unset variable leaves old_ empty and is unset again at the end, which differs from
    // setting it to an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  // A copy would restore the variable a second time, perhaps after someone else had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ToneSettingTest, EitherSshVariableMarksARemoteSession) {
  struct Case {
    const char* connection;
    const char* tty;
    bool remote;
  };
  for (const Case c : {Case{nullptr, nullptr, false}, Case{"10.0.0.1 50000 10.0.0.2 22", nullptr, true},
                       Case{nullptr, "/dev/pts/3", true}}) {
    // Both SSH variables are set or unset in every case, so running the tests over SSH does not
    // change the result. The old values return at the end of each round.
    ScopedEnv connection("SSH_CONNECTION", c.connection);
    ScopedEnv tty("SSH_TTY", c.tty);
    ScopedEnv term("TERM", "linux");
    const ToneSetting setting = ToneSettingFromEnvironment();
    EXPECT_EQ(setting.remote_session, c.remote) << (c.connection ? "SSH_CONNECTION" : c.tty ? "SSH_TTY" : "none");
    EXPECT_EQ(setting.term, "linux");
  }
}

class FakeDevice final : public DeviceTone {
 public:
  FakeDevice(bool opens, int& opens_asked, ToneRecording& recording, ToneClock& clock)
      : opens_(opens), opens_asked_(opens_asked), recorder_(recording, clock) {}
  bool Open() override {
    ++opens_asked_;
    return opens_;
  }
  void Play(int frequency, int duration_ms) override { recorder_.Play(frequency, duration_ms); }
  void Stop() override { recorder_.Stop(); }

 private:
  bool opens_;
  // A reference to the test's counter, because FallbackTone owns the device and the test cannot
  // ask it directly.
  int& opens_asked_;
  RecordingTone recorder_;
};

TEST(FallbackToneTest, TheDeviceIsTriedOnceAndAFailureLastsTheRun) {
  for (const bool opens : {true, false}) {
    FakeToneClock clock;
    ToneRecording device_tones;
    ToneRecording fallback_tones;
    int opens_asked = 0;
    FallbackTone tone(std::make_unique<FakeDevice>(opens, opens_asked, device_tones, clock),
                      std::make_unique<RecordingTone>(fallback_tones, clock));
    EXPECT_EQ(opens_asked, 0) << "opened before the first tone";
    for (int frequency : {1500, 800, 1500}) tone.Play(frequency, 55);
    // Stop has to reach both backends, including the one that played nothing, hence one stop in
    // each recording below.
    tone.Stop();
    EXPECT_EQ(opens_asked, 1);
    EXPECT_EQ((opens ? device_tones : fallback_tones).tones().size(), 3u) << "device opens: " << opens;
    EXPECT_TRUE((opens ? fallback_tones : device_tones).tones().empty()) << "device opens: " << opens;
    EXPECT_EQ(device_tones.stops(), 1);
    EXPECT_EQ(fallback_tones.stops(), 1);
  }
}

}  // namespace
}  // namespace scrivlet
