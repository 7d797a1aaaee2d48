// A SAUCE record, the art scene's trailer at a file's end, built from the
// fields the layout reads, and its comment block, for tests that give art a
// width, iCE colours or comments.
#pragma once

#include <cstdint>
#include <string>

namespace scrivlet::testing {

struct SauceFields {
  uint8_t data_type = 1;  // a character file
  uint8_t file_type = 1;  // ANSI
  uint16_t tinfo1 = 80;   // its width
  uint8_t comment_lines = 0;
  uint8_t flags = 0;  // bit 0: iCE colours
};

// 128 bytes: "SAUCE00", text fields of spaces, then the given fields.
inline std::string SauceRecordBytes(const SauceFields& fields) {
  std::string record = "SAUCE00";
  record.append(35 + 20 + 20, ' ');
  record.append("20261225");
  record.append(4, '\0');  // file size
  record.push_back(static_cast<char>(fields.data_type));
  record.push_back(static_cast<char>(fields.file_type));
  record.push_back(static_cast<char>(fields.tinfo1 & 0xff));
  record.push_back(static_cast<char>(fields.tinfo1 >> 8));
  record.append(6, '\0');  // TInfo2-4
  record.push_back(static_cast<char>(fields.comment_lines));
  record.push_back(static_cast<char>(fields.flags));
  record.append(22, '\0');
  return record;
}

// "COMNT" and `lines` comment lines of 64 bytes, each of `fill`.
inline std::string SauceComments(int lines, char fill) {
  return "COMNT" + std::string(static_cast<size_t>(64 * lines), fill);
}

}  // namespace scrivlet::testing
