#include "dialogue/dialogue.h"

#include <string>

#include "dialogue/field_editor.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

enum class Answer { kAnother, kQuit };

// Draws the title bar and the credit box on a blue screen.
void DrawStartScreen(Screen& screen) {
  screen.SetColours(kScreenForeground, kScreenBackground);
  screen.ClearScreen();
  Show(screen, kTitleBar);
  Show(screen, kCreditLine1);
  Show(screen, kCreditLine2);
}

// Shows a question, edits its answer and draws it back as accepted; false
// when given up.
bool Ask(Console& console, ProgramState& state, const PlacedText& question, const FieldPlace& field,
         std::string& answer) {
  Show(console.screen(), question);
  EditField(console, field.row, field.column, kEditingForeground, kEditingBackground, field.kind, field.width, answer,
            state.EscapeFlag);
  console.screen().PrintAt(field.row, field.column, kAcceptedForeground, kAcceptedBackground,
                           PadField(answer, field.width));
  return state.EscapeFlag != 1;
}

void RefuseEmptyName(Console& console, const PlacedText& message) {
  console.SoundTone(kNameRefusalTone.frequency, kNameRefusalTone.ticks);
  Show(console.screen(), message);
}

// The four questions of a cycle; false when the user gave up on one.
bool AskQuestions(Console& console, ProgramState& state) {
  do {
    state.ErrorFlag = 0;
    state.InputName.clear();
    if (!Ask(console, state, kInputQuestion, kInputField, state.InputName)) return false;
    if (state.InputName.empty()) RefuseEmptyName(console, kInputNameMessage);
  } while (state.InputName.empty());

  do {
    state.OutputName = state.InputName;
    if (!Ask(console, state, kOutputQuestion, kOutputField, state.OutputName)) return false;
    if (state.OutputName.empty()) RefuseEmptyName(console, kOutputNameMessage);
  } while (state.OutputName.empty());

  state.InputName += ".ANS";
  state.OutputName += ".PRG";
  state.HeaderLine = ProposedHeader(state.InputName);
  if (!Ask(console, state, kHeaderQuestion, kHeaderField, state.HeaderLine)) return false;

  state.FooterLine = std::string(kProposedFooter);
  return Ask(console, state, kFooterQuestion, kFooterField, state.FooterLine);
}

// Waits for "Y" or "N" (either case); every other key is ignored silently.
Answer AskAnother(Console& console) {
  for (;;) {
    const unsigned char key = UpperCase(console.WaitKey().character);
    if (key == 'N') return Answer::kQuit;
    if (key == 'Y') return Answer::kAnother;
  }
}

void BlankWorkArea(Screen& screen) {
  for (int row = kWorkAreaFirstRow; row <= kWorkAreaLastRow; ++row) {
    screen.PrintAt(row, 1, kLightCyan, kBlue, std::string(kColumns, ' '));
  }
}

void ShowFarewell(Screen& screen) {
  screen.SetColours(kFarewellForeground, kFarewellBackground);
  screen.ClearScreen();
  screen.WriteLine(kFarewellLine);
  screen.WriteLine(std::string(60, '='));
  screen.WriteLine(" ");
}

}  // namespace

void RunDialogue(Console& console, ProgramState& state, ConversionStep& conversion) {
  Screen& screen = console.screen();
  DrawStartScreen(screen);
  for (;;) {
    if (!AskQuestions(console, state)) break;
    conversion.Run(console, state);
    // The cycle's one look at the flag: after a failure the trap's question
    // already stands.
    if (state.ErrorFlag != kErrorFlagRaised) Show(screen, kClosingQuestion);
    if (AskAnother(console) == Answer::kQuit) break;
    BlankWorkArea(screen);
  }
  ShowFarewell(screen);
}

}  // namespace scrivlet
