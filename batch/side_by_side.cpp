#include "batch/side_by_side.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace scrivlet {

void RunSideBySide(size_t count, unsigned workers, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  const auto take_jobs = [&] {
    for (size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::thread> threads;
  const size_t extra = std::min<size_t>(workers > 0 ? workers - 1 : 0, count > 0 ? count - 1 : 0);
  if (extra > 0) {
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      for (size_t t = 0; t < extra; ++t) threads.emplace_back(take_jobs);
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the jobs simply take longer.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  take_jobs();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace scrivlet
