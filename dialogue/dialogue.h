// The program's main routine: the start screen, then cycles of four questions,
// the conversion and the closing question, until the farewell.
#pragma once

#include <string_view>

#include "convert/procedure_texts.h"
#include "dialogue/conversion_step.h"
#include "dialogue/program_state.h"
#include "screen/console.h"

namespace scrivlet {

inline constexpr std::string_view kTitleBar =
    " Scrivlet Glyph Encoder v1.1              ANSI art to xBase procedure converter ";
inline constexpr std::string_view kCreditLine1 = " Scrivlet Glyph Encoder";
inline constexpr std::string_view kCreditLine2 = "   by Tessaly Studio   ";
inline constexpr std::string_view kInputQuestion = "Enter name of file to convert (excluding .ANS): ";
inline constexpr std::string_view kOutputQuestion =
    "Enter name of the output file (excluding .PRG):                              ";
inline constexpr std::string_view kHeaderQuestion =
    "Enter the line to place above converted information in output file:          ";
inline constexpr std::string_view kFooterQuestion =
    "Enter the line to place after converted information in output file:";
inline constexpr std::string_view kNameMessage =
    "Name must be at least one character in length. (Press Escape twice to quit.)";
inline constexpr std::string_view kClosingQuestion = "Another file? (Y/N)";
inline constexpr std::string_view kFarewellLine =
    "Thank you for using Scrivlet Glyph Encoder by Tessaly Studio";

// Runs the dialogue from the start screen to the farewell. The caller ends
// the program with status 0 afterwards.
void RunDialogue(Console& console, ProgramState& state, ConversionStep& conversion);

}  // namespace scrivlet
