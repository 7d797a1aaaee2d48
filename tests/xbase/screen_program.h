// Many screen-form procedures in one program, each painting over a screen
// filled with a pattern the art never holds, on a screen of its own height,
// with or without a first row; after each, the runtime's screen buffer, the
// cursor and SetColor() are saved to a file of its own. The caller declares
// PRIVATE variables named like the words the art puts after `&`, and sets a
// colour and a cursor of its own before each call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/canvas.h"
#include "tests/xbase/xbase_runtime.h"

namespace scrivlet::xbase {

struct ScreenCase {
  std::string label;
  std::string procedure;         // the generated file, as written
  int screen_rows = 25;          // SetMode( screen_rows, 80 )
  std::optional<int> first_row;  // DO ... WITH first_row; none: DO ... alone
  std::string expected_screen;   // 2 bytes a cell, character then attribute, screen_rows x 80
  int cursor_row = 0;            // where the cursor must stand after the call
  int cursor_column = 0;
};

// The case for `procedure`, made from `canvas` (the art it was converted
// from, laid out): the filled screen with the canvas rows from `first_row`
// on painted over it from row 0, and the art's cursor less the first row when
// that is on the screen, else the caller's.
ScreenCase PaintedCase(std::string label, std::string procedure, const Canvas& canvas, int screen_rows,
                       std::optional<int> first_row);

// Writes the program to `dir`/`name`.prg, builds it with the driver that
// keeps a screen buffer and runs it; empty when every saved screen, cursor
// and colour is as its case says, otherwise a report per failing case.
// `screens`, when given, gets each case's saved screen (2 bytes a cell).
std::vector<std::string> RunScreenCases(Runtime runtime, const std::filesystem::path& dir, std::string_view name,
                                        const std::vector<ScreenCase>& cases,
                                        std::vector<std::string>* screens = nullptr);

}  // namespace scrivlet::xbase
