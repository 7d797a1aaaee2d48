// How the terminal's tones reach the terminal: the bell and the Linux
// console's pitch escapes are bytes for the terminal, written by the tone
// thread while the main thread draws. Whoever hands this in makes sure they
// land between frames, never inside one.
#pragma once

#include <string_view>

namespace scrivlet {

class ToneWriter {
 public:
  virtual ~ToneWriter() = default;
  // All of `bytes`, in one piece; a terminal that cannot be written is no
  // failure of the tone's.
  virtual void Write(std::string_view bytes) = 0;
};

}  // namespace scrivlet
