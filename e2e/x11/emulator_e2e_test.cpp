// The real program in xterm and in urxvt, each as it comes out of the box,
// typed at through the X server: the whole demo conversion, keys that must do
// nothing, and the terminal given back at the end as the user had it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/support/program_fixture.h"
#include "e2e/x11/x11_session.h"
#include "tests/support/temp_dir.h"

namespace scrivlet::e2e {
namespace {

struct EmulatorCase {
  const char* name;
  Emulator emulator;
  // The shape given back at the end when the user had a steady bar: the bar
  // where the terminal can be asked, otherwise the shape this kind of
  // terminal starts with.
  int shape_at_exit;
  // Answers DECRQSS and DECRQM, so its state after the run can be read back.
  bool answers_queries;
};

void PrintTo(const EmulatorCase& emulator, std::ostream* out) { *out << emulator.name; }

constexpr EmulatorCase kEmulators[] = {
    {"xterm", Emulator::kXterm, 6, true},
    {"urxvt", Emulator::kUrxvt, 2, false},
};

// The cursor shape, the meta-sends-Escape mode, then DA1, which every
// terminal answers, so the recorder knows when the answers are complete.
constexpr std::string_view kProbe = "\x1bP$q q\x1b\\\x1b[?1036$p\x1b[c";

// Keys without an action in any field.
const std::vector<std::string> kKeysWithoutAction = {"F1", "F12", "Up", "Left", "Tab", "ctrl+a"};
// Alt with a letter or a digit, none with an action either: xterm's defaults
// send these as the key with its eighth bit set, a character in UTF-8.
const std::vector<std::string> kAltKeys = {"alt+e", "alt+a", "alt+1", "alt+n", "alt+y", "alt+0"};
constexpr std::string_view kAltKeyCharacters = "ea1ny0";

std::string DemoArt() {
  std::ifstream in(std::string(SCRIVLET_SOURCE_DIR) + "/examples/DEMO.ANS", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the batch converter writes for the demo art with the dialogue's
// proposals: its default header, and the proposed footer given (its own
// default footer differs).
std::string ExpectedDemoProcedure() {
  scrivlet::testing::TempDir dir;
  dir.Write("DEMO.ANS", DemoArt());
  const ProcessResult converted = RunProcess({SCRIVLET_CONVERT_BINARY, "--footer", "RETURN **Return from Procedure**",
                                              "-o", dir.Path("EXPECTED.PRG"), dir.Path("DEMO.ANS")},
                                             {"LANG=C.UTF-8"}, kX11Patience);
  EXPECT_EQ(converted.status, 0) << converted.err;
  return dir.Read("EXPECTED.PRG");
}

// Where two files first differ, for a failure message that stays short.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at byte " + std::to_string(at) + ": \"" + VisibleBytes(actual.substr(at, 60)) +
         "\" instead of \"" + VisibleBytes(expected.substr(at, 60)) + "\"";
}

// Whether the private mode `mode` was last set (true) or reset (false) in
// `bytes`, counting sequences that carry several modes.
std::optional<bool> LastModeSetting(std::string_view bytes, int mode) {
  std::optional<bool> setting;
  for (size_t at = bytes.find("\x1b[?"); at != std::string_view::npos; at = bytes.find("\x1b[?", at + 3)) {
    size_t end = at + 3;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    if (end >= bytes.size() || (bytes[end] != 'h' && bytes[end] != 'l')) continue;
    std::string_view parameters = bytes.substr(at + 3, end - at - 3);
    while (!parameters.empty()) {
      const size_t semicolon = parameters.find(';');
      if (parameters.substr(0, semicolon) == std::to_string(mode)) setting = bytes[end] == 'h';
      if (semicolon == std::string_view::npos) break;
      parameters.remove_prefix(semicolon + 1);
    }
  }
  return setting;
}

class EmulatorE2eTest : public ::testing::TestWithParam<EmulatorCase> {
 protected:
  void SetUp() override {
    if (const std::string missing = X11Session::MissingTools(GetParam().emulator); !missing.empty()) {
      GTEST_SKIP() << "not installed: " << missing << " (make test-x11 installs them)";
    }
  }

  // Starts the program in the emulator and waits for its first field.
  void Launch(std::string preamble = "") {
    session_ = std::make_unique<X11Session>(X11Session::Options{GetParam().emulator, dir_.path(), SCRIVLET_BINARY,
                                                                std::move(preamble), std::string(kProbe)});
    ASSERT_EQ(session_->Start(), "") << session_->Describe();
    ASSERT_TRUE(session_->WaitForOutput(kInputQuestion)) << session_->Describe();
  }

  X11Session& session() { return *session_; }

  // Enter, then the question that only the next step draws.
  void EnterAndWaitFor(std::string_view next_question) {
    session().Keys({"Return"});
    ASSERT_TRUE(session().WaitForOutput(next_question)) << session().Describe();
  }

  void EndWith(const std::vector<std::string>& keys) {
    session().Keys(keys);
    ASSERT_TRUE(session().WaitForExit()) << session().Describe();
    EXPECT_EQ(session().ExitStatus(), 0) << session().Describe();
    EXPECT_EQ(session().Stderr(), "");
  }

  // The demo art converted with every answer as proposed, `keys` pressed in
  // each field while it still holds its proposal (where a character would
  // replace it), in the input field once more after the name, and at the
  // closing question; then "n".
  void ConvertTheDemoPressingInEveryField(const std::vector<std::string>& keys) {
    dir_.Write("DEMO.ANS", DemoArt());
    ASSERT_NO_FATAL_FAILURE(Launch());
    session().Keys(keys);
    session().Type("demo");
    session().Keys(keys);
    for (std::string_view next : {kOutputQuestion, kHeaderQuestion, kFooterQuestion, kClosingQuestion}) {
      ASSERT_NO_FATAL_FAILURE(EnterAndWaitFor(next));
      session().Keys(keys);
    }
    ASSERT_NO_FATAL_FAILURE(EndWith({"n"}));
  }

  // Names and both lines as proposed: not one key changed a field.
  void ExpectDemoProcedureWritten() {
    const std::string written = dir_.Read("DEMO.PRG");
    const std::string expected = ExpectedDemoProcedure();
    EXPECT_TRUE(written == expected) << FirstDifference(written, expected);
    EXPECT_EQ(dir_.List(), "DEMO.ANS DEMO.PRG");
  }

  // Nor was any key refused: a refusal is a tone, here the bell.
  void ExpectNoRefusal() {
    EXPECT_EQ(session().Output().find('\a'), std::string::npos) << "a key sounded the refusal tone:\n"
                                                                << session().Describe();
  }

  scrivlet::testing::TempDir dir_;

 private:
  std::unique_ptr<X11Session> session_;
};

TEST_P(EmulatorE2eTest, DemoConversionWritesWhatTheBatchConverterWrites) {
  ASSERT_NO_FATAL_FAILURE(ConvertTheDemoPressingInEveryField({}));
  ExpectDemoProcedureWritten();
  EXPECT_NE(session().Output().find(kFarewellLine), std::string::npos) << session().Describe();
}

TEST_P(EmulatorE2eTest, KeysWithoutAnActionDoNothingInAnyField) {
  ASSERT_NO_FATAL_FAILURE(ConvertTheDemoPressingInEveryField(kKeysWithoutAction));
  ExpectDemoProcedureWritten();
  ExpectNoRefusal();
}

TEST_P(EmulatorE2eTest, AltWithALetterOrDigitDoesNothingInAnyField) {
  ASSERT_NO_FATAL_FAILURE(ConvertTheDemoPressingInEveryField(kAltKeys));
  ExpectDemoProcedureWritten();
  ExpectNoRefusal();
  // What the program read: every Alt key as Escape and the key, none as a
  // character with its eighth bit set.
  const std::string input = session().Input();
  std::string not_escaped;
  for (char key : kAltKeyCharacters) {
    if (input.find(std::string("\x1b") + key) == std::string::npos) not_escaped += key;
  }
  EXPECT_EQ(not_escaped, "") << "Alt with these keys did not arrive as Escape and the key:\n" << session().Describe();
  EXPECT_EQ(std::count_if(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }), 0)
      << "keys arrived as characters with the eighth bit set:\n"
      << session().Describe();
  // Meta-sends-Escape is off again at the end, as it was before the run
  // (xterm's default) or as the program leaves it when it cannot ask.
  EXPECT_EQ(LastModeSetting(session().Output(), 1036), std::optional<bool>(false)) << session().Describe();
  if (GetParam().answers_queries) {
    EXPECT_NE(session().Replies().find("\x1b[?1036;2$y"), std::string::npos) << session().Describe();
  }
}

TEST_P(EmulatorE2eTest, CursorShapeAndAltModeAtTheEndAreTheUsersOrTheTerminalsOwn) {
  // The user had a steady bar and meta-sends-Escape on.
  ASSERT_NO_FATAL_FAILURE(Launch("\x1b[6 q\x1b[?1036h"));
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));

  EXPECT_EQ(LastCursorShape(session().Output()), GetParam().shape_at_exit) << session().Describe();
  if (GetParam().answers_queries) {
    // Asked after the run, the terminal shows the bar and sends Alt keys
    // with Escape, as before it.
    EXPECT_NE(session().Replies().find("\x1bP1$r6 q\x1b\\"), std::string::npos) << session().Describe();
    EXPECT_NE(session().Replies().find("\x1b[?1036;1$y"), std::string::npos) << session().Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, EmulatorE2eTest, ::testing::ValuesIn(kEmulators),
                         [](const ::testing::TestParamInfo<EmulatorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace scrivlet::e2e
