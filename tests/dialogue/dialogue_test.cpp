/*
 * Runs whole dialogues against a scripted console and checks the screen, the cursor, the tones and
 * what reaches the conversion step. Keys and checks are queued first and RunDialogue then works
 * through them, so a check sees the screen as it stands at its place between two keys.
 * FakeConversion takes the place of the file work: it keeps a copy of the state it receives and
 * can raise the error flag. A script has to bring the dialogue to its end, by Escape on an
 * unchanged field or by N at the yes or no question.
 */
#include "dialogue/dialogue.h"

#include <gtest/gtest.h>

#include "screen/text.h"
#include "tests/support/scripted_console.h"

namespace scrivlet {
namespace {

using testing::kF1Key;
using testing::ScriptedConsole;

// Colour of background the dialogue has not written on. A new cycle clears rows 4 to 21 in light
// cyan on blue instead, which looks the same when blank but has another attribute, so the tests
// tell the two apart.
const uint8_t kBlueBlank = MakeAttribute(kBlack, kBlue);

// Records what the dialogue handed over and answers as told.
class FakeConversion : public ConversionStep {
 public:
  explicit FakeConversion(bool fails = false) : fails_(fails) {}
  void Run(Console&, ProgramState& state) override {
    // Copied before the flag is raised, so the record shows the state as the dialogue handed it
    // over, with ErrorFlag still 0.
    runs.push_back(state);
    if (fails_) state.ErrorFlag = kErrorFlagRaised;
  }
  // One copy per call, in order; changes a later cycle makes to the state do not reach the earlier
  // entries.
  std::vector<ProgramState> runs;

