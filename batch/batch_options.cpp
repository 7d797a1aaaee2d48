#include "batch/batch_options.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "canvas/canvas.h"
#include "screen/cp437.h"
#include "screen/utf8.h"

namespace scrivlet {
namespace {

std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

// Decodes one character at `at`; false for a malformed or cut-off sequence.
bool DecodeUtf8(std::string_view text, size_t& at, char32_t& code_point) {
  Utf8Decoder decoder;
  while (at < text.size()) {
    switch (decoder.Feed(static_cast<uint8_t>(text[at]))) {
      case Utf8Decoder::Step::kCharacter:
        ++at;
        code_point = decoder.code_point();
        return true;
      case Utf8Decoder::Step::kMore:
        ++at;
        break;
      default:
        return false;
    }
  }
  return false;
}

// Reads the value of an option given as "--name=VALUE" or "--name VALUE"
// (and "-oVALUE" for the short one). False when there is none.
bool OptionValue(const std::vector<std::string_view>& arguments, size_t& index, std::string_view option,
                 std::string_view& value) {
  const std::string_view argument = arguments[index];
  if (argument.size() > option.size()) {
    value = argument.substr(option.size() + (option.starts_with("--") ? 1 : 0));
    return true;
  }
  if (index + 1 >= arguments.size()) return false;
  value = arguments[++index];
  return true;
}

// The option `argument` spells, when it is one taking a value: "--header"
// for "--header" and "--header=...", "-o" for "-o" and "-oFILE" (and "-j").
std::string_view ValueOption(std::string_view argument) {
  for (std::string_view name : {"--header", "--footer", "--output", "--procedure", "--jobs", "--columns"}) {
    if (argument == name || (argument.starts_with(name) && argument[name.size()] == '=')) return name;
  }
  if (argument.starts_with("-o")) return "-o";
  if (argument.starts_with("-j")) return "-j";
  return {};
}

// A count of 1 or more in decimal digits, as -j takes it: a huge one is
// simply many, held as the largest count there is.
std::optional<unsigned> PositiveCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr unsigned kMost = std::numeric_limits<unsigned>::max();
  unsigned count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    count = count > (kMost - digit) / 10 ? kMost : count * 10 + digit;
  }
  if (count == 0) return std::nullopt;
  return count;
}

// A width of 1 to 1000 columns in decimal digits.
std::optional<int> Columns(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int columns = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    columns = columns * 10 + (c - '0');
  }
  if (columns < 1 || columns > kMaxCanvasWidth) return std::nullopt;
  return columns;
}

// A name as xBase spells one: a letter or "_", then letters, digits and "_".
bool IsProcedureName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

bool LaysOutArt(const BatchOptions& options) { return options.show || options.screen; }

Cp437Text Utf8ToCp437(std::string_view utf8) {
  Cp437Text result;
  size_t at = 0;
  size_t character = 0;
  while (at < utf8.size()) {
    ++character;
    const size_t start = at;
    char32_t code_point = 0;
    if (!DecodeUtf8(utf8, at, code_point)) {
      result.refusal = "invalid UTF-8 at byte " + std::to_string(start + 1);
      return result;
    }
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      result.refusal = "a control character (" + CodePointName(code_point) + ") at character " +
                       std::to_string(character);
      return result;
    }
    const std::optional<uint8_t> byte = UnicodeToCp437(code_point);
    if (!byte) {
      result.refusal = CodePointName(code_point) + " (" + std::string(utf8.substr(start, at - start)) +
                       ") at character " + std::to_string(character) + " is not in code page 437";
      return result;
    }
    result.bytes += static_cast<char>(*byte);
  }
  return result;
}

