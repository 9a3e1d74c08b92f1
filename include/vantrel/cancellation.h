// Stopping a decode in progress: another thread (a request's deadline, a
// connection that closed) or a signal handler (Ctrl-C) asks, and the decode
// sees it between two samples of its passes and throws decode_cancelled.
// A decode that is never asked gives the same result, bit for bit, as one
// without a cancellation.
//
//   vantrel::cancellation stop;
//   stop.cancel_at(std::chrono::steady_clock::now() + std::chrono::seconds(2));
//   try {
//     auto r = dec.decode(angles, {.cancel = &stop});
//   } catch (const vantrel::decode_cancelled&) { /* too late: answer 503 */ }
#ifndef VANTREL_CANCELLATION_H
#define VANTREL_CANCELLATION_H

#include <atomic>
#include <chrono>
#include <limits>
#include <stdexcept>

#pragma GCC visibility push(default)

namespace vantrel {

class cancellation {
 public:
  using clock = std::chrono::steady_clock;

  // From now on. Safe in a signal handler.
  void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
  // From `deadline` on; a later call moves the deadline.
  void cancel_at(clock::time_point deadline) noexcept {
    deadline_.store(deadline.time_since_epoch().count(), std::memory_order_relaxed);
  }
  bool requested() const noexcept {
    if (cancelled_.load(std::memory_order_relaxed)) return true;
    const clock::rep deadline = deadline_.load(std::memory_order_relaxed);
    return deadline != kNever && clock::now().time_since_epoch().count() >= deadline;
  }

 private:
  static constexpr clock::rep kNever = std::numeric_limits<clock::rep>::max();
  std::atomic<bool> cancelled_{false};
  std::atomic<clock::rep> deadline_{kNever};
};

// What a cancelled decode throws; its what() is "the decode was cancelled".
class decode_cancelled : public std::runtime_error {
 public:
  decode_cancelled() : std::runtime_error("the decode was cancelled") {}
};

// Throws decode_cancelled when `cancel` (may be null) has been asked.
inline void throw_if_cancelled(const cancellation* cancel) {
  if (cancel != nullptr && cancel->requested()) throw decode_cancelled();
}

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_CANCELLATION_H
