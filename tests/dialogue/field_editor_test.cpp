/*
 * Feeds keys to EditField on a scripted console and checks the text, the escape flag, the cursor,
 * the tones and the painted cells. Most cases are rows of one table run by a single test body; two
 * more tests look at the drawing between keys and at the set of file name characters. The table
 * turns on whether the text still equals the proposal: if it does, a first letter replaces it, a
 * space extends it and Escape gives up, while after a change Escape brings the proposal back.
 */
#include "dialogue/field_editor.h"

#include <gtest/gtest.h>

#include "screen/text.h"
#include "tests/support/key_bytes.h"
#include "tests/support/scripted_console.h"

namespace scrivlet {
namespace {

using testing::kF1Key;
using testing::kUpKey;
using testing::ScriptedConsole;

// The last key has to be the one that closes the field, Enter or an Escape on unchanged text,
// because the test expects no key to be left over. expected_refusals counts tones, one for each
// refused key.
struct FieldCase {
  const char* name;
  int column;
  FieldKind kind;
  int width;
  std::string proposed;
  std::vector<Key> keys;
  std::string expected_text;
  int16_t expected_escape;
  int expected_cursor_column;
  int expected_refusals;
};
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

std::string Header() { return "* ART.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio"; }
// The cast turns a character above 127 into its code from 128 to 255 even where char is signed, so
// 0xe9 arrives as 233.
Key Ch(char c) { return Key::Character(static_cast<uint8_t>(c)); }
std::vector<Key> Keys(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Ch(c));
  return keys;
}
// Joins typed text and closing keys in the table. The left side is taken by value, so the keys are
// appended to a copy.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FieldEditorTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldEditorTable, KeysGiveTextFlagCursorAndTones) {
  const FieldCase& c = GetParam();
  ScriptedConsole console;
  for (const Key key : c.keys) console.Press(key);
  std::string text = c.proposed;
  // Starts at 7, which is neither result, so the check shows that EditField sets the flag itself,
  // to 0 on Enter and to 1 on giving up.
  int16_t escape_flag = 7;
  EditField(console, 5, c.column, kBlack, kLightGrey, c.kind, c.width, text, escape_flag);

  EXPECT_EQ(text, c.expected_text);
  EXPECT_EQ(escape_flag, c.expected_escape);
  // The cursor stands right behind the text: ART in a field at column 49 leaves it on 52. It stops
  // at column 80, the edge of the screen.
  EXPECT_EQ(console.screen().cursor(), (Cursor{5, c.expected_cursor_column, true, 6, 7}));
  EXPECT_EQ(console.tones().size(), static_cast<size_t>(c.expected_refusals));
  for (const auto& tone : console.tones()) {
    // A refused key sounds at 2500, unlike the 1500 the dialogue uses for an empty name.
    EXPECT_EQ(tone.frequency, 2500);
    EXPECT_EQ(tone.ticks, 1);
  }
  EXPECT_EQ(console.keys_left(), 0u) << "the field ended before the last key";
  // The field shows the final text in the editing colours, padded to its width.
  EXPECT_EQ(console.screen().RowText(5, c.column, c.column + c.width - 1), PadField(c.expected_text, c.width));
  // The last cell is padding in most cases, so this shows that the editing colours cover the full
  // width and not just the text.
  EXPECT_EQ(console.screen().At(5, c.column + c.width - 1).attribute, MakeAttribute(kBlack, kLightGrey));
}

// Control codes sent as ordinary characters. They must be neither inserted nor refused with a
// tone.
const Key kCtrlA = Ch('\x01');
const Key kTab = Ch('\t');
const Key kCtrlJ = Ch('\n');
// Keys without a character whose scan codes equal the codes of keys that act.
const Key kScanEscape = Key::Scan(ScanCode{27});
const Key kScanBackspace = Key::Scan(ScanCode{8});
const Key kScanEnter = Key::Scan(ScanCode{13});

