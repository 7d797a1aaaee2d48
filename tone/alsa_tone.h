// Tones through the sound device (ALSA's "default" PCM, which PipeWire and
// PulseAudio also provide). libasound is loaded at run time, so the program
// neither needs it to build nor to start.
#pragma once

#include <atomic>

#include "tone/tone_backends.h"
#include "tone/tone_synthesis.h"

namespace scrivlet {

class AlsaTone final : public DeviceTone {
 public:
  explicit AlsaTone(int sample_rate = kToneSampleRate) : sample_rate_(sample_rate) {}
  ~AlsaTone() override;
  AlsaTone(const AlsaTone&) = delete;
  AlsaTone& operator=(const AlsaTone&) = delete;

  // Whether libasound.so.2 can be loaded at all (it is loaded once per process).
  static bool LibraryAvailable();

  // Loads the library and opens the device; ALSA's own error messages are
  // silenced, a failure is only the answer false.
  bool Open() override;
  // Plays the whole tone and returns when it has been heard; nothing when the
  // device is not open or after Stop.
  void Play(int frequency, int duration_ms) override;
  // Ends a tone within a few milliseconds and silences the device for good.
  void Stop() override { stopped_.store(true); }

 private:
  int sample_rate_;
  void* pcm_ = nullptr;  // snd_pcm_t*, used on the tone thread only
  std::atomic<bool> stopped_{false};
};

}  // namespace scrivlet
