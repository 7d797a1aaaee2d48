/*
 * Reads the converter's arguments into a BatchOptions value or one usage error, stopping at the
 * first mistake. ParseBatchOptions hands a copy of the arguments to getopt_long, and the small
 * checkers above it turn counts, widths, names and header or footer text into stored values. Rules
 * between options are tested only after the whole line is read, since options may come in any
 * order. Because getopt_long works through the process globals optind, opterr, optarg and optopt,
 * two parses must not run at the same time.
 */
#include "batch/batch_options.h"

#include <getopt.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

#include "canvas/canvas.h"
#include "screen/cp437.h"
#include "screen/utf8.h"

namespace scrivlet {
namespace {

// Pads to at least four hex digits, so a tab is U+0009 while a larger value such as U+1F600 keeps
// all five. Even a full 32-bit value needs only 11 bytes with its terminator.
std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

// Decodes one character at `at`; false for a malformed or cut-off sequence.
bool DecodeUtf8(std::string_view text, size_t& at, char32_t& code_point) {
  // A new decoder for each character, so nothing carries over from the one before. For the bytes
  // C3 A9 the first Feed asks for more, the second completes U+00E9, and `at` has moved by two. On
  // failure `at` may already have moved into the sequence, so a caller that reports the position
  // must keep its own start.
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

// The options glibc's getopt_long reads. The codes of those without a
// short name lie past every character.
enum LongOnly : int {
  // 256 is above any character code, so these values cannot meet a short option's letter, nor the
  // 1, '?' and ':' that getopt_long returns.
  kHeader = 256,
  kFooter,
  kProcedure,
  kColumns,
  kDecode,
  kScreen,
  kShow,
  kIce,
  kNoIce,
  kVersion,
};

// With a null flag pointer getopt_long returns the last field, so an entry holding a letter shares
// its case with the short option. The all-zero entry ends the table for getopt_long and for the
// loops here that walk it.
constexpr option kLongOptions[] = {
    {"header", required_argument, nullptr, kHeader},
    {"footer", required_argument, nullptr, kFooter},
    {"output", required_argument, nullptr, 'o'},
    {"procedure", required_argument, nullptr, kProcedure},
    {"jobs", required_argument, nullptr, 'j'},
    {"columns", required_argument, nullptr, kColumns},
    {"decode", no_argument, nullptr, kDecode},
    {"screen", no_argument, nullptr, kScreen},
    {"force", no_argument, nullptr, 'f'},
    {"quiet", no_argument, nullptr, 'q'},
    {"show", no_argument, nullptr, kShow},
    {"ice", no_argument, nullptr, kIce},
    {"no-ice", no_argument, nullptr, kNoIce},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// "-": every input comes back in its place as code 1, whatever
// POSIXLY_CORRECT says; ":": a missing value comes back as ':', not '?'.
constexpr char kShortOptions[] = "-:o:j:fqh";

// The name an option is told by in a usage error: the short one where there
// is one for a value option, as users mostly type it.
std::string OptionName(int code) {
  switch (code) {
    case 'o':
      return "-o";
    case 'j':
      return "-j";
    case 'f':
      return "-f";
    case 'q':
      return "-q";
    case 'h':
      return "-h";
    default:
      break;
  }
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == code) return std::string("--") + o->name;
  }
  return "?";
}

// Why getopt_long refused the long option `argument` ("--name" or
// "--name=value"): ambiguous, taking no value, or unknown.
std::string LongOptionRefusal(std::string_view argument, int code) {
  // Without "=" find gives npos, and npos - 2 is still longer than any argument, so the rest is
  // taken whole; "--ice=yes" gives "ice".
  const std::string_view name = argument.substr(2, argument.find('=') - 2);
  // glibc leaves the option's code in optopt when a value was given to an option that takes none,
  // and 0 when the name is unknown or ambiguous.
  if (code != 0) return OptionName(code) + " takes no value";
  std::string candidates;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(name)) {
      candidates += (candidates.empty() ? "--" : ", --") + std::string(o->name);
    }
  }
  // A comma appears only once two names match: "--h" lists "--header, --help". An empty name, as
  // in "--=x", is a prefix of every option and is told as unknown instead.
  if (!name.empty() && candidates.find(',') != std::string::npos) {
    return "option '--" + std::string(name) + "' is ambiguous: " + candidates;
  }
  return "unknown option '" + std::string(argument) + "'";
}

