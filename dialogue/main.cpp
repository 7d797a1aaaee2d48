// Program entry: the whole dialogue on the terminal, its tones joined to it
// here (the terminal and the tone know nothing of each other).
#include <cstdio>
#include <string>
#include <string_view>

#include "dialogue/dialogue.h"
#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "terminal/terminal_console.h"
#include "tone/tone.h"
#include "tone/tone_backends.h"

namespace {

constexpr const char* kUsage =
    "Usage: scrivlet\n"
    "Converts ANSI art (NAME.ANS) into an xBase procedure file (NAME.PRG) of ?? statements,\n"
    "in an 80x25 full-screen dialogue. Run it in a terminal, in the directory holding the art,\n"
    "and answer its four questions; Escape on an unchanged field quits.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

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
  if (argc > 1) {
    const std::string argument = argv[1];
    if (argc == 2 && argument == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::puts("scrivlet (Scrivlet Glyph Encoder) 1.1");
      return 0;
    }
    std::fprintf(stderr, "scrivlet: unexpected argument '%s'\nscrivlet takes no arguments; see scrivlet --help\n",
                 argument.c_str());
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
