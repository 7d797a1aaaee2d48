// The real program under a terminal that misbehaves: resized below the
// screen's size, signalled in a field and in the middle of a conversion,
// flooded by a paste, and fed bytes that are no keys.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/support/program_fixture.h"

namespace scrivlet::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Longer than the program's wait for the rest of a cut-off key sequence
// (50 ms), so the next byte sent starts afresh. This property has no visible
// effect that a poll could wait for.
constexpr milliseconds kAfterCutOffSequence{150};
// Longer than its wait for the rest of a terminal's reply string (1 s).
constexpr milliseconds kAfterCutOffString{1200};
// How long a refused state must hold to count as held; it is a bound on a
// change that must not come, not a wait for one.
constexpr milliseconds kStaysAsItIs{300};
constexpr int64_t kToneTickMs = 55;

std::string ProposedHeader(std::string_view name) {
  return "* " + std::string(name) + ".ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio";
}

struct Inode {
  dev_t device = 0;
  ino_t number = 0;
  bool operator==(const Inode&) const = default;
};

Inode InodeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};
  return Inode{info.st_dev, info.st_ino};
}

// Art-like bytes: runs of text, escape sequences, line ends, control and
// high bytes, never the end mark 26. Deterministic, so a failure repeats.
std::string MixedBytes(size_t size) {
  std::string bytes;
  bytes.reserve(size + 32);
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  while (bytes.size() < size) {
    const uint64_t r = next();
    switch (r % 4) {
      case 0:
        bytes += "\x1b[" + std::to_string(r % 48) + ";" + std::to_string((r >> 8) % 48) + "m";
        break;
      case 1:
        bytes += "\r\n";
        break;
      default:
        for (int i = 0; i < 24; ++i) {
          char c = static_cast<char>(next() & 0xFF);
          if (c == '\x1a') c = '\xb0';
          bytes += c;
        }
        break;
    }
  }
  bytes.resize(size);
  return bytes;
}

// A large art-like file: one mebibyte of mixed bytes, repeated.
void WriteLargeArt(const std::string& path, size_t mebibytes) {
  const std::string block = MixedBytes(1u << 20);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < mebibytes; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// The notice on a 60x20 pane and nothing else: broken between words, each
// line placed at the start of its row.
const char* const kNoticeAt60x20[] = {
    "Scrivlet needs a terminal of at least 80x24; this one is",
    "60x20. Enlarge it to go on, or press Ctrl-C to quit.",
};

bool ShowsNoticeAlone(const PaneScreen& screen) {
  if (screen.rows() != 20) return false;
  for (int row = 1; row <= 20; ++row) {
    const std::string expected = row <= 2 ? kNoticeAt60x20[row - 1] : "";
    if (screen.TrimmedRow(row) != expected) return false;
  }
  return true;
}

class HostileTerminalE2eTest : public ProgramTest {
 protected:
  // Types a name (in capitals, as the field shows it) and takes the proposed
  // output name: the header field is then being edited with its proposed
  // text.
  void OpenHeaderField(std::string_view name) {
    session().SendLiteral(name);
    session().SendKeys({"Enter"});
    ASSERT_TRUE(session().WaitForRow(5, kOutputQuestion)) << session().Describe();
    session().SendKeys({"Enter"});
    ASSERT_TRUE(session().WaitForRow(7, kHeaderQuestion)) << session().Describe();
    ASSERT_TRUE(session().WaitForRow(8, ProposedHeader(name))) << session().Describe();
  }

  // The header field being edited shows exactly `text`.
  bool HeaderFieldShows(const PaneScreen& screen, std::string_view text) {
    std::string padded(text);
    padded.resize(79, ' ');
    return screen.Text(8, 1, 79) == padded && screen.HasColours(8, 1, 79, kBlack, kLightGrey);
  }
};

TEST_F(HostileTerminalE2eTest, ShrunkPaneShowsTheNoticeHoldsKeysAndComesBackWithTheFieldIntact) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  session().SendLiteral("ab");
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) { return s.Text(3, 49, 8) == "AB      "; }))
      << session().Describe();

  session().Resize(60, 20);
  ASSERT_TRUE(session().WaitForScreen(ShowsNoticeAlone)) << session().Describe();

  // Typed while the notice stands: nothing is drawn over it.
  session().SendLiteral("cd");
  EXPECT_FALSE(session().WaitForScreen([](const PaneScreen& s) { return !ShowsNoticeAlone(s); }, kStaysAsItIs))
      << session().Describe();

  session().Resize(80, 25);
  // The whole screen is drawn again, the credit box last.
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) {
    return s.Text(3, 49, 8) == "ABCD    " && s.Text(25, 58, 23) == kCreditLine2;
  })) << session().Describe();
  const PaneScreen screen = session().Capture();
  EXPECT_EQ(screen.rows(), 25);
  EXPECT_EQ(screen.Row(1), kTitleBar);
  EXPECT_TRUE(screen.HasColours(1, 1, 80, kYellow, kRed));
  EXPECT_EQ(screen.TrimmedRow(3), std::string(kInputQuestion) + "ABCD");
  EXPECT_TRUE(screen.HasColours(3, 49, 8, kBlack, kLightGrey)) << screen.ColoursAt(3, 49);
  EXPECT_EQ(screen.Text(24, 58, 23), kCreditLine1);
  EXPECT_EQ(screen.Text(25, 58, 23), kCreditLine2);
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(screen.TrimmedRow(row), "") << "row " << row;
  ExpectCursor(CursorPlace{3, 53});

  // The dialogue goes on from there.
  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForRow(5, std::string(kOutputQuestion) + " ABCD")) << session().Describe();
}