// A count of 1 or more in decimal digits, as -j takes it: a huge one is
// simply many, held as the largest count there is.
std::optional<unsigned> PositiveCount(std::string_view text) {
  unsigned count = 0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), count);
  // Must come before the overflow test: from_chars moves past all the digits even when the value
  // does not fit, so "99999999999x" is refused here while "99999999999" goes on to become the
  // largest count.
  if (read.ptr != text.data() + text.size()) return std::nullopt;  // more than digits
  if (read.ec == std::errc::result_out_of_range) return std::numeric_limits<unsigned>::max();
  // Empty text gets this far, as its end is also its start, and is refused by the error code; "0"
  // parses well and is refused by its value.
  if (read.ec != std::errc{} || count == 0) return std::nullopt;
  return count;
}

// A width of 1 to 1000 columns in decimal digits.
std::optional<int> Columns(std::string_view text) {
  int columns = 0;
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), columns);
  // Unlike a job count, a number too big for int is refused, not held at a limit.
  if (read.ec != std::errc{} || read.ptr != text.data() + text.size()) return std::nullopt;
  if (columns < 1 || columns > kMaxCanvasWidth) return std::nullopt;  // a minus sign is read, and refused here
  return columns;
}

// A name as xBase spells one: a letter or "_", then letters, digits and "_".
bool IsProcedureName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Plain ASCII ranges keep the answer independent of the locale. A digit counts only after the
    // first place: "art2" passes, "2nd" does not.
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

bool LaysOutArt(const BatchOptions& options) { return options.show || options.screen; }

