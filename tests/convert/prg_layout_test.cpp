/*
 * Checks the frame around the statements: a header line, a star line, the statements, another star
 * line and a footer line, each ended by CR LF. Exact texts are compared for small inputs, and
 * random ones go from BuildPrgFile back through EvaluatePrgFile, whose refusals are tested last.
 */
#include "convert/prg_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/line_encoder.h"
#include "tests/support/prg_evaluator.h"
#include "tests/support/prg_file.h"

namespace scrivlet {
namespace {

TEST(PrgLayoutTest, EmptyInputGivesFourLines) {
  EXPECT_EQ(BuildPrgFile("PROCEDURE ART", "", "RETURN"), "PROCEDURE ART\r\n*\r\n*\r\nRETURN\r\n");
}

TEST(PrgLayoutTest, EmptyHeaderAndFooterAreEmptyLines) { EXPECT_EQ(BuildPrgFile("", "", ""), "\r\n*\r\n*\r\n\r\n"); }

TEST(PrgLayoutTest, StatementLinesStandWholeBetweenTheStarLines) {
  // 3 + 73 + 1 + 7 = 84 characters: the 71 text bytes leave the statement open, so the term still
  // joins it.
  const std::string longest = "?? \"" + std::string(71, 'A') + "\"+CHR(27)";
  ASSERT_EQ(longest.size(), 84u);
  EXPECT_EQ(BuildPrgFile("* ART.PRG",
                         std::string(71, 'A') + "\x1b"
                                                "B",
                         "RETURN"),
            "* ART.PRG\r\n*\r\n" + longest + "\r\n?? \"B\"\r\n*\r\nRETURN\r\n");
}

TEST(PrgLayoutTest, OpeningAndClosingAroundAppendedLines) {
  // Text already there shows that the three functions append and neither clear the string nor add
  // a line end first.
  std::string out = "kept";
  AppendPrgOpening(out, "H");
  AppendPrgLine(out, "?? \"x\"");
  AppendPrgClosing(out, "F");
  EXPECT_EQ(out, "keptH\r\n*\r\n?? \"x\"\r\n*\r\nF\r\n");
}

TEST(PrgLayoutTest, FilesEvaluateBackToTheirInput) {
  std::mt19937_64 rng(99);
  for (int trial = 0; trial < 60; ++trial) {
    std::string input(rng() % 3000, '\0');
    // Any byte value may come up, 26 included; BuildPrgFile has to carry it through, whereas
    // ProcedureWriter ends its input there.
    for (char& c : input) c = static_cast<char>(rng());
    const std::string header = "* \"&*\" header " + std::to_string(trial);
    // A footer that looks like a star line must still be told apart by its place.
    const std::string footer = trial % 2 ? "RETURN" : "*";
    const PrgFileEvaluation file = EvaluatePrgFile(BuildPrgFile(header, input, footer));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.bytes, input);
    EXPECT_EQ(file.header_line, header);
    EXPECT_EQ(file.footer_line, footer);
    for (const std::string& line : file.statement_lines) EXPECT_LE(line.size(), LineEncoder::kLongestLine);
  }
}

TEST(PrgEvaluatorTest, RejectsFilesOutOfLayout) {
  const std::vector<std::string> rejected = {
      "",
      "H\r\n*\r\n*\r\nF",
      "H\n*\n*\nF\n",
      "H\r\n*\r\n*\r\n",
      "H\r\n*\r\n?? \"A\"\r\nF\r\n",
      "H\r\n?? \"A\"\r\n*\r\nF\r\n",
      "H\r\n*\r\n?? \"A\r\n*\r\nF\r\n",
      "H\r\n*\r\n?? \"A\"\r\n\r\n*\r\nF\r\n",
      "H\r\r\n*\r\n*\r\nF\r\n",
      "H\r\n*\r\n*\r\nF\r\n\r\n",
      "H\r\n*\r\n*\r\nF\r\n\x1a",
  };
  for (const std::string& file : rejected) {
    EXPECT_FALSE(EvaluatePrgFile(file).ok) << "accepted: " << file;
  }
}

}  // namespace
}  // namespace scrivlet
