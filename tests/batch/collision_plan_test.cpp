// The jobs of a call checked against each other on real files: which run,
// which run once for another spelling of one file, and which are refused
// because their output is another job's output or input.
#include "batch/collision_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

using testing::TempDir;

// Makes files and links in a fresh temporary directory, builds a plan from a row's job lines, has
// PlanCollisions judge it, and compares one word or message per job with the expected list. The
// files must exist before the plan is judged, because links decide which paths lead to one file.
// PlanCollisions reports by setting duplicate or refusal in the plan's own entries, and Outcome
// turns each entry into text in the same order. The test itself converts nothing, so "runs" means
// only that the plan lets the job go ahead.
struct JobLine {
  std::string input;
  std::string output;
  // The same line for every job unless a row says otherwise. It matters when one file is given
  // twice: with equal lines the second job is "once", with different ones both are refused.
  std::string header = "*";
  bool refused_already = false;
};

struct PlanCase {
  const char* name;
  // Returns nothing because GoogleTest's ASSERT macros leave the function they stand in with a
  // plain return. A failed one ends only this function, and the test goes on.
  std::function<void(TempDir&)> prepare;
  std::vector<JobLine> jobs;
  // What each job comes to: "runs", "once" (an earlier job makes its
  // output), "refused already", or the refusal's words.
  std::vector<std::string> outcomes;
  // Null gives the job /dev/null to read.
  const char* standard_input = nullptr;   // the file standard input reads, if any
  const char* standard_output = nullptr;  // the file standard output writes, if any
  // Without O_CREAT, so by default the file has to be made by prepare. A row whose output file is
  // still to be created passes its own flags.
  int standard_output_flags = O_WRONLY | O_APPEND;
};
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

// Reduces a planned job to the text the table uses. The duplicate mark is looked at first, so an
// entry with both marks would read "once".
std::string Outcome(const PlannedJob& planned) {
  if (planned.duplicate) return "once";
  if (!planned.refusal) return "runs";
  // Has to come before the detail is used: the caller's refusal carries a detail of its own, "by
  // the caller", which would otherwise be returned.
  if (planned.refusal->operation == "refused already") return "refused already";
  // A refusal without words of its own stands for a system error, as with the link that leads to
  // itself, where the expected text is that of ELOOP.
  return planned.refusal->detail.empty() ? std::strerror(planned.refusal->error) : planned.refusal->detail;
}

class CollisionPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CollisionPlans, RunRunOnceOrAreRefused) {
  const PlanCase& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  std::vector<PlannedJob> plan;
  for (const JobLine& line : c.jobs) {
    // The reference is good only until the next emplace_back, which may move the entries, so it is
    // used within this pass alone.
    PlannedJob& planned = plan.emplace_back();
    // The paths are relative, and the rows hold only if they resolve inside the temporary
    // directory.
    planned.job.input = line.input;
    planned.job.output = line.output;
    planned.job.header_line = line.header;
    // The operation is the mark that Outcome looks for. If planning put another refusal in its
    // place, the row would fail.
    if (line.refused_already) planned.refusal = FileError{"refused already", line.input, 0, "by the caller"};
  }
  // Opened after prepare has made the file. Descriptors of the test's own are passed in, so the
  // process's real standard streams stay as they are.
  const int in =
      c.standard_input ? ::open(dir.Path(c.standard_input).c_str(), O_RDONLY) : ::open("/dev/null", O_RDONLY);
  // The mode 0644 counts only when the flags include O_CREAT.
  const int out = c.standard_output ? ::open(dir.Path(c.standard_output).c_str(), c.standard_output_flags, 0644)
                                    : ::open("/dev/null", O_WRONLY);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // Both descriptors must still be open here, since they are what tells which files the "-" jobs
  // read and write.
  PlanCollisions(plan, SystemFileOps(), in, out);
  ::close(in);
  ::close(out);
  std::vector<std::string> outcomes;
  for (const PlannedJob& planned : plan) outcomes.push_back(Outcome(planned));
  // Comparing whole lists also checks that no job was added, dropped or moved.
  EXPECT_EQ(outcomes, c.outcomes);
}

// Given to every job that shares the output, the first as well, so that neither result silently
// replaces the other.
const std::string kShared = "another input of this call has the same output";
// Given to the job whose output is at fault; the job that reads the file may still run.
const std::string kAnInput = "the output would replace an input of this call";

