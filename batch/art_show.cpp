/*
 * Turns each input into a Canvas and prints its rows as UTF-8 text with SGR colour sequences.
 * RunShow takes the inputs in order: LaidOut reads one whole into memory, decoding it first when
 * its name has the procedure extension, and AppendShownRow renders the canvas row by row into a
 * text buffer that goes to standard output in chunks. A failed input is reported and the next one
 * tried, while an interrupt or a failed write ends the run with 1.
 */
#include "batch/art_show.h"

#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "batch/batch_names.h"
#include "canvas/art_layout.h"
#include "canvas/colour_match.h"
#include "convert/whole_art.h"
#include "fileio/stream_files.h"
#include "screen/cp437.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr std::string_view kInputName = "standard input";
constexpr std::string_view kOutputName = "standard output";

// The SGR numbers an attribute is shown with.
struct Shown {
  int foreground;  // 30-37, 90-97
  int background;  // 40-47, 100-107
  bool blink;
};

Shown ShownColours(uint8_t attribute, bool ice) {
  // Bit 3 of the converted colour picks the bright range and the low three bits the colour in it:
  // 12 gives 90 + 4 = 94, and 4 gives 34.
  const int foreground = PcToAnsi(attribute & 0x0F);
  // Without iCE the top attribute bit means blink, so it is masked out of the background here and
  // read separately below.
  const int background = PcToAnsi(ice ? attribute >> 4 : (attribute >> 4) & 7);
  return {(foreground & 8 ? 90 : 30) + (foreground & 7), (background & 8 ? 100 : 40) + (background & 7),
          !ice && (attribute & 0x80) != 0};
}

// The SGR sequence from `from` (nothing: the reset state) to `to`, with only
// what changes.
void AppendChange(std::string& out, const std::optional<Shown>& from, const Shown& to) {
  std::string numbers;
  const auto add = [&numbers](int number) {
    if (!numbers.empty()) numbers.push_back(';');
    AppendDigits(static_cast<uint64_t>(number), numbers);
  };
  if (!from || from->foreground != to.foreground) add(to.foreground);
  if (!from || from->background != to.background) add(to.background);
  // A reset terminal does not blink, so the first cell sends 5 or nothing, never 25. Going from
  // 37;40 to a blinking 97;40 sends 97;5.
  if (from ? from->blink != to.blink : to.blink) add(to.blink ? 5 : 25);
  // An SGR sequence without numbers is a full reset, so none may be sent when nothing changed.
  if (numbers.empty()) return;
  out.append("\x1b[");
  out.append(numbers);
  out.push_back('m');
}

// What a procedure gives back, as --decode gives it, into `art`; nothing,
// or the failure's report line (a refusal with its place).
std::optional<std::string> DecodedArt(ByteSource& source, const std::string& input, BatchEnvironment& environment,
                                      std::string& art) {
  BatchJob job;
  job.input = input;
  job.decode = true;
  bool too_much = false;
  const auto keep = [&](std::string_view bytes) {
    // Checked before appending, so `art` never grows past the limit; exactly the limit still fits.
    too_much = art.size() + bytes.size() > kMaxArtFileBytes;
    if (!too_much) art.append(bytes);
    return !too_much;
  };
  const auto forget = [&] {
    art.clear();
    return true;
  };
  if (std::optional<std::string> failure = DecodeInto(source, job, environment, keep, forget)) return failure;
  // DecodeInto returns nothing when `keep` stops it, so the overrun has to be told apart from
  // success here.
  if (too_much) {
    return FailureLine(input,
                       FileError{"lay out", input, 0, "it gives over 64 MiB of art; at most 64 MiB can be laid out"});
  }
  return std::nullopt;
}

// Reads and lays out one input (a procedure: what it prints); the canvas, or the failure's report line.
std::variant<Canvas, std::string> LaidOut(const std::string& input, const BatchOptions& options,
                                          BatchEnvironment& environment) {
  FileError error;
  std::unique_ptr<ByteSource> source;
  if (input == kStandardStream) {
    source = std::make_unique<StreamInput>(environment.ops, environment.standard_input, std::string(kInputName),
                                           environment.interrupted);
  } else {
    source = InputFile::Open(environment.ops, input, error);
    if (!source) return FailureLine(input, error);
  }
  std::string file;
  // Standard input has no name to tell a procedure by, so its bytes are always laid out as art.
  if (input != kStandardStream && HasProcedureExtension(input)) {
    if (std::optional<std::string> failure = DecodedArt(*source, input, environment, file)) return *failure;
  } else {
    const auto go_on = [&environment](uint64_t) { return !environment.interrupted(); };
    if (!ReadWholeArt(*source, file, go_on, error)) return FailureLine(input, error);
  }
  auto laid_out = LayOutArt(file, LayoutOptions{options.columns, options.ice});
  if (auto* refusal = std::get_if<LayoutError>(&laid_out)) {
    return FailureLine(input, FileError{"lay out", input, 0, refusal->message});
  }
  return std::move(std::get<Canvas>(laid_out));
}

}  // namespace

void AppendShownRow(const Canvas& canvas, int row, std::string& out) {
  std::optional<uint8_t> attribute;
  std::optional<Shown> shown;
  for (const ArtCell& cell : canvas.row(row)) {
    // The empty optional differs from any attribute, so a row's first cell always sets both
    // colours.
    if (attribute != cell.attribute) {
      const Shown colours = ShownColours(cell.attribute, canvas.ice());
      AppendChange(out, shown, colours);
      attribute = cell.attribute;
      shown = colours;
    }
    out.append(Cp437ToUtf8(cell.character));
  }
  // The reset lets the next row start from the known state that an empty `shown` stands for.
  out.append("\x1b[0m\n");
}

int RunShow(const BatchOptions& options, BatchEnvironment& environment) {
  // The art goes to the terminal: no progress line among its rows.
  environment.progress = nullptr;
  StreamOutput output(environment.ops, environment.standard_output, std::string(kOutputName), environment.interrupted);
  int status = 0;
  std::string text;
  FileError error;
  for (const std::string& input : options.inputs) {
    if (environment.interrupted()) return 1;
    auto laid_out = LaidOut(input, options, environment);
    if (auto* failure = std::get_if<std::string>(&laid_out)) {
      // An interrupt also surfaces as a failure of the input being read; it is not blamed on that
      // file.
      if (environment.interrupted()) return 1;
      environment.report(*failure);
      status = 1;
      continue;
    }
    const Canvas& canvas = std::get<Canvas>(laid_out);
    for (int row = 0; row < canvas.rows(); ++row) {
      AppendShownRow(canvas, row, text);
      // Rows gather until 64 KiB or the last row, so `text` is empty again before the next input.
      if (text.size() < 65536 && row + 1 < canvas.rows()) continue;
      // All inputs share this output, so a failure here ends the run instead of moving on.
      if (!output.Write(text, error) || !output.Finish(error)) {
        if (!environment.interrupted()) environment.report(FailureLine(input, error));
        return 1;
      }
      text.clear();
    }
  }
  return status;
}

}  // namespace scrivlet
