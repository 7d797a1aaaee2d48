// Program entry: the whole dialogue on the terminal, its tones joined to it
// here (the terminal and the tone know nothing of each other).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dialogue/dialogue.h"
#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "posix/standard_descriptors.h"
#include "terminal/terminal_console.h"
#include "tone/tone.h"
#include "tone/tone_backends.h"

namespace {

constexpr const char* kUsage =
    "Usage: scrivlet\n"
    "Converts ANSI art (NAME.ANS) into an xBase procedure file (NAME.PRG) of ?? statements,\n"
    "in an 80x25 full-screen dialogue (80x24 will do). Run it in a terminal, in the directory\n"
    "holding the art, and answer its four questions; Escape on an unchanged field quits.\n"
    "For scripts, many files at once, or names longer than 8 characters, use scrivlet-convert.\n"
    "\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n";

constexpr const char* kVersion =
    "scrivlet (Scrivlet Glyph Encoder) 1.1\n"
    "Copyright the Scrivlet authors.\n"
    "MIT licence: free to use, copy, change and share, with no warranty.\n";

// The tone's bytes go to the terminal between its frames.
class ToneToTerminal final : public scrivlet::ToneWriter {
 public:
  explicit ToneToTerminal(scrivlet::TerminalConsole& console) : console_(console) {}
  void Write(std::string_view bytes) override { console_.WriteBetweenFrames(bytes); }

 private:
  scrivlet::TerminalConsole& console_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const int error = scrivlet::FillClosedStandardDescriptors(); error != 0) {
    std::fprintf(stderr, "scrivlet: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(error));
    return 2;
  }
  if (argc > 1) {
    const std::string argument = argv[1];
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && argument == "--version") {
      std::fputs(kVersion, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // After an option it takes alone, the argument that follows is the one too many.
    const bool alone_option = argument == "--help" || argument == "-h" || argument == "--version";
    const std::string unexpected = alone_option ? argv[2] : argument;
    std::fprintf(stderr,
                 "scrivlet: unexpected argument '%s'\n"
                 "scrivlet takes no arguments; for scripts and names longer than 8 characters, use "
                 "scrivlet-convert.\n"
                 "Try 'scrivlet --help'.\n",
                 unexpected.c_str());
    return 2;
  }

  auto opened = scrivlet::TerminalConsole::Open();
  if (!opened.console) {
    std::fprintf(stderr, "scrivlet: %s\n", opened.error.c_str());
    return 1;
  }
  scrivlet::TerminalConsole& console = *opened.console;
  ToneToTerminal tone_output(console);
  scrivlet::ToneService tone(scrivlet::MakeToneBackend(tone_output));
  console.SetToneSink([&tone](int frequency, double duration_ticks) { tone.SoundTone(frequency, duration_ticks); });

  scrivlet::ProgramState state;
  // The trap is in place before anything is drawn.
  scrivlet::ErrorTrap trap(console, state.ErrorFlag);
  scrivlet::FileConversion conversion(trap);

  int status = 0;
  auto cursor = scrivlet::TerminalConsole::CursorAtEnd::kBelowTheScreen;
  try {
    scrivlet::RunDialogue(console, state, conversion);
    cursor = scrivlet::TerminalConsole::CursorAtEnd::kWherePlaced;  // the farewell stays above the prompt
  } catch (const scrivlet::ProgramEnd& end) {
    status = end.status;
  }
  // A tone still sounding stops with the program.
  tone.Shutdown();
  for (const std::string& reason : trap.reasons()) console.AddExitMessage("scrivlet: " + reason);
  console.Restore(cursor);
  return status;
}
