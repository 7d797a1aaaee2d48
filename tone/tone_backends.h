// The ways a tone is made, and the choice among them for this session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tone/tone.h"
#include "tone/tone_writer.h"

namespace scrivlet {

// The terminal bell: works everywhere, SSH included, but has no pitch.
class BellTone final : public ToneBackend {
 public:
  explicit BellTone(ToneWriter& terminal) : terminal_(terminal) {}
  void Play(int frequency, int duration_ms) override;

 private:
  ToneWriter& terminal_;
};

// The Linux console's bell, given the tone's pitch and length first. The
// console's own bell settings are put back right after, so the program leaves
// them as it found them.
class LinuxConsoleTone final : public ToneBackend {
 public:
  explicit LinuxConsoleTone(ToneWriter& terminal) : terminal_(terminal) {}
  void Play(int frequency, int duration_ms) override;

 private:
  ToneWriter& terminal_;
};

// A backend that may turn out unusable the first time it is needed.
class DeviceTone : public ToneBackend {
 public:
  // Called on the tone thread; false when the device cannot be had.
  virtual bool Open() = 0;
};

// Opens the device with the first tone, once; when that fails every tone of
// the run goes to the fallback.
class FallbackTone final : public ToneBackend {
 public:
  FallbackTone(std::unique_ptr<DeviceTone> device, std::unique_ptr<ToneBackend> fallback)
      : device_(std::move(device)), fallback_(std::move(fallback)) {}
  void Play(int frequency, int duration_ms) override;
  void Stop() override;

 private:
  std::unique_ptr<DeviceTone> device_;
  std::unique_ptr<ToneBackend> fallback_;
  bool tried_ = false;  // tone thread only
  bool use_device_ = false;
};

enum class ToneKind { kSoundDevice, kLinuxConsole, kBell };

struct ToneSetting {
  bool remote_session = false;  // over SSH a sound device would play on the far host
  std::string term;
};

ToneSetting ToneSettingFromEnvironment();

// The kinds to try, best first; the last one always works.
std::vector<ToneKind> ToneBackendOrder(const ToneSetting& setting);

// The backend for a session whose terminal takes its bytes through
// `terminal`, which must outlive it.
std::unique_ptr<ToneBackend> MakeToneBackend(ToneWriter& terminal, const ToneSetting& setting);
std::unique_ptr<ToneBackend> MakeToneBackend(ToneWriter& terminal);

}  // namespace scrivlet
