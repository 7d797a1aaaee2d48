/*
 * Drives the two converters from a test and hands back the bytes they wrote. The batch functions
 * write numbered input files, start the binary through Run and read each output by the name
 * expected beside its input, so results line up with inputs by index. ConvertInDialogue instead
 * runs the dialogue in this process, with all keys queued on a scripted console beforehand. A
 * failed conversion throws, except in DecodeOneWithBatchBinary, which returns the status and
 * messages for the caller to judge.
 */
#include "tests/xbase/converters.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "dialogue/dialogue.h"
#include "dialogue/error_trap.h"
#include "dialogue/file_conversion.h"
#include "tests/support/read_file.h"
#include "tests/support/scripted_console.h"

namespace scrivlet::xbase {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ScriptedConsole;

#ifdef SCRIVLET_CONVERT_BINARY
constexpr const char* kBatchBinary = SCRIVLET_CONVERT_BINARY;
#else
constexpr const char* kBatchBinary = "scrivlet-convert";
#endif
constexpr size_t kFilesPerFolder = 100;

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened is caught here too, since the stream is then already in a
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs `argv`; its stderr into the file `err` when one is named.
int Run(const std::vector<std::string>& argv, const fs::path& err = {}) {
  // Returns the child's exit status, or 128 plus the signal number if a signal ended it: signal 11
  // gives 139. The arguments go straight to the program with no shell between, so quotes, spaces
  // and ampersands in a footer need no escaping.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!err.empty()) {
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The child must leave with _exit: exit would run the parent's exit handlers and flush its
      // copied stdio buffers a second time.
      if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv failed, as it does not return on success.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so it is tried again.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Types `text` over a proposed line: the first key replaces it, so an empty
// answer is a key taken back.
void TypeLine(ScriptedConsole& console, const std::optional<std::string>& text) {
  if (text) {
    if (text->empty()) {
      console.Type("x").Press(kBackspaceKey);
    } else {
      console.Type(*text);
    }
  }
  console.Press(kEnterKey);
}

}  // namespace

std::vector<std::string> ConvertWithBatchBinary(const fs::path& dir, const std::vector<ArtCase>& arts,
                                                std::optional<std::string_view> footer,
                                                const std::vector<std::string>& options) {
  std::vector<std::string> argv{kBatchBinary};
  // An empty footer is still passed, as an empty argument; only an unset one leaves the option
  // out.
  if (footer) argv.insert(argv.end(), {"--footer", std::string(*footer)});
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<fs::path> outputs;
  for (size_t i = 0; i < arts.size(); ++i) {
    // Case 250 becomes g2/a250.ans. The index runs on across folders, so file names stay unique
    // over the whole run.
    const fs::path folder = dir / ("g" + std::to_string(i / kFilesPerFolder));
    fs::create_directories(folder);
    const fs::path input = folder / ("a" + std::to_string(i) + ".ans");
    WriteFile(input, arts[i].art);
    argv.push_back(input.string());
    // Noted in the order of the inputs, which makes the file at index i the conversion of arts[i].
    outputs.push_back(folder / ("a" + std::to_string(i) + ".prg"));
  }
  // Checked before any output is read, so one refused input fails the whole batch.
  if (const int status = Run(argv); status != 0) {
    throw std::runtime_error("scrivlet-convert exited with status " + std::to_string(status));
  }
  std::vector<std::string> files;
  for (const fs::path& output : outputs) files.push_back(ReadFileBytes(output));
  return files;
}

std::vector<std::string> DecodeWithBatchBinary(const fs::path& dir, const std::vector<std::string>& procedures) {
  std::vector<std::string> argv{kBatchBinary, "--decode"};
  std::vector<fs::path> outputs;
  fs::create_directories(dir);
  for (size_t i = 0; i < procedures.size(); ++i) {
    const fs::path input = dir / ("p" + std::to_string(i) + ".prg");
    WriteFile(input, procedures[i]);
    argv.push_back(input.string());
    // The decoded art is expected beside its source under the same stem: p7.prg gives p7.ans.
    outputs.push_back(dir / ("p" + std::to_string(i) + ".ans"));
  }
  if (const int status = Run(argv); status != 0) {
    throw std::runtime_error("scrivlet-convert --decode exited with status " + std::to_string(status));
  }
  std::vector<std::string> files;
  for (const fs::path& output : outputs) files.push_back(ReadFileBytes(output));
  return files;
}

DecodedWithMessages DecodeOneWithBatchBinary(const fs::path& dir, std::string_view procedure) {
  fs::create_directories(dir);
  const fs::path input = dir / "one.prg";
  const fs::path output = dir / "one.ans";
  const fs::path err = dir / "one.err";
  // A file left by an earlier call in the same folder would otherwise pass for the output of a
  // text that was refused.
  fs::remove(output);
  WriteFile(input, procedure);
  DecodedWithMessages decoded;
  // The status is returned rather than thrown, so that a caller can check a refusal.
  decoded.status = Run({kBatchBinary, "--decode", "-o", output.string(), input.string()}, err);
  if (fs::exists(output)) decoded.bytes = ReadFileBytes(output);
  // The child opens this file with O_TRUNC before the program starts, so it holds the messages of
  // this run alone.
  decoded.messages = ReadFileBytes(err);
  return decoded;
}

DialogueOutput ConvertInDialogue(const DialogueAnswers& answers) {
  ScriptedConsole console;
  ProgramState state;
  // The trap is tied to the flag in state, and the conversion to the trap, so they must be created
  // in this order and share the state that RunDialogue gets.
  ErrorTrap trap{console, state.ErrorFlag};
  FileConversion conversion{trap};
  // Nothing runs yet: the keys are queued in the order the dialogue will ask for them, and the
  // second Enter answers a prompt with nothing typed.
  console.Type(answers.input_name).Press(kEnterKey).Press(kEnterKey);
  TypeLine(console, answers.header);
  TypeLine(console, answers.footer);
  bool done = false;
  // Queued between the answers and the last key, to read the screen while the closing message
  // should still be there. The text is exactly the 22 columns read.
  console.Then([&done](ScriptedConsole& c) { done = c.screen().RowText(19, 1, 22) == "Closing files... DONE!"; });
  // Declines another cycle, so the dialogue can end.
  console.Type("n");
  RunDialogue(console, state, conversion);
  // Both are needed: the message shows that the conversion reached its end, and the empty list
  // that no error was trapped on the way.
  if (!done || !trap.reasons().empty()) {
    throw std::runtime_error("the dialogue did not convert " + answers.input_name +
                             (trap.reasons().empty() ? std::string() : ": " + trap.reasons()[0]));
  }
  // The name is taken from state after the run, because the dialogue settles it.
  return {state.OutputName, ReadFileBytes(state.OutputName)};
}

}  // namespace scrivlet::xbase
