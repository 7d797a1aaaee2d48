/*
 * Runs a program in a tmux server of its own and turns what the pane shows into cells that a test
 * can compare. Start makes a temporary directory and a wrapper script, which waits at a fifo until
 * recording is on, then runs the program and leaves its pid, stderr, terminal settings and exit
 * status as files. The waiting methods poll those files or ask tmux, and captured text becomes a
 * PaneScreen. Start has to succeed before keys are sent or the screen is read; the destructor
 * stops the server and removes the directory.
 */
#include "e2e/support/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "e2e/support/harness_tools.h"

namespace scrivlet::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr milliseconds kPollInterval{10};
// One fixed name is enough, since each session object has its own server socket.
constexpr const char* kSession = "e2e";
// A tmux command that has not answered in this time never will.
constexpr milliseconds kCommandTimeout{20000};

// Inside single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Decodes the length of the UTF-8 character starting with `lead`.
size_t Utf8Length(unsigned char lead) {
  // The leading bits give the length: 0xE2 & 0xF0 is 0xE0, so three bytes. A byte that cannot
  // start a character counts as one, which keeps Parse moving forward.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Applies one SGR sequence's parameters to the current colours.
void ApplySgr(std::string_view parameters, int& foreground, int& background) {
  // An empty number counts as 0, so a sequence without parameters resets both colours to -1, the
  // terminal's default. Codes without a branch below, such as 1 for bold, change nothing.
  std::vector<int> numbers;
  int value = 0;
  bool any = false;
  for (char c : parameters) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';' || c == ':') {
      numbers.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  numbers.push_back(any ? value : 0);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if (n == 0) {
      foreground = background = -1;
    } else if (n >= 30 && n <= 37) {
      foreground = n - 30;
    } else if (n >= 90 && n <= 97) {
      // Bright colours follow the eight plain ones, so 91 gives 9, as 101 does for the background.
      foreground = n - 90 + 8;
    } else if (n == 39) {
      foreground = -1;
    } else if (n >= 40 && n <= 47) {
      background = n - 40;
    } else if (n >= 100 && n <= 107) {
      background = n - 100 + 8;
    } else if (n == 49) {
      background = -1;
    } else if ((n == 38 || n == 48) && i + 2 < numbers.size() && numbers[i + 1] == 5) {
      (n == 38 ? foreground : background) = numbers[i + 2];
      // Steps over the parameters just used. In 38;5;33 the 33 is the colour itself; read again as
      // a code, it would set the foreground to 3.
      i += 2;
    } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
      (n == 38 ? foreground : background) = 1000;  // a true colour: never one of ours
      i += 4;
    }
  }
}

}  // namespace

// PC numbers have blue in bit 0 and red in bit 2, ANSI numbers the other way round; the bright bit
// stays. PC light red 12 is kOrder[4] + 8 = 9.
int AnsiColourOfPc(int pc_colour) {
  static constexpr std::array<int, 8> kOrder = {0, 4, 2, 6, 1, 5, 3, 7};
  return kOrder[pc_colour & 7] + (pc_colour & 8);
}

// Splits captured text into rows of cells, one for each UTF-8 character. The colours outlast a
// line end, so a sequence holds for later rows until another changes it.
PaneScreen PaneScreen::Parse(std::string_view capture) {
  PaneScreen screen;
  int foreground = -1;
  int background = -1;
  std::vector<PaneCell> row;
  size_t i = 0;
  while (i < capture.size()) {
    const unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      // An empty line still adds a row, which keeps the row numbers in step with the pane.
      screen.cells_.push_back(std::move(row));
      // A moved-from vector has no specified content, so it is emptied before the next row uses
      // it.
      row.clear();
      ++i;
    } else if (c == 0x1b) {
      if (i + 1 < capture.size() && capture[i + 1] == '[') {
        // A control sequence runs to its first byte from 0x40 to 0x7e. Only those ending in 'm'
        // carry colours; the others are skipped. If the end is missing, i passes the size and the
        // loop stops.
        size_t end = i + 2;
        while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7e)) ++end;
        if (end < capture.size() && capture[end] == 'm') {
          ApplySgr(capture.substr(i + 2, end - i - 2), foreground, background);
        }
        i = end + 1;
      } else {
        i += 2;
      }
    } else {
      // The limit keeps a character that is cut off at the end of the capture inside the text.
      const size_t length = std::min(Utf8Length(c), capture.size() - i);
      row.push_back(PaneCell{std::string(capture.substr(i, length)), foreground, background});
      i += length;
    }
  }
  if (!row.empty()) screen.cells_.push_back(std::move(row));
  return screen;
}

