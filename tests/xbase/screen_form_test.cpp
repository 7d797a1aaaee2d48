// The screen form compiled and run in the two xBase runtimes, headless with
// a driver that keeps a screen buffer: the screen each procedure paints must
// be its art's canvas, cell for cell, and nothing else; the cursor where the
// art left it (less the first row) or, off the screen, where the caller had
// it; the caller's colour untouched.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "canvas/art_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/xbase/converters.h"
#include "tests/xbase/screen_arts.h"
#include "tests/xbase/screen_program.h"
#include "tests/xbase/xbase_runtime.h"
#include "tools/art_generator.h"

namespace scrivlet::xbase {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;

std::string Joined(const std::vector<std::string>& failures) {
  std::string text;
  for (const std::string& failure : failures) text += failure + "\n";
  return text;
}

Canvas LaidOut(const ArtCase& art) {
  std::variant<Canvas, LayoutError> canvas = LayOutArt(art.art, {});
  if (const LayoutError* error = std::get_if<LayoutError>(&canvas)) {
    throw std::runtime_error(art.label + " cannot be laid out: " + error->message);
  }
  return std::get<Canvas>(std::move(canvas));
}

fs::path SamplesFolder() {
  if (const char* samples = std::getenv("SCRIVLET_SAMPLES")) return samples;
  return fs::path(SCRIVLET_SOURCE_DIR) / ".." / "shared" / "samples";
}

// The demo and the three shared samples (59, 34 and 25 rows).
std::vector<ArtCase> DemoAndSamples() {
  std::vector<ArtCase> arts{{"DEMO.ANS", ReadFileBytes(fs::path(SCRIVLET_SOURCE_DIR) / "examples" / "DEMO.ANS")}};
  for (const char* name : {"bs-alove.ans", "cl!-al05.ans", "n-silove.ans"}) {
    arts.push_back({name, ReadFileBytes(SamplesFolder() / name)});
  }
  return arts;
}

class ScreenForm : public ::testing::TestWithParam<Runtime> {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!RuntimeConfigured(GetParam(), &why_not)) GTEST_FAIL() << why_not;
  }

  // Each art converted by `scrivlet-convert --screen` and painted on a
  // screen as tall as its canvas, called without a first row.
  void ExpectPaintedAtFullHeight(const std::vector<ArtCase>& arts, std::string_view program) {
    const std::vector<std::string> files = ConvertWithBatchBinary(dir_.path(), arts, std::nullopt, {"--screen"});
    std::vector<ScreenCase> cases;
    for (size_t i = 0; i < arts.size(); ++i) {
      const Canvas canvas = LaidOut(arts[i]);
      cases.push_back(PaintedCase(arts[i].label, files[i], canvas, std::max(canvas.rows(), 1), std::nullopt));
    }
    EXPECT_EQ(Joined(RunScreenCases(GetParam(), dir_.path(), program, cases)), "") << cases.size() << " cases";
  }

  TempDir dir_;
};

std::string ParamName(const ::testing::TestParamInfo<Runtime>& info) { return std::string(RuntimeName(info.param)); }

TEST_P(ScreenForm, GeneratedArtPaintsItsCanvas) {
  std::vector<ArtCase> arts{EveryCharacterInEveryColour(), TallArt(1000)};
  for (const ArtCase& art : AmpersandsAndQuotesAtEveryColumn()) arts.push_back(art);
  for (const ArtCase& art : CursorEnds()) arts.push_back(art);
  uint32_t seed = 1;
  for (const int width : {80, 40, 100, 1000}) {
    for (const bool ice : {false, true}) arts.push_back(LayoutRulesArt(seed++, width, ice));
  }
  ExpectPaintedAtFullHeight(arts, "generated");
}

TEST_P(ScreenForm, DemoAndSamplesPaintTheirCanvas) { ExpectPaintedAtFullHeight(DemoAndSamples(), "samples"); }

// A 25-row screen shows the 59-row sample from the first row asked for:
// none, 0, inside, across and past the art's end, before its start, and
// far enough either way that xHarbour's row numbers would wrap.
TEST_P(ScreenForm, FirstRowPaintsTheRowsFromIt) {
  const ArtCase art = DemoAndSamples()[1];
  const Canvas canvas = LaidOut(art);
  ASSERT_EQ(canvas.rows(), 59);
  const std::string file = ConvertWithBatchBinary(dir_.path(), {art}, std::nullopt, {"--screen"})[0];
  std::vector<ScreenCase> cases;
  for (const std::optional<int> first : std::vector<std::optional<int>>{
           std::nullopt, 0, 25, 34, 40, 58, 59, 100, -3, -24, -25, 65536, 65538, -65536, -65537, -131072}) {
    const std::string label = first ? "WITH " + std::to_string(*first) : "no first row";
    cases.push_back(PaintedCase(art.label + ", " + label, file, canvas, 25, first));
  }
  EXPECT_EQ(Joined(RunScreenCases(GetParam(), dir_.path(), "first_rows", cases)), "");
}

