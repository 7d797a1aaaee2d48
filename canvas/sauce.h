// The SAUCE record the art scene puts at the end of a file (128 bytes,
// after an optional comment block of "COMNT" and 64 bytes a line), and
// what of a file is art: the bytes before the first 26 (Ctrl-Z), the
// record and its comment block never among them, with or without a 26
// before them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace scrivlet {

inline constexpr size_t kSauceRecordSize = 128;
inline constexpr size_t kSauceCommentLineSize = 64;
inline constexpr size_t kSauceCommentIdSize = 5;  // "COMNT"
// The most a record and its comment block (255 lines) take at a file's end.
inline constexpr size_t kMaxSauceBlockSize = kSauceCommentIdSize + kSauceCommentLineSize * 255 + kSauceRecordSize;

struct SauceRecord {
  uint8_t data_type = 0;  // 1: a character file
  uint8_t file_type = 0;  // for a character file: 0 ASCII, 1 ANSI, 2 ANSI animation, ...
  uint16_t tinfo1 = 0;    // for a character file: its width in columns (0: not given)
  uint8_t comment_lines = 0;
  uint8_t flags = 0;  // bit 0: iCE colours
  // The record and its comment block as they stand at the file's end.
  size_t block_size = kSauceRecordSize;

  // The width the record gives a character file, when it gives one.
  std::optional<int> width() const;
  bool ice() const { return (flags & 1) != 0; }
};

// The record at the end of `file`, when one is there ("SAUCE" 128 bytes
// before the end). Its comment block counts only when "COMNT" stands where
// the record says it begins; otherwise those bytes are no comment block.
std::optional<SauceRecord> ReadSauce(std::string_view file);

// The art of `file`: before its SAUCE block (when `sauce` has one) and its
// first 26.
std::string_view ArtOf(std::string_view file, const std::optional<SauceRecord>& sauce);

}  // namespace scrivlet
