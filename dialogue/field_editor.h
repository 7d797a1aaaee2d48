// The single-line input field through which every typed answer is given.
// Editing happens at the end of the text only: replace (the first key of a
// fresh field), extend, Backspace, and Escape to bring the proposed text back
// or, on an unchanged text, to give up.
#pragma once

#include <cstdint>
#include <string>

#include "screen/console.h"

namespace scrivlet {

enum class FieldKind {
  kFreeText,  // every character key 32-255, as typed
  kFileName,  // upper-cased, then only the file-name set
};

// Whether an (already upper-cased) byte may stand in a file name.
bool IsFileNameByte(uint8_t byte);

// Shows `text` in the field, edits it and, on Enter or on giving up, hands
// the final text back in `text`. `EscapeFlag` is set to 0 on entry and to 1
// when the user pressed Escape on an unchanged text.
void EditField(Console& console, int row, int column, int foreground, int background, FieldKind kind, int width,
               std::string& text, int16_t& EscapeFlag);

}  // namespace scrivlet
