/*
 * Drives the full-screen dialogue on a real terminal, from opening it to giving it back. Opening
 * reads the modes, installs the signal handlers and only then changes the terminal. Keys pass from
 * the terminal through the decoder, and aside into held_keys_ while the notice shows; frames are
 * built from the screen model in frame_ and go out in one write. Signals are acted on when
 * PollKey, IdleWait, FrameDue or Present next runs. Losing the terminal during the run sets lost_,
 * which stops further frames, and reaches the caller as a ProgramEnd.
 */
#include "terminal/terminal_console.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "posix/write_all.h"
#include "terminal/terminal_facts.h"

namespace scrivlet {
namespace {

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  WriteAll(fd, text);
}

// Raw input delivers Ctrl-C as the byte 3 instead of raising SIGINT, so it has to be recognised as
// a key.
constexpr Key kCtrlC = Key::Character(3);

}  // namespace

std::string RefusedTerm(std::string_view term) {
  // The whole name must match: "dumb" is refused, while "dumber" or an empty TERM passes.
  if (std::find(std::begin(kTermsWithoutCursorPlacement), std::end(kTermsWithoutCursorPlacement), term) ==
      std::end(kTermsWithoutCursorPlacement)) {
    return "";
  }
  return "TERM is '" + std::string(term) +
         "': this terminal cannot place the cursor, which the full-screen dialogue needs.\n"
         "Run scrivlet in a terminal emulator, with TERM naming it (such as TERM=xterm-256color),\n"
         "or convert with scrivlet-convert, which needs no screen.";
}

TerminalConsole::Opened TerminalConsole::Open() {
  if (!isatty(STDIN_FILENO)) return {nullptr, "standard input is not a terminal"};
  if (!isatty(STDOUT_FILENO)) return {nullptr, "standard output is not a terminal"};
  Options options;
  if (const char* term = std::getenv("TERM")) options.term = term;
  return Open(std::move(options));
}

TerminalConsole::Opened TerminalConsole::Open(Options options) {
  if (!isatty(options.in_fd)) return {nullptr, "standard input is not a terminal"};
  if (std::string refusal = RefusedTerm(options.term); !refusal.empty()) return {nullptr, std::move(refusal)};
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(std::move(options)));
  if (std::string error = console->Start(); !error.empty()) {
    // Gives back whatever Start had changed before the caller prints the error.
    console->Restore();
    return {nullptr, std::move(error)};
  }
  return {std::move(console), ""};
}

// options_ is declared before clock_ and terminal_ and so is initialised first; both read it here
// after the move.
TerminalConsole::TerminalConsole(Options options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SteadyFrameClock()),
      terminal_(options_.in_fd, options_.out_fd, options_.term) {}

TerminalConsole::~TerminalConsole() { Restore(); }

std::string TerminalConsole::Start() {
  if (std::string error = terminal_.ReadModes(); !error.empty()) return error;
  // The erase character is known only once ReadModes has succeeded.
  decoder_ = KeyDecoder(terminal_.erase());
  if (options_.capture_stderr) stderr_capture_.Start();
  // Before the terminal changes, so that no signal finds it half set up.
  signals_ = std::make_unique<TerminalSignals>();
  // Set before TakeOver, which can fail halfway. Restore then finds lost_ set as well and draws no
  // final frame, but still has the terminal undo the steps that were done.
  started_ = true;
  if (std::string error = terminal_.TakeOver(decoder_, clock_, options_.cursor_query_timeout_ms); !error.empty()) {
    lost_ = true;
    return error;
  }
  renderer_.Invalidate();
  MeasureSize();
  return "";
}

// Runs at the start and after each batch of signals. With no fitting layout the renderer keeps its
// former one and ShowsNotice turns true. The crash bytes hold the row below the screen, so they
// are rebuilt with every new layout.
void TerminalConsole::MeasureSize() {
  size_ = terminal_.Size();
  layout_ = LayoutFor(size_);
  if (layout_) renderer_.SetLayout(*layout_);
  UpdateCrashRestore();
}

std::string TerminalConsole::BelowTheScreen() const {
  // The line feed scrolls the terminal when the screen fills it.
  std::string bytes;
  AppendCursorPosition(BottomTerminalRow(layout_.value_or(RowLayout::kAllRows)), 1, bytes);
  return bytes + "\n";
}

