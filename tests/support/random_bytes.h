// Seeded random input for tests that need every byte value: the same seed
// gives the same bytes, so a failure can be run again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace scrivlet::testing {

// Every byte value, term bytes included; the end mark (26) only when asked for,
// since it would end the art where it falls.
inline std::string RandomBytes(size_t size, uint32_t seed, bool with_end_mark = false) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random() & 0xFF);
    if (!with_end_mark && b == 26) b = 27;
  }
  return bytes;
}

}  // namespace scrivlet::testing
