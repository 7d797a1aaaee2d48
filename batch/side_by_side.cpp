#include "batch/side_by_side.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "fileio/signal_free_thread.h"

namespace scrivlet {

void RunSideBySide(size_t count, unsigned workers, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  const auto take_jobs = [&] {
    for (size_t i = next++; i < count; i = next++) job(i);
  };
  std::vector<std::thread> threads;
  const size_t extra = std::min<size_t>(workers > 0 ? workers - 1 : 0, count > 0 ? count - 1 : 0);
  threads.reserve(extra);  // so that no started thread is lost to a failed allocation
  try {
    for (size_t t = 0; t < extra; ++t) threads.push_back(StartSignalFreeThread(take_jobs));
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the jobs simply take longer.
  }
  take_jobs();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace scrivlet
