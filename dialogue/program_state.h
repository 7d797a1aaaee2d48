// The program-wide variables the dialogue sets and the conversion run reads.
#pragma once

#include <cstdint>
#include <string>

namespace scrivlet {

// The value the error trap gives `ErrorFlag`.
inline constexpr float kErrorFlagRaised = 69;

struct ProgramState {
  std::string InputName;   // with ".ANS" once the names are accepted
  std::string OutputName;  // with ".PRG" once the names are accepted
  std::string HeaderLine;
  std::string FooterLine;
  int16_t EscapeFlag = 0;  // 1 when the user gave up on the field just edited
  float ErrorFlag = 0;     // kErrorFlagRaised once the error trap has run in this cycle
};

}  // namespace scrivlet
