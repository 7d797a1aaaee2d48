// A console for headless tests: keys come from a script, tones are recorded,
// and checks can be placed between keys to look at the screen at that moment.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/console.h"

namespace scrivlet::testing {

struct ToneRecord {
  int frequency;
  double ticks;
  size_t keys_taken;  // how many scripted keys had been handed out before it
};

// Thrown when the program waits for a key the script does not hold.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waited for a key the script does not hold") {}
};

class ScriptedConsole : public Console {
 public:
  using Check = std::function<void(ScriptedConsole&)>;

  ScriptedConsole& Press(scrivlet::Key key);
  // Each byte of `text` as the key of that character.
  ScriptedConsole& Type(std::string_view text);
  ScriptedConsole& Then(Check check);

  std::optional<scrivlet::Key> PollKey() override;
  void IdleWait() override;
  void SoundTone(int frequency, double duration_ticks) override;
  bool FrameDue() override;
  void Present() override;
  // Called at every Present, to look at the frame being drawn.
  void OnPresent(Check check) { on_present_ = std::move(check); }

  // FrameDue answers true on every n-th call (0: never), and, like a real
  // terminal console, only when the screen changed since the last Present.
  void SetFrameEvery(int n) { frame_every_ = n; }

  const std::vector<ToneRecord>& tones() const { return tones_; }
  size_t keys_taken() const { return keys_taken_; }
  size_t keys_left() const;
  int frames() const { return frames_; }

 private:
  struct Item {
    scrivlet::Key key;
    Check check;
  };
  std::deque<Item> script_;
  std::vector<ToneRecord> tones_;
  size_t keys_taken_ = 0;
  int frame_every_ = 0;
  long frame_asks_ = 0;
  int frames_ = 0;
  std::optional<uint64_t> presented_version_;
  Check on_present_;
};

inline constexpr scrivlet::Key kF1Key = scrivlet::Key::Scan(scrivlet::ScanCode::kF1);
inline constexpr scrivlet::Key kUpKey = scrivlet::Key::Scan(scrivlet::ScanCode::kUp);

}  // namespace scrivlet::testing
