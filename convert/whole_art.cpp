#include "convert/whole_art.h"

#include <cstring>

#include "canvas/art_layout.h"
#include "fileio/stream_files.h"

namespace scrivlet {
namespace {

// The most a SAUCE record and its comment block take at a file's end.
constexpr size_t kMostSauceBytes = kMaxArtFileBytes - kMaxArtBytes - 1;

}  // namespace

bool ReadWholeArt(ByteSource& input, std::string& file, const std::function<bool(uint64_t)>& read_so_far,
                  FileError& error) {
  file.clear();
  uint64_t total = 0;
  size_t art_end = std::string::npos;  // just past the first end mark, once found
  for (;;) {
    std::string_view block;
    if (!input.ReadBlock(block, error)) return false;
    if (block.empty()) return true;
    total += block.size();
    if (art_end == std::string::npos) {
      if (const void* mark = std::memchr(block.data(), 26, block.size())) {
        art_end = file.size() + static_cast<size_t>(static_cast<const char*>(mark) - block.data()) + 1;
      }
    }
    // Art that runs past the bound before its end mark, or past the bound
    // and a SAUCE block when it has none.
    if (art_end == std::string::npos ? file.size() + block.size() > kMaxArtFileBytes - 1 : art_end > kMaxArtBytes + 1) {
      error = FileError{"lay out", input.name(), 0, std::string(kArtOverBound)};
      return false;
    }
    file.append(block);
    if (art_end != std::string::npos && file.size() > art_end + kMostSauceBytes) {
      file.erase(art_end, file.size() - art_end - kMostSauceBytes);
    }
    if (read_so_far && !read_so_far(total)) {
      error = StoppedAt(input.name());
      return false;
    }
  }
}

}  // namespace scrivlet
