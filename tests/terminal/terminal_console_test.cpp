/*
 * Runs a TerminalConsole on a pseudo-terminal for input and a pipe for output, and checks the
 * bytes it writes, the terminal modes it leaves and the way it ends. The fixture owns the
 * descriptors, a fake clock and the console: Open creates the console, Type and SetSize act from
 * the keyboard's side, and Output takes what was written since the last call. A change of size is
 * noticed through SIGWINCH, which the tests raise themselves after SetSize. Endings appear as a
 * ProgramEnd thrown from a console call, after which Restore gives the terminal back. Tests that
 * stop or abort the process use a forked child.
 */
#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/key_bytes.h"
#include "tests/support/recording_tone.h"
#include "tone/tone.h"
#include "tone/tone_backends.h"
#include "tone/tone_synthesis.h"

namespace scrivlet {
namespace {

class FakeClock final : public FrameClock {
 public:
  int64_t NowMs() override { return now_ms; }
  // Time stands still until a test adds to this, so frame pacing does not depend on how fast the
  // machine is.
  int64_t now_ms = 1000;
};

// What the program writes on taking the terminal, and on giving it back
// (after the final frame) when the terminal did not answer its questions.
constexpr std::string_view kTaken = "\x1b[?7l\x1b[?25l\x1b[?1036h";
// The three modes set in kTaken return here with the opposite letter. The colour reset and the
// default cursor shape come on top, because frames change both.
constexpr std::string_view kGivenBack = "\x1b[0m\x1b[0 q\x1b[?1036l\x1b[?25h\x1b[?7h";

// Counts occurrences that do not overlap. `part` must not be empty, or the search would stay at
// the same place.
size_t Count(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A child process, killed at the end of the test unless it ended by itself.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    // Once waitpid has collected the child, its pid may belong to another process, so it must not
    // be signalled any more.
    if (reaped_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // waitpid, given up after a few seconds, so that a child that never stops
  // or ends fails the test instead of hanging it.
  bool Wait(int& status, int options) {
    // 5000 tries with a millisecond's sleep between them make at least five seconds.
    for (int tries = 0; tries < 5000; ++tries) {
      const pid_t done = waitpid(pid_, &status, options | WNOHANG);
      if (done < 0) return false;
      if (done == pid_) {
        // A stopped child is reported too when `options` holds WUNTRACED, but it still exists, so
        // it stays marked for killing.
        reaped_ = WIFEXITED(status) || WIFSIGNALED(status);
        return true;
      }
      usleep(1000);
    }
    return false;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

// A pty for the console's input (real modes, keys typed on the master side)
// and a pipe for its output, read by the test without waiting.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  TerminalConsoleTest() {
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side can be opened only after the master has been granted and unlocked.
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    EXPECT_EQ(pipe(output_), 0);
    // Without this, Output would block at the end of the pending bytes, as the write end stays
    // open.
    fcntl(output_[0], F_SETFL, O_NONBLOCK);
    SetSize(25, 80);
    // Read before a console exists, so these are the modes that a restore has to bring back.
    tcgetattr(slave_, &original_);
  }
  ~TerminalConsoleTest() override {
    // The console uses these descriptors, so it goes before they are closed.
    console_.reset();
    for (int fd : {master_, slave_, output_[0], output_[1]}) close(fd);
  }

  TerminalConsole& Open() {
    TerminalConsole::Options options;
    options.in_fd = slave_;
    options.out_fd = output_[1];
    options.clock = &clock_;
    options.capture_stderr = false;
    // Nothing on the master side answers a query for the cursor's position. With a timeout of 0
    // the output after opening is exactly kTaken.
    options.cursor_query_timeout_ms = 0;
    TerminalConsole::Opened opened = TerminalConsole::Open(std::move(options));
    EXPECT_EQ(opened.error, "");
    // The fixture keeps the console, so the returned reference is good until the next Open or the
    // end of the test.
    console_ = std::move(opened.console);
    return *console_;
  }

  void SetSize(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel signals a new size to the foreground process group of the terminal. This pty has
    // none here, so a test that resizes an open console raises SIGWINCH itself.
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Types on the keyboard and waits until the console side can read it.
  void Type(std::string_view keys) {
    // Call this after Open: in the original line mode, input without a line end is not readable
    // and the poll below would time out.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    pollfd input{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&input, 1, 5000), 1);
  }
  // Takes the bytes out of the pipe, so a second call returns just what was written in between.
  // The loop ends when the non-blocking read finds nothing more.
  std::string Output() {
    std::string bytes;
    char buffer[8192];
    ssize_t count;
    while ((count = read(output_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
  }
  // Output, waiting (at most a few seconds) until it holds `part`; for a
  // console in another process.
  std::string OutputUntil(std::string_view part) {
    std::string bytes;
    while (bytes.find(part) == std::string::npos) {
      pollfd output{output_[0], POLLIN, 0};
      // On a timeout the bytes so far are returned, and the caller's own check for `part` then
      // fails.
      if (poll(&output, 1, 5000) <= 0) break;
      bytes += Output();
    }
    return bytes;
  }
  termios Modes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes;
  }
  bool ModesAreOriginal() const {
    const termios now = Modes();
    // Compares the input, local and output flags and VMIN; the control flags and the other control
    // characters take no part.
    return now.c_iflag == original_.c_iflag && now.c_lflag == original_.c_lflag && now.c_oflag == original_.c_oflag &&
           now.c_cc[VMIN] == original_.c_cc[VMIN];
  }

  // Runs `body` on a console in a child process of its own process group,
  // so that a stop or a crash hits the child only. The child ends with the
  // status of a ProgramEnd, 0 when the body returns.
  pid_t RunInChild(const std::function<void(TerminalConsole&)>& body) {
    const pid_t pid = fork();
    // The parent, or a failed fork with -1, returns here; everything below runs in the child.
    if (pid != 0) return pid;
    setpgid(0, 0);
    const rlimit no_core{0, 0};
    // A test that aborts the child would otherwise be able to leave a core file behind.
    setrlimit(RLIMIT_CORE, &no_core);
    int status = 0;
    try {
      TerminalConsole& console = Open();
      body(console);
      console.Restore();
    } catch (const ProgramEnd& end) {
      status = end.status;
    } catch (...) {
      // A number of its own for an unexpected exception, distinct from the statuses the tests look
      // for.
      status = 99;
    }
    // Ends the child at once. Returning would let it carry on with the parent's remaining tests,
    // and exit would run the exit handlers it inherited.
    _exit(status);
  }

  FakeClock clock_;
  int master_ = -1;
  int slave_ = -1;
  int output_[2] = {-1, -1};
  termios original_{};
  std::unique_ptr<TerminalConsole> console_;
};

TEST_F(TerminalConsoleTest, OpensOnlyOnATerminal) {
  TerminalConsole::Options options;
  // A pipe is not a terminal, so opening has to fail on the input, before anything is written.
  options.in_fd = output_[0];
  options.out_fd = output_[1];
  const TerminalConsole::Opened opened = TerminalConsole::Open(std::move(options));
  EXPECT_EQ(opened.console, nullptr);
  EXPECT_EQ(opened.error, "standard input is not a terminal");
  EXPECT_EQ(Output(), "") << "the terminal is left untouched";
}

TEST_F(TerminalConsoleTest, ADumbTerminalIsRefusedWithoutAByteWritten) {
  TerminalConsole::Options options;
  options.in_fd = slave_;
  options.out_fd = output_[1];
  // Input is a real pty here, which leaves the terminal type as the sole ground for refusal.
  options.term = "dumb";
  const TerminalConsole::Opened opened = TerminalConsole::Open(std::move(options));
  EXPECT_EQ(opened.console, nullptr);
  EXPECT_NE(opened.error.find("TERM is 'dumb'"), std::string::npos) << opened.error;
  EXPECT_NE(opened.error.find("TERM=xterm-256color"), std::string::npos) << "says what to use instead";
  EXPECT_EQ(Output(), "");
  EXPECT_TRUE(ModesAreOriginal());
  EXPECT_EQ(RefusedTerm(""), "") << "an unset TERM is no refusal";
  EXPECT_EQ(RefusedTerm("xterm"), "");
}

TEST_F(TerminalConsoleTest, TheFarewellStaysOnScreenWithTheCursorBelowItAndTheTerminalAsFound) {
  TerminalConsole& console = Open();
  EXPECT_FALSE(ModesAreOriginal());
  EXPECT_EQ(Output(), kTaken) << "autowrap off, the cursor hidden, meta sends Escape from the start";

  Screen& screen = console.screen();
  screen.SetColours(kYellow, kBlack);
  screen.ClearScreen();
  screen.PlaceCursor(1, 1, true, 6, 7);
  screen.WriteLine("Thank you");
  screen.WriteLine("=========");
  screen.WriteLine(" ");
  // No Present came before, so Restore has to draw the frame itself. The three lines put the model
  // cursor on row 4, which is where it parks.
  console.Restore(TerminalConsole::CursorAtEnd::kWherePlaced);

  const std::string out = Output();
  const size_t farewell = out.find("Thank you");
  const size_t park = out.find("\x1b[4;1H");
  // Searched from the farewell on, because a full redraw has a colour reset of its own at its
  // start.
  const size_t colours = out.find("\x1b[0m", farewell);
  ASSERT_NE(farewell, std::string::npos) << "the final frame is drawn";
  ASSERT_NE(park, std::string::npos) << out;
  EXPECT_GT(park, farewell);
  ASSERT_NE(colours, std::string::npos);
  EXPECT_GT(colours, park);
  // Runs to the end of the output, so the comparison also shows that no further move or line feed
  // follows.
  const std::string restore = out.substr(colours);
  EXPECT_EQ(restore, kGivenBack) << "colours, cursor shape, meta mode, cursor shown, autowrap on";
  EXPECT_EQ(out.find("\x1b[?1049"), std::string::npos) << "no alternate screen";
  EXPECT_TRUE(ModesAreOriginal());

  console.Restore();
  EXPECT_EQ(Output(), "") << "restored once";
}

TEST_F(TerminalConsoleTest, ABusyLoopDrawsAtMostOneFramePerIntervalAndAFinalFrameBeforeWaiting) {
  TerminalConsole& console = Open();
  Screen& screen = console.screen();
  screen.SetColours(kLightGrey, kBlue);
  screen.ClearScreen();
  screen.PlaceCursor(17, 1, true, 6, 7);  // visible, so that every frame hides it first
  console.Present();
  // Drops the bytes of the first frame, so that the count below starts from zero.
  Output();

  constexpr int kWrites = 10000;
  std::string busy;
  for (int i = 1; i <= kWrites; ++i) {
    screen.PrintAt(17, 1, kBrightWhite, kBlue, std::to_string(i));
    if (console.FrameDue()) {
      console.Present();
      busy += Output();  // as it goes, so that too many frames cannot fill the pipe
    }
    clock_.now_ms += 1;
  }
  screen.PrintAt(18, 1, kBrightWhite, kBlue, "done");
  const size_t busy_frames = Count(busy, "\x1b[?25l");
  // A frame with a visible cursor starts by hiding it, so the hides count the frames. The clock
  // runs 1 ms per write: 10000 writes at an interval of, say, 20 ms would allow 499 to 501 frames.
  EXPECT_LE(busy_frames, size_t{kWrites / FramePacer::kFrameIntervalMs + 1});
  EXPECT_GE(busy_frames, size_t{kWrites / FramePacer::kFrameIntervalMs - 1}) << "yet it does draw while busy";

  // The key is there beforehand, so IdleWait has something to return for once it has drawn the
  // pending change.
  Type("k");
  console.IdleWait();
  const std::string final_frame = Output();
  EXPECT_EQ(Count(final_frame, "\x1b[?25l"), 1u);
  EXPECT_NE(final_frame.find("done"), std::string::npos) << "the last change is shown before waiting";
  EXPECT_EQ(console.PollKey(), Key::Character('k'));

  // A whole second is added so that the interval cannot be the reason for the answer.
  clock_.now_ms += 1000;
  EXPECT_FALSE(console.FrameDue()) << "nothing changed, nothing to draw";
}

TEST_F(TerminalConsoleTest, KeysAreDecodedAndHandedOutInTheOrderTyped) {
  TerminalConsole& console = Open();
  EXPECT_EQ(console.PollKey(), std::nullopt) << "nothing typed: at once, empty";
  // Four keys arrive in one piece, and the decoder has to split them: Escape, O and P together
  // make F1.
  Type("a\x1bOP\x03\r");
  EXPECT_EQ(console.PollKey(), Key::Character('a'));
  EXPECT_EQ(console.PollKey(), Key::Scan(ScanCode::kF1)) << "F1";
  EXPECT_EQ(console.PollKey(), Key::Character(3)) << "Ctrl-C is a key, not a signal";
  EXPECT_EQ(console.WaitKey(), kEnterKey);
  Type("\x1b[A");
  EXPECT_EQ(console.WaitKey(), Key::Scan(ScanCode::kUp)) << "a key without a character";
  EXPECT_EQ(console.PollKey(), std::nullopt);
}

TEST_F(TerminalConsoleTest, ASmallTerminalShowsANoticeAndKeysWaitUntilItIsLargeEnough) {
  SetSize(20, 60);
  TerminalConsole& console = Open();
  console.screen().PrintAt(1, 1, kYellow, kRed, "Title");
  console.Present();
  EXPECT_TRUE(console.ShowsNotice());
  const std::string notice = Output();
  // Placed line by line, broken between words to fit 60 columns.
  EXPECT_NE(notice.find("\x1b[1;1HScrivlet needs a terminal of at least 80x24; this one is\x1b[2;1H"
                        "60x20. Enlarge it to go on, or press Ctrl-C to quit."),
            std::string::npos)
      << notice;
  EXPECT_EQ(notice.find("Title"), std::string::npos);

  // The key reaches the console but is held back while the notice shows, then handed out after the
  // enlargement below.
  Type("y");
  EXPECT_EQ(console.PollKey(), std::nullopt) << "the key waits";
  EXPECT_FALSE(console.FrameDue());

  SetSize(30, 100);
  // raise returns after the handler has run, so the very next console call deals with the new
  // size.
  raise(SIGWINCH);
  EXPECT_EQ(console.PollKey(), Key::Character('y'));
  // No Present was called: PollKey drew the screen itself on noticing the new size.
  const std::string screen = Output();
  EXPECT_NE(screen.find("\x1b[H\x1b[2J"), std::string::npos) << "drawn anew in full";
  EXPECT_NE(screen.find("Title"), std::string::npos);
  console.Restore();
}

// The start screen as the dialogue draws it: blue, the title bar on row 1,
// the credit box on rows 24 and 25.
void DrawStartScreen(Screen& screen) {
  screen.SetColours(kBlack, kBlue);
  screen.ClearScreen();
  screen.PrintAt(1, 1, kYellow, kRed, std::string(80, 'T'));
  screen.PrintAt(24, 58, kYellow, kRed, " Credit line one      ");
  screen.PrintAt(25, 58, kYellow, kRed, " Credit line two      ");
  // The cursor is visible, so a full frame of this screen ends with a move to row 3, column 49,
  // and the sequence that shows it.
  screen.PlaceCursor(3, 49, true, 6, 7);
}

TEST_F(TerminalConsoleTest, On24RowsTheCreditBoxTakesTheLastTwoRowsUntilRow23IsUsed) {
  SetSize(24, 80);
  TerminalConsole& console = Open();
  DrawStartScreen(console.screen());
  console.Present();
  EXPECT_FALSE(console.ShowsNotice());
  std::string out = Output();
  // Columns 1 to 57, the blue cells to the left of the box that starts in column 58.
  const std::string blue_start(57, ' ');
  EXPECT_NE(out.find("\x1b[23;1H" + blue_start + "\x1b[93;41m Credit line one"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[24;1H" + blue_start + "\x1b[93;41m Credit line two"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[25;"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[3;49H\x1b[?25h"));

  // Text on row 23 makes the screen need 25 rows. PollKey notices this by itself, without a
  // Present in between.
  console.screen().PrintAt(23, 1, kBrightWhite, kBlue, "hidden?");
  Type("a");
  EXPECT_EQ(console.PollKey(), std::nullopt) << "the notice shows: keys wait";
  console.Present();
  out = Output();
  EXPECT_NE(out.find("Scrivlet needs a terminal of at least 80x25; this one is 80x24."), std::string::npos) << out;
  EXPECT_EQ(out.find("hidden?"), std::string::npos);

  // Spaces empty the row, but PrintAt leaves the cursor on it, and that alone keeps row 23 in use
  // until PlaceCursor moves it away.
  console.screen().PrintAt(23, 1, kBrightWhite, kBlue, std::string(80, ' '));
  EXPECT_EQ(console.PollKey(), std::nullopt) << "the cursor still stands on row 23";
  console.screen().PlaceCursor(3, 49);
  EXPECT_EQ(console.PollKey(), Key::Character('a'));
  console.Present();
  out = Output();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "the whole screen again";
  EXPECT_NE(out.find("Credit line two"), std::string::npos);

  // The other exits leave the cursor on a line of its own below the screen.
  console.Restore();
  // The bottom row is 24 in this layout; with all rows shown it is 25.
  EXPECT_TRUE(Output().ends_with(std::string(kGivenBack) + "\x1b[24;1H\n"));
}

TEST_F(TerminalConsoleTest, EveryExitButTheFarewellLeavesTheCursorBelowTheScreen) {
  TerminalConsole& console = Open();
  DrawStartScreen(console.screen());
  console.Present();
  Output();
  console.Restore();
  // A line feed on the bottom row scrolls the screen up by one, which gives whatever is printed
  // next an empty line.
  EXPECT_EQ(Output(), std::string(kGivenBack) + "\x1b[25;1H\n")
      << "after the terminal is given back: row 25, column 1, a line feed";
}

TEST_F(TerminalConsoleTest, CtrlCAtTheNoticeEndsTheProgramAndOnlyThere) {
  TerminalConsole& console = Open();
  DrawStartScreen(console.screen());
  Type("\x03");
  EXPECT_EQ(console.PollKey(), Key::Character(3)) << "a key without an action on a screen that fits";

  Type("\x03");  // read by a frame before the terminal shrinks: held as a key
  console.Present();
  SetSize(20, 60);
  raise(SIGWINCH);
  // The Ctrl-C held from before the shrinking does not end the program; it waits like any other
  // key.
  EXPECT_EQ(console.PollKey(), std::nullopt);
  EXPECT_TRUE(console.ShowsNotice());

  // The "x" ahead of it shows that Ctrl-C takes effect at the notice even behind another waiting
  // key.
  Type("x\x03");
  try {
    console.PollKey();
    ADD_FAILURE() << "no ProgramEnd";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kInterruptedStatus);
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(end.status, 130);
  }
  Output();
  console.Restore();
  // Clearing leaves the cursor at the top left, so the move to the bottom row and the line feed of
  // the other exits are absent.
  EXPECT_EQ(Output(), "\x1b[0m\x1b[H\x1b[2J" + std::string(kGivenBack)) << "the notice cleared away, nothing more";
  EXPECT_TRUE(ModesAreOriginal());
}

TEST_F(TerminalConsoleTest, CtrlCAtTheNoticeEndsABusyRun) {
  TerminalConsole& console = Open();
  DrawStartScreen(console.screen());
  console.Present();
  SetSize(24, 70);
  raise(SIGWINCH);
  Type("\x03");
  // A run asks only FrameDue between its slices.
  try {
    // The count bounds the test: without a ProgramEnd the loop stops after 1000 slices of 5 ms and
    // reports the failure.
    for (int slice = 0; slice < 1000; ++slice) {
      console.screen().PrintAt(16, 1, kBrightWhite, kBlue, std::to_string(slice));
      if (console.FrameDue()) console.Present();
      clock_.now_ms += 5;
    }
    ADD_FAILURE() << "no ProgramEnd";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, kInterruptedStatus);
  }
  // The clock started at 1000. Two frame intervals are granted, plus 10 ms for two slices of the
  // loop.
  EXPECT_LT(clock_.now_ms, 1000 + 2 * FramePacer::kFrameIntervalMs + 10) << "within a frame interval or two";
}

TEST_F(TerminalConsoleTest, ResizingRedrawsTheWholeScreen) {
  TerminalConsole& console = Open();
  console.screen().PrintAt(12, 30, kYellow, kBlue, "middle");
  console.Present();
  Output();
  // This is the size the terminal already had, so the signal alone has to bring about the redraw.
  SetSize(25, 80);
  raise(SIGWINCH);
  EXPECT_FALSE(console.FrameDue()) << "the redraw happened right away";
  const std::string out = Output();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("middle"), std::string::npos);
}

TEST_F(TerminalConsoleTest, TerminatingSignalsEndTheProgramWithTheirStatus) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signal_number));
    // A shell that starts jobs in the background hands SIGINT and SIGQUIT over ignored; the
    // console's handlers are what is tested here, so each signal starts at its default.
    struct sigaction inherited {};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    // Must come before Open, since Restore puts back the action that the console found on opening.
    sigaction(signal_number, &default_action, &inherited);
    TerminalConsole& console = Open();
    // Stands outside the try block: the handler does not throw, and the next console call turns
    // the signal into a ProgramEnd. SIGTERM, number 15, gives status 143.
    raise(signal_number);
    try {
      console.FrameDue();
      ADD_FAILURE() << "no ProgramEnd";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 128 + signal_number);
    }
    console.Restore();
    EXPECT_TRUE(ModesAreOriginal());
    struct sigaction now {};
    sigaction(signal_number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the handler found at start is back";
    sigaction(signal_number, &inherited, nullptr);
  }
}

TEST_F(TerminalConsoleTest, ASignalEndsAWaitForKeys) {
  TerminalConsole& console = Open();
  // Sent from another thread, before or during the wait: either way the
  // wait ends, through the flag or through the wake-up pipe.
  std::thread sender([] { kill(getpid(), SIGTERM); });
  try {
    console.WaitKey();
    ADD_FAILURE() << "no ProgramEnd";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 128 + SIGTERM);
  }
  // The exception is caught above, so the thread is joined on either path; destroying it unjoined
  // would terminate the process.
  sender.join();
}

TEST_F(TerminalConsoleTest, ATerminalThatCannotBeWrittenEndsTheProgramWithStatusOne) {
  TerminalConsole& console = Open();
  Output();
  // With no reader left, a write fails with EPIPE and also raises SIGPIPE. Status 1 shows that the
  // failed write decides the ending; the signal would give 128 + 13 = 141.
  close(output_[0]);
  // The destructor closes this entry again. By then the old number could belong to another
  // descriptor, while closing -1 merely fails.
  output_[0] = -1;
  console.screen().PrintAt(1, 1, kYellow, kBlue, "lost");
  try {
    console.Present();
    ADD_FAILURE() << "no ProgramEnd";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  // Must not throw although the output is gone. The modes are set through the pty, which still
  // works.
  console.Restore();
  EXPECT_TRUE(ModesAreOriginal()) << "what can be restored is";
}

TEST_F(TerminalConsoleTest, StderrWrittenMeanwhileAndExitMessagesComeAfterTheRestore) {
  int stderr_pipe[2];
  ASSERT_EQ(pipe(stderr_pipe), 0);
  fcntl(stderr_pipe[0], F_SETFL, O_NONBLOCK);
  const int saved_stderr = dup(STDERR_FILENO);
  dup2(stderr_pipe[1], STDERR_FILENO);
  close(stderr_pipe[1]);

  // Built by hand rather than through Open, which switches the capturing of stderr off.
  TerminalConsole::Options options;
  options.in_fd = slave_;
  options.out_fd = output_[1];
  options.clock = &clock_;
  options.cursor_query_timeout_ms = 0;
  std::unique_ptr<TerminalConsole> console = TerminalConsole::Open(std::move(options)).console;
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(write(STDERR_FILENO, "library noise\n", 14), 14);
  console->AddExitMessage("scrivlet: goodbye");
  char buffer[256];
  // The read end does not block, so an empty pipe gives -1 here.
  const ssize_t early = read(stderr_pipe[0], buffer, sizeof buffer);
  console->Restore();
  const ssize_t late = read(stderr_pipe[0], buffer, sizeof buffer);

  // The real stderr comes back before the checks, so what is written from here on does not land in
  // the pipe.
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  close(stderr_pipe[0]);
  EXPECT_LT(early, 0) << "nothing reaches stderr while the screen is taken";
  ASSERT_GT(late, 0);
  // What was captured comes first, then the exit message, to which the console adds the line end.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(late)), "library noise\nscrivlet: goodbye\n");
}

TEST_F(TerminalConsoleTest, TonesGoToTheirSink) {
  TerminalConsole& console = Open();
  console.SoundTone(2500, 1);  // before a sink is set: nowhere, and no harm
  std::vector<std::pair<int, double>> tones;
  console.SetToneSink([&tones](int frequency, double ticks) { tones.emplace_back(frequency, ticks); });
  console.SoundTone(1500, 1);
  // The tone sounded before the sink was set is not delivered later.
  EXPECT_EQ(tones, (std::vector<std::pair<int, double>>{{1500, 1.0}}));
}

// The tone's bytes through the console, as the program joins them.
class ToneToConsole final : public ToneWriter {
 public:
  explicit ToneToConsole(TerminalConsole& console) : console_(console) {}
  // Called while the main thread draws; WriteBetweenFrames is what keeps a tone's bytes out of a
  // frame.
  void Write(std::string_view bytes) override { console_.WriteBetweenFrames(bytes); }

 private:
  TerminalConsole& console_;
};

// The length of the escape sequence at `at` when it is one a frame may hold
// (CSI: parameters, at most one intermediate byte, a final byte), else 0.
size_t CsiLength(std::string_view bytes, size_t at) {
  // For "\x1b[10;5H" the scan stops at index 6, the "H", and the result is 7. "\x1b[3 q" passes
  // its space as the intermediate byte and gives 5.
  if (bytes.substr(at, 2) != "\x1b[") return 0;
  size_t end = at + 2;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';' || bytes[end] == '?')) {
    ++end;
  }
  if (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '$')) ++end;
  // Text that ends before the final byte counts as broken too.
  if (end >= bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7e) return 0;
  return end + 1 - at;
}

TEST_F(TerminalConsoleTest, TonesDuringHeavyRedrawsLandOnlyBetweenFrames) {
  // A small pipe: every frame is written in several pieces, each a chance
  // for another writer to cut in.
  fcntl(output_[1], F_SETPIPE_SZ, 4096);
  TerminalConsole& console = Open();
  std::atomic<bool> drawing{true};
  // Written by the reader thread alone and examined after that thread is joined, so it needs no
  // lock.
  std::string stream;
  // The pipe has to be emptied alongside, or the drawing would block as soon as it is full.
  std::thread reader([&] {
    for (;;) {
      pollfd output{output_[0], POLLIN, 0};
      const int ready = poll(&output, 1, 20);
      const std::string bytes = Output();
      stream += bytes;
      // The reader stops when the drawing is over, 20 ms have passed without input and nothing was
      // left to read.
      if (ready == 0 && bytes.empty() && !drawing.load()) return;
    }
  });

  // Tones of two pitches, so none is dropped as a repeat, on a clock whose
  // waits take no time: the tone thread writes as fast as it can.
  constexpr double kTicks = 1;
  const std::string ms = std::to_string(ToneDurationMs(kTicks));
  testing::FakeToneClock tone_clock;
  ToneToConsole terminal(console);
  ToneService tone(std::make_unique<LinuxConsoleTone>(terminal), tone_clock);
  std::thread tones([&] {
    for (int i = 0; drawing.load(); ++i) tone.SoundTone(i % 2 ? 2500 : 1500, kTicks);
  });

  // Every cell changes, in alternating colours, in every frame: frames of
  // about 20 KB that end by showing the cursor.
  Screen& screen = console.screen();
  for (int frame = 0; frame < 200; ++frame) {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        const int colour = (row + column + frame) % 2 ? kYellow : kLightCyan;
        screen.PrintAt(row, column, colour, (frame + column) % 8, std::string(1, static_cast<char>('A' + frame % 26)));
      }
    }
    screen.PlaceCursor(3, 49, true, 6, 7);
    console.Present();
  }
  // The order matters: first no new tones are asked for, then the tone service finishes, and the
  // reader is joined last because those final writes still need the pipe emptied.
  drawing.store(false);
  tones.join();
  tone.Shutdown();
  reader.join();

