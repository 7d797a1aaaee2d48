/*
 * Chooses where tones sound and produces the terminal's own bells. The session's settings become
 * an order of preference: outside a remote session the sound device comes first with a terminal
 * bell behind it, otherwise the terminal bell stands alone. The device is opened only at the first
 * tone, and the outcome decides for all later ones.
 */
#include "tone/tone_backends.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tone/alsa_tone.h"

namespace scrivlet {
namespace {

// The console ignores bell lengths from 2000 ms on (it then stays silent).
constexpr int kConsoleMaxBellMs = 1999;

// A variable set to an empty string counts as set.
bool IsSet(const char* name) { return std::getenv(name) != nullptr; }

std::unique_ptr<ToneBackend> TerminalTone(ToneKind kind, ToneWriter& terminal) {
  if (kind == ToneKind::kLinuxConsole) return std::make_unique<LinuxConsoleTone>(terminal);
  return std::make_unique<BellTone>(terminal);
}

}  // namespace

void BellTone::Play(int, int) { terminal_.Write("\a"); }

void LinuxConsoleTone::Play(int frequency, int duration_ms) {
  // A tone of 5000 ms is cut to 1999, so it sounds shorter instead of not at all.
  const int ms = std::clamp(duration_ms, 0, kConsoleMaxBellMs);
  // The bell takes pitch and length when it starts; ESC [10] and ESC [11]
  // without a number restore the console's defaults.
  const std::string bytes =
      "\x1b[10;" + std::to_string(frequency) + "]\x1b[11;" + std::to_string(ms) + "]\a\x1b[10]\x1b[11]";
  terminal_.Write(bytes);
}

void FallbackTone::Play(int frequency, int duration_ms) {
  if (!tried_) {
    // Set before the attempt, so a failed Open is not repeated at each tone.
    tried_ = true;
    use_device_ = device_->Open();
  }
  (use_device_ ? static_cast<ToneBackend&>(*device_) : *fallback_).Play(frequency, duration_ms);
}

// Stops both, so it need not know which one is in use.
void FallbackTone::Stop() {
  device_->Stop();
  fallback_->Stop();
}

ToneSetting ToneSettingFromEnvironment() {
  const char* term = std::getenv("TERM");
  return ToneSetting{IsSet("SSH_CONNECTION") || IsSet("SSH_TTY"), term ? term : ""};
}

std::vector<ToneKind> ToneBackendOrder(const ToneSetting& setting) {
  std::vector<ToneKind> order;
  if (!setting.remote_session) order.push_back(ToneKind::kSoundDevice);
  order.push_back(setting.term == "linux" ? ToneKind::kLinuxConsole : ToneKind::kBell);
  return order;
}

std::unique_ptr<ToneBackend> MakeToneBackend(ToneWriter& terminal, const ToneSetting& setting) {
  // The order ends with a terminal kind in either case, so back() is valid and front() tells
  // whether the device is wanted.
  const std::vector<ToneKind> order = ToneBackendOrder(setting);
  std::unique_ptr<ToneBackend> terminal_tone = TerminalTone(order.back(), terminal);
  if (order.front() != ToneKind::kSoundDevice) return terminal_tone;
  return std::make_unique<FallbackTone>(std::make_unique<AlsaTone>(), std::move(terminal_tone));
}

std::unique_ptr<ToneBackend> MakeToneBackend(ToneWriter& terminal) {
  return MakeToneBackend(terminal, ToneSettingFromEnvironment());
}

}  // namespace scrivlet
