/*
 * Runs queued jobs on a fixed set of threads; a job that was accepted ends in either run() or
 * shed(). mutex_ guards the queue, running_ and stopping_, and both callbacks are called with it
 * released, so a slow job does not block submitting.
 */
#include "decode_pool.h"

namespace vantrel::service {

decode_pool::decode_pool(int threads, std::size_t queue_limit) : queue_limit_(queue_limit) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

decode_pool::~decode_pool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  // The workers are joined and stopping_ refuses new jobs, so this empties the queue for good.
  shed_waiting();
}

bool decode_pool::try_submit(job j) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= queue_limit_) return false;
    queue_.push_back(std::move(j));
  }
  ready_.notify_one();
  return true;
}

void decode_pool::shed_waiting() {
  std::deque<job> dropped;
  {
    const std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
  for (job& j : dropped) j.shed();
}

std::size_t decode_pool::waiting() const {
  const std::lock_guard lock(mutex_);
  return queue_.size();
}

int decode_pool::running() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

void decode_pool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Tested before the queue is touched: jobs still waiting at shutdown are left for the
    // destructor to shed.
    if (stopping_) return;
    job j = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    j.run();
    j = {};  // what the job holds goes before the next one starts
    lock.lock();
    --running_;
  }
}

}  // namespace vantrel::service
