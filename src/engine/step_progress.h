// How far a pass has got, shared between the thread running it and the
// threads waiting for its rows.
#ifndef VANTREL_STEP_PROGRESS_H
#define VANTREL_STEP_PROGRESS_H

#include <atomic>

namespace vantrel {

// Blocks until `progress` satisfies `ready`, spinning briefly first: rows
// come every few microseconds to milliseconds.
template <class Ready>
void wait_for(const std::atomic<int>& progress, Ready ready) {
  for (int spin = 0; spin < 2000; ++spin) {
    if (ready(progress.load(std::memory_order_acquire))) return;
  }
  for (int seen = progress.load(std::memory_order_acquire); !ready(seen);
       seen = progress.load(std::memory_order_acquire)) {
    progress.wait(seen, std::memory_order_acquire);
  }
}

// Everything written before is seen by a thread that waited for `value`.
inline void publish(std::atomic<int>& progress, int value) {
  progress.store(value, std::memory_order_release);
  progress.notify_all();
}

}  // namespace vantrel

#endif  // VANTREL_STEP_PROGRESS_H
