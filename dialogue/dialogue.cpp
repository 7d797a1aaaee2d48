#include "dialogue/dialogue.h"

#include <string>

#include "dialogue/field_editor.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr int kNameRefusalHz = 1500;

enum class Answer { kAnother, kQuit };

// Draws the title bar and the credit box on a blue screen.
void DrawStartScreen(Screen& screen) {
  screen.SetColours(kBlack, kBlue);
  screen.ClearScreen();
  screen.PrintAt(1, 1, kYellow, kRed, kTitleBar);
  screen.PrintAt(24, 58, kYellow, kRed, kCreditLine1);
  screen.PrintAt(25, 58, kYellow, kRed, kCreditLine2);
}

// Edits one answer and draws it back as accepted; false when given up.
bool Ask(Console& console, ProgramState& state, int row, int column, FieldKind kind, int width,
         std::string& answer) {
  EditField(console, row, column, kBlack, kLightGrey, kind, width, answer, state.EscapeFlag);
  console.screen().PrintAt(row, column, kYellow, kBlue, PadField(answer, width));
  return state.EscapeFlag != 1;
}

void RefuseEmptyName(Console& console, int message_row) {
  console.SoundTone(kNameRefusalHz, 1);
  console.screen().PrintAt(message_row, 1, kLightRed, kBlue, kNameMessage);
}

// The four questions of a cycle; false when the user gave up on one.
bool AskQuestions(Console& console, ProgramState& state) {
  Screen& screen = console.screen();
  do {
    state.ErrorFlag = 0;
    state.InputName.clear();
    screen.PrintAt(3, 1, kLightCyan, kBlue, kInputQuestion);
    if (!Ask(console, state, 3, 49, FieldKind::kFileName, 8, state.InputName)) return false;
    if (state.InputName.empty()) RefuseEmptyName(console, 5);
  } while (state.InputName.empty());

  do {
    state.OutputName = state.InputName;
    screen.PrintAt(5, 1, kLightCyan, kBlue, kOutputQuestion);
    if (!Ask(console, state, 5, 49, FieldKind::kFileName, 8, state.OutputName)) return false;
    if (state.OutputName.empty()) RefuseEmptyName(console, 7);
  } while (state.OutputName.empty());

  state.InputName += ".ANS";
  state.OutputName += ".PRG";
  state.HeaderLine = ProposedHeader(state.InputName);
  screen.PrintAt(7, 1, kLightCyan, kBlue, kHeaderQuestion);
  if (!Ask(console, state, 8, 1, FieldKind::kFreeText, 79, state.HeaderLine)) return false;

  state.FooterLine = std::string(kProposedFooter);
  screen.PrintAt(10, 1, kLightCyan, kBlue, kFooterQuestion);
  return Ask(console, state, 11, 1, FieldKind::kFreeText, 80, state.FooterLine);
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
  for (int row = 3; row <= 21; ++row) screen.PrintAt(row, 1, kLightCyan, kBlue, std::string(80, ' '));
}

void ShowFarewell(Screen& screen) {
  screen.SetColours(kYellow, kBlack);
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
    if (conversion.Run(console, state) == RunOutcome::kCompleted) {
      screen.PrintAt(21, 1, kYellow, kBlue, kClosingQuestion);
    }
    if (AskAnother(console) == Answer::kQuit) break;
    BlankWorkArea(screen);
  }
  ShowFarewell(screen);
}

}  // namespace scrivlet
