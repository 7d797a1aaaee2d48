// A test of the real program: a fresh working directory and the program
// started in it in its own tmux server, with the checks every test shares.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/support/tmux_session.h"
#include "tests/support/temp_dir.h"

namespace scrivlet::e2e {

inline constexpr std::string_view kTitleBar =
    " Scrivlet Glyph Encoder v1.1              ANSI art to xBase procedure converter ";
inline constexpr std::string_view kCreditLine1 = " Scrivlet Glyph Encoder";
inline constexpr std::string_view kCreditLine2 = "   by Tessaly Studio   ";
inline constexpr std::string_view kInputQuestion = "Enter name of file to convert (excluding .ANS): ";
inline constexpr std::string_view kOutputQuestion = "Enter name of the output file (excluding .PRG):";
inline constexpr std::string_view kHeaderQuestion =
    "Enter the line to place above converted information in output file:";
inline constexpr std::string_view kFooterQuestion =
    "Enter the line to place after converted information in output file:";
inline constexpr std::string_view kProposedFooter = "RETURN **Return from Procedure**";
inline constexpr std::string_view kClosingQuestion = "Another file? (Y/N)";
inline constexpr std::string_view kFarewellLine = "Thank you for using Scrivlet Glyph Encoder by Tessaly Studio";

// PC colour numbers as the program uses them.
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kRed = 4;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;

// DECSCUSR 0: the terminal's default cursor, what the program gives back
// when the terminal did not tell its shape (tmux does not).
inline constexpr std::string_view kDefaultCursorShape = "\x1b[0 q";

// The DECSCUSR parameter of the last cursor-shape setting in `bytes`; -1
// when there is none.
inline int LastCursorShape(std::string_view bytes) {
  int last = -1;
  for (size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 2)) {
    if (at + 4 < bytes.size() && bytes[at + 2] >= '0' && bytes[at + 2] <= '6' && bytes[at + 3] == ' ' &&
        bytes[at + 4] == 'q') {
      last = bytes[at + 2] - '0';
    }
  }
  return last;
}

