// The command line of the batch converter, read into a value or a usage
// error, and the UTF-8 text it is given turned into the code page 437 bytes
// the interactive fields would hold for the same characters typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// As an input: standard input; as the output: standard output.
inline constexpr std::string_view kStandardStream = "-";

// The footer line without --footer. Not the dialogue's proposal: Harbour and
// xHarbour read its "**" after RETURN as an operator and refuse the line, and
// a file of this converter's is to compile as it stands.
inline constexpr std::string_view kDefaultFooter = "RETURN";

struct BatchOptions {
  enum class Action { kConvert, kHelp, kVersion };
  Action action = Action::kConvert;
  std::optional<std::string> header;  // code page 437 bytes
  std::optional<std::string> footer;  // code page 437 bytes
  std::optional<std::string> output;  // a path as given, or "-"
  std::vector<std::string> inputs;    // paths as given, or "-"
  // --decode: procedures back into the bytes they print.
  bool decode = false;
  // --screen: the screen form, statements that paint the art's cells.
  bool screen = false;
  bool force = false;                    // -f: a decoded output may replace an existing file
  std::optional<std::string> procedure;  // --procedure: the one decoded instead of the start
  std::optional<unsigned> jobs;          // -j: files converted at once (default: one per processor)
  // --show: each input's art laid out and written to standard output as
  // UTF-8 text in colour.
  bool show = false;
  // How the art is laid out: --columns N (1-1000; else SAUCE's width, else
  // 80) and --ice / --no-ice (else SAUCE's flag).
  std::optional<int> columns;
  std::optional<bool> ice;
  bool quiet = false;  // -q: no progress line and no warnings; failures still told
};

// True when the options lay the art out into cells (rather than sending its
// bytes), so --columns and --ice apply.
bool LaysOutArt(const BatchOptions& options);

struct ParsedOptions {
  BatchOptions options;
  std::string usage_error;  // empty when the command line is good
  bool ok() const { return usage_error.empty(); }
};

// `arguments` without the program's own name. --help and --version end the
// reading where they stand; "--" makes every later argument an input.
ParsedOptions ParseBatchOptions(const std::vector<std::string_view>& arguments);

struct Cp437Text {
  std::string bytes;    // one byte per character
  std::string refusal;  // why the text cannot be taken; empty when it can
  bool ok() const { return refusal.empty(); }
};

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF)
// to code page 437, character by character as typed keys are taken: a
// control character (below 32, or 127 to 159) and a character the code page lacks
// are refused, since a line end would put code into the procedure.
Cp437Text Utf8ToCp437(std::string_view utf8);

}  // namespace scrivlet