INSTANTIATE_TEST_SUITE_P(
    Table, CollisionPlans,
    ::testing::Values(PlanCase{"DistinctFilesEachRun",
                               [](TempDir& d) {
                                 d.Write("a.ans", "a");
                                 d.Write("b.ans", "b");
                                 // An output that already exists is no reason to refuse: this old
                                 // file belongs to no other job.
                                 d.Write("b.prg", "old");
                               },
                               {{"a.ans", "a.prg"}, {"b.ans", "b.prg"}},
                               {"runs", "runs"}},
                      PlanCase{"CaseVariantsAreDistinct",
                               [](TempDir& d) {
                                 // The two names differ only in case, which takes a file system
                                 // that tells them apart; elsewhere the second write would replace
                                 // the first.
                                 d.Write("Logo.ans", "1");
                                 d.Write("logo.ans", "2");
                               },
                               {{"Logo.ans", "Logo.prg"}, {"logo.ans", "logo.prg"}},
                               {"runs", "runs"}},
                      PlanCase{"OneFileSpelledThreeWaysRunsOnce",
                               [](TempDir& d) {
                                 d.Write("x.ans", "x");
                                 // The link leads back to its own directory, so "here/x.ans" and
                                 // "./x.ans" are both x.ans. With the same output and header line,
                                 // one run serves all three.
                                 ASSERT_EQ(symlink(".", d.Path("here").c_str()), 0);
                               },
                               {{"x.ans", "x.prg"}, {"./x.ans", "./x.prg"}, {"here/x.ans", "here/x.prg"}},
                               {"runs", "once", "once"}},
                      PlanCase{"OneFileTwiceWithOtherLinesSharesItsOutput",
                               [](TempDir& d) { d.Write("x.ans", "x"); },
                               {{"x.ans", "x.prg", "* one"}, {"./x.ans", "./x.prg", "* two"}},
                               {kShared, kShared}},
                      PlanCase{"HardLinksAreTwoInputs",
                               [](TempDir& d) {
                                 d.Write("x.ans", "x");
                                 // Both names lead to one file on disk, but the outputs x.prg and
                                 // y.prg differ. Treating them as one input would leave y.prg
                                 // unmade.
                                 ASSERT_EQ(link(d.Path("x.ans").c_str(), d.Path("y.ans").c_str()), 0);
                               },
                               {{"x.ans", "x.prg"}, {"y.ans", "y.prg"}},
                               {"runs", "runs"}},
                      PlanCase{"NewOutputThroughALinkedDirectory",
                               [](TempDir& d) {
                                 // The inputs "a.ANS" and "a" both lead to a.PRG, which does not
                                 // exist yet. With no file to compare, the match has to be found
                                 // through the directory and the name.
                                 d.Write("a.ANS", "the art");
                                 d.Write("a", "other art");
                                 ASSERT_EQ(symlink(".", d.Path("here").c_str()), 0);
                               },
                               {{"a.ANS", "a.PRG"}, {"here/a", "here/a.PRG"}},
                               {kShared, kShared}},
                      PlanCase{"NewOutputThroughADanglingLink",
                               [](TempDir& d) {
                                 d.Write("x.ans", "x");
                                 d.Write("y.ans", "y");
                                 // The link's target does not exist yet, but writing through x.prg
                                 // would create y.prg, which is the second job's output.
                                 ASSERT_EQ(symlink("y.prg", d.Path("x.prg").c_str()), 0);
                               },
                               {{"x.ans", "x.prg"}, {"y.ans", "y.prg"}},
                               {kShared, kShared}},
                      PlanCase{"DotDotAfterALinkedDirectory",
                               [](TempDir& d) {
                                 std::filesystem::create_directories(d.Path("sub/deeper"));
                                 // Through this link "low/.." is the directory sub, not the top
                                 // one, so "low/../x.PRG" is sub/x.PRG.
                                 ASSERT_EQ(symlink("sub/deeper", d.Path("low").c_str()), 0);
                                 d.Write("sub/x.ANS", "sub's art");
                                 d.Write("sub/x", "other art");
                                 // Shortening "low/../x" as text would give x and set the second
                                 // job against this one. The expected result is that the first two
                                 // collide and this one runs.
                                 d.Write("x.ANS", "top art");
                               },
                               {{"sub/x.ANS", "sub/x.PRG"}, {"low/../x", "low/../x.PRG"}, {"x.ANS", "x.PRG"}},
                               {kShared, kShared, "runs"}},
                      PlanCase{"OutputThatIsAnotherInput",
                               [](TempDir& d) {
                                 d.Write("b", "b's art");
                                 d.Write("c", "more art");
                                 // The output b.PRG is the same file as the input c under another
                                 // name, so writing it could destroy art still to be read. Only
                                 // the job for b is refused.
                                 ASSERT_EQ(link(d.Path("c").c_str(), d.Path("b.PRG").c_str()), 0);
                               },
                               {{"b", "b.PRG"}, {"c", "c.PRG"}},
                               {kAnInput, "runs"}},
                      // Its own input is the file layer's refusal, made when the output is created.
                      PlanCase{"OutputThatIsItsOwnInputIsLeftToTheFileLayer",
                               [](TempDir& d) {
                                 d.Write("ART.ANS", "the art");
                                 // Followed through the link, the output is the job's own input,
                                 // and the plan still lets the job run.
                                 ASSERT_EQ(symlink("ART.ANS", d.Path("ART.PRG").c_str()), 0);
                               },
                               {{"ART.ANS", "ART.PRG"}},
                               {"runs"}},
                      // A procedure refused as art reads nothing: the art beside it converts over it.
                      PlanCase{"RefusedJobsTakeNoPart",
                               [](TempDir& d) {
                                 d.Write("ART.ANS", "new art");
                                 // This file is the first job's output and the refused job's
                                 // input. If the refused job counted, the first would be turned
                                 // away for replacing an input.
                                 d.Write("ART.PRG", "old");
                               },
                               {{"ART.ANS", "ART.PRG"}, {"ART.PRG", "ART.PRG.PRG", "*", true}},
                               {"runs", "refused already"}},
                      // An input that cannot be looked at might be any file: no existing output is replaced.
                      PlanCase{"AnInputThatCannotBeLookedAt",
                               [](TempDir& d) {
                                 // The link points to itself, so looking at it fails with ELOOP.
                                 ASSERT_EQ(symlink("loop", d.Path("loop").c_str()), 0);
                                 d.Write("a.ans", "a");
                                 // This output exists and might be the very file behind the loop,
                                 // so its job is refused. There is no b.prg, so nothing can be
                                 // replaced there and that job runs.
                                 d.Write("a.prg", "old");
                                 d.Write("b.ans", "b");
                               },
                               {{"loop", "loop.PRG"}, {"a.ans", "a.prg"}, {"b.ans", "b.prg"}},
                               {"runs", std::strerror(ELOOP), "runs"}},
                      PlanCase{"StandardOutputThatIsAnotherOutput",
                               [](TempDir& d) { d.Write("a.ans", "a"); },
                               {{"-", "-"}, {"a.ans", "a.prg"}},
                               {kShared, kShared},
                               nullptr,
                               "a.prg",
                               O_WRONLY | O_CREAT},
                      PlanCase{"StandardOutputThatIsItsOwnInput",
                               [](TempDir& d) { d.Write("in.bin", "piped"); },
                               {{"-", "-"}},
                               {std::string(kReplacesInput)},
                               "in.bin",
                               "in.bin"},
                      PlanCase{"StandardOutputThatIsAnInput",
                               [](TempDir& d) {
                                 d.Write("in.bin", "piped");
                                 // Standard output is opened on this file, so the "-" job would
                                 // append to art that the first job reads. The "-" job is refused
                                 // and the first one runs.
                                 d.Write("a.ans", "a");
                               },
                               {{"a.ans", "a.prg"}, {"-", "-"}},
                               {"runs", kAnInput},
                               "in.bin",
                               "a.ans"},
                      // Opened for reading only, standard output writes no file of the call.
                      PlanCase{"StandardOutputThatCannotWrite",
                               [](TempDir& d) {
                                 d.Write("a.ans", "a");
                                 // The same file as the open descriptor, which would count as a
                                 // shared output if the descriptor's access mode were ignored.
                                 d.Write("a.prg", "old");
                               },
                               {{"-", "-"}, {"a.ans", "a.prg"}},
                               {"runs", "runs"},
                               nullptr,
                               "a.prg",
                               O_RDONLY}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
