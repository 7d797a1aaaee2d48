// Runs the jobs of a call on several threads at once: the calling thread
// and up to `workers` - 1 more, each taking the next job not yet taken. The
// threads started take no signal, so a signal always reaches the calling
// thread (which alone may wait on standard input) and is seen by every job
// through the flag its handler sets.
#pragma once

#include <cstddef>
#include <functional>

namespace scrivlet {

// Calls `job(i)` once for every i below `count`, `workers` at a time (one:
// all on the calling thread, in order), and returns when every call has.
void RunSideBySide(size_t count, unsigned workers, const std::function<void(size_t)>& job);

}  // namespace scrivlet
