/*
 * Checks how a Terminal takes over a tty, questions it and puts it back, with FakeTerminal holding
 * the far end. Modes and window size are checked on the pty itself, while the bytes written are
 * read from the pipe and compared exactly. Where a test needs answers, a thread in the fake waits
 * for the question and types the reply into the pty, so it has to be set up before TakeOver.
 * Reading the output also empties it, so a comparison covers just what was written since the last
 * one. The final test follows a StderrCapture over a plain pipe.
 */
#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "terminal/frame_pacer.h"
#include "terminal/key_decoder.h"
#include "terminal/stderr_capture.h"
#include "terminal/terminal_facts.h"
#include "tests/support/key_bytes.h"

namespace scrivlet {
namespace {

// The far side of a terminal: the program reads a pty, so its modes are
// real, and writes to a pipe that the test reads (a pipe hands over every
// byte as soon as it is written). A thread can play the terminal answering
// the start-up question.
class FakeTerminal {
 public:
  FakeTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    EXPECT_EQ(pipe(output_), 0);
    // Without this, ReadAvailable would block on an empty pipe, because the write end stays open
    // and end of file never comes.
    fcntl(output_[0], F_SETFL, O_NONBLOCK);
    SetSize(25, 80);
  }
  ~FakeTerminal() {
    // The thread uses these descriptors, so it has to end before they are closed.
    if (answerer_.joinable()) answerer_.join();
    for (int fd : {master_, slave_, output_[0], output_[1]}) close(fd);
  }

  int in() const { return slave_; }
  int out() const { return output_[1]; }

  void SetSize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }

  // Sends `reply` once the program has asked for the device attributes.
  void AnswerWith(std::string reply) {
    // `reply` is captured by value, so the thread does not depend on the parameter, which is gone
    // once AnswerWith returns. An earlier answerer has to be joined first: assigning over a
    // joinable std::thread ends the process.
    answerer_ = std::thread([this, reply] {
      // The search covers all bytes gathered so far, so a request split between two reads is still
      // found.
      while (seen_.find("\x1b[c") == std::string::npos) {
        pollfd output{output_[0], POLLIN, 0};
        if (poll(&output, 1, 5000) <= 0) return;
        ReadAvailable(seen_);
      }
      [[maybe_unused]] ssize_t written = write(master_, reply.data(), reply.size());
    });
  }

  // Everything the program wrote since the last call.
  std::string Output() {
    // seen_ has no lock: joining the thread first is what allows touching it here. The bytes the
    // thread took from the pipe come first, then those still in it, which keeps the order of
    // writing.
    if (answerer_.joinable()) answerer_.join();
    std::string bytes = std::move(seen_);
    seen_.clear();
    ReadAvailable(bytes);
    return bytes;
  }

 private:
  void ReadAvailable(std::string& into) {
    char buffer[4096];
    ssize_t count;
    while ((count = read(output_[0], buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(count));
  }

  int master_ = -1;
  int slave_ = -1;
  int output_[2] = {-1, -1};
  std::thread answerer_;
  std::string seen_;
};

// Goes field by field, since memcmp would also compare padding bytes. Line speeds are not looked
// at.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// Three requests in one string: the cursor shape, the state of mode 1036 and the device attributes
// (DA1). DA1 comes last because answers arrive in the order of the requests, so once it is there,
// no earlier answer is still on its way.
constexpr std::string_view kQuestion = "\x1bP$q q\x1b\\\x1b[?1036$p\x1b[c";
constexpr std::string_view kTaken = "\x1b[?7l\x1b[?25l\x1b[?1036h";

TEST(TerminalTest, TakesRawModesAndGivesBackTheOriginalOnes) {
  FakeTerminal fake;
  const termios original = fake.Modes();
  Terminal terminal(fake.in(), fake.out());
  KeyDecoder decoder;
  ASSERT_EQ(terminal.TakeOver(decoder, SteadyFrameClock(), 0), "");

  const termios raw = fake.Modes();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << "no line editing, no echo, Ctrl-C is a key";
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | ISTRIP), 0u) << "Ctrl-S, Enter and 8-bit bytes arrive as typed";
  EXPECT_EQ(raw.c_cc[VMIN], 0) << "reads never block";
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(raw.c_oflag, original.c_oflag);
  EXPECT_EQ(fake.Output(), kTaken)
      << "autowrap off, cursor hidden, meta sends Escape; no question when told not to ask";

  terminal.Restore();
  EXPECT_TRUE(SameModes(fake.Modes(), original));
  // With nothing asked, the shape goes back as 0 and mode 1036 as off. The last three sequences
  // undo kTaken in reverse order.
  EXPECT_EQ(fake.Output(), "\x1b[0m\x1b[0 q\x1b[?1036l\x1b[?25h\x1b[?7h");
  terminal.Restore();
  EXPECT_EQ(fake.Output(), "") << "given back once";
}

