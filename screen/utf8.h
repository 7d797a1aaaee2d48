// UTF-8 read one byte at a time, the one decoder of typed keys and of text
// given on a command line. Overlong forms, surrogates and code points above
// U+10FFFF are malformed.
#pragma once

#include <cstdint>

namespace scrivlet {

class Utf8Decoder {
 public:
  enum class Step {
    kCharacter,  // a whole character: code_point() holds it
    kMore,       // the character goes on
    kNotLead,    // the byte (taken) cannot start a character
    kBroken,     // the byte (not taken) cannot continue the pending character
  };

  Step Feed(uint8_t byte);
  bool pending() const { return left_ > 0; }
  char32_t code_point() const { return code_point_; }
  void Reset() { left_ = 0; }

 private:
  char32_t code_point_ = 0;
  int left_ = 0;        // continuation bytes still to come
  uint8_t low_ = 0x80;  // the range of the next continuation byte
  uint8_t high_ = 0xBF;
};

}  // namespace scrivlet
