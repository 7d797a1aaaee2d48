/*
 * Feeds a program from one queue of keys and checks and records its tones and frames. PollKey runs
 * the checks it meets on the way to the next key; IdleWait throws once the queue is empty, so a
 * program waiting for more input does not hang.
 */
#include "tests/support/scripted_console.h"

namespace scrivlet::testing {

ScriptedConsole& ScriptedConsole::Press(scrivlet::Key key) {
  script_.push_back(Item{key, nullptr});
  return *this;
}

ScriptedConsole& ScriptedConsole::Type(std::string_view text) {
  for (char c : text) Press(scrivlet::Key::Character(static_cast<uint8_t>(c)));
  return *this;
}

ScriptedConsole& ScriptedConsole::Then(Check check) {
  script_.push_back(Item{{}, std::move(check)});
  return *this;
}

std::optional<scrivlet::Key> ScriptedConsole::PollKey() {
  while (!script_.empty()) {
    // Taken off the queue before it runs, so a check may itself add to the script.
    Item item = std::move(script_.front());
    script_.pop_front();
    if (item.check) {
      item.check(*this);
      continue;
    }
    ++keys_taken_;
    return item.key;
  }
  return std::nullopt;
}

void ScriptedConsole::IdleWait() {
  if (script_.empty()) throw ScriptExhausted();
}

void ScriptedConsole::SoundTone(int frequency, double duration_ticks) {
  tones_.push_back(ToneRecord{frequency, duration_ticks, keys_taken_});
}

bool ScriptedConsole::FrameDue() {
  // An unchanged screen returns before the count, so with 3 set, every third ask with a changed
  // screen is due.
  if (presented_version_ == screen().version()) return false;
  return frame_every_ > 0 && ++frame_asks_ % frame_every_ == 0;
}

void ScriptedConsole::Present() {
  ++frames_;
  presented_version_ = screen().version();
  if (on_present_) on_present_(*this);
}

size_t ScriptedConsole::keys_left() const {
  size_t keys = 0;
  for (const Item& item : script_) keys += item.check ? 0 : 1;
  return keys;
}

}  // namespace scrivlet::testing
