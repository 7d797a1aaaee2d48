// The real program in xterm and in urxvt, each as it comes out of the box,
// typed at through the X server: the whole demo conversion, keys that must do
// nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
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
};

void PrintTo(const EmulatorCase& emulator, std::ostream* out) { *out << emulator.name; }

constexpr EmulatorCase kEmulators[] = {
    {"xterm", Emulator::kXterm},
    {"urxvt", Emulator::kUrxvt},
};

// Keys without an action in any field.
const std::vector<std::string> kKeysWithoutAction = {"F1", "F12", "Up", "Left", "Tab", "ctrl+a"};
std::string DemoArt() {
  std::ifstream in(std::string(SCRIVLET_SOURCE_DIR) + "/examples/DEMO.ANS", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the batch converter writes for the demo art with its default texts,
// which are the dialogue's proposals.
std::string ExpectedDemoProcedure() {
  scrivlet::testing::TempDir dir;
  dir.Write("DEMO.ANS", DemoArt());
  const ProcessResult converted = RunProcess(
      {SCRIVLET_CONVERT_BINARY, "-o", dir.Path("EXPECTED.PRG"), dir.Path("DEMO.ANS")}, {"LANG=C.UTF-8"},
      kX11Patience);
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

class EmulatorE2eTest : public ::testing::TestWithParam<EmulatorCase> {
 protected:
  void SetUp() override {
    if (const std::string missing = X11Session::MissingTools(GetParam().emulator); !missing.empty()) {
      GTEST_SKIP() << "not installed: " << missing << " (make test-x11 installs them)";
    }
  }

  // Starts the program in the emulator and waits for its first field.
  void Launch() {
    session_ = std::make_unique<X11Session>(
        X11Session::Options{GetParam().emulator, dir_.path(), SCRIVLET_BINARY, /*preamble=*/"", /*probe=*/""});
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

INSTANTIATE_TEST_SUITE_P(Emulators, EmulatorE2eTest, ::testing::ValuesIn(kEmulators),
                         [](const ::testing::TestParamInfo<EmulatorCase>& info) { return info.param.name; });

}  // namespace
}  // namespace scrivlet::e2e