// The last `on` sequence comes after the last `off` one.
inline bool LeftOn(std::string_view bytes, std::string_view on, std::string_view off) {
  const size_t last_on = bytes.rfind(on);
  const size_t last_off = bytes.rfind(off);
  return last_on != std::string_view::npos && (last_off == std::string_view::npos || last_on > last_off);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::FindTmux()) {
      GTEST_SKIP() << "tmux is not installed; the end-to-end tests drive the program in it "
                      "(apt-get install tmux)";
    }
  }

  // Starts the program in the working directory, in a pane of this size,
  // with these NAME=value settings added to its environment.
  void Start(int columns = 80, int rows = 25, std::vector<std::string> environment = {}) {
    session_ = std::make_unique<TmuxSession>(
        TmuxSession::Options{dir_.path(), SCRIVLET_BINARY, columns, rows, std::move(environment)});
    ASSERT_EQ(session_->Start(), "");
  }

  // Starts the program and waits for the start screen with the cursor in the
  // input field.
  void Launch(int columns = 80, int rows = 25) {
    ASSERT_NO_FATAL_FAILURE(Start(columns, rows));
    ASSERT_TRUE(session_->WaitForScreen([](const PaneScreen& screen) {
      return screen.Row(3).starts_with(kInputQuestion);
    })) << session_->Describe();
    ASSERT_TRUE(TmuxSession::WaitUntil([&] {
      return session_->Cursor() == CursorPlace{3, 49};
    })) << session_->Describe();
  }

  TmuxSession& session() { return *session_; }

  // Types a name and takes the proposed output name, header and footer.
  void AnswerWithProposals(std::string_view name) {
    session().SendLiteral(name);
    session().SendKeys({"Enter", "Enter", "Enter", "Enter"});
  }

  // After the program has ended: the pane's terminal has the settings it had
  // before (line editing and echo on), and the last bytes the program wrote
  // gave back the cursor shape, autowrap, the visible cursor and meta sends
  // Escape (off, since tmux does not say), without ever switching to the
  // alternate screen.
  void ExpectTerminalGivenBack() {
    const std::string before = session().SttyBefore();
    const std::string after = session().SttyAfter();
    EXPECT_TRUE(SttyHas(after, "icanon")) << after;
    EXPECT_TRUE(SttyHas(after, "echo")) << after;
    EXPECT_TRUE(SttyHas(after, "isig")) << after;
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(SttySettings(after), SttySettings(before));

    // The program has ended; the recording may still be catching up.
    session().WaitForOutput([](const std::string& bytes) {
      return LeftOn(bytes, "\x1b[?7h", "\x1b[?7l") && LeftOn(bytes, "\x1b[?25h", "\x1b[?25l") &&
             LeftOn(bytes, "\x1b[?1036l", "\x1b[?1036h") && LastCursorShape(bytes) == 0;
    });
    const std::string output = session().Output();
    EXPECT_TRUE(LeftOn(output, "\x1b[?7h", "\x1b[?7l")) << "autowrap is left off";
    EXPECT_TRUE(LeftOn(output, "\x1b[?25h", "\x1b[?25l")) << "the cursor is left hidden";
    EXPECT_NE(output.find("\x1b[?1036h"), std::string::npos) << "meta sends Escape never turned on";
    EXPECT_TRUE(LeftOn(output, "\x1b[?1036l", "\x1b[?1036h")) << "meta sends Escape is left on";
    EXPECT_NE(output.find(kDefaultCursorShape), std::string::npos) << "no cursor-shape restore";
    EXPECT_EQ(LastCursorShape(output), 0) << "the last cursor shape sent is not the terminal's default";
    EXPECT_EQ(output.find("\x1b[?1049h"), std::string::npos) << "the alternate screen was used";
    EXPECT_EQ(output.find("\x1b[?47h"), std::string::npos) << "the alternate screen was used";
  }

  // The cursor is placed at the end of a frame, which tmux may take in
  // pieces: it is waited for.
  void ExpectCursor(CursorPlace expected) {
    TmuxSession::WaitUntil([&] { return session().Cursor() == expected; }, milliseconds(3000));
    EXPECT_EQ(session().Cursor(), expected);
  }

  // The farewell as it stays on the terminal after the program's end (tmux
  // may still be reading the last frame when the program has gone), on a
  // pane of `rows` rows.
  void ExpectFarewellLeft(int rows = 25) {
    session().WaitForScreen([rows](const PaneScreen& s) {
      return s.TrimmedRow(1) == kFarewellLine && s.TrimmedRow(2) == std::string(60, '=') && s.TrimmedRow(rows).empty();
    });
    const PaneScreen screen = session().Capture();
    EXPECT_EQ(screen.TrimmedRow(1), kFarewellLine) << screen.Picture();
    EXPECT_EQ(screen.TrimmedRow(2), std::string(60, '=')) << screen.Picture();
    EXPECT_EQ(screen.rows(), rows);
    for (int row = 3; row <= rows; ++row) EXPECT_EQ(screen.TrimmedRow(row), "") << "row " << row;
    EXPECT_TRUE(screen.HasColours(1, 1, 60, kYellow, kBlack)) << screen.ColoursAt(1, 1);
    EXPECT_TRUE(screen.HasColours(2, 1, 60, kYellow, kBlack)) << screen.ColoursAt(2, 1);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (screen.Cell(row, column).background != AnsiColourOfPc(kBlack)) {
          ADD_FAILURE() << "cell " << row << "," << column << " is not black: " << screen.ColoursAt(row, column);
          return;
        }
      }
    }
    ExpectCursor(CursorPlace{4, 1});
  }

  scrivlet::testing::TempDir dir_;

 private:
  std::unique_ptr<TmuxSession> session_;
};

}  // namespace scrivlet::e2e
