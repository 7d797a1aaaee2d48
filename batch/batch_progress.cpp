#include "batch/batch_progress.h"

#include <cstdio>

namespace scrivlet {
namespace {

constexpr size_t kNameWidth = 32;  // leaves room for the figures within kWidth
constexpr double kMebibyte = 1024.0 * 1024.0;

// The end of a long name, which tells files of one directory apart.
std::string Shortened(std::string_view name) {
  if (name.size() <= kNameWidth) return std::string(name);
  return "..." + std::string(name.substr(name.size() - (kNameWidth - 3)));
}

}  // namespace

void ProgressLine::Begin(std::string_view name, std::optional<uint64_t> total) {
  End();
  name_ = Shortened(name);
  total_ = total;
  last_drawn_ms_.reset();
}

void ProgressLine::Update(uint64_t done) {
  if (total_ ? *total_ <= kThreshold : done <= kThreshold) return;
  const int64_t now = now_ms_();
  if (last_drawn_ms_ && now - *last_drawn_ms_ < kIntervalMs) return;
  last_drawn_ms_ = now;
  char figures[64];
  if (total_) {
    const uint64_t percent = done >= *total_ ? 100 : done * 100 / *total_;
    std::snprintf(figures, sizeof figures, ": %3u%% of %.1f MiB", static_cast<unsigned>(percent),
                  static_cast<double>(*total_) / kMebibyte);
  } else {
    std::snprintf(figures, sizeof figures, ": %.1f MiB", static_cast<double>(done) / kMebibyte);
  }
  std::string line = "scrivlet-convert: " + name_ + figures;
  if (line.size() > kWidth) line.resize(kWidth);
  const size_t width = line.size();
  // Spaces over what a longer line before it left behind.
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  write_("\r" + line);
  if (width > drawn_width_) drawn_width_ = width;
}

void ProgressLine::End() {
  if (drawn_width_ > 0) {
    // Filled in place: GCC 12 warns falsely (-Wrestrict) on "\r" + std::string(n, ' ').
    std::string blank(drawn_width_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    write_(blank);
  }
  drawn_width_ = 0;
  last_drawn_ms_.reset();
}

}  // namespace scrivlet