void TerminalConsole::UpdateCrashRestore() {
  if (!signals_) return;
  signals_->SetCrashRestore(CrashRestore{
      .terminal_in_fd = terminal_.in_fd(),
      .terminal_out_fd = terminal_.out_fd(),
      .modes = terminal_.original_modes(),
      .bytes = terminal_.RestoreBytes() + BelowTheScreen(),
      .captured_stderr_fd = stderr_capture_.captured_fd(),
      .real_stderr_fd = stderr_capture_.real_fd(),
  });
}

// Worked out anew on each call, since it depends on the screen's content as well as on the size:
// the notice can come or go without a resize.
bool TerminalConsole::ShowsNotice() const { return !layout_ || !ShowsAll(*layout_, screen()); }

bool TerminalConsole::HasKey() const { return !held_keys_.empty() || decoder_.HasKey(); }

// Empties the decoder into held_keys_, keeping the typed order. With typed_now false a Ctrl-C is
// held like other keys, because it was typed before the notice was seen to apply.
void TerminalConsole::HoldKeys(bool typed_now) {
  while (const std::optional<Key> key = decoder_.TakeKey()) {
    if (typed_now && *key == kCtrlC) throw ProgramEnd{kInterruptedStatus};
    held_keys_.push_back(*key);
  }
}

void TerminalConsole::ReadInput() {
  const int64_t now = clock_.NowMs();
  // A sequence whose time ran out ends before newer bytes join it.
  decoder_.Tick(now);
  const bool notice = ShowsNotice();
  // Empties the decoder before reading, so that what it holds after ReadInto counts as typed at
  // the notice.
  if (notice) HoldKeys(false);
  if (!terminal_.ReadInto(decoder_, now)) {
    lost_ = true;
    throw ProgramEnd{1};
  }
  decoder_.Tick(now);
  if (notice) HoldKeys(true);
  // Late answers to the start-up questions are no keys.
  while (decoder_.TakeReply()) {
  }
}

// Returns true also when there was nothing to write. The notice is drawn once and then left alone
// until notice_shown_ is cleared; a signal does that, so a resize draws it again at the new width.
bool TerminalConsole::DrawFrame() {
  if (lost_) return false;
  frame_.clear();
  if (ShowsNotice()) {
    if (notice_shown_) return true;
    frame_ = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    const std::string notice = TooSmallNotice(*size_, RowsNeeded(screen()));
    int row = 0;
    for (const std::string& line : WrapWords(notice, size_->columns)) {
      // Rows count from 1, and lines that do not fit are dropped: on a terminal of 3 rows the
      // fourth line ends the loop.
      if (++row > size_->rows) break;
      AppendCursorPosition(row, 1, frame_);
      frame_ += line;
    }
    notice_shown_ = true;
    // The notice has overwritten the screen, so the next Render must not rely on what it drew
    // earlier.
    renderer_.Invalidate();
  } else {
    notice_shown_ = false;
    renderer_.Render(screen(), frame_);
  }
  if (frame_.empty() || terminal_.Write(frame_)) return true;
  lost_ = true;
  return false;
}

void TerminalConsole::Draw() {
  if (!DrawFrame()) throw ProgramEnd{1};
}

void TerminalConsole::HandleSignals() {
  if (!signals_) return;
  // Loops because more signals can arrive while the terminal is suspended or drawn; it ends when
  // Take reports nothing.
  for (;;) {
    const SignalEvents events = signals_->Take();
    // The shell's convention for death by signal: SIGTERM, 15, gives status 143.
    if (events.terminate != 0) throw ProgramEnd{128 + events.terminate};
    if (!events.any()) return;
    if (events.stop) Suspend();
    // SIGSTOP cannot be caught, so after it only the SIGCONT is seen; the terminal is taken again
    // in that case too.
    if (events.stop || events.resumed) terminal_.Resume();
    // Whatever happened to the terminal meanwhile, it is drawn anew.
    MeasureSize();
    renderer_.Invalidate();
    notice_shown_ = false;
    Draw();
    pacer_.Drawn(clock_.NowMs());
  }
}

void TerminalConsole::Suspend() {
  // The screen stays as it is, with the shell's prompt after the cursor.
  if (DrawFrame() && !ShowsNotice()) {
    frame_.clear();
    renderer_.ParkCursor(screen(), frame_);
    terminal_.Write(frame_);
  }
  terminal_.Suspend();
  // Returns only when the process has been continued; HandleSignals then takes the terminal back.
  signals_->StopProcess();
}