 private:
  bool fails_;
};

// Checks the text first and then the colour cell by cell. ASSERT_EQ leaves only this helper, so
// one wrong colour is reported once and the calling test goes on.
void ExpectRow(const Screen& screen, int row, int first, std::string_view text, uint8_t attribute) {
  // Columns count from 1 and both ends are included: 8 characters from column 49 end at column 56.
  const int last = first + static_cast<int>(text.size()) - 1;
  EXPECT_EQ(screen.RowText(row, first, last), text) << "row " << row;
  for (int column = first; column <= last; ++column) {
    ASSERT_EQ(screen.At(row, column).attribute, attribute) << "row " << row << " column " << column;
  }
}

void ExpectBlueRow(const Screen& screen, int row) { ExpectRow(screen, row, 1, std::string(80, ' '), kBlueBlank); }

// Expects the whole screen repainted in yellow on black, so that nothing of the dialogue remains,
// with the cursor on row 4 below the two lines of text.
void ExpectFarewell(const Screen& screen) {
  const uint8_t yellow_on_black = MakeAttribute(kYellow, kBlack);
  // The line fills 60 columns and the 20 spaces complete the row to 80.
  ExpectRow(screen, 1, 1, std::string(kFarewellLine) + std::string(20, ' '), yellow_on_black);
  ExpectRow(screen, 2, 1, std::string(60, '=') + std::string(20, ' '), yellow_on_black);
  for (int row = 3; row <= kRows; ++row) ExpectRow(screen, row, 1, std::string(80, ' '), yellow_on_black);
  EXPECT_EQ(screen.cursor().row, 4);
  EXPECT_EQ(screen.cursor().column, 1);
}

// Types a full cycle for input name `name`, taking every proposal.
void TypeCycle(ScriptedConsole& console, std::string_view name) {
  // One Enter for each of the four fields. The conversion runs after the last, so the next queued
  // key is the yes or no answer.
  console.Type(name).Press(kEnterKey).Press(kEnterKey).Press(kEnterKey).Press(kEnterKey);
}

TEST(Dialogue, StartScreenThenInputField) {
  ScriptedConsole console;
  console.Then([](ScriptedConsole& c) {
    const Screen& s = c.screen();
    ExpectRow(s, 1, 1, kTitleBar.text, MakeAttribute(kYellow, kRed));
    // ExpectRow checks only as many columns as the text has, so the length has to be 80 for the
    // check above to cover the full row.
    ASSERT_EQ(kTitleBar.text.size(), 80u);
    ExpectRow(s, 24, 58, kCreditLine1.text, MakeAttribute(kYellow, kRed));
    ExpectRow(s, 25, 58, kCreditLine2.text, MakeAttribute(kYellow, kRed));
    ExpectRow(s, 24, 1, std::string(57, ' '), kBlueBlank);
    for (int row : {2, 4, 5, 12, 22, 23}) ExpectBlueRow(s, row);
    ExpectRow(s, 3, 1, kInputQuestion.text, MakeAttribute(kLightCyan, kBlue));
    ExpectRow(s, 3, 49, "        ", MakeAttribute(kBlack, kLightGrey));
    // The name field takes columns 49 to 56, which leaves 24 columns up to the edge.
    ExpectRow(s, 3, 57, std::string(24, ' '), kBlueBlank);
    EXPECT_EQ(s.cursor(), (Cursor{3, 49, true, 6, 7}));
  });
  console.Press(kEscapeKey);
  ProgramState state;
  FakeConversion conversion;
  RunDialogue(console, state, conversion);
  ExpectFarewell(console.screen());
  EXPECT_TRUE(conversion.runs.empty());
}

TEST(Dialogue, OneCycleHandsOverNamesAndProposedLines) {
  ScriptedConsole console;
  console.Type("art").Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    // Once accepted, a field changes from the editing colours, black on light grey, to yellow on
    // blue.
    ExpectRow(c.screen(), 3, 49, "ART     ", MakeAttribute(kYellow, kBlue));
    // The field is drawn over the question from column 49 on, so only the first 48 characters are
    // compared here.
    ExpectRow(c.screen(), 5, 1, kOutputQuestion.text.substr(0, 48), MakeAttribute(kLightCyan, kBlue));
    ExpectRow(c.screen(), 5, 49, "ART     ", MakeAttribute(kBlack, kLightGrey));
  });
  console.Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    ExpectRow(c.screen(), 7, 1, kHeaderQuestion.text, MakeAttribute(kLightCyan, kBlue));
    ExpectRow(c.screen(), 8, 1, PadField("* ART.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio", 79),
              MakeAttribute(kBlack, kLightGrey));
    // The proposed header has 68 characters and the cursor waits right behind them.
    EXPECT_EQ(c.screen().cursor().column, 69);
  });
  console.Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    ExpectRow(c.screen(), 10, 1, kFooterQuestion.text, MakeAttribute(kLightCyan, kBlue));
    ExpectRow(c.screen(), 11, 1, PadField(kProposedFooter, 80), MakeAttribute(kBlack, kLightGrey));
  });
  console.Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    ExpectRow(c.screen(), 11, 1, PadField(kProposedFooter, 80), MakeAttribute(kYellow, kBlue));
    ExpectRow(c.screen(), 21, 1, kClosingQuestion.text, MakeAttribute(kYellow, kBlue));
    EXPECT_EQ(c.screen().cursor().row, 21);
    EXPECT_EQ(c.screen().cursor().column, 20);
  });
  console.Type("n");
  ProgramState state;
  FakeConversion conversion;
  RunDialogue(console, state, conversion);

  ASSERT_EQ(conversion.runs.size(), 1u);
  const ProgramState& handed = conversion.runs[0];
  EXPECT_EQ(handed.InputName, "ART.ANS");
  EXPECT_EQ(handed.OutputName, "ART.PRG");
  EXPECT_EQ(handed.HeaderLine, "* ART.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio");
  EXPECT_EQ(handed.HeaderLine.size(), 68u);
  EXPECT_EQ(handed.FooterLine, "RETURN **Return from Procedure**");
  EXPECT_EQ(handed.ErrorFlag, 0);
  EXPECT_TRUE(console.tones().empty());
  ExpectFarewell(console.screen());
}

