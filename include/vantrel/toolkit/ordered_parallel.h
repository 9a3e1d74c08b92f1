// Runs independent tasks on several threads and hands their results on in
// task order, as soon as each next one is ready.
#ifndef VANTREL_TOOL_ORDERED_PARALLEL_H
#define VANTREL_TOOL_ORDERED_PARALLEL_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel::tool {

template <typename Result>
struct ordered_run {
  std::size_t count = 0;  // tasks 0 .. count-1
  int threads = 1;
  // Computes the result of one task; called from worker threads at once.
  // What a task throws (running out of memory, say) ends the run: no task
  // starts after it, and run_in_order throws it on the calling thread.
  std::function<Result(std::size_t)> task;
  // Receives the results in task order, on the calling thread.
  std::function<void(std::size_t, Result&&)> deliver;
  // Called on the calling thread with the number delivered, about five
  // times a second and once at the end; may be empty.
  std::function<void(std::size_t)> progress;
};


template <typename Result>
void run_in_order(const ordered_run<Result>& run) {
  std::vector<std::optional<Result>> results(run.count);
  std::atomic<std::size_t> next_task{0};
  std::mutex mutex;
  std::condition_variable ready;
  std::exception_ptr failure;  // the first task's exception

  auto work = [&] {
    for (std::size_t i = next_task++; i < run.count; i = next_task++) {
      try {
        Result result = run.task(i);
        const std::lock_guard lock(mutex);
        results[i] = std::move(result);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        next_task = run.count;
      }
      ready.notify_one();
    }
  };
  const std::size_t workers = std::clamp<std::size_t>(
      run.count, 1, static_cast<std::size_t>(std::max(1, run.threads)));
  std::vector<std::jthread> pool;
  // Whatever ends the delivery early, the workers take no further task.
  struct stop_on_exit {
    std::atomic<std::size_t>& next;
    std::size_t count;
    ~stop_on_exit() { next = count; }
  };
  const stop_on_exit stop{next_task, run.count};
  for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);

  using clock = std::chrono::steady_clock;
  constexpr auto interval = std::chrono::milliseconds(200);
  clock::time_point last_report = clock::now();
  auto report = [&](std::size_t done) {
    if (!run.progress || clock::now() - last_report < interval) return;
    last_report = clock::now();
    run.progress(done);
  };

  for (std::size_t delivered = 0; delivered < run.count; ++delivered) {
    std::unique_lock lock(mutex);
    while (!ready.wait_for(lock, interval,
                           [&] { return failure || results[delivered].has_value(); }))
      report(delivered);
    if (failure) {
      lock.unlock();
      next_task = run.count;
      pool.clear();  // joins the workers
      std::rethrow_exception(failure);
    }
    Result result = std::move(*results[delivered]);
    results[delivered].reset();
    lock.unlock();
    run.deliver(delivered, std::move(result));
    report(delivered + 1);
  }
  if (run.progress) run.progress(run.count);
}

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_ORDERED_PARALLEL_H
