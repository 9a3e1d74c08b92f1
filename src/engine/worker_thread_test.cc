#include "worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Each job sees what this thread wrote before posting it, and this thread
// sees what the job wrote once wait() returns; the thread is the same one
// from job to job.
TEST(WorkerThread, RunsEachJobOnOneKeptThreadAndHandsBackItsWrites) {
  vantrel::worker_thread worker;
  std::vector<int> values(1000, 0);
  std::thread::id first;
  for (int round = 0; round < 200; ++round) {
    values[0] = round;
    std::thread::id ran_on;
    ASSERT_TRUE(worker.post([&] {
      ran_on = std::this_thread::get_id();
      for (std::size_t i = 1; i < values.size(); ++i) values[i] = values[i - 1] + 1;
    }));
    worker.wait();
    EXPECT_EQ(values.back(), round + 999);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    if (round == 0) first = ran_on;
    EXPECT_EQ(ran_on, first);
  }
}

// Destroyed with no job ever posted, or right after one that is still
// running: the destructor neither hangs nor loses the job.
TEST(WorkerThread, StopsCleanlyWithOrWithoutAJob) {
  { vantrel::worker_thread idle; }
  bool ran = false;
  {
    vantrel::worker_thread busy;
    ASSERT_TRUE(busy.post([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran = true;
    }));
  }
  EXPECT_TRUE(ran);
}

}  // namespace
