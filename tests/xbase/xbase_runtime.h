// Compiles a procedure file in one of the two xBase runtimes and runs the
// program, keeping its standard output as bytes. The runtimes come from the
// environment the driver sets up (tools/xbase-runtimes.sh): HBMK2, the
// Harbour build tool, and XHB, an xHarbour prefix driven by the XHB_RUN script.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace scrivlet::xbase {

enum class Runtime { kHarbour, kXHarbour };

std::string_view RuntimeName(Runtime runtime);

struct ProgramRun {
  bool built = false;    // the compiler and linker accepted the file
  std::string messages;  // what the build said (and the program's stderr)
  int status = -1;       // the program's exit status, when built
  std::string output;    // the program's standard output
};

// The terminal driver a program is built with.
enum class Driver {
  kCgi,      // the bytes printed go to standard output unchanged
  kNul,      // a screen buffer and no terminal: painted screens read back with SaveScreen()
  kDefault,  // Harbour's own default, the full-screen GTTRM on Linux (built only: it needs a terminal)
};

// Builds `dir`/`file` (a .prg name) and, when that succeeds, runs the program
// in `dir`. Harbour builds with `hbmk2 -gtcgi -w3 -es2` (or `-gtnul`), the
// strictest way users build; xHarbour through its run script, with that
// driver only.
ProgramRun BuildAndRun(Runtime runtime, const std::filesystem::path& dir, std::string_view file,
                       Driver driver = Driver::kCgi);

// Builds `dir`/`file` with Harbour's hbmk2 under `-w3 -es2` and `driver`,
// into the program named like the file without its extension; true when it
// built, else the build's messages in `messages`.
bool HarbourBuild(const std::filesystem::path& dir, std::string_view file, Driver driver, std::string& messages);

// True when the environment names the runtime's tools.
bool RuntimeConfigured(Runtime runtime, std::string* why_not);

}  // namespace scrivlet::xbase
