// Program entry of the batch converter: closed standard descriptors held by
// /dev/null, the command line read, signals turned into a clean stop, every
// named input converted (or decoded).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "batch/art_show.h"
#include "batch/batch_conversion.h"
#include "batch/batch_options.h"
#include "batch/batch_progress.h"
#include "posix/standard_descriptors.h"
#include "posix/steady_clock.h"

namespace {

constexpr const char* kUsage =
    "Usage: scrivlet-convert [-q] [--header TEXT] [--footer TEXT] [-o OUT] [-j N] IN...\n"
    "       scrivlet-convert --screen [-q] [--columns N] [--ice | --no-ice] [--header TEXT]\n"
    "                        [--footer TEXT] [-o OUT] [-j N] IN...\n"
    "       scrivlet-convert --decode [-q] [-f] [--procedure NAME] [-o OUT] IN...\n"
    "       scrivlet-convert --show [--columns N] [--ice | --no-ice] IN...\n"
    "Converts ANSI art files into xBase procedure files of ?? statements, the same bytes as\n"
    "the scrivlet dialogue writes for the same header and footer; with --decode, procedures\n"
    "back into the bytes they print; with --show, art into text for this terminal.\n"
    "\n"
    "  IN             an art file; its .ans extension becomes .prg in the same case\n"
    "                 (art.ans -> art.prg, ART.ANS -> ART.PRG), other names get .PRG\n"
    "                 appended; - reads standard input and writes standard output.\n"
    "                 A .prg file is refused: --decode gives its art back\n"
    "  --header TEXT  the line above the statements (UTF-8; default\n"
    "                 * NAME.ANS converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio)\n"
    "  --screen       the screen form: statements that paint the art's cells with\n"
    "                 DispOutAt, for programs built with a full-screen driver\n"
    "                 (DO art WITH n paints from the art's row n)\n"
    "  --footer TEXT  the line after them (default RETURN)\n"
    "  -o OUT         the output file, for a single input; - is standard output\n"
    "  -j, --jobs N   convert up to N files at once (default: one per processor)\n"
    "  -q, --quiet    no progress line and no warnings; failures are still told\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Decoding (--decode):\n"
    "  IN             a procedure file; its .prg extension becomes .ans in the same case\n"
    "                 (art.prg -> art.ans), other names get .ANS appended; - reads\n"
    "                 standard input and writes standard output. An existing file is\n"
    "                 kept unless -f is given or -o names it\n"
    "  -f, --force    replace an existing art file\n"
    "  --procedure NAME  decode that procedure instead of the start procedure\n"
    "  Text other than ?, ?? and RETURN statements and comments is refused as\n"
    "  FILE:LINE:COLUMN: ... and no file is written. A trailer after the art's end mark\n"
    "  (a SAUCE record, say) was never converted and cannot come back. A procedure of\n"
    "  the screen form (--screen) gives art that lays out as the cells it paints.\n"
    "\n"
    "Showing (--show), and laying out for --show and --screen:\n"
    "  IN             an art file (- is standard input), laid out as the art scene's\n"
    "                 renderer lays it and written to standard output as UTF-8 glyphs\n"
    "                 in colour, a reset and a line end after each row; with --show,\n"
    "                 a procedure (.prg, either form) as the art --decode gives back\n"
    "  --columns N    lay the art out N columns wide (1-1000; default: the width its\n"
    "                 SAUCE record gives, else 80)\n"
    "  --ice, --no-ice  a blink attribute is (or is not) a bright background\n"
    "                 (default: as its SAUCE record says, else not)\n"
    "\n"
    "Exit status: 0 when every input converted, 1 when any failed or was refused,\n"
    "2 on a usage error.\n";

constexpr const char* kVersion =
    "scrivlet-convert (Scrivlet Glyph Encoder) 1.1\n"
    "Copyright the Scrivlet authors.\n"
    "MIT licence: free to use, copy, change and share, with no warranty.\n";

// The first stopping signal that arrived, 0 for none. Worker threads read it
// as well as the main thread, so it is an atomic, and lock-free so that a
// handler may set it.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free flag");

void RecordSignal(int signal_number) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, signal_number);
}

// The dialogue's set: each stops the call as SIGTERM does, every temporary
// removed, the process then ended by that signal.
constexpr int kStopping[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};
// Ignored, so that the write they come from fails (EPIPE, EFBIG) and is told
// as that file's failure while the other files go on.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};
// The program-fault signals (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) keep their
// dispositions: the default, or a sanitizer's report.

// Without SA_RESTART, so a read waiting on a pipe returns and the stop is
// seen at once.
void TakeSignals() {
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopping) sigaction(signal_number, &action, nullptr);
  action.sa_handler = SIG_IGN;
  for (int signal_number : kIgnored) sigaction(signal_number, &action, nullptr);
}

// Ends the process by the signal that stopped it, so a calling shell or
// make sees the signal, not a plain failure.
[[noreturn]] void EndBySignal(int signal_number) {
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int error = scrivlet::FillClosedStandardDescriptors(); error != 0) {
    std::fprintf(stderr, "scrivlet-convert: cannot open /dev/null for a closed standard descriptor: %s\n",
                 std::strerror(error));
    return 2;
  }
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const scrivlet::ParsedOptions parsed = scrivlet::ParseBatchOptions(arguments);
  if (!parsed.ok()) {
    std::fprintf(stderr, "scrivlet-convert: %s\nTry 'scrivlet-convert --help'.\n", parsed.usage_error.c_str());
    return 2;
  }
  switch (parsed.options.action) {
    case scrivlet::BatchOptions::Action::kHelp:
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case scrivlet::BatchOptions::Action::kVersion:
      std::fputs(kVersion, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case scrivlet::BatchOptions::Action::kConvert:
      break;
  }

  TakeSignals();
  scrivlet::ProgressLine progress([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); },
                                  scrivlet::SteadyMilliseconds);
  scrivlet::BatchEnvironment environment;
  environment.report = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  };
  if (isatty(STDERR_FILENO) && !parsed.options.quiet) environment.progress = &progress;
  environment.warnings = !parsed.options.quiet;
  environment.interrupted = [] { return caught_signal.load() != 0; };

  const int status = parsed.options.show ? scrivlet::RunShow(parsed.options, environment)
                                         : scrivlet::RunBatch(parsed.options, environment);
  if (const int signal_number = caught_signal.load(); signal_number != 0) EndBySignal(signal_number);
  return status;
}