  // A tone sets pitch and duration, sounds the bell and then resets both, and has to appear in the
  // stream as this unbroken run.
  const std::string tone_bytes[] = {"\x1b[10;1500]\x1b[11;" + ms + "]\a\x1b[10]\x1b[11]",
                                    "\x1b[10;2500]\x1b[11;" + ms + "]\a\x1b[10]\x1b[11]"};
  ASSERT_TRUE(stream.starts_with(kTaken));
  const std::string frame_end = "\x1b[?25h";
  size_t tones_seen = 0;
  size_t frames_seen = 0;
  bool after_frame = true;  // the taking of the terminal counts as one
  for (size_t at = kTaken.size(); at < stream.size();) {
    const std::string_view rest = std::string_view(stream).substr(at);
    const std::string* whole_tone = nullptr;
    // Whole tones are looked for first, because "\x1b[10;1500]" would also pass CsiLength, with
    // "]" as its final byte. A tone that was cut up is not matched here, and its bell then fails
    // the control byte check below.
    for (const std::string& bytes : tone_bytes) {
      if (rest.starts_with(bytes)) whole_tone = &bytes;
    }
    if (whole_tone != nullptr) {
      ASSERT_TRUE(after_frame) << "a tone inside a frame, at byte " << at;
      ++tones_seen;
      at += whole_tone->size();
      // `after_frame` stays true, so several tones may follow one another between two frames.
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(stream[at]);
    if (byte == 0x1b) {
      const size_t length = CsiLength(stream, at);
      ASSERT_GT(length, 0u) << "a broken escape sequence at byte " << at << ": "
                            << ::testing::PrintToString(std::string(rest.substr(0, 16)));
      // Showing the cursor is the last thing a frame does here; any other sequence means that a
      // frame is under way.
      after_frame = rest.starts_with(frame_end);
      frames_seen += after_frame ? 1 : 0;
      at += length;
      continue;
    }
    ASSERT_GE(byte, 0x20) << "a control byte at " << at;
    after_frame = false;
    ++at;
  }
  EXPECT_EQ(frames_seen, 200u);
  // Without this the test would also pass if hardly any tone had been written.
  EXPECT_GT(tones_seen, 10u) << "tones sounded while the frames were drawn";
  RecordProperty("tones", std::to_string(tones_seen));
  console.Restore();
}

TEST_F(TerminalConsoleTest, AStopFromOutsideGivesTheTerminalBackAndTheContinuationRedrawsIt) {
  Child child(RunInChild([](TerminalConsole& console) {
    console.screen().PrintAt(3, 3, kYellow, kBlue, "HELLO");
    console.Present();
    console.WaitKey();
  }));
  // Waiting for the text makes sure that the child has taken the terminal and drawn before it is
  // stopped.
  OutputUntil("HELLO");

  kill(child.pid(), SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid report a stop; without it just the child's end would count.
  ASSERT_TRUE(child.Wait(status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::string stopped = OutputUntil("\x1b[?7h");
  EXPECT_NE(stopped.find("\x1b[?25h"), std::string::npos);
  // Parent and child share the pty, so the modes read here are those the child left.
  EXPECT_TRUE(ModesAreOriginal());

  kill(child.pid(), SIGCONT);
  // The child draws its screen anew without being asked, while still inside WaitKey.
  const std::string resumed = OutputUntil("HELLO");
  EXPECT_NE(resumed.find("\x1b[?7l"), std::string::npos);
  EXPECT_NE(resumed.find("\x1b[2J"), std::string::npos) << "the whole screen again";
  EXPECT_FALSE(ModesAreOriginal()) << "raw again";

  // Written only: the child may read the key before this side could see it.
  ASSERT_EQ(write(master_, "q", 1), 1);
  ASSERT_TRUE(child.Wait(status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 means that WaitKey got the key and the body returned normally.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ModesAreOriginal());
}

TEST_F(TerminalConsoleTest, ACrashPutsTheTerminalBackBeforeTheProcessDies) {
  Child child(RunInChild([](TerminalConsole& console) {
    console.screen().PrintAt(3, 3, kYellow, kBlue, "HELLO");
    console.Present();
    abort();
  }));
  int status = 0;
  ASSERT_TRUE(child.Wait(status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  // The process still dies of SIGABRT, so the clean-up does not hide the crash from whoever waits
  // for it.
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  // The child is dead, so all it wrote is already in the pipe and one read without waiting is
  // enough.
  const std::string out = Output();
  const size_t hello = out.find("HELLO");
  ASSERT_NE(hello, std::string::npos);
  EXPECT_NE(out.find(std::string(kGivenBack) + "\x1b[25;1H\n", hello), std::string::npos) << out.substr(hello);
  EXPECT_TRUE(ModesAreOriginal());
}

}  // namespace
}  // namespace scrivlet
