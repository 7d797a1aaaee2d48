// Threads that take no signal: they start with every signal blocked, so a
// signal always reaches the main thread, whose read of a pipe it must
// interrupt, and the flag its handler sets is what the helpers see.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace scrivlet {

// Runs `body` on a new thread that takes no signal; throws as std::thread
// does when none can be started. The caller's own mask is as it was after.
template <class Body>
std::thread StartSignalFreeThread(Body&& body) {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread thread(std::forward<Body>(body));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
}

}  // namespace scrivlet
