// The real scrivlet binary before it takes the terminal: its arguments, and
// a standard input that is no terminal.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace scrivlet {
namespace {

// Standard error is compared in full, standard output only by its start and by texts found
// somewhere in it, so the wording of the help can grow without changing the table.
struct Invocation {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string err;                   // exactly
  std::string out;                   // how it starts
  std::vector<std::string> out_has;  // texts somewhere in it
};
void PrintTo(const Invocation& c, std::ostream* out) { *out << c.name; }

class ProgramArguments : public ::testing::TestWithParam<Invocation> {};

TEST_P(ProgramArguments, ExitStatusAndWhatIsSaid) {
  const Invocation& c = GetParam();
  testing::ChildProcess child(SCRIVLET_BINARY, c.arguments);
  // Closed before waiting, so the program has no terminal on its standard input; the NoTerminal
  // case depends on this.
  child.CloseInput();
  const int status = child.Finish();
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  EXPECT_EQ(child.err, c.err);
  EXPECT_TRUE(child.out.starts_with(c.out)) << child.out;
  // Any text starts with an empty string, so a case that expects no output needs this exact
  // comparison.
  if (c.out.empty()) {
    EXPECT_EQ(child.out, "");
  }
  for (const std::string& text : c.out_has) EXPECT_NE(child.out.find(text), std::string::npos) << text;
}

// These lines follow the one that names the argument, in each case that ends with status 2.
const std::string kUnexpected =
    "scrivlet takes no arguments; for scripts and names longer than 8 characters, use scrivlet-convert.\n"
    "Try 'scrivlet --help'.\n";

// Status 0 goes with help and version, 2 with an unexpected argument and 1 with a missing
// terminal. The message names the first argument that does not fit: x after -h, extra and not more
// after --version, but ART when it stands before --version.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramArguments,
    ::testing::Values(
        Invocation{"Help", {"--help"}, 0, "", "Usage: scrivlet\n", {"scrivlet-convert", "-h, --help", "80x24"}},
        Invocation{"ShortHelp", {"-h"}, 0, "", "Usage: scrivlet\n", {"scrivlet-convert"}},
        Invocation{"Version",
                   {"--version"},
                   0,
                   "",
                   "scrivlet (Scrivlet Glyph Encoder) 1.1\n",
                   {"the Scrivlet authors", "MIT licence"}},
        Invocation{"UnknownOption", {"--bogus"}, 2, "scrivlet: unexpected argument '--bogus'\n" + kUnexpected, "", {}},
        Invocation{"AName", {"ART"}, 2, "scrivlet: unexpected argument 'ART'\n" + kUnexpected, "", {}},
        Invocation{"HelpWithMore", {"-h", "x"}, 2, "scrivlet: unexpected argument 'x'\n" + kUnexpected, "", {}},
        Invocation{"VersionWithMore",
                   {"--version", "extra", "more"},
                   2,
                   "scrivlet: unexpected argument 'extra'\n" + kUnexpected,
                   "",
                   {}},
        Invocation{"NameBeforeVersion",
                   {"ART", "--version"},
                   2,
                   "scrivlet: unexpected argument 'ART'\n" + kUnexpected,
                   "",
                   {}},
        Invocation{"NoTerminal", {}, 1, "scrivlet: standard input is not a terminal\n", "", {}}),
    [](const ::testing::TestParamInfo<Invocation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scrivlet