TEST(TerminalTest, TheEraseCharacterComesFromTheOriginalModes) {
  FakeTerminal fake;
  termios modes = fake.Modes();
  // 8 is Ctrl-H. A pty normally starts with 127, so a built-in default could not pass for the
  // value read.
  modes.c_cc[VERASE] = 8;
  tcsetattr(fake.in(), TCSANOW, &modes);
  Terminal terminal(fake.in(), fake.out());
  ASSERT_EQ(terminal.ReadModes(), "");
  EXPECT_EQ(terminal.erase(), 8);
}

// The terminal's answers to the start-up questions, and what goes back at
// the end: the cursor shape and the meta mode as they were, or for a terminal
// that does not say, the shape its kind starts with and the mode off.
TEST(TerminalTest, WhatTheTerminalSaysAtStartIsGivenBackAtTheEnd) {
  struct Case {
    const char* name;
    std::string term;
    std::string reply;
    std::optional<int> shape;
    std::string shape_restore;
    std::string meta_restore;
  };
  // A mode answer ending in ;1 or ;3 puts mode 1036 back on; ;2, ;0 or no answer puts it off.
  // Without a reported shape, 2 goes back when TERM is an rxvt name and DA1 is ?1;2c. Either sign
  // alone is not enough: "screen" with the same DA1 gets 0, and so does rxvt-unicode with ?62;22c.
  const Case cases[] = {
      {"xterm: shape and mode reported", "xterm-256color",
       "\x1bP1$r2 q\x1b\\\x1b[?1036;1$y\x1b[?64;1;2;6;9;15;18;21;22c", 2, "\x1b[2 q", "\x1b[?1036h"},
      {"xterm, mode off", "xterm", "\x1bP1$r4 q\x1b\\\x1b[?1036;2$y\x1b[?64;1;2c", 4, "\x1b[4 q", "\x1b[?1036l"},
      {"tmux: neither question answered", "screen", "\x1b[?1;2c", std::nullopt, "\x1b[0 q", "\x1b[?1036l"},
      {"urxvt: only DA1", "rxvt-unicode-256color", "\x1b[?1;2c", std::nullopt, "\x1b[2 q", "\x1b[?1036l"},
      {"urxvt under plain TERM=rxvt", "rxvt", "\x1b[?1;2c", std::nullopt, "\x1b[2 q", "\x1b[?1036l"},
      {"TERM says urxvt, DA1 says otherwise", "rxvt-unicode", "\x1b[?62;22c", std::nullopt, "\x1b[0 q", "\x1b[?1036l"},
      {"shape refused, mode unknown to the terminal", "xterm", "\x1bP0$r\x1b\\\x1b[?1036;0$y\x1b[?62;22c", std::nullopt,
       "\x1b[0 q", "\x1b[?1036l"},
      {"permanently set", "xterm", "\x1b[?1036;3$y\x1b[?1;2c", std::nullopt, "\x1b[0 q", "\x1b[?1036h"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeTerminal fake;
    fake.AnswerWith(test.reply);
    Terminal terminal(fake.in(), fake.out(), test.term);
    KeyDecoder decoder;
    // The real clock: the wait ends at the DA1 answer, long before the timeout.
    ASSERT_EQ(terminal.TakeOver(decoder, SteadyFrameClock(), 5000), "");
    EXPECT_EQ(fake.Output(), std::string(kQuestion) + std::string(kTaken));
    EXPECT_EQ(terminal.cursor_shape(), test.shape);
    EXPECT_EQ(decoder.TakeKey(), std::nullopt) << "answers are no keys";

    terminal.Restore();
    EXPECT_EQ(fake.Output(), "\x1b[0m" + test.shape_restore + test.meta_restore + "\x1b[?25h\x1b[?7h");
  }
}

TEST(TerminalTest, WithoutAnyAnswerTheWaitEndsAtItsTimeAndTheDefaultsGoBack) {
  FakeTerminal fake;
  Terminal terminal(fake.in(), fake.out(), "rxvt-unicode");
  KeyDecoder decoder;
  ASSERT_EQ(terminal.TakeOver(decoder, SteadyFrameClock(), 50), "");
  EXPECT_EQ(terminal.meta_sends_escape(), std::nullopt);
  fake.Output();
  terminal.Restore();
  EXPECT_EQ(fake.Output(), "\x1b[0m\x1b[0 q\x1b[?1036l\x1b[?25h\x1b[?7h") << "no DA1: the kind is not known";
}

TEST(TerminalTest, KeysTypedBeforeTheAnswerStayQueued) {
  FakeTerminal fake;
  // x comes before the shape answer and y between it and DA1, so the answers have to be lifted out
  // from among the keys without losing or reordering any.
  fake.AnswerWith("x\x1bP1$r4 q\x1b\\y\x1b[?1;2c");
  Terminal terminal(fake.in(), fake.out());
  KeyDecoder decoder;
  ASSERT_EQ(terminal.TakeOver(decoder, SteadyFrameClock(), 5000), "");
  EXPECT_EQ(terminal.cursor_shape(), 4);
  EXPECT_EQ(decoder.TakeKey(), Key::Character('x'));
  EXPECT_EQ(decoder.TakeKey(), Key::Character('y'));
}

TEST(TerminalTest, CursorShapeAnswersAreReadStrictly) {
  // A leading 0$r is a refusal even with a shape behind it. A missing number counts as 0, while 7,
  // the two-digit 12 and a setting not ending in " q" give nothing.
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"1$r2 q", 2},
      {"1$r4 q", 4},
      {"1$r q", 0},
      {"1$r6 q", 6},
      {"0$r", std::nullopt},
      {"0$r2 q", std::nullopt},
      {"1$r7 q", std::nullopt},
      {"1$r12 q", std::nullopt},
      {"1$r0m", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [payload, shape] : cases) EXPECT_EQ(ParseCursorShapeReply(payload), shape) << payload;

  // States 1 and 3 read as set; 0, 2 and 4 as not set. The mode number has to match in full, so
  // 10361 does not pass for 1036.
  const std::pair<std::string_view, std::optional<bool>> modes[] = {
      {"1036;1", true},          {"1036;3", true},         {"1036;2", false},         {"1036;4", false},
      {"1036;0", false},         {"1035;1", std::nullopt}, {"10361;1", std::nullopt}, {"1036;", std::nullopt},
      {"1036;12", std::nullopt}, {"1036;5", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [payload, set] : modes) EXPECT_EQ(ParseModeReply(payload, 1036), set) << payload;
}

TEST(TerminalTest, AStopGivesTheTerminalBackAndTheContinuationTakesItAgain) {
  FakeTerminal fake;
  const termios original = fake.Modes();
  Terminal terminal(fake.in(), fake.out());
  KeyDecoder decoder;
  ASSERT_EQ(terminal.TakeOver(decoder, SteadyFrameClock(), 0), "");
  const termios raw = fake.Modes();
  const std::string restore = terminal.RestoreBytes();
  fake.Output();

  terminal.Suspend();
  EXPECT_TRUE(SameModes(fake.Modes(), original));
  EXPECT_EQ(fake.Output(), restore);

  terminal.Resume();
  EXPECT_TRUE(SameModes(fake.Modes(), raw));
  EXPECT_EQ(fake.Output(), kTaken);

  // Suspend must not count as the final restore: after Resume there is something to give back
  // again.
  terminal.Restore();
  EXPECT_TRUE(SameModes(fake.Modes(), original));
  EXPECT_EQ(fake.Output(), restore);
}

TEST(TerminalTest, SizeComesFromTheTerminal) {
  FakeTerminal fake;
  fake.SetSize(40, 100);
  Terminal terminal(fake.in(), fake.out());
  const std::optional<TerminalSize> size = terminal.Size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->rows, 40);
  EXPECT_EQ(size->columns, 100);

  fake.SetSize(0, 0);
  EXPECT_FALSE(terminal.Size()) << "a terminal that does not tell";
}

