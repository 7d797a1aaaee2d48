// The real scrivlet-convert, for the tests that run it: the path the build
// gives the test target as SCRIVLET_CONVERT_BINARY, or empty where the
// program is not built (the tests then skip).
#pragma once

namespace scrivlet::testing {

#ifdef SCRIVLET_CONVERT_BINARY
inline constexpr const char* kConvertBinary = SCRIVLET_CONVERT_BINARY;
#else
inline constexpr const char* kConvertBinary = "";
#endif

}  // namespace scrivlet::testing
