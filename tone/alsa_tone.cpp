#include "tone/alsa_tone.h"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace scrivlet {
namespace {

// The few values of ALSA's enums that are used here.
constexpr int kStreamPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
constexpr int kFormatS16Le = 2;          // SND_PCM_FORMAT_S16_LE
constexpr int kAccessRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED

// Short enough for Stop to take effect at once, long enough not to run dry.
constexpr unsigned kLatencyUs = 50'000;
constexpr int kChunksPerSecond = 100;
constexpr int kMaxRecoveries = 3;

extern "C" {
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
// Keeps messages such as "Unknown PCM default" off the screen.
static void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
}

struct AlsaLibrary {
  int (*set_error_handler)(AlsaErrorHandler);
  int (*pcm_open)(void** pcm, const char* name, int stream, int mode);
  int (*pcm_set_params)(void* pcm, int format, int access, unsigned channels, unsigned rate, int soft_resample,
                        unsigned latency_us);
  long (*pcm_writei)(void* pcm, const void* buffer, unsigned long frames);
  int (*pcm_drain)(void* pcm);
  int (*pcm_drop)(void* pcm);
  int (*pcm_close)(void* pcm);
  int (*pcm_prepare)(void* pcm);
  int (*pcm_recover)(void* pcm, int err, int silent);
};

template <typename Function>
bool Bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// Loaded once and never unloaded: libasound keeps process-wide state (its
// configuration, the error handler) that must outlive every device.
const AlsaLibrary* LoadAlsa() {
  static const AlsaLibrary* const library = []() -> const AlsaLibrary* {
    void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static AlsaLibrary alsa;
    const bool complete =
        Bind(handle, "snd_lib_error_set_handler", alsa.set_error_handler) &&
        Bind(handle, "snd_pcm_open", alsa.pcm_open) && Bind(handle, "snd_pcm_set_params", alsa.pcm_set_params) &&
        Bind(handle, "snd_pcm_writei", alsa.pcm_writei) && Bind(handle, "snd_pcm_drain", alsa.pcm_drain) &&
        Bind(handle, "snd_pcm_drop", alsa.pcm_drop) && Bind(handle, "snd_pcm_close", alsa.pcm_close) &&
        Bind(handle, "snd_pcm_prepare", alsa.pcm_prepare) && Bind(handle, "snd_pcm_recover", alsa.pcm_recover);
    if (!complete) return nullptr;
    alsa.set_error_handler(IgnoreAlsaError);
    return &alsa;
  }();
  return library;
}

}  // namespace

AlsaTone::~AlsaTone() {
  if (pcm_ != nullptr) LoadAlsa()->pcm_close(pcm_);
}

bool AlsaTone::LibraryAvailable() { return LoadAlsa() != nullptr; }

bool AlsaTone::Open() {
  if (pcm_ != nullptr) return true;
  const AlsaLibrary* alsa = LoadAlsa();
  if (alsa == nullptr) return false;
  void* pcm = nullptr;
  if (alsa->pcm_open(&pcm, "default", kStreamPlayback, 0) < 0) return false;
  if (alsa->pcm_set_params(pcm, kFormatS16Le, kAccessRwInterleaved, 1, static_cast<unsigned>(sample_rate_), 1,
                           kLatencyUs) < 0) {
    alsa->pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  return true;
}

void AlsaTone::Play(int frequency, int duration_ms) {
  if (pcm_ == nullptr || stopped_.load()) return;
  const AlsaLibrary& alsa = *LoadAlsa();
  const std::vector<int16_t> samples = SynthesizeTone(frequency, duration_ms, sample_rate_);
  if (samples.empty()) return;
  alsa.pcm_prepare(pcm_);  // after the last drain the device is stopped
  const size_t chunk = static_cast<size_t>(std::max(1, sample_rate_ / kChunksPerSecond));
  size_t written = 0;
  int recoveries = 0;
  while (written < samples.size() && !stopped_.load()) {
    const long frames = alsa.pcm_writei(pcm_, samples.data() + written, std::min(chunk, samples.size() - written));
    if (frames >= 0) {
      written += static_cast<size_t>(frames);
    } else if (++recoveries > kMaxRecoveries || alsa.pcm_recover(pcm_, static_cast<int>(frames), 1) < 0) {
      break;
    }
  }
  // A drain error (a null device answers -EIO) changes nothing here.
  if (stopped_.load()) {
    alsa.pcm_drop(pcm_);
  } else {
    alsa.pcm_drain(pcm_);
  }
}

}  // namespace scrivlet
