// What the program knows of terminals, kept as data: the questions it asks
// at the start, how their answers read, and what to give back when a
// terminal does not answer.
#pragma once

#include <optional>
#include <string_view>

namespace scrivlet {

// TERM values of terminals that cannot place the cursor, which the
// full-screen dialogue needs: "dumb" is what editors' shell buffers set. An
// unset TERM is none of them (no terminal database is read).
inline constexpr std::string_view kTermsWithoutCursorPlacement[] = {"dumb"};

// The start-up questions, sent together in this order. DA1 comes last:
// every terminal answers it, so its answer ends the wait whether or not the
// others were understood (tmux 3.3a answers neither of the first two).
inline constexpr std::string_view kAskCursorShape = "\x1bP$q q\x1b\\";   // DECRQSS for DECSCUSR
inline constexpr std::string_view kAskMetaSendsEscape = "\x1b[?1036$p";  // DECRQM for mode 1036
inline constexpr std::string_view kAskDeviceAttributes = "\x1b[c";       // DA1

// xterm's "meta sends Escape" (DECSET 1036). Off, as xterm has it by default,
// Alt+key arrives as the key with its eighth bit set, which in a UTF-8
// locale is an accented character typed into a field; on, it arrives as ESC
// and the key, which the key decoder takes as a key without an action.
// Terminals that do not know the mode ignore it.
inline constexpr int kMetaSendsEscapeMode = 1036;
inline constexpr std::string_view kMetaSendsEscapeOn = "\x1b[?1036h";
inline constexpr std::string_view kMetaSendsEscapeOff = "\x1b[?1036l";

// The shape (DECSCUSR parameter 0-6) in a DECRQSS answer such as "1$r2 q";
// nothing for a refusal ("0$r") or anything else.
std::optional<int> ParseCursorShapeReply(std::string_view payload);

// A DECRQM answer's parameters, "1036;1" for CSI ? 1036 ; 1 $ y: whether
// `mode` is set (1, or 3 for permanently set). Nothing when the answer is
// about another mode or is not one.
std::optional<bool> ParseModeReply(std::string_view payload, int mode);

// The cursor shape a kind of terminal starts with, for terminals that do not
// tell theirs: known by the start of TERM together with its DA1 answer (the
// parameters after "?"), since neither alone says which terminal it is
// (tmux answers DA1 as urxvt does, TERM may be set to anything).
struct StartingCursorShape {
  std::string_view term_prefix;
  std::string_view device_attributes;
  int shape;  // DECSCUSR parameter
};

inline constexpr StartingCursorShape kStartingCursorShapes[] = {
    // rxvt-unicode 9.30 (TERM rxvt-unicode, rxvt-unicode-256color): starts
    // with a steady block and draws DECSCUSR 0 as a blinking one.
    {"rxvt", "1;2", 2},
};

// DECSCUSR 0, the terminal's own default, for terminals the table lacks.
inline constexpr int kDefaultCursorShape = 0;

// The DECSCUSR parameter that gives the cursor back at the end: the shape
// the terminal reported, else the one its kind starts with.
int CursorShapeToRestore(std::optional<int> reported, std::string_view term,
                         std::optional<std::string_view> device_attributes);

}  // namespace scrivlet
