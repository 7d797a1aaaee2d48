/*
 * Paints the run's steps and counters at fixed places in the screen model, marking a finished step
 * by repainting it in another colour. Reading and Converted share Counters, which also notes that
 * the counters are on screen; Failing uses that note before the trap paints its own lines.
 */
#include "dialogue/progress_painter.h"

#include <string>
#include <string_view>

#include "dialogue/screen_layout.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

int StepColour(bool done) { return done ? kDoneForeground : kWorkingForeground; }

void ShowStep(Screen& screen, const PlacedText& step, bool done) {
  screen.PrintAt(step.row, step.column, StepColour(done), step.background, step.text);
}

// The digits of a counter, without the sign position.
std::string Digits(int64_t number) { return NumberText(number).substr(1); }

std::string WritingLine(int64_t line_number) { return std::string(kWritingCounter.text) + Digits(line_number); }

}  // namespace

void ProgressPainter::Opening(bool done) { ShowStep(screen_, kOpeningStep, done); }

void ProgressPainter::Creating(bool done) { ShowStep(screen_, kCreatingStep, done); }

// With 200 of 500 bytes done the run passes 201, shown as "Reading byte #201/500".
void ProgressPainter::Reading(int64_t next_byte, int64_t total, int64_t line_number) {
  Counters(kWorkingForeground, next_byte, total, line_number);
}

void ProgressPainter::Converted(int64_t total, int64_t line_number) {
  Counters(kDoneForeground, total, total, line_number);
}

// Nothing is padded, so a shorter number would leave old digits behind it.
void ProgressPainter::Counters(int foreground, int64_t first, int64_t total, int64_t line_number) {
  screen_.PrintAt(kReadingCounter.row, kReadingCounter.column, foreground, kReadingCounter.background,
                  std::string(kReadingCounter.text) + Digits(first) + "/" + Digits(total));
  screen_.PrintAt(kWritingCounter.row, kWritingCounter.column, foreground, kWritingCounter.background,
                  WritingLine(line_number));
  counters_shown_ = true;
}

void ProgressPainter::Done() { Show(screen_, kDoneLine); }

void ProgressPainter::Failing(bool converting, int64_t line_number) {
  // The trap writes rows 15 and 16 only, so this count on row 17 stays readable.
  if (converting) {
    screen_.PrintAt(kWritingCounter.row, kWritingCounter.column, kWorkingForeground, kWritingCounter.background,
                    WritingLine(line_number));
  }
  // The counters' row may hold the trap's shorter line next: no digits may
  // stand behind it.
  if (counters_shown_) {
    // "Try again? (Y/N)" covers 16 columns; after "Reading byte #201/500" the tail "1/500" would
    // remain.
    screen_.PrintAt(kReadingCounter.row, 1, kWorkingForeground, kReadingCounter.background, std::string(kColumns, ' '));
  }
}

}  // namespace scrivlet
