// Speed of the procedure decoder on what the encoder writes for generated
// art: as written (the plain-line path) and with every line indented (read
// token by token, as a hand-edited procedure is). Fed in the file layer's
// block size; bytes/s of procedure text is the figure, art/s beside it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/procedure_texts.h"
#include "decode/procedure_decoder.h"
#include "fileio/input_file.h"
#include "tests/support/prg_file.h"
#include "tools/art_generator.h"

namespace scrivlet {
namespace {

constexpr size_t kArtSize = 4 << 20;

std::string GeneratedArt() {
  ArtGenerator generator(1);
  std::string art;
  generator.AppendAtLeast(art, kArtSize);
  art.resize(kArtSize);
  return art;
}

std::string Indented(std::string_view text) {
  std::string indented = " ";
  for (const char c : text) {
    indented += c;
    if (c == '\n') indented += ' ';
  }
  return indented;
}

struct Inputs {
  std::string art = GeneratedArt();
  std::string procedure = BuildPrgFile(ProposedHeader("ART.ANS"), art, kProposedFooter);
  std::string indented = Indented(procedure);
};
const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

void BM_DecodeProcedure(benchmark::State& state) {
  const Inputs& inputs = TheInputs();
  const std::string& text = state.range(0) == 0 ? inputs.procedure : inputs.indented;
  size_t printed = 0;
  for (auto _ : state) {
    printed = 0;
    ProcedureDecoder decoder(
        "",
        [&printed](std::string_view bytes) {
          printed += bytes.size();
          benchmark::DoNotOptimize(bytes.data());
          return true;
        },
        [](const DecodeMessage&) {});
    for (size_t at = 0; at < text.size(); at += InputFile::kBlockSize) {
      decoder.Feed(std::string_view(text).substr(at, InputFile::kBlockSize));
    }
    decoder.Finish();
    benchmark::DoNotOptimize(printed);
  }
  if (printed != inputs.art.size()) state.SkipWithError("the procedure did not decode to its art");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["art/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * inputs.art.size(), benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) == 0 ? "as the encoder writes it" : "every line indented");
}

BENCHMARK(BM_DecodeProcedure)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scrivlet

BENCHMARK_MAIN();
