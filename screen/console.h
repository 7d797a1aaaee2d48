// What every routine above the terminal sees of the console: the screen
// model, the two key reads, the tone and the busy-frame hooks. The real
// console drives a terminal; tests use a scripted one, so whole dialogues run
// headless.
#pragma once

#include <optional>

#include "screen/key.h"
#include "screen/screen.h"

namespace scrivlet {

// Thrown by a console when the program must end at once (a terminating
// signal, a terminal that can no longer be written). It unwinds every routine,
// so open files and temporary files are cleaned up by their owners, and the
// program entry restores the terminal and exits with `status`.
struct ProgramEnd {
  int status;
};

class Console {
 public:
  virtual ~Console() = default;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }

  // The oldest waiting key without waiting, if any.
  virtual std::optional<Key> PollKey() = 0;
  // Called when PollKey found nothing: shows the final frame and sleeps until
  // input arrives (or a pending key sequence times out).
  virtual void IdleWait() = 0;
  // Waits for one key.
  Key WaitKey();

  // Waits for a tone still sounding (one of the same pitch is dropped), starts
  // this one and returns while it sounds. Duration in clock ticks of 1/18.2 s.
  virtual void SoundTone(int frequency, double duration_ticks) = 0;

  // Asked often by a busy loop: true when a frame should be drawn now. It is
  // also where pending signals take effect (it may throw ProgramEnd).
  virtual bool FrameDue() = 0;
  // Draws the screen model now (only what changed).
  virtual void Present() = 0;

 private:
  Screen screen_;
};

}  // namespace scrivlet
