#include "terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/write_all.h"
#include "terminal/terminal_facts.h"

namespace scrivlet {
namespace {

termios RawModes(const termios& original) {
  termios raw = original;
  // Every key reaches the program as typed: no echo, no line editing, no
  // flow control, and Ctrl-C, Ctrl-Z and Ctrl-\ are keys rather than signals.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Output processing stays: frames place every cell with CUP and hold no
  // line ends, and anything else written meanwhile still looks right.
  // Reads return at once with whatever is there; waiting is done with poll().
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

std::string Terminal::ReadModes() {
  if (tcgetattr(in_fd_, &original_) != 0) {
    return std::string("cannot read the terminal's settings: ") + std::strerror(errno);
  }
  raw_ = RawModes(original_);
  modes_read_ = true;
  return "";
}

std::string Terminal::TakeOver(KeyDecoder& decoder, FrameClock& clock, int64_t query_timeout_ms) {
  if (!modes_read_) {
    if (std::string error = ReadModes(); !error.empty()) return error;
  }
  if (tcsetattr(in_fd_, TCSANOW, &raw_) != 0) {
    return std::string("cannot set up the terminal: ") + std::strerror(errno);
  }
  steps_.push_back(Step{"", "", true});

  if (query_timeout_ms > 0) AskTerminal(decoder, clock, query_timeout_ms);

  std::string pending;
  steps_.push_back(Step{"\x1b[?7l", "\x1b[?7h", false});
  Apply(steps_.back(), pending);
  steps_.push_back(Step{"\x1b[?25l", "\x1b[?25h", false});
  Apply(steps_.back(), pending);
  // Without an answer the mode is taken to have been off, xterm's default.
  steps_.push_back(Step{std::string(kMetaSendsEscapeOn),
                        std::string(meta_sends_escape_.value_or(false) ? kMetaSendsEscapeOn : kMetaSendsEscapeOff),
                        false});
  Apply(steps_.back(), pending);
  // The shape is only set later, by the first visible cursor, but giving it
  // back costs nothing when it never was.
  const int shape = CursorShapeToRestore(cursor_shape_, term_, device_attributes_);
  steps_.push_back(Step{"", "\x1b[" + std::to_string(shape) + " q", false});
  steps_.push_back(Step{"", "\x1b[0m", false});
  if (!Write(pending)) return std::string("cannot write to the terminal: ") + std::strerror(errno);
  return "";
}

void Terminal::AskTerminal(KeyDecoder& decoder, FrameClock& clock, int64_t timeout_ms) {
  if (!Write(std::string(kAskCursorShape) + std::string(kAskMetaSendsEscape) + std::string(kAskDeviceAttributes))) {
    return;
  }
  const int64_t deadline = clock.NowMs() + timeout_ms;
  for (;;) {
    while (std::optional<TerminalReply> reply = decoder.TakeReply()) {
      switch (reply->kind) {
        case TerminalReply::Kind::kControlString:
          if (std::optional<int> shape = ParseCursorShapeReply(reply->payload)) cursor_shape_ = shape;
          break;
        case TerminalReply::Kind::kModeReport:
          if (std::optional<bool> set = ParseModeReply(reply->payload, kMetaSendsEscapeMode)) meta_sends_escape_ = set;
          break;
        case TerminalReply::Kind::kDeviceAttributes:
          device_attributes_ = std::move(reply->payload);
          return;
      }
    }
    const int64_t now = clock.NowMs();
    if (now >= deadline) return;
    pollfd input{in_fd_, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if (!ReadInto(decoder, clock.NowMs())) return;
    if ((input.revents & POLLIN) == 0) return;  // hung up
  }
}

void Terminal::Apply(const Step& step, std::string& pending) {
  if (step.raw_modes) {
    Write(pending);
    pending.clear();
    tcsetattr(in_fd_, TCSANOW, &raw_);
  }
  pending += step.take_bytes;
}

void Terminal::Undo(const Step& step, std::string& pending) {
  pending += step.undo_bytes;
  if (step.raw_modes) {
    Write(pending);
    pending.clear();
    tcsetattr(in_fd_, TCSADRAIN, &original_);
  }
}

void Terminal::UndoAll() {
  std::string pending;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) Undo(*step, pending);
  if (!pending.empty()) Write(pending);
}

void Terminal::Suspend() {
  if (suspended_) return;
  UndoAll();
  suspended_ = true;
}

void Terminal::Resume() {
  if (!suspended_) return;
  std::string pending;
  for (const Step& step : steps_) Apply(step, pending);
  if (!pending.empty()) Write(pending);
  suspended_ = false;
}

void Terminal::Restore() {
  if (!suspended_) UndoAll();
  steps_.clear();
  suspended_ = false;
}

std::string Terminal::RestoreBytes() const {
  std::string bytes;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) bytes += step->undo_bytes;
  return bytes;
}

bool Terminal::Write(std::string_view bytes) {
  const std::lock_guard lock(write_mutex_);
  // Someone may have made the terminal non-blocking: then it is waited for.
  return WriteAllThrough(::write, out_fd_, bytes, WhenFull::kWait, NeverStop) == 0;
}

bool Terminal::ReadInto(KeyDecoder& decoder, int64_t now_ms) {
  unsigned char buffer[256];
  for (;;) {
    const ssize_t count = read(in_fd_, buffer, sizeof buffer);
    if (count > 0) {
      for (ssize_t i = 0; i < count; ++i) decoder.Feed(buffer[i], now_ms);
      continue;
    }
    if (count == 0) return true;  // nothing more waiting
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

std::optional<TerminalSize> Terminal::Size() const {
  for (int fd : {out_fd_, in_fd_}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      return TerminalSize{size.ws_row, size.ws_col};
    }
  }
  return std::nullopt;
}

}  // namespace scrivlet
