// A fixed set of threads for the requests that decode, with a bounded wait
// queue: a request the queue has no room for is refused at once, so that
// overload turns into quick refusals instead of ever longer waits.
#ifndef VANTREL_SERVICE_DECODE_POOL_H
#define VANTREL_SERVICE_DECODE_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::service {

class decode_pool {
 public:
  struct job {
    std::function<void()> run;   // on a pool thread
    std::function<void()> shed;  // instead of run, when the job is dropped from the queue
  };

  decode_pool(int threads, std::size_t queue_limit);
  ~decode_pool();  // sheds what still waits, lets the running jobs finish

  // False, and the job is left alone, when `queue_limit` jobs already wait.
  bool try_submit(job j);
  // Sheds every job that waits; the running ones carry on.
  void shed_waiting();
  std::size_t waiting() const;
  int running() const;

 private:
  void work();

  const std::size_t queue_limit_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<job> queue_;
  int running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_DECODE_POOL_H
