#include "screen/utf8.h"

namespace scrivlet {

Utf8Decoder::Step Utf8Decoder::Feed(uint8_t byte) {
  if (left_ > 0) {
    if (byte < low_ || byte > high_) {
      left_ = 0;
      return Step::kBroken;
    }
    code_point_ = (code_point_ << 6) | (byte & 0x3F);
    low_ = 0x80;
    high_ = 0xBF;
    return --left_ > 0 ? Step::kMore : Step::kCharacter;
  }
  low_ = 0x80;
  high_ = 0xBF;
  // Lead bytes with the ranges of their first continuation byte that rule
  // out overlong forms, surrogates and code points above U+10FFFF.
  if (byte < 0x80) {
    code_point_ = byte;
    return Step::kCharacter;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    left_ = 1;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    left_ = 2;
    code_point_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    left_ = 3;
    code_point_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  } else {
    return Step::kNotLead;
  }
  return Step::kMore;
}

}  // namespace scrivlet