// Rows count from 1. The 0 for a row outside the screen lets Cell and Text handle such rows
// without a check of their own.
int PaneScreen::columns(int row) const {
  if (row < 1 || row > rows()) return 0;
  return static_cast<int>(cells_[row - 1].size());
}

const PaneCell& PaneScreen::Cell(int row, int column) const {
  // Being static, it can be returned by reference. Its -2 differs from the default's -1 and from
  // every real colour, so a missing cell matches none.
  static const PaneCell kOutside{"", -2, -2};
  if (column < 1 || column > columns(row)) return kOutside;
  return cells_[row - 1][column - 1];
}

std::string PaneScreen::Text(int row, int column, int length) const {
  std::string text;
  // The length counts cells, not bytes, as one glyph may take several bytes. A range past the end
  // of the row is cut short.
  for (int c = column; c < column + length && c <= columns(row); ++c) text += Cell(row, c).glyph;
  return text;
}

std::string PaneScreen::Row(int row) const { return Text(row, 1, columns(row)); }

std::string PaneScreen::TrimmedRow(int row) const {
  std::string text = Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PaneScreen::Picture() const {
  std::string picture;
  for (int row = 1; row <= rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    picture += number + TrimmedRow(row) + "\n";
  }
  return picture;
}

// Takes PC colour numbers and compares them as ANSI ones. A cell in the terminal's default colours
// holds -1 and so does not pass for black, and a range that leaves the row fails as a whole.
bool PaneScreen::HasColours(int row, int column, int length, int pc_foreground, int pc_background) const {
  if (column + length - 1 > columns(row)) return false;
  for (int c = column; c < column + length; ++c) {
    const PaneCell& cell = Cell(row, c);
    if (cell.foreground != AnsiColourOfPc(pc_foreground) || cell.background != AnsiColourOfPc(pc_background)) {
      return false;
    }
  }
  return true;
}

// Gives ANSI numbers: PC yellow on black reads "11/0".
std::string PaneScreen::ColoursAt(int row, int column) const {
  const PaneCell& cell = Cell(row, column);
  return std::to_string(cell.foreground) + "/" + std::to_string(cell.background);
}

std::vector<std::string> SttyWords(std::string_view stty) {
  std::vector<std::string> words;
  std::string word;
  for (char c : stty) {
    // stty ends many settings with a semicolon, so "rows 25;" becomes the words "rows" and "25".
    if (c == ' ' || c == '\n' || c == '\t' || c == ';') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Compares whole words, so "echo" is found neither in "-echo" nor in "echoe".
bool SttyHas(std::string_view stty, std::string_view word) {
  for (const std::string& w : SttyWords(stty)) {
    if (w == word) return true;
  }
  return false;
}

// Drops the first line, where stty -a puts the speed and window size, so that a resize does not
// count as a changed setting.
std::string SttySettings(std::string_view stty) {
  const size_t line_end = stty.find('\n');
  return line_end == std::string_view::npos ? std::string() : std::string(stty.substr(line_end + 1));
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The needle must not be empty,
// as the search moves on by its length.
size_t CountOf(std::string_view haystack, std::string_view needle, size_t from) {
  size_t count = 0;
  for (size_t at = haystack.find(needle, from); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::optional<std::string> TmuxSession::FindTmux() {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream stream(directories);
  std::string directory;
  while (std::getline(stream, directory, ':')) {
    if (directory.empty()) continue;
    const std::string candidate = directory + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

TmuxSession::TmuxSession(Options options) : options_(std::move(options)) {}

TmuxSession::~TmuxSession() {
  if (server_started_) Tmux({"kill-server"});
  // The server's end hangs up the pane's terminal, which ends the program;
  // one that outlives the wait is a stray of this test and is stopped.
  if (program_pid_ > 0 && !Exited()) {
    const bool gone = WaitUntil([&] { return ProcessGone(program_pid_) || Exited(); }, milliseconds(3000));
    if (!gone) kill(program_pid_, SIGKILL);
  }
  // The directory goes last, because the server's socket and the status file that Exited looks for
  // are in it.
  if (!harness_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(harness_, ignored);
  }
}

std::string TmuxSession::HarnessPath(std::string_view name) const { return harness_ + "/" + std::string(name); }

std::string TmuxSession::ReadHarnessFile(std::string_view name) const { return ReadFileBytes(HarnessPath(name)); }

TmuxSession::Result TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  // A clean environment: nothing of the caller's terminal, tmux or sound
  // setup reaches the server, and so the pane.
  std::vector<std::string> environment = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + harness_,
      "LANG=C.UTF-8",
      "TMUX_TMPDIR=" + harness_,
  };
  // Its own socket keeps this server apart from one the user may be running, and /dev/null as the
  // configuration keeps the user's settings out.
  std::vector<std::string> argv = {tmux_, "-u", "-S", HarnessPath("socket"), "-f", "/dev/null"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessResult run = RunProcess(argv, environment, kCommandTimeout);
  return Result{run.status, std::move(run.out), std::move(run.err)};
}

bool TmuxSession::OpenGate(std::string_view name, milliseconds patience) {
  const std::string path = HarnessPath(name);
  int fd = -1;
  // Until the wrapper waits at the gate: before that, opening fails with ENXIO.
  WaitUntil(
      [&] {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0;
      },
      patience);
  if (fd < 0) return false;
  // One line end is what the wrapper's read is waiting for.
  const bool written = write(fd, "\n", 1) == 1;
  close(fd);
  return written;
}

// Returns an empty string on success and otherwise the reason for the failure.
std::string TmuxSession::Start() {
  const std::optional<std::string> tmux = FindTmux();
  if (!tmux) return "tmux is not installed";
  tmux_ = *tmux;
  // Short and fixed, so the socket's path stays far below its length limit.
  char pattern[] = "/tmp/scrivlet-e2e-XXXXXX";
  // mkdtemp fills in the X's in place, so the pattern is a writable array. harness_ is set only
  // afterwards, which keeps the destructor from removing a directory that was never made.
  if (mkdtemp(pattern) == nullptr) return std::string("mkdtemp: ") + std::strerror(errno);
  harness_ = pattern;
  // Opening a fifo to read blocks until a writer opens it, so the wrapper can stop at each one
  // without polling.
  for (const char* fifo : {"gate", "hold"}) {
    if (mkfifo(HarnessPath(fifo).c_str(), 0600) != 0) return std::string("mkfifo: ") + std::strerror(errno);
  }
  // An empty sound configuration: the sound device cannot open, so every
  // tone is the terminal bell, a byte this session records.
  if (!WriteFileBytes(HarnessPath("alsa.conf"), "")) return "cannot write alsa.conf";

  const std::string h = ShellQuote(harness_);
  std::string script;
  script += "cd " + ShellQuote(options_.working_dir) + " || exit 97\n";
  script += "read _ < " + h + "/gate\n";
  script += "stty -a > " + h + "/stty-before\n";
  // The inner shell becomes the program, so the pid it writes is the program's.
  std::string with_environment;
  for (const std::string& setting : options_.environment) with_environment += ShellQuote(setting) + " ";
  // env execs the shell, so the pid stays the program's.
  if (!with_environment.empty()) script += "env " + with_environment;
  // In the inner shell $0 is the harness directory and $1 the program. The pid is written under
  // another name and then renamed, so whoever sees the file finds it complete. stderr goes to a
  // file and stays off the pane.
  script += "sh -c 'echo $$ > \"$0/pid.part\" && mv \"$0/pid.part\" \"$0/pid\" && exec \"$1\" 2> \"$0/stderr\"' " + h +
            " " + ShellQuote(options_.program) + "\n";
  // Saved at once, since the next command replaces $?.
  script += "status=$?\n";
  script += "stty -a > " + h + "/stty-after 2>&1\n";
  // Written after stty-after, so once Exited is true the terminal settings can be read too.
  script += "echo $status > " + h + "/status.part && mv " + h + "/status.part " + h + "/status\n";
  // Held until the server ends: the screen stays as the program left it.
  script += "read _ < " + h + "/hold\n";
  script += "exit $status\n";
  if (!WriteFileBytes(HarnessPath("run.sh"), script)) return "cannot write run.sh";

  const Result created = Tmux({"new-session", "-d", "-s", kSession, "-x", std::to_string(options_.columns), "-y",
                               std::to_string(options_.rows), "-c", options_.working_dir, "-e",
                               "ALSA_CONFIG_PATH=" + HarnessPath("alsa.conf"), "sh " + HarnessPath("run.sh")});
  if (created.status != 0) return "tmux new-session failed: " + created.err;
  // From here on the destructor has a server to stop, even if a later step fails.
  server_started_ = true;
  // Should the wrapper itself fail, its pane stays for Describe().
  const Result remain = Tmux({"set-option", "-g", "remain-on-exit", "on"});
  if (remain.status != 0) return "tmux set-option failed: " + remain.err;
  const Result piped = Tmux({"pipe-pane", "-o", "-t", kSession, "cat >> " + ShellQuote(HarnessPath("output"))});
  if (piped.status != 0) return "tmux pipe-pane failed: " + piped.err;
  // pipe-pane starts its command in the background: the program may only
  // begin once the recording file is there.
  if (!WaitUntil([&] { return access(HarnessPath("output").c_str(), F_OK) == 0; })) {
    return "pipe-pane never opened its file";
  }
  if (!OpenGate("gate", kPatience)) return "the wrapper never reached its gate";
  if (ProgramPid() == 0) return "the program never started";
  return "";
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSession};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tmux(arguments);
}

// With -l tmux types the text as it stands: "Enter" is five letters here but a key in SendKeys.
void TmuxSession::SendLiteral(std::string_view text) { Tmux({"send-keys", "-t", kSession, "-l", std::string(text)}); }

void TmuxSession::SendBytes(std::string_view bytes) {
  std::vector<std::string> arguments = {"send-keys", "-t", kSession, "-H"};
  // Each byte becomes two hex digits, Escape being "1b". It has to be unsigned: a negative char
  // would be widened to eight digits and cut off by the buffer.
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    arguments.emplace_back(hex);
  }
  Tmux(arguments);
}

void TmuxSession::Paste(std::string_view text) {
  // Through a file: a long text as a command argument could pass tmux's
  // message size.
  const std::string file = HarnessPath("paste");
  if (!WriteFileBytes(file, text)) return;
  Tmux({"load-buffer", "-b", "e2e-paste", file});
  // -r keeps line feeds, which tmux would otherwise turn into carriage returns, and -d deletes the
  // buffer after use.
  Tmux({"paste-buffer", "-d", "-r", "-b", "e2e-paste", "-t", kSession});
}

void TmuxSession::Resize(int columns, int rows) {
  Tmux({"resize-window", "-t", kSession, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

PaneScreen TmuxSession::Capture() {
  // -e adds the colour sequences that Parse reads, and -N keeps trailing spaces, so coloured
  // blanks at the end of a row remain cells.
  return PaneScreen::Parse(Tmux({"capture-pane", "-p", "-e", "-N", "-t", kSession}).out);
}

std::string TmuxSession::Display(std::string_view format) {
  std::string out = Tmux({"display-message", "-p", "-t", kSession, std::string(format)}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

CursorPlace TmuxSession::Cursor() {
  std::istringstream place(Display("#{cursor_y} #{cursor_x}"));
  CursorPlace cursor;
  int y = -1;
  int x = -1;
  // tmux counts from 0, so its "2 48" becomes row 3, column 49. If the answer cannot be read, the
  // place keeps its initial value.
  if (place >> y >> x) cursor = CursorPlace{y + 1, x + 1};
  return cursor;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& ready, milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    // Asked before the clock is checked, so the condition runs at least once, even with no
    // patience at all.
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForScreen(const std::function<bool(const PaneScreen&)>& ready, milliseconds patience) {
  // Every try takes a new capture and the matching one is not kept; a caller that needs it
  // captures again.
  return WaitUntil([&] { return ready(Capture()); }, patience);
}

bool TmuxSession::WaitForRow(int row, std::string_view text, milliseconds patience) {
  return WaitForScreen([&](const PaneScreen& screen) { return screen.Row(row).starts_with(text); }, patience);
}

std::string TmuxSession::Output() const { return ReadHarnessFile("output"); }

bool TmuxSession::WaitForOutput(const std::function<bool(const std::string&)>& ready, milliseconds patience) {
  return WaitUntil([&] { return ready(Output()); }, patience);
}

pid_t TmuxSession::ProgramPid(milliseconds patience) {
  // Once known, the pid is kept, so later calls do not wait or read the file again.
  if (program_pid_ > 0) return program_pid_;
  WaitUntil([&] { return access(HarnessPath("pid").c_str(), F_OK) == 0; }, patience);
  // If the file never appeared its text is empty, which atoi turns into 0, the sign that no
  // program started.
  program_pid_ = static_cast<pid_t>(std::atoi(ReadHarnessFile("pid").c_str()));
  return program_pid_;
}

bool TmuxSession::Signal(int signal_number) {
  const pid_t pid = ProgramPid();
  // The check matters because kill with pid 0 would signal the test's own process group.
  return pid > 0 && kill(pid, signal_number) == 0;
}

void TmuxSession::HangUp() {
  if (!server_started_) return;
  Tmux({"kill-server"});
  // Keeps the destructor from stopping the server a second time. The directory stays, so the
  // recorded files can still be read.
  server_started_ = false;
}

// Watches the process itself and needs no status file, which the wrapper may not get to write
// after a hang-up.
bool TmuxSession::WaitForProgramGone(milliseconds patience) {
  const pid_t pid = ProgramPid();
  return pid > 0 && WaitUntil([&] { return ProcessGone(pid); }, patience);
}

// Before Start the directory name is empty, and the path would be "/status" in the root directory.
bool TmuxSession::Exited() const { return !harness_.empty() && access(HarnessPath("status").c_str(), F_OK) == 0; }

bool TmuxSession::WaitForExit(milliseconds patience) {
  return WaitUntil([&] { return Exited(); }, patience);
}

int TmuxSession::ExitStatus() const {
  const std::string status = ReadHarnessFile("status");
  // Gives -1 as long as the wrapper has written no status.
  return status.empty() ? -1 : std::atoi(status.c_str());
}

std::string TmuxSession::Stderr() const { return ReadHarnessFile("stderr"); }
std::string TmuxSession::SttyBefore() const { return ReadHarnessFile("stty-before"); }
std::string TmuxSession::SttyAfter() const { return ReadHarnessFile("stty-after"); }

// The parts are fetched one after another, so with a running program the cursor may be newer than
// the picture.
std::string TmuxSession::Describe() {
  std::string text = "pane:\n" + Capture().Picture();
  const CursorPlace cursor = Cursor();
  text += "cursor: row " + std::to_string(cursor.row) + " column " + std::to_string(cursor.column) + "\n";
  text += Exited() ? "exit status: " + std::to_string(ExitStatus()) + "\n" : "still running\n";
  text += "stderr: " + Stderr() + "\n";
  return text;
}

}  // namespace scrivlet::e2e