std::optional<Key> TerminalConsole::PollKey() {
  if (TerminalSignals::Pending()) HandleSignals();
  ReadInput();
  if (ShowsNotice()) return std::nullopt;
  // Held keys are older than those in the decoder, so they go out first.
  if (held_keys_.empty()) return decoder_.TakeKey();
  const Key key = held_keys_.front();
  held_keys_.pop_front();
  return key;
}

void TerminalConsole::IdleWait() {
  if (TerminalSignals::Pending()) HandleSignals();
  // Keys already decoded no longer show on the file descriptor, so poll could sleep while one is
  // waiting.
  if (!ShowsNotice() && HasKey()) return;
  Draw();
  pacer_.Drawn(clock_.NowMs());

  // poll skips an entry whose descriptor is -1.
  pollfd fds[2] = {{terminal_.in_fd(), POLLIN, 0}, {signals_ ? signals_->wake_fd() : -1, POLLIN, 0}};
  int timeout = -1;
  if (const std::optional<int64_t> deadline = decoder_.Deadline()) {
    // A deadline of 1050 at time 1000 waits 50 ms. One already past gives 0, since a negative
    // timeout would make poll wait without end.
    timeout = static_cast<int>(std::clamp<int64_t>(*deadline - clock_.NowMs(), 0, INT_MAX));
  }
  const int ready = poll(fds, 2, timeout);
  if (ready < 0 && errno != EINTR) {
    lost_ = true;
    throw ProgramEnd{1};
  }
  if (TerminalSignals::Pending()) HandleSignals();
  // A hangup can come with input still unread, so that is read before the terminal is given up.
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    ReadInput();
    if ((fds[0].revents & POLLIN) == 0) {
      lost_ = true;  // hung up with nothing more to read
      throw ProgramEnd{1};
    }
  } else {
    // No input came, so a sequence left incomplete past its deadline is ended here.
    decoder_.Tick(clock_.NowMs());
  }
}

void TerminalConsole::SoundTone(int frequency, double duration_ticks) {
  if (tone_sink_) tone_sink_(frequency, duration_ticks);
}

void TerminalConsole::SetToneSink(std::function<void(int, double)> sink) { tone_sink_ = std::move(sink); }

bool TerminalConsole::WriteBetweenFrames(std::string_view bytes) { return terminal_.Write(bytes); }

bool TerminalConsole::FrameDue() {
  if (TerminalSignals::Pending()) HandleSignals();
  if (lost_) return false;
  const int64_t now = clock_.NowMs();
  if (ShowsNotice()) {
    if (!notice_shown_) return pacer_.Due(now);
    // A busy run reads no keys, yet Ctrl-C at the notice must end it.
    if (input_pacer_.Due(now)) {
      input_pacer_.Drawn(now);
      ReadInput();
    }
    return false;
  }
  // An unchanged screen asks for no frame, however long ago the last one was drawn.
  if (renderer_.UpToDate(screen())) return false;
  return pacer_.Due(now);
}

void TerminalConsole::Present() {
  if (TerminalSignals::Pending()) HandleSignals();
  ReadInput();
  Draw();
  pacer_.Drawn(clock_.NowMs());
}

// The order matters: the final frame goes out while the terminal is still taken over, and the
// cursor moves below the screen only after it is given back. The signal handlers stay until then,
// so a signal cannot end the program halfway. Exit messages come last, after the captured stderr.
void TerminalConsole::Restore(CursorAtEnd cursor) {
  if (restored_) return;
  // Set before the work, so the destructor's later call returns at once.
  restored_ = true;
  const bool drawn = started_ && !lost_;
  const bool notice = ShowsNotice();
  if (drawn) {
    frame_.clear();
    if (notice) {
      // A cleared terminal, the cursor at its top: nothing of the notice is
      // left to stand in the way.
      frame_ = "\x1b[0m\x1b[H\x1b[2J";
    } else {
      renderer_.Render(screen(), frame_);
      renderer_.ParkCursor(screen(), frame_);
    }
    terminal_.Write(frame_);
  }
  terminal_.Restore();
  // Messages and the shell's prompt then start on a line of their own.
  if (drawn && !notice && cursor == CursorAtEnd::kBelowTheScreen) terminal_.Write(BelowTheScreen());
  signals_.reset();
  stderr_capture_.Finish();
  for (const std::string& line : exit_messages_) WriteLine(STDERR_FILENO, line);
  exit_messages_.clear();
}

void TerminalConsole::AddExitMessage(std::string line) {
  if (restored_) {
    WriteLine(STDERR_FILENO, line);
  } else {
    exit_messages_.push_back(std::move(line));
  }
}

}  // namespace scrivlet
