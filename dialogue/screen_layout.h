// Where everything the dialogue, the conversion run and the error trap show
// stands on the 25x80 screen, in which colours and with which words, and the
// tones they sound: moving a row is one edit here. Rows 22 and 23 are never
// written (a 24-row terminal leaves row 23 out).
#pragma once

#include <string_view>

#include "dialogue/field_editor.h"
#include "screen/screen.h"

namespace scrivlet {

struct PlacedText {
  int row;
  int column;
  int foreground;
  int background;
  std::string_view text;
};
inline void Show(Screen& screen, const PlacedText& placed) {
  screen.PrintAt(placed.row, placed.column, placed.foreground, placed.background, placed.text);
}

// A field is edited black on light grey and shown yellow on blue once accepted.
struct FieldPlace {
  int row;
  int column;
  int width;
  FieldKind kind;
};
inline constexpr int kEditingForeground = kBlack;
inline constexpr int kEditingBackground = kLightGrey;
inline constexpr int kAcceptedForeground = kYellow;
inline constexpr int kAcceptedBackground = kBlue;

struct Tone {
  int frequency;  // hertz
  double ticks;   // clock ticks of 1/18.2 s
};
inline constexpr Tone kKeyRefusalTone{2500, 1};   // a key the field cannot take
inline constexpr Tone kNameRefusalTone{1500, 1};  // an empty name
inline constexpr Tone kFailureTone{1500, 1};      // the error trap

// The start screen: title bar and credit box on a blue screen.
inline constexpr int kScreenForeground = kBlack;
inline constexpr int kScreenBackground = kBlue;
inline constexpr PlacedText kTitleBar{
    1, 1, kYellow, kRed, " Scrivlet Glyph Encoder v1.1              ANSI art to xBase procedure converter "};
inline constexpr PlacedText kCreditLine1{24, 58, kYellow, kRed, " Scrivlet Glyph Encoder"};
inline constexpr PlacedText kCreditLine2{25, 58, kYellow, kRed, "   by Tessaly Studio   "};

// The four questions, their fields and the message under an empty name.
inline constexpr std::string_view kNameMessageText =
    "Name must be at least one character in length. (Press Escape twice to quit.)";
inline constexpr PlacedText kInputQuestion{3, 1, kLightCyan, kBlue, "Enter name of file to convert (excluding .ANS): "};
inline constexpr FieldPlace kInputField{3, 49, 8, FieldKind::kFileName};
inline constexpr PlacedText kInputNameMessage{5, 1, kLightRed, kBlue, kNameMessageText};
inline constexpr PlacedText kOutputQuestion{
    5, 1, kLightCyan, kBlue, "Enter name of the output file (excluding .PRG):                              "};
inline constexpr FieldPlace kOutputField{5, 49, 8, FieldKind::kFileName};
inline constexpr PlacedText kOutputNameMessage{7, 1, kLightRed, kBlue, kNameMessageText};
inline constexpr PlacedText kHeaderQuestion{
    7, 1, kLightCyan, kBlue, "Enter the line to place above converted information in output file:          "};
inline constexpr FieldPlace kHeaderField{8, 1, 79, FieldKind::kFreeText};
inline constexpr PlacedText kFooterQuestion{10, 1, kLightCyan, kBlue,
                                            "Enter the line to place after converted information in output file:"};
inline constexpr FieldPlace kFooterField{11, 1, 80, FieldKind::kFreeText};

// The conversion run's rows: a step in bright white while it works, light
// grey once done.
inline constexpr int kWorkingForeground = kBrightWhite;
inline constexpr int kDoneForeground = kLightGrey;
inline constexpr PlacedText kOpeningStep{13, 1, kWorkingForeground, kBlue, "Opening input file..."};
inline constexpr PlacedText kCreatingStep{14, 1, kWorkingForeground, kBlue, "Creating output file..."};
inline constexpr PlacedText kReadingCounter{16, 1, kWorkingForeground, kBlue, "Reading byte #"};
inline constexpr PlacedText kWritingCounter{17, 1, kWorkingForeground, kBlue, "Writing line #"};
inline constexpr PlacedText kDoneLine{19, 1, kWorkingForeground, kBlue, "Closing files... DONE!"};

// The error trap's two lines.
inline constexpr PlacedText kTrapMessage{15, 1, kLightRed, kBlue,
                                         "Error opening file, Most likely file doesn't exist."};
inline constexpr PlacedText kTrapQuestion{16, 1, kYellow, kBlue, "Try again? (Y/N)"};

// The closing question, and the rows blanked before the next cycle.
inline constexpr PlacedText kClosingQuestion{21, 1, kYellow, kBlue, "Another file? (Y/N)"};
inline constexpr int kWorkAreaFirstRow = 3;
inline constexpr int kWorkAreaLastRow = 21;

// The farewell, written as lines from the top of a black screen.
inline constexpr int kFarewellForeground = kYellow;
inline constexpr int kFarewellBackground = kBlack;
inline constexpr std::string_view kFarewellLine = "Thank you for using Scrivlet Glyph Encoder by Tessaly Studio";

// Every placed entry above, for the checks that hold for all of them.
inline constexpr PlacedText kEveryPlacedText[] = {
    kTitleBar,          kCreditLine1,    kCreditLine2,    kInputQuestion, kInputNameMessage, kOutputQuestion,
    kOutputNameMessage, kHeaderQuestion, kFooterQuestion, kOpeningStep,   kCreatingStep,     kReadingCounter,
    kWritingCounter,    kDoneLine,       kTrapMessage,    kTrapQuestion,  kClosingQuestion,
};
inline constexpr FieldPlace kEveryField[] = {kInputField, kOutputField, kHeaderField, kFooterField};

}  // namespace scrivlet
