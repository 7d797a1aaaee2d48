/*
 * Packs converted procedures into one source program, has it built and run, and splits its output
 * back into cases. CaseProgram and OutputFailures depend on each other through the markers: one
 * prints them in index order, the other looks for them in that order and compares the bytes
 * between. RunCases joins the two around BuildAndRun and adds build errors and bad exit statuses
 * to the failures.
 */
#include "tests/xbase/case_program.h"

#include <algorithm>
#include <fstream>

#include "tests/xbase/art_cases.h"

namespace scrivlet::xbase {
namespace {

constexpr size_t kMostReports = 8;
constexpr std::string_view kEndMarker = "@@end@@";

// The closing @@ keeps the marker of case 1 from matching the start of the marker of case 10.
std::string Marker(size_t index) { return "@@case " + std::to_string(index) + "@@"; }
// The letter in front makes the number a valid procedure name.
std::string ProcedureName(size_t index) { return "C" + std::to_string(index); }

// Where `got` first differs from `expected`, with a little of both around it.
std::string Difference(std::string_view expected, std::string_view got) {
  // The comparison stops at the shorter length, so neither view is read past its end. When one is
  // a prefix of the other, that length is the answer: "ABCD" against "AB" differs at byte 2.
  const size_t at =
      std::mismatch(expected.begin(), expected.begin() + std::min(expected.size(), got.size()), got.begin()).first -
      expected.begin();
  // Tested before subtracting, since size_t would wrap below zero.
  const size_t from = at < 16 ? 0 : at - 16;
  return "differs at byte " + std::to_string(at) + " of " + std::to_string(expected.size()) + ": expected \"" +
         Shown(expected.substr(from, 48)) + "\", got \"" + Shown(got.substr(from, 48)) + "\" (" +
         std::to_string(got.size()) + " bytes)";
}

std::string NewLinesReadAsCrLf(std::string_view output) {
  std::string read;
  for (size_t i = 0; i < output.size(); ++i) {
    // Looks back in the input, not in the result, so an LF already after a CR gets no second one.
    // LF LF becomes CR LF CR LF.
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) read += '\r';
    read += output[i];
  }
  return read;
}

}  // namespace

std::string CaseProgram(const std::vector<ConvertedCase>& cases) {
  std::string names, values;
  for (const std::string& name : kMacroNames) {
    names += (names.empty() ? "" : ", ") + name;
    // A name S would get the value "<S>", so an expanded macro shows in the output as its name in
    // angle brackets.
    values += (values.empty() ? "" : ", ") + name + " := \"<" + name + ">\"";
  }
  std::string program = "PROCEDURE Main\r\n   MEMVAR " + names + "\r\n   PRIVATE " + values + "\r\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    program += "   ?? \"" + Marker(i) + "\"\r\n   DO " + ProcedureName(i) + "\r\n";
  }
  program += "   ?? \"" + std::string(kEndMarker) + "\"\r\n   RETURN\r\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    // The procedure text must end its own last line, because the next PROCEDURE line is appended
    // directly to it.
    program += "PROCEDURE " + ProcedureName(i) + "\r\n" + cases[i].procedure;
  }
  return program;
}

std::vector<std::string> OutputFailures(const std::vector<ConvertedCase>& cases, std::string_view output) {
  std::vector<std::string> failures;
  auto report = [&failures](std::string text) {
    if (failures.size() < kMostReports) failures.push_back(std::move(text));
  };
  size_t position = 0;
  // Round i finds marker i and checks the bytes before it, which case i - 1 printed. The extra
  // round, with the end marker, checks the last case.
  for (size_t i = 0; i <= cases.size(); ++i) {
    const std::string marker = i < cases.size() ? Marker(i) : std::string(kEndMarker);
    const size_t found = output.find(marker, position);
    if (found == std::string_view::npos) {
      report("no marker \"" + marker + "\" after byte " + std::to_string(position) + ": the program stopped early");
      // Without this marker the end of the previous case's output is unknown, so neither it nor
      // any later case is compared.
      break;
    }
    std::string printed(output.substr(position, found - position));
    if (i == 0 && !printed.empty()) report("printed before the first case: \"" + Shown(printed) + "\"");
    // The piece starts after the marker, so an LF as its first byte also gets its CR.
    if (i > 0 && cases[i - 1].new_line_read_as_cr_lf) printed = NewLinesReadAsCrLf(printed);
    if (i > 0 && printed != cases[i - 1].expected) {
      report(cases[i - 1].label + ": " + Difference(cases[i - 1].expected, printed));
    }
    position = found + marker.size();
  }
  // Only looked at when all else matched: after an early stop, position still lies before output
  // that belongs to a case.
  if (position < output.size() && failures.empty()) {
    report("printed after the end marker: \"" + Shown(output.substr(position, 64)) + "\"");
  }
  return failures;
}

std::vector<std::string> RunCases(Runtime runtime, const std::filesystem::path& dir, std::string_view name,
                                  const std::vector<ConvertedCase>& cases) {
  const std::string file = std::string(name) + ".prg";
  {
    // Binary mode keeps each CR, LF and control byte as generated. The block closes the stream, so
    // the whole file is written before the build reads it.
    std::ofstream out(dir / file, std::ios::binary | std::ios::trunc);
    const std::string program = CaseProgram(cases);
    out.write(program.data(), static_cast<std::streamsize>(program.size()));
  }
  const ProgramRun run = BuildAndRun(runtime, dir, file);
  if (!run.built) return {file + " did not build in " + std::string(RuntimeName(runtime)) + ":\n" + run.messages};
  std::vector<std::string> failures = OutputFailures(cases, run.output);
  if (run.status != 0) {
    // The output is compared even after a bad exit, and the status goes first, with the last 400
    // bytes printed, so the list can hold one more entry than kMostReports.
    failures.insert(failures.begin(),
                    file + " exited with status " + std::to_string(run.status) + ":\n" + run.messages +
                        Shown(run.output.substr(run.output.size() > 400 ? run.output.size() - 400 : 0)));
  }
  return failures;
}

}  // namespace scrivlet::xbase