// ABCDEFGH fills the name field and is five characters longer than ART, so the header grows from
// 68 to 73 and still fits its field of 79.
TEST(Dialogue, EightCharacterNameGivesA73CharacterHeader) {
  ScriptedConsole console;
  TypeCycle(console, "abcdefgh");
  console.Type("N");
  ProgramState state;
  FakeConversion conversion;
  RunDialogue(console, state, conversion);
  ASSERT_EQ(conversion.runs.size(), 1u);
  EXPECT_EQ(conversion.runs[0].HeaderLine.size(), 73u);
  EXPECT_EQ(conversion.runs[0].OutputName, "ABCDEFGH.PRG");
}

// An empty name sounds one tone, puts the message two rows below the field and opens the same
// field again with the cursor at its start.
TEST(Dialogue, EmptyInputNameIsRefusedAndAskedAgain) {
  ScriptedConsole console;
  console.Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    ASSERT_EQ(c.tones().size(), 1u);
    EXPECT_EQ(c.tones()[0].frequency, 1500);
    EXPECT_EQ(c.tones()[0].ticks, 1);
    ExpectRow(c.screen(), 5, 1, kNameMessageText, MakeAttribute(kLightRed, kBlue));
    ExpectRow(c.screen(), 3, 49, "        ", MakeAttribute(kBlack, kLightGrey));
    EXPECT_EQ(c.screen().cursor().column, 49);
  });
  console.Type("x").Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    // The output question covers the message completely.
    ExpectRow(c.screen(), 5, 1, kOutputQuestion.text.substr(0, 48), MakeAttribute(kLightCyan, kBlue));
    // The question goes on behind the field: index 56 of the text stands in column 57.
    ExpectRow(c.screen(), 5, 57, kOutputQuestion.text.substr(56), MakeAttribute(kLightCyan, kBlue));
  });
  console.Press(kEscapeKey);
  ProgramState state;
  FakeConversion conversion;
  RunDialogue(console, state, conversion);
  EXPECT_TRUE(conversion.runs.empty());
}

// A refused output name brings back the proposal made from the input name, not the emptied text,
// so a plain Enter is then enough.
TEST(Dialogue, EmptyOutputNameIsRefusedAndTheInputNameProposedAgain) {
  ScriptedConsole console;
  console.Type("art").Press(kEnterKey);
  // Three Backspaces just empty ART and none of them is refused, so the single tone checked below
  // comes from the Enter.
  console.Press(kBackspaceKey).Press(kBackspaceKey).Press(kBackspaceKey).Press(kEnterKey);
  console.Then([](ScriptedConsole& c) {
    ASSERT_EQ(c.tones().size(), 1u);
    EXPECT_EQ(c.tones()[0].frequency, 1500);
    ExpectRow(c.screen(), 7, 1, kNameMessageText, MakeAttribute(kLightRed, kBlue));
    ExpectRow(c.screen(), 5, 49, "ART     ", MakeAttribute(kBlack, kLightGrey));
    ExpectRow(c.screen(), 3, 49, "ART     ", MakeAttribute(kYellow, kBlue));
  });
  console.Press(kEnterKey);
  console.Then(
      [](ScriptedConsole& c) { ExpectRow(c.screen(), 7, 1, kHeaderQuestion.text, MakeAttribute(kLightCyan, kBlue)); });
  console.Press(kEnterKey).Press(kEnterKey).Type("n");
  ProgramState state;
  FakeConversion conversion;
  RunDialogue(console, state, conversion);
  ASSERT_EQ(conversion.runs.size(), 1u);
  EXPECT_EQ(conversion.runs[0].OutputName, "ART.PRG");
}