TEST_F(HostileTerminalE2eTest, CtrlCAtTheNoticeQuitsAtOnceWithTheTerminalGivenBack) {
  ASSERT_NO_FATAL_FAILURE(Start(60, 20));
  ASSERT_TRUE(session().WaitForScreen(ShowsNoticeAlone)) << session().Describe();
  // Other keys wait for a screen large enough; Ctrl-C does not.
  session().SendLiteral("x");
  session().SendKeys({"C-c"});
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 130);
  EXPECT_EQ(session().Stderr(), "");
  ExpectTerminalGivenBack();
  // The notice is cleared away: the shell's prompt comes on an empty pane.
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) {
    for (int row = 1; row <= s.rows(); ++row) {
      if (!s.TrimmedRow(row).empty()) return false;
    }
    return true;
  })) << session().Describe();
  EXPECT_EQ(session().Cursor(), (CursorPlace{1, 1}));
  EXPECT_EQ(dir_.List(), "");
}

TEST_F(HostileTerminalE2eTest, CtrlCAtTheNoticeDuringAConversionLeavesTheOldOutputAndNoTemporaryFile) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArt(dir_.Path("BIG.ANS"), 64));
  const std::string old_procedure = "* the old BIG.PRG\r\n*\r\n*\r\nRETURN\r\n";
  dir_.Write("BIG.PRG", old_procedure);
  const Inode old_inode = InodeOf(dir_.Path("BIG.PRG"));
  ASSERT_NO_FATAL_FAILURE(Launch());

  AnswerWithProposals("big");
  const pid_t pid = session().ProgramPid();
  ASSERT_TRUE(TmuxSession::WaitUntil([&] { return dir_.TemporariesOf(pid) > 0; }, kPatience))
      << "the run never created its output\n"
      << session().Describe();
  // The window made smaller while the run goes on, then Ctrl-C at its notice.
  session().Resize(60, 20);
  ASSERT_TRUE(session().WaitForScreen(ShowsNoticeAlone)) << session().Describe();
  session().SendKeys({"C-c"});

  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 130);
  EXPECT_EQ(session().Stderr(), "");
  ExpectTerminalGivenBack();
  EXPECT_EQ(session().Output().find("DONE!"), std::string::npos)
      << "the run ended before Ctrl-C came; the input should be larger";
  EXPECT_EQ(dir_.Read("BIG.PRG"), old_procedure);
  EXPECT_EQ(InodeOf(dir_.Path("BIG.PRG")), old_inode) << "BIG.PRG was replaced";
  EXPECT_EQ(dir_.List(), "BIG.ANS BIG.PRG");
}

