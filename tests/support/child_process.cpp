/*
 * Forks and executes a program, then exchanges bytes with it through three pipes in a poll loop.
 * Pump writes input and passes readable outputs to Drain, which appends to `out` or `err` and sets
 * a descriptor to -1 once its stream ends. Finish relies on that -1 to know both outputs are done
 * before it reaps the child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace scrivlet::testing {

using Clock = std::chrono::steady_clock;

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
                           const std::function<void()>& in_child) {
  // A child that ends before taking all its input must not end the test
  // with SIGPIPE; the child itself starts with the default, as from a shell.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open here would keep the child's own standard input from reaching its
    // end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // _exit skips the exit handlers and stream buffers that fork copied from the test.
    _exit(127);
  }
  // With a write end still open here, the outputs would not reach end of file after the child
  // exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  // A blocking write of a large input could stall while the child itself waits for its output to
  // be read.
  fcntl(stdin_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  for (int fd : {stdin_, stdout_, stderr_}) {
    if (fd >= 0) close(fd);
  }
  // A reaped pid may belong to another process, so it must not be signalled.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Pump(std::string_view input, const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (input.empty() && done()) return true;
    std::vector<pollfd> ready;
    if (!input.empty()) ready.push_back({stdin_, POLLOUT, 0});
    if (stdout_ >= 0) ready.push_back({stdout_, POLLIN, 0});
    if (stderr_ >= 0) ready.push_back({stderr_, POLLIN, 0});
    if (ready.empty()) return done();
    // The wait is cut at 100 ms so that `done` and the deadline are looked at even when no stream
    // is ready.
    poll(ready.data(), ready.size(), 100);
    for (const pollfd& p : ready) {
      if (p.revents == 0) continue;
      if (p.fd == stdin_) {
        const ssize_t written = write(stdin_, input.data(), input.size());
        if (written > 0) input.remove_prefix(static_cast<size_t>(written));
        // Once the child no longer reads, the rest of the input is dropped and the loop goes on to
        // wait for `done`.
        if (written < 0 && errno != EAGAIN) input = {};
      } else {
        Drain(p.fd == stdout_ ? stdout_ : stderr_, p.fd == stdout_ ? out : err);
      }
    }
  }
  return false;
}

void ChildProcess::CloseInput() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

void ChildProcess::CloseOutput() {
  if (stdout_ >= 0) close(stdout_);
  stdout_ = -1;
}

void ChildProcess::CloseErrorOutput() {
  if (stderr_ >= 0) close(stderr_);
  stderr_ = -1;
}

int ChildProcess::Finish() {
  CloseInput();
  Pump({}, [this] { return stdout_ < 0 && stderr_ < 0; });
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  return status;
}

void ChildProcess::Drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    into.append(buffer, static_cast<size_t>(got));
  } else {
    close(fd);
    fd = -1;
  }
}

}  // namespace scrivlet::testing
