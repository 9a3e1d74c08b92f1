// One thread kept to run jobs one at a time, made on the first job.
//
// A thread made for each stroke starts on whatever core is idle, often one
// that is asleep and slow to wake, and a pass there took up to half again
// as long; a thread kept between strokes is woken where it ran before.
//
//   worker_thread helper;
//   if (!helper.post([&] { forward_pass(...); })) forward_pass(...);  // no thread to be had
//   backward_pass(...);
//   helper.wait();
#ifndef VANTREL_WORKER_THREAD_H
#define VANTREL_WORKER_THREAD_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vantrel {

class worker_thread {
 public:
  worker_thread() = default;
  ~worker_thread();  // after the job in hand, if any
  worker_thread(const worker_thread&) = delete;
  worker_thread& operator=(const worker_thread&) = delete;

  // Starts `job` on the thread; false (and nothing started) when no thread
  // can be made. One job at a time: wait() before the next.
  bool post(std::function<void()> job);
  // Until the posted job has returned.
  void wait();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;          // posted, not yet taken
  std::atomic<bool> posted_{false};    // job_ holds a job
  std::atomic<bool> busy_{false};      // a job posted and not yet done
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vantrel

#endif  // VANTREL_WORKER_THREAD_H