TEST(TerminalTest, WritingToAClosedOutputFails) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Terminal terminal(fds[0], fds[1]);
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the test
  // program. When it is ignored, write fails with EPIPE instead, and Write has to report that.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(terminal.Write("x"));
  signal(SIGPIPE, SIG_DFL);
  close(fds[1]);
}

TEST(TerminalStderrTest, WhatGoesToStderrMeanwhileComesOutAfterwards) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  const int stream = dup(pipe_fds[1]);  // stands in for fd 2
  char buffer[64];
  {
    StderrCapture capture(stream);
    ASSERT_TRUE(capture.Start());
    ASSERT_EQ(write(stream, "caught\n", 7), 7);
    // The write end is still open, so an empty pipe gives -1 here; 0 would mean end of file.
    EXPECT_LT(read(pipe_fds[0], buffer, sizeof buffer), 0) << "nothing reached the real stream yet";
    capture.Finish();
    ASSERT_EQ(read(pipe_fds[0], buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), "caught\n");
  }
  // Written after the capture is destroyed, so neither Finish nor the destructor may leave
  // `stream` redirected or closed.
  ASSERT_EQ(write(stream, "direct", 6), 6);
  ASSERT_EQ(read(pipe_fds[0], buffer, sizeof buffer), 6) << "the real stream is back";
  for (int fd : {stream, pipe_fds[0], pipe_fds[1]}) close(fd);
}

}  // namespace
}  // namespace scrivlet