TEST_F(HostileTerminalE2eTest, TermDumbIsRefusedWithNothingWrittenToTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(Start(80, 25, {"TERM=dumb"}));
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  EXPECT_EQ(session().ExitStatus(), 1);
  const std::string said = session().Stderr();
  EXPECT_TRUE(said.starts_with("scrivlet: TERM is 'dumb': this terminal cannot place the cursor")) << said;
  EXPECT_NE(said.find("TERM=xterm-256color"), std::string::npos) << said;
  EXPECT_NE(said.find("scrivlet-convert"), std::string::npos) << said;
  EXPECT_EQ(session().Output(), "") << "bytes written to the terminal";
  EXPECT_EQ(SttySettings(session().SttyAfter()), SttySettings(session().SttyBefore()));
}

class SignalE2eTest : public HostileTerminalE2eTest, public ::testing::WithParamInterface<int> {
 protected:
  // After the signal: the exit status it calls for, the terminal given back,
  // nothing said on stderr.
  void ExpectEndedBySignal() {
    ASSERT_TRUE(session().WaitForExit()) << session().Describe();
    EXPECT_EQ(session().ExitStatus(), 128 + GetParam());
    EXPECT_EQ(session().Stderr(), "");
    ExpectTerminalGivenBack();
  }
};

TEST_P(SignalE2eTest, InAFieldGivesTheTerminalBackAndLeavesFilesAlone) {
  const std::string old_procedure = "* an earlier conversion\r\n*\r\n?? \"old\"\r\n*\r\nRETURN\r\n";
  dir_.Write("KEEP.PRG", old_procedure);
  ASSERT_NO_FATAL_FAILURE(Launch());
  session().SendLiteral("keep");
  ASSERT_TRUE(session().WaitForScreen([](const PaneScreen& s) { return s.Text(3, 49, 8) == "KEEP    "; }))
      << session().Describe();

  ASSERT_TRUE(session().Signal(GetParam()));
  ASSERT_NO_FATAL_FAILURE(ExpectEndedBySignal());
  // The cursor stands below the screen, which moved up a row to make room:
  // the shell's prompt (or a message) starts on a line of its own.
  EXPECT_TRUE(session().WaitForScreen([](const PaneScreen& s) {
    return s.Text(24, 58, 23) == kCreditLine2 && s.TrimmedRow(25).empty() &&
           s.TrimmedRow(2).starts_with(kInputQuestion);
  })) << session().Describe();
  ExpectCursor(CursorPlace{25, 1});
  EXPECT_EQ(dir_.Read("KEEP.PRG"), old_procedure);
  EXPECT_EQ(dir_.List(), "KEEP.PRG");
}

