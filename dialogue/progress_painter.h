// What the conversion run shows (its rows and words are in screen_layout.h):
// each step in bright white while it works and in light grey once done, the
// byte and line counters, and "Closing files... DONE!". Only paints the screen model; the run decides
// when a frame is drawn.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace scrivlet {

class ProgressPainter {
 public:
  explicit ProgressPainter(Screen& screen) : screen_(screen) {}

  void Opening(bool done);
  void Creating(bool done);
  // The counters before byte `next_byte` of `total` is read.
  void Reading(int64_t next_byte, int64_t total, int64_t line_number);
  // The counters in light grey once every byte is converted.
  void Converted(int64_t total, int64_t line_number);
  void Done();
  // Before the trap tells a failure: the line counter as the run left it
  // (when it was converting), and no digits left standing on the counters' row behind
  // the trap's shorter line.
  void Failing(bool converting, int64_t line_number);

 private:
  void Counters(int foreground, int64_t first, int64_t total, int64_t line_number);
  Screen& screen_;
  bool counters_shown_ = false;  // something stands on the counters' row
};

}  // namespace scrivlet