// On a refusal `bytes` still holds what was converted before it, so callers must look at ok()
// first. Positions are told from 1: by byte for broken UTF-8, otherwise by character, so a tab
// after "é" is at character 2 though it is the third byte.
Cp437Text Utf8ToCp437(std::string_view utf8) {
  Cp437Text result;
  size_t at = 0;
  size_t character = 0;
  while (at < utf8.size()) {
    ++character;
    const size_t start = at;
    char32_t code_point = 0;
    if (!DecodeUtf8(utf8, at, code_point)) {
      // Uses `start`, as `at` may have moved on: "ab" followed by a lone C3 is reported at byte 3,
      // where the broken sequence begins.
      result.refusal = "invalid UTF-8 at byte " + std::to_string(start + 1);
      return result;
    }
    if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      // Only the code point's number is told; the control character itself would act on the
      // terminal showing the message.
      result.refusal =
          "a control character (" + CodePointName(code_point) + ") at character " + std::to_string(character);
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
  // Returns a copy that also carries the options read so far, which mean nothing once usage_error
  // is set.
  const auto refuse = [&parsed](std::string error) {
    parsed.usage_error = std::move(error);
    return parsed;
  };
  // getopt_long keeps its place in globals and may reorder what it is given:
  // it reads a copy, from the start (optind 0 starts it afresh), and tells
  // nothing itself, so every message is ours.
  std::vector<std::string> copies;
  // The pointers in `argv` lead into these strings, so they are taken only after the last copy is
  // in, and `copies` must not change afterwards: growth would move the strings and leave the
  // pointers dangling. Copying also gives each argument the terminating null a string_view need
  // not have.
  copies.reserve(arguments.size() + 1);
  copies.emplace_back("scrivlet-convert");
  for (std::string_view argument : arguments) copies.emplace_back(argument);
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& copy : copies) argv.push_back(copy.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());
  optind = 0;
  opterr = 0;

  for (int code; (code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    // optarg is null for an option without a value, and a string_view must not be built from a
    // null pointer.
    const std::string_view value = optarg != nullptr ? std::string_view(optarg) : std::string_view();
    switch (code) {
      case 1:
        options.inputs.emplace_back(value);
        break;
      case '?': {
        const std::string_view argument = argv[optind - 1];
        if (argument.starts_with("--")) return refuse(LongOptionRefusal(argument, optopt));
        return refuse("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
      }
      case ':':
        return refuse(OptionName(optopt) + " needs a value");
      // Returns at once, past the checks below, so -h needs no input file and a bad option after
      // it goes unnoticed; one before it is still an error.
      case 'h':
        options.action = BatchOptions::Action::kHelp;
        return parsed;
      case kVersion:
        options.action = BatchOptions::Action::kVersion;
        return parsed;
      case kDecode:
        options.decode = true;
        break;
      case kScreen:
        options.screen = true;
        break;
      case 'f':
        options.force = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case kShow:
        options.show = true;
        break;
      case kIce:
      case kNoIce:
        // Both spellings fill one optional, so "--ice --no-ice" is refused as well as a repeat.
        // Plain flags such as -q may be repeated, since they only set true again.
        if (options.ice) return refuse("--ice or --no-ice given more than once");
        options.ice = code == kIce;
        break;
      case kHeader:
      case kFooter: {
        // One path serves both lines through this reference. An empty TEXT is stored as a set but
        // empty line, so it still counts as given in the checks below.
        std::optional<std::string>& line = code == kHeader ? options.header : options.footer;
        if (line) return refuse(OptionName(code) + " given more than once");
        Cp437Text text = Utf8ToCp437(value);
        if (!text.ok()) return refuse(OptionName(code) + ": " + text.refusal);
        line = std::move(text.bytes);
        break;
      }
      case 'j': {
        if (options.jobs) return refuse("-j given more than once");
        const std::optional<unsigned> count = PositiveCount(value);
        if (!count) return refuse("-j: '" + std::string(value) + "' is not a number of files from 1 up");
        options.jobs = count;
        break;
      }
      case kColumns:
        if (options.columns) return refuse("--columns given more than once");
        options.columns = Columns(value);
        if (!options.columns) return refuse("--columns: '" + std::string(value) + "' is not a width from 1 to 1000");
        break;
      case kProcedure:
        if (options.procedure) return refuse("--procedure given more than once");
        if (!IsProcedureName(value)) return refuse("--procedure: '" + std::string(value) + "' is not a procedure name");
        options.procedure = std::string(value);
        break;
      case 'o':
        if (options.output) return refuse("-o given more than once");
        // "-o ''" does supply a value, so getopt_long accepts it and the empty name has to be
        // caught here.
        if (value.empty()) return refuse("-o needs a file name");
        options.output = std::string(value);
        break;
      default:
        return refuse("unknown option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  // After "--" every argument is an input.
  for (int index = optind; index < argc; ++index) options.inputs.emplace_back(copies[static_cast<size_t>(index)]);
  if (options.inputs.empty()) return refuse("no input file given");
  if (options.decode && options.screen) return refuse("--screen is not used with --decode");
  if (options.decode && (options.header || options.footer)) {
    return refuse(std::string(options.header ? "--header" : "--footer") + " is not used with --decode");
  }
  // Also covers --show with -f or --procedure, so the --show block below need not test them.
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
  // --decode together with --screen or --show has been refused by now, so this turns down
  // --columns and --ice for decoding too. Reading *options.ice is sound: it is reached only when
  // columns is unset, and then the condition guarantees that ice is set.
  if (!LaysOutArt(options) && (options.columns || options.ice)) {
    return refuse(std::string(options.columns ? "--columns"
                              : *options.ice  ? "--ice"
                                              : "--no-ice") +
                  " is used only with --show or --screen");
  }
  // Counts names as typed, so one file named twice with -o is refused as two inputs.
  if (options.output && options.inputs.size() > 1) {
    return refuse("-o takes a single input; " + std::to_string(options.inputs.size()) + " were given");
  }
  // Compares spelling only: "-" is standard input even after "--", while "./-" is a file of that
  // name.
  int standard_inputs = 0;
  for (const std::string& input : options.inputs) standard_inputs += input == kStandardStream ? 1 : 0;
  if (standard_inputs > 1) return refuse("standard input (-) can be read only once");
  return parsed;
}

}  // namespace scrivlet