ParsedOptions ParseBatchOptions(const std::vector<std::string_view>& arguments) {
  ParsedOptions parsed;
  BatchOptions& options = parsed.options;
  const auto refuse = [&parsed](std::string error) {
    parsed.usage_error = std::move(error);
    return parsed;
  };
  bool only_inputs = false;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    if (only_inputs || argument == kStandardStream || !argument.starts_with('-')) {
      options.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      only_inputs = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options.action = BatchOptions::Action::kHelp;
      return parsed;
    }
    if (argument == "--version") {
      options.action = BatchOptions::Action::kVersion;
      return parsed;
    }
    if (argument == "--decode") {
      options.decode = true;
      continue;
    }
    if (argument == "--screen") {
      options.screen = true;
      continue;
    }
    if (argument == "-f" || argument == "--force") {
      options.force = true;
      continue;
    }
    if (argument == "-q" || argument == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (argument == "--show") {
      options.show = true;
      continue;
    }
    if (argument == "--ice" || argument == "--no-ice") {
      if (options.ice) return refuse("--ice or --no-ice given more than once");
      options.ice = argument == "--ice";
      continue;
    }
    const std::string_view option = ValueOption(argument);
    if (option.empty()) return refuse("unknown option '" + std::string(argument) + "'");
    const std::string shown = option == "--output" ? "-o" : option == "--jobs" ? "-j" : std::string(option);
    std::string_view value;
    if (!OptionValue(arguments, index, option, value)) return refuse(shown + " needs a value");
    if (option == "--header" || option == "--footer") {
      std::optional<std::string>& line = option == "--header" ? options.header : options.footer;
      if (line) return refuse(shown + " given more than once");
      Cp437Text text = Utf8ToCp437(value);
      if (!text.ok()) return refuse(shown + ": " + text.refusal);
      line = std::move(text.bytes);
    } else if (option == "-j" || option == "--jobs") {
      if (options.jobs) return refuse("-j given more than once");
      const std::optional<unsigned> count = PositiveCount(value);
      if (!count) return refuse("-j: '" + std::string(value) + "' is not a number of files from 1 up");
      options.jobs = count;
    } else if (option == "--columns") {
      if (options.columns) return refuse("--columns given more than once");
      options.columns = Columns(value);
      if (!options.columns) return refuse("--columns: '" + std::string(value) + "' is not a width from 1 to 1000");
    } else if (option == "--procedure") {
      if (options.procedure) return refuse("--procedure given more than once");
      if (!IsProcedureName(value)) return refuse("--procedure: '" + std::string(value) + "' is not a procedure name");
      options.procedure = std::string(value);
    } else {
      if (options.output) return refuse("-o given more than once");
      if (value.empty()) return refuse("-o needs a file name");
      options.output = std::string(value);
    }
  }
  if (options.inputs.empty()) return refuse("no input file given");
  if (options.decode && options.screen) return refuse("--screen is not used with --decode");
  if (options.decode && (options.header || options.footer)) {
    return refuse(std::string(options.header ? "--header" : "--footer") + " is not used with --decode");
  }
  if (!options.decode && (options.force || options.procedure)) {
    return refuse(std::string(options.force ? "-f" : "--procedure") + " is used only with --decode");
  }
  if (options.show) {
    if (options.screen) return refuse("--show and --screen cannot be given together");
    if (options.decode) return refuse("--show and --decode cannot be given together");
    if (options.header || options.footer) {
      return refuse(std::string(options.header ? "--header" : "--footer") + " is not used with --show");
    }
    if (options.output) return refuse("-o is not used with --show (it writes to standard output)");
    if (options.jobs) return refuse("-j is not used with --show");
  }
  if (!LaysOutArt(options) && (options.columns || options.ice)) {
    return refuse(std::string(options.columns ? "--columns" : *options.ice ? "--ice" : "--no-ice") +
                  " is used only with --show or --screen");
  }
  if (options.output && options.inputs.size() > 1) {
    return refuse("-o takes a single input; " + std::to_string(options.inputs.size()) + " were given");
  }
  int standard_inputs = 0;
  for (const std::string& input : options.inputs) standard_inputs += input == kStandardStream ? 1 : 0;
  if (standard_inputs > 1) return refuse("standard input (-) can be read only once");
  return parsed;
}

}  // namespace scrivlet
