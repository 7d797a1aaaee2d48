// Speed of the line encoder over the kinds of input it meets: plain text
// (long runs, the bulk path), escape-heavy art (a CHR term every few bytes),
// random bytes (an eighth of them terms) and the generated art file. Each is
// encoded by EncodeBlock on each bulk path (portable, SSE2; the last one the
// processor runs is the one the programs use) and by a loop of EncodeByte;
// bytes/s is the figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "convert/line_encoder.h"
#include "tools/art_generator.h"

namespace scrivlet {
namespace {

constexpr size_t kInputSize = 4 << 20;

std::string PlainText() {
  static constexpr char kText[] =
      "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. ";
  std::string input;
  while (input.size() < kInputSize) input += kText;
  input.resize(kInputSize);
  return input;
}

// ESC [ n ; m m runs between short pieces of text and glyphs.
std::string EscapeHeavyArt() {
  std::mt19937_64 rng(7);
  std::string input;
  while (input.size() < kInputSize) {
    input += "\x1b[";
    input += std::to_string(rng() % 2);
    input += ';';
    input += std::to_string(30 + rng() % 8);
    input += 'm';
    const size_t run = 1 + rng() % 6;
    for (size_t i = 0; i < run; ++i) input.push_back(static_cast<char>(rng() % 2 ? 0xDB : 'a' + rng() % 26));
  }
  input.resize(kInputSize);
  return input;
}

std::string RandomBytes() {
  std::mt19937_64 rng(11);
  std::string input(kInputSize, '\0');
  for (char& byte : input) byte = static_cast<char>(rng());
  return input;
}

std::string GeneratedArt() {
  ArtGenerator generator(1);
  std::string input;
  generator.AppendAtLeast(input, kInputSize);
  input.resize(kInputSize);
  return input;
}

const std::string& Input(int kind) {
  static const std::string inputs[] = {PlainText(), EscapeHeavyArt(), RandomBytes(), GeneratedArt()};
  return inputs[kind];
}

constexpr const char* kKindNames[] = {"plain text", "escape-heavy art", "random bytes", "generated art"};

void SetLabel(benchmark::State& state, int kind) { state.SetLabel(kKindNames[kind]); }

void BM_EncodeBlock(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const auto path = static_cast<EncoderPath>(state.range(1));
  static constexpr const char* kPathNames[] = {"portable", "SSE2"};
  if (!LineEncoder::Runs(path)) {
    state.SkipWithError("this processor does not run the path");
    return;
  }
  const std::string& input = Input(kind);
  LineEncoder encoder(path);
  size_t written = 0;
  for (auto _ : state) {
    encoder.Start();
    encoder.EncodeBlock(input, [&written](std::string_view line) {
      written += line.size();
      benchmark::DoNotOptimize(line.data());
    });
    if (encoder.FlushLine()) written += encoder.FinishedLine().size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  state.counters["out/in"] =
      static_cast<double>(written) / (static_cast<double>(state.iterations()) * static_cast<double>(input.size()));
  state.SetLabel(std::string(kKindNames[kind]) + ", " + kPathNames[state.range(1)]);
}

void BM_EncodeByte(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& input = Input(kind);
  LineEncoder encoder;
  size_t written = 0;
  for (auto _ : state) {
    encoder.Start();
    for (const char byte : input) {
      if (encoder.EncodeByte(static_cast<uint8_t>(byte))) {
        written += encoder.FinishedLine().size();
        benchmark::DoNotOptimize(encoder.FinishedLine().data());
      }
    }
    if (encoder.FlushLine()) written += encoder.FinishedLine().size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  SetLabel(state, kind);
}

BENCHMARK(BM_EncodeBlock)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeByte)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace scrivlet

BENCHMARK_MAIN();
