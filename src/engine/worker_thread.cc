/*
 * Hands jobs to one kept thread and counts the cores a caller may use. post() fills a single job
 * slot and raises posted_ and busy_; serve() empties the slot, runs the job unlocked and then
 * lowers busy_, which wait() watches. Waiting sides spin first, then sleep on the shared condition
 * variable. A second post() without a wait() between could overwrite a job not yet taken.
 */
#include "worker_thread.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "vantrel/available_cores.h"

namespace vantrel {
namespace {

// How long a waiting side spins before it sleeps: a pass step is far
// shorter than waking a sleeping thread, and strokes come one after
// another while the pen moves.
constexpr auto kSpin = std::chrono::microseconds(200);

template <class Done>
bool spin_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + kSpin;
  while (!done())
    if (std::chrono::steady_clock::now() > end) return false;
  return true;
}

}  // namespace

// An affinity mask of 2 cores on an 8-core machine gives 2; hardware_concurrency() may return 0,
// hence the floor of 1.
int available_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

worker_thread::~worker_thread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool worker_thread::post(std::function<void()> job) {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    job_ = std::move(job);
    busy_.store(true, std::memory_order_relaxed);
    posted_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  return true;
}

void worker_thread::wait() {
  // Pairs with the release store in serve(), so the job's writes are visible here even when the
  // spin succeeds and the mutex is never taken.
  if (spin_until([this] { return !busy_.load(std::memory_order_acquire); })) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_.load(std::memory_order_acquire); });
}

void worker_thread::serve() {
  for (;;) {
    spin_until([this] { return posted_.load(std::memory_order_acquire) || stopping_.load(std::memory_order_acquire); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return posted_.load(std::memory_order_relaxed) || stopping_.load(std::memory_order_relaxed); });
    if (!posted_.load(std::memory_order_relaxed)) return;  // stopping, nothing in hand
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    posted_.store(false, std::memory_order_relaxed);
    lock.unlock();
    job();
    // Without the mutex, busy_ could change between a waiter's test and its sleep, and the notify
    // would be missed.
    lock.lock();
    busy_.store(false, std::memory_order_release);
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace vantrel