// Built alone, the file is its program's start, as users build it: it
// compiles under the strictest warnings and runs without a caller's argument.
TEST_P(ScreenForm, FileBuildsAloneAsTheProgramStart) {
  const std::string file = ConvertWithBatchBinary(dir_.path(), {DemoAndSamples()[0]}, std::nullopt, {"--screen"})[0];
  std::ofstream(dir_.path() + "/demo.prg", std::ios::binary) << file;
  const ProgramRun run = BuildAndRun(GetParam(), dir_.path(), "demo.prg", Driver::kNul);
  ASSERT_TRUE(run.built) << run.messages;
  EXPECT_EQ(run.status, 0) << run.messages;
  EXPECT_EQ(run.output, "");
}

// The saved screens against the art scene's renderer: ansilove draws each
// art and the screen a runtime painted for it (as a .BIN, cut to the art's
// width and rows), and the pictures must be the same, pixel for pixel
// (tests/canvas/renderer_compare.sh). Only art that meets none of the
// renderer's mended faults and holds no 256-colour or 24-bit sequence can
// agree: the demo, the samples, every character in every colour set from a
// reset, and the benchmarks' kind of art with every SGR sequence from a
// reset. Left out: the layout-rules art (mended faults, 256-colour and
// 24-bit colours), the `&` and quote art and the tall art (a bold added to
// a bold), the cursor ends (a cursor past the width).
TEST_P(ScreenForm, SavedScreensDrawAsTheRendererDrawsTheArt) {
  struct Drawn {
    ArtCase art;
    int width = 80;
    bool ice = false;
  };
  const auto generated = [](uint64_t seed, SgrStyle style) {
    std::string art;
    ArtGenerator(seed, style).AppendAtLeast(art, 48 * 1024);
    return art;
  };
  std::vector<Drawn> drawn;
  for (const ArtCase& art : DemoAndSamples()) drawn.push_back({art});
  drawn.push_back({EveryCharacterInEveryColour()});
  drawn.push_back({{"generated art from resets, seed 1", generated(1, SgrStyle::kFromReset)}});
  drawn.push_back({{"generated art from resets, seed 2, iCE", generated(2, SgrStyle::kFromResetNoInvert)}, 80, true});
  drawn.push_back({{"generated art from resets, seed 3, 61 columns", generated(3, SgrStyle::kFromReset)}, 61});
  std::vector<ScreenCase> cases;
  for (size_t i = 0; i < drawn.size(); ++i) {
    const Drawn& d = drawn[i];
    std::vector<std::string> options{"--screen", "--columns", std::to_string(d.width)};
    if (d.ice) options.push_back("--ice");
    const std::string file =
        ConvertWithBatchBinary(dir_.path() + "/d" + std::to_string(i), {d.art}, std::nullopt, options)[0];
    std::variant<Canvas, LayoutError> canvas = LayOutArt(d.art.art, {d.width, d.ice});
    ASSERT_TRUE(std::holds_alternative<Canvas>(canvas)) << d.art.label;
    const int rows = std::get<Canvas>(canvas).rows();
    cases.push_back(PaintedCase(d.art.label, file, std::get<Canvas>(canvas), rows, std::nullopt));
  }
  std::vector<std::string> screens;
  ASSERT_EQ(Joined(RunScreenCases(GetParam(), dir_.path(), "drawn", cases, &screens)), "");
  const std::string script = std::string(SCRIVLET_SOURCE_DIR) + "/tests/canvas/renderer_compare.sh";
  for (size_t i = 0; i < drawn.size(); ++i) {
    const Drawn& d = drawn[i];
    std::string bin;  // the art's own columns of each row
    for (size_t at = 0; at < screens[i].size(); at += 160)
      bin += screens[i].substr(at, 2 * static_cast<size_t>(d.width));
    const std::string art_path = dir_.path() + "/drawn" + std::to_string(i) + ".ans";
    const std::string bin_path = dir_.path() + "/drawn" + std::to_string(i) + ".bin";
    std::ofstream(art_path, std::ios::binary) << d.art.art;
    std::ofstream(bin_path, std::ios::binary) << bin;
    std::vector<std::string> arguments{art_path, bin_path, std::to_string(d.width)};
    if (d.ice) arguments.push_back("--ice");
    testing::ChildProcess compare(script, arguments);
    compare.CloseInput();
    const int status = compare.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << d.art.label << ": " << compare.out << compare.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Both, ScreenForm, ::testing::Values(Runtime::kHarbour, Runtime::kXHarbour), ParamName);

}  // namespace
}  // namespace scrivlet::xbase
