/*
 * Finds a SAUCE record in a file's last 128 bytes and cuts the art by it: ReadSauce works out the
 * block's size, which ArtOf drops from the end, so both need the same file.
 */
#include "canvas/sauce.h"

namespace scrivlet {
namespace {

// Low byte first: 0x40 0x01 gives 320. The uint8_t casts keep bytes above 127 from turning
// negative.
uint16_t Little16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

std::optional<int> SauceRecord::width() const {
  const bool character_file = data_type == 1 && file_type <= 2;
  if (!character_file || tinfo1 == 0) return std::nullopt;
  return tinfo1;
}

std::optional<SauceRecord> ReadSauce(std::string_view file) {
  if (file.size() < kSauceRecordSize) return std::nullopt;
  const std::string_view record = file.substr(file.size() - kSauceRecordSize);
  if (!record.starts_with("SAUCE")) return std::nullopt;
  SauceRecord sauce;
  sauce.data_type = static_cast<uint8_t>(record[94]);
  sauce.file_type = static_cast<uint8_t>(record[95]);
  sauce.tinfo1 = Little16(record, 96);
  sauce.comment_lines = static_cast<uint8_t>(record[104]);
  sauce.flags = static_cast<uint8_t>(record[105]);
  if (sauce.comment_lines > 0) {
    const size_t comments = kSauceCommentIdSize + kSauceCommentLineSize * sauce.comment_lines;
    const size_t before = file.size() - kSauceRecordSize;
    // The size test goes first, as the subtraction would wrap in a file too short for its comment
    // lines. Two lines take 5 + 128 = 133 bytes, making the block 261.
    if (comments <= before && file.substr(before - comments, kSauceCommentIdSize) == "COMNT") {
      sauce.block_size += comments;
    }
  }
  return sauce;
}

std::string_view ArtOf(std::string_view file, const std::optional<SauceRecord>& sauce) {
  std::string_view art = file.substr(0, file.size() - (sauce ? sauce->block_size : 0));
  // Searched only after the block is cut off, so a 26 inside the record cannot count as the end
  // mark.
  const size_t end_mark = art.find('\x1a');
  if (end_mark != std::string_view::npos) art = art.substr(0, end_mark);
  return art;
}

}  // namespace scrivlet
