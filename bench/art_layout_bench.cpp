// Speed of the canvas's layout on art-like input (tools/art_generator.h:
// block and box glyphs, text, SGR and cursor sequences, CR LF, a cleared
// screen every 25-200 rows), 8 MiB laid out whole at 80 columns, with and
// without iCE colours; bytes of art per second is the figure.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "canvas/art_layout.h"
#include "tools/art_generator.h"

namespace scrivlet {
namespace {

constexpr size_t kArtSize = 8 << 20;

const std::string& GeneratedArt() {
  static const std::string art = [] {
    ArtGenerator generator(1);
    std::string bytes;
    generator.AppendAtLeast(bytes, kArtSize);
    bytes.resize(kArtSize);
    return bytes;
  }();
  return art;
}

void BM_LayOutArt(benchmark::State& state) {
  const std::string& art = GeneratedArt();
  const bool ice = state.range(0) != 0;
  int rows = 0;
  for (auto _ : state) {
    auto canvas = LayOutArtBytes(art, 80, ice);
    if (!std::holds_alternative<Canvas>(canvas)) {
      state.SkipWithError(std::get<LayoutError>(canvas).message.c_str());
      return;
    }
    rows = std::get<Canvas>(canvas).rows();
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
  state.counters["last_rows"] = rows;
}
BENCHMARK(BM_LayOutArt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scrivlet

BENCHMARK_MAIN();