TEST(Dialogue, EscapeOnAnyFieldEndsWithTheFarewell) {
  // Each prefix brings the dialogue to the next field. The input name needs a letter, because an
  // empty one would be refused, while the other fields accept their proposals.
  const std::vector<std::vector<Key>> prefixes = {
      {},
      {Key::Character('a'), kEnterKey},
      {Key::Character('a'), kEnterKey, kEnterKey},
      {Key::Character('a'), kEnterKey, kEnterKey, kEnterKey},
  };
  for (size_t field = 0; field < prefixes.size(); ++field) {
    SCOPED_TRACE("field " + std::to_string(field + 1));
    ScriptedConsole console;
    for (const Key key : prefixes[field]) console.Press(key);
    console.Type("b").Press(kEscapeKey).Press(kEscapeKey);  // change, restore, give up
    ProgramState state;
    FakeConversion conversion;
    RunDialogue(console, state, conversion);
    EXPECT_TRUE(conversion.runs.empty());
    EXPECT_EQ(state.EscapeFlag, 1);
    // No key may be left over. If the first Escape had ended the dialogue instead of restoring the
    // field, the second would still be queued.
    EXPECT_EQ(console.keys_left(), 0u);
    ExpectFarewell(console.screen());
  }
}

TEST(Dialogue, YesNoQuestionIgnoresOtherKeysAndYStartsANewCycle) {
  ScriptedConsole console;
  TypeCycle(console, "art");
  Screen before;
  // Keeps a copy of the screen while the question waits. The callback writes to before during
  // RunDialogue, so that variable has to live until the dialogue returns.
  console.Then([&before](ScriptedConsole& c) { before = c.screen(); });
  // Escape is among the ignored keys: it gives up a field, but it does not answer this question.
  for (const Key key : {kF1Key, Key::Character('x'), kEnterKey, kEscapeKey, Key::Character(' ')}) {
    console.Press(key);
  }
  console.Then([&before](ScriptedConsole& c) {
    EXPECT_EQ(c.screen().cells(), before.cells());
    EXPECT_EQ(c.screen().cursor(), before.cursor());
    EXPECT_TRUE(c.tones().empty());
  });
  console.Type("y");
  console.Then([](ScriptedConsole& c) {
    const Screen& s = c.screen();
    ExpectRow(s, 1, 1, kTitleBar.text, MakeAttribute(kYellow, kRed));
    // The new cycle clears rows 4 to 21 only. The title, the credits and the blank rows around
    // that area keep the colours of the start screen.
    for (int row = 4; row <= 21; ++row) ExpectRow(s, row, 1, std::string(80, ' '), MakeAttribute(kLightCyan, kBlue));
    for (int row : {2, 22, 23}) ExpectBlueRow(s, row);
    ExpectRow(s, 24, 58, kCreditLine1.text, MakeAttribute(kYellow, kRed));
    ExpectRow(s, 25, 58, kCreditLine2.text, MakeAttribute(kYellow, kRed));
    ExpectRow(s, 3, 1, kInputQuestion.text, MakeAttribute(kLightCyan, kBlue));
    ExpectRow(s, 3, 49, "        ", MakeAttribute(kBlack, kLightGrey));
  });
  TypeCycle(console, "two");
  console.Type("N");
  ProgramState state;
  FakeConversion conversion;
  RunDialogue(console, state, conversion);
  ASSERT_EQ(conversion.runs.size(), 2u);
  EXPECT_EQ(conversion.runs[1].InputName, "TWO.ANS");
  ExpectFarewell(console.screen());
}

// With the flag raised, row 21 stays blank but a yes or no is still read. The Y is taken as that
// answer and not typed into the next input field, which therefore shows empty.
TEST(Dialogue, EarlyEndSkipsTheClosingQuestion) {
  ScriptedConsole console;
  TypeCycle(console, "gone");
  console.Then([](ScriptedConsole& c) { ExpectBlueRow(c.screen(), 21); });
  console.Type("Y");
  console.Then([](ScriptedConsole& c) { EXPECT_EQ(c.screen().RowText(3, 49, 56), "        "); });
  console.Press(kEscapeKey);
  ProgramState state;
  FakeConversion conversion(/*fails=*/true);
  RunDialogue(console, state, conversion);
  EXPECT_EQ(conversion.runs.size(), 1u);
}

}  // namespace
}  // namespace scrivlet