TEST_P(SignalE2eTest, DuringAConversionLeavesTheOldOutputAndNoTemporaryFile) {
  // Large enough that the run is still going when the signal arrives, even
  // in an optimised build.
  ASSERT_NO_FATAL_FAILURE(WriteLargeArt(dir_.Path("BIG.ANS"), 32));
  const std::string old_procedure = "* the old BIG.PRG\r\n*\r\n*\r\nRETURN\r\n";
  dir_.Write("BIG.PRG", old_procedure);
  const Inode old_inode = InodeOf(dir_.Path("BIG.PRG"));
  ASSERT_NO_FATAL_FAILURE(Launch());

  AnswerWithProposals("big");
  // The run writes into a new file beside BIG.PRG: once it is open, the run
  // is under way. Looked for often, so the signal comes early in the run.
  const pid_t pid = session().ProgramPid();
  bool running = false;
  const auto deadline = Clock::now() + kPatience;
  while (!running && Clock::now() < deadline) {
    running = dir_.TemporariesOf(pid) > 0;
    if (!running) std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(running) << "the run never created its output\n" << session().Describe();
  ASSERT_TRUE(session().Signal(GetParam()));

  ASSERT_NO_FATAL_FAILURE(ExpectEndedBySignal());
  EXPECT_EQ(session().Output().find("DONE!"), std::string::npos)
      << "the run ended before the signal came; the input should be larger";
  EXPECT_EQ(dir_.Read("BIG.PRG"), old_procedure);
  EXPECT_EQ(InodeOf(dir_.Path("BIG.PRG")), old_inode) << "BIG.PRG was replaced";
  EXPECT_EQ(dir_.List(), "BIG.ANS BIG.PRG");
}

TEST_F(HostileTerminalE2eTest, ClosedTerminalDuringAConversionLeavesTheOldOutputAndNoTemporaryFile) {
  ASSERT_NO_FATAL_FAILURE(WriteLargeArt(dir_.Path("BIG.ANS"), 32));
  const std::string old_procedure = "* the old BIG.PRG\r\n*\r\n*\r\nRETURN\r\n";
  dir_.Write("BIG.PRG", old_procedure);
  ASSERT_NO_FATAL_FAILURE(Launch());

  AnswerWithProposals("big");
  const pid_t pid = session().ProgramPid();
  ASSERT_TRUE(TmuxSession::WaitUntil([&] { return dir_.TemporariesOf(pid) > 0; }, kPatience))
      << "the run never created its output\n"
      << session().Describe();
  session().HangUp();

  ASSERT_TRUE(session().WaitForProgramGone()) << "the program outlived its terminal";
  EXPECT_EQ(dir_.Read("BIG.PRG"), old_procedure);
  EXPECT_EQ(dir_.List(), "BIG.ANS BIG.PRG");
}

INSTANTIATE_TEST_SUITE_P(TerminatingSignals, SignalE2eTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? std::string("Sigterm") : std::string("Sighup");
                         });

TEST_F(HostileTerminalE2eTest, PasteOfTenThousandCharactersFillsTheHeaderWithFewBells) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenHeaderField("P"));

  std::string paste;
  for (int i = 0; paste.size() < 10000; ++i) paste += "Pasted text " + std::to_string(i) + "; ";
  paste.resize(10000);
  const size_t before = session().Output().size();
  const auto start = Clock::now();
  session().Paste(paste);
  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForRow(10, kFooterQuestion)) << session().Describe();
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);

  EXPECT_LT(elapsed, milliseconds(5000)) << "the paste took too long";
  const PaneScreen screen = session().Capture();
  EXPECT_EQ(screen.Text(8, 1, 80), paste.substr(0, 79) + " ");
  EXPECT_TRUE(screen.HasColours(8, 1, 79, kYellow, kBlue)) << screen.ColoursAt(8, 1);

  // Every character past the 79th is refused with the tone; a tone asked for
  // while the same one sounds is dropped, so at most one bell a tick.
  session().SendKeys({"Escape"});
  ASSERT_TRUE(session().WaitForExit()) << session().Describe();
  ExpectTerminalGivenBack();
  const size_t bells = CountOf(session().Output(), "\a", before);
  RecordProperty("paste_ms", std::to_string(elapsed.count()));
  RecordProperty("bells", std::to_string(bells));
  EXPECT_GE(bells, 1u);
  EXPECT_LE(bells, static_cast<size_t>(elapsed.count() / kToneTickMs + 3)) << "in " << elapsed.count() << " ms";
}

// Bytes that are no keys of the field: each must leave the field as it is.
struct NoKey {
  const char* what;
  std::string bytes;
  milliseconds settle{0};  // for a cut-off sequence: the time its end is waited for
};

