// What the conversion run shows on rows 13 to 19: each step in bright white
// while it works and in light grey once done, the byte and line counters,
// and "Closing files... DONE!". Only paints the screen model; the run decides
// when a frame is drawn.
#pragma once

#include <cstdint>

#include "screen/screen.h"

namespace scrivlet {

class ProgressPainter {
 public:
  explicit ProgressPainter(Screen& screen) : screen_(screen) {}

  void Opening(bool done);   // row 13
  void Creating(bool done);  // row 14
  // Rows 16 and 17 before byte `next_byte` of `total` is read.
  void Reading(int64_t next_byte, int64_t total, int64_t line_number);
  // Rows 16 and 17 in light grey once every byte is converted.
  void Converted(int64_t total, int64_t line_number);
  void Done();  // row 19
  // Before the trap tells a failure: the line counter as the run left it
  // (when it was converting), and no digits left standing on row 16 behind
  // the trap's shorter line.
  void Failing(bool converting, int64_t line_number);

 private:
  void Counters(int foreground, int64_t first, int64_t total, int64_t line_number);
  Screen& screen_;
  bool counters_shown_ = false;  // something stands on row 16
};

}  // namespace scrivlet
