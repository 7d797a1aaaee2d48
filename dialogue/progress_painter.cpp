#include "dialogue/progress_painter.h"

#include <string>
#include <string_view>

#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr std::string_view kOpeningText = "Opening input file...";
constexpr std::string_view kCreatingText = "Creating output file...";
constexpr std::string_view kReadingText = "Reading byte #";
constexpr std::string_view kWritingText = "Writing line #";
constexpr std::string_view kDoneText = "Closing files... DONE!";

int StepColour(bool done) { return done ? kLightGrey : kBrightWhite; }

// The digits of a counter, without the sign position.
std::string Digits(int64_t number) { return NumberText(number).substr(1); }

std::string WritingLine(int64_t line_number) { return std::string(kWritingText) + Digits(line_number); }

}  // namespace

void ProgressPainter::Opening(bool done) { screen_.PrintAt(13, 1, StepColour(done), kBlue, kOpeningText); }

void ProgressPainter::Creating(bool done) { screen_.PrintAt(14, 1, StepColour(done), kBlue, kCreatingText); }

void ProgressPainter::Reading(int64_t next_byte, int64_t total, int64_t line_number) {
  Counters(kBrightWhite, next_byte, total, line_number);
}

void ProgressPainter::Converted(int64_t total, int64_t line_number) {
  Counters(kLightGrey, total, total, line_number);
}

void ProgressPainter::Counters(int foreground, int64_t first, int64_t total, int64_t line_number) {
  screen_.PrintAt(16, 1, foreground, kBlue, std::string(kReadingText) + Digits(first) + "/" + Digits(total));
  screen_.PrintAt(17, 1, foreground, kBlue, WritingLine(line_number));
  counters_shown_ = true;
}

void ProgressPainter::Done() { screen_.PrintAt(19, 1, kBrightWhite, kBlue, kDoneText); }

void ProgressPainter::Failing(bool converting, int64_t line_number) {
  if (converting) screen_.PrintAt(17, 1, kBrightWhite, kBlue, WritingLine(line_number));
  if (counters_shown_) screen_.PrintAt(16, 1, kBrightWhite, kBlue, std::string(80, ' '));
}

}  // namespace scrivlet