const NoKey kNoKeys[] = {
    {"a lone continuation byte", "\x80"},
    {"byte 0xFF", "\xff"},
    {"an overlong encoding of a slash", std::string("\xc0\xaf")},
    {"a UTF-16 surrogate", "\xed\xa0\x80"},
    {"a code point past U+10FFFF", "\xf4\x90\x80\x80"},
    {"a character the code page lacks (euro sign)", "\xe2\x82\xac"},
    {"a cut-off two-byte character", "\xc3", kAfterCutOffSequence},
    {"a cut-off three-byte character", "\xe2\x82", kAfterCutOffSequence},
    {"bracketed paste start", "\x1b[200~"},
    {"bracketed paste end", "\x1b[201~"},
    {"focus in", "\x1b[I"},
    {"focus out", "\x1b[O"},
    {"an SGR mouse report", "\x1b[<0;10;5M"},
    {"an X10 mouse report", "\x1b[M !!"},
    {"a late device attributes reply", "\x1b[?1;2c"},
    {"a late cursor shape reply", "\x1bP1$r2 q\x1b\\"},
    {"an OSC reply ended by BEL", "\x1b]11;rgb:ffff/ffff/ffff\a"},
    {"an OSC string ended by ST", "\x1b]0;typed title\x1b\\"},
    {"an APC string", "\x1b_hidden text\x1b\\"},
    {"an unknown CSI sequence", "\x1b[99;99z"},
    {"ESC with punctuation", "\x1b!"},
    {"a function key", "\x1b[15~"},
    {"a cursor key", "\x1b[A"},
    {"Ctrl-C", "\x03"},
    {"Ctrl-Z", "\x1a"},
    {"Ctrl-\\", "\x1c"},
    {"Ctrl-S", "\x13"},
    {"Tab", "\t"},
    {"NUL", std::string(1, '\0')},
    {"a cut-off CSI", "\x1b[", kAfterCutOffSequence},
    {"a cut-off CSI with parameters", "\x1b[1;", kAfterCutOffSequence},
    {"a cut-off SS3", "\x1bO", kAfterCutOffSequence},
};

TEST_F(HostileTerminalE2eTest, InvalidUtf8AndStrayEscapeSequencesNeverTypeAnythingNorGiveUp) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenHeaderField("H"));
  const std::string proposed = ProposedHeader("H");
  const size_t before = session().Output().size();

  // On the untouched proposal: an Escape would end the program, any byte
  // taken as typed would replace the proposed text.
  for (const NoKey& no_key : kNoKeys) {
    session().SendBytes(no_key.bytes);
    if (no_key.settle.count() > 0) std::this_thread::sleep_for(no_key.settle);
  }
  session().SendBytes("\x1bPcut-off reply");
  std::this_thread::sleep_for(kAfterCutOffString);
  // A key sent last, after everything before it has been read: Ctrl+Left
  // has no action either.
  session().SendBytes("\x1b[1;5D");
  EXPECT_FALSE(
      session().WaitForScreen([&](const PaneScreen& s) { return !HeaderFieldShows(s, proposed); }, kStaysAsItIs))
      << session().Describe();
  EXPECT_FALSE(session().Exited());

  // Between typed letters: none of them is lost and nothing joins them.
  std::string typed;
  char letter = 'a';
  for (const NoKey& no_key : kNoKeys) {
    session().SendLiteral(std::string(1, letter));
    typed += letter;
    letter = letter == 'z' ? 'A' : static_cast<char>(letter + 1);
    session().SendBytes(no_key.bytes);
    if (no_key.settle.count() > 0) std::this_thread::sleep_for(no_key.settle);
  }
  session().SendLiteral("!");
  typed += '!';
  ASSERT_TRUE(session().WaitForScreen([&](const PaneScreen& s) { return HeaderFieldShows(s, typed); }))
      << "expected " << typed << "\n"
      << session().Describe();

  session().SendKeys({"Enter"});
  ASSERT_TRUE(session().WaitForRow(10, kFooterQuestion)) << session().Describe();
  EXPECT_EQ(session().Capture().TrimmedRow(8), typed);
  EXPECT_EQ(CountOf(session().Output(), "\a", before), 0u) << "a byte that is no key was refused with a tone";
}

}  // namespace
}  // namespace scrivlet::e2e