// In BackspaceFirstKeepsTheRest, Backspace leaves ABCDEFG, z makes it ABCDEFGZ, and q finds all 8
// places taken: one tone, cursor on 49 + 8 = 57. NameSetAcceptsTildeAndBrace keeps two of its
// eight characters and refuses six. EditedBackCountsAsUnchanged shows that Escape compares the
// text with the proposal and does not ask whether a key has changed it, so ART typed back to ART
// gives up at once. A space as first key extends the text, so it is refused when the field is
// full, while a letter replaces a full field without a tone.
INSTANTIATE_TEST_SUITE_P(
    Keys, FieldEditorTable,
    ::testing::Values(
        FieldCase{"EmptyEnter", 49, FieldKind::kFileName, 8, "", {kEnterKey}, "", 0, 49, 0},
        FieldCase{"EmptyBackspaceRefused", 49, FieldKind::kFileName, 8, "", {kBackspaceKey, kEnterKey}, "", 0, 49, 1},
        FieldCase{"EmptyEscapeGivesUp", 49, FieldKind::kFileName, 8, "", {kEscapeKey}, "", 1, 49, 0},
        FieldCase{
            "FirstKeyReplacesFullName", 49, FieldKind::kFileName, 8, "ABCDEFGH", {Ch('x'), kEnterKey}, "X", 0, 50, 0},
        FieldCase{"BackspaceFirstKeepsTheRest",
                  49,
                  FieldKind::kFileName,
                  8,
                  "ABCDEFGH",
                  {kBackspaceKey, Ch('z'), Ch('q'), kEnterKey},
                  "ABCDEFGZ",
                  0,
                  57,
                  1},
        FieldCase{"NameFieldUpperCases", 49, FieldKind::kFileName, 8, "", Keys("art") + std::vector{kEnterKey}, "ART",
                  0, 52, 0},
        FieldCase{"FreeTextKeepsCase", 1, FieldKind::kFreeText, 79, "", Keys("art") + std::vector{kEnterKey}, "art", 0,
                  4, 0},
        FieldCase{"KeysWithoutActionChangeNothing",
                  49,
                  FieldKind::kFileName,
                  8,
                  "AB",
                  {kF1Key, kUpKey, kTab, kCtrlA, kCtrlJ, kScanEscape, kScanBackspace, kScanEnter, kInertKey, kEnterKey},
                  "AB",
                  0,
                  51,
                  0},
        FieldCase{"EscapeRestoresThenGivesUp",
                  49,
                  FieldKind::kFileName,
                  8,
                  "ART",
                  {Ch('b'), kEscapeKey, kEscapeKey},
                  "ART",
                  1,
                  52,
                  0},
        FieldCase{"EscapeRestoresFreshState",
                  49,
                  FieldKind::kFileName,
                  8,
                  "ART",
                  {Ch('b'), kEscapeKey, Ch('c'), kEnterKey},
                  "C",
                  0,
                  50,
                  0},
        FieldCase{"BackspaceThenEscapeIsFreshAgain",
                  49,
                  FieldKind::kFileName,
                  8,
                  "ART",
                  {kBackspaceKey, kEscapeKey, Ch('x'), kEnterKey},
                  "X",
                  0,
                  50,
                  0},
        FieldCase{"EditedBackCountsAsUnchanged",
                  49,
                  FieldKind::kFileName,
                  8,
                  "ART",
                  {kBackspaceKey, Ch('t'), kEscapeKey},
                  "ART",
                  1,
                  52,
                  0},
        FieldCase{"SpaceFirstExtendsHeader",
                  1,
                  FieldKind::kFreeText,
                  79,
                  Header(),
                  {Ch(' '), kEnterKey},
                  Header() + " ",
                  0,
                  70,
                  0},
        FieldCase{
            "LetterFirstReplacesHeader", 1, FieldKind::kFreeText, 79, Header(), {Ch('x'), kEnterKey}, "x", 0, 2, 0},
        FieldCase{"NameSetAcceptsTildeAndBrace", 49, FieldKind::kFileName, 8, "",
                  Keys("~}. */\x7f\xe9") + std::vector{kEnterKey}, "~}", 0, 51, 6},
        FieldCase{"FreeTextTakesHighBytesAnd127",
                  1,
                  FieldKind::kFreeText,
                  79,
                  "",
                  {Ch('\x7f'), Ch('\xb0'), Ch('\xff'), kEnterKey},
                  "\x7f\xb0\xff",
                  0,
                  4,
                  0},
        FieldCase{"FullFooterCursorStaysOnColumn80", 1, FieldKind::kFreeText, 80, "RETURN **Return from Procedure**",
                  Keys(std::string(80, 'f')) + std::vector{Ch('g'), kEnterKey}, std::string(80, 'f'), 0, 80, 1},
        FieldCase{"SpaceFirstIntoFullFieldRefused",
                  1,
                  FieldKind::kFreeText,
                  5,
                  "ABCDE",
                  {Ch(' '), kEnterKey},
                  "ABCDE",
                  0,
                  6,
                  1},
        FieldCase{"BackspaceEmptiesThenRefuses",
                  49,
                  FieldKind::kFileName,
                  8,
                  "AB",
                  {kBackspaceKey, kBackspaceKey, kBackspaceKey, kEnterKey},
                  "",
                  0,
                  49,
                  1}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

// The checks stand between the keys, so each sees the field as drawn after the key before it.
TEST(FieldEditor, IsDrawnAfterEveryKey) {
  ScriptedConsole console;
  console.Then([](ScriptedConsole& c) { EXPECT_EQ(c.screen().RowText(3, 49, 56), "PROPOSED"); })
      .Type("a")
      .Then([](ScriptedConsole& c) {
        // The single letter replaces all 8 characters of the proposal, so the 7 cells behind it
        // have to be blanked.
        EXPECT_EQ(c.screen().RowText(3, 49, 56), "A       ");
        EXPECT_EQ(c.screen().cursor().column, 50);
      })
      .Press(kF1Key)
      .Then([](ScriptedConsole& c) { EXPECT_EQ(c.screen().RowText(3, 49, 56), "A       "); })
      .Press(kEnterKey);
  std::string text = "PROPOSED";
  int16_t escape_flag = 0;
  EditField(console, 3, 49, kBlack, kLightGrey, FieldKind::kFileName, 8, text, escape_flag);
  EXPECT_EQ(text, "A");
}

// The set holds capitals only. Small letters still work in a name field because they are turned
// into capitals, as NameFieldUpperCases shows.
TEST(FieldEditor, FileNameSetIsExactlyTheAllowedCodes) {
  std::string allowed;
  // Codes are tried in rising order, so the expected string has to be in code order too. The
  // counter is an int because a uint8_t would wrap to 0 and never reach 256.
  for (int code = 0; code < 256; ++code) {
    if (IsFileNameByte(static_cast<uint8_t>(code))) allowed.push_back(static_cast<char>(code));
  }
  EXPECT_EQ(allowed, "!#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_{}~");
}

}  // namespace
}  // namespace scrivlet
