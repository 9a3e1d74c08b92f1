/*
 * Tests run_in_order, which runs numbered tasks on one or more threads and hands their results to
 * deliver by number. Each test sets up an ordered_run with its callbacks, then checks what
 * arrived: the order, an empty run, more threads than tasks, and an exception from either
 * callback.
 */
#include "vantrel/toolkit/ordered_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <random>
#include <string>

namespace vantrel::tool {
namespace {

// Tasks of uneven length finish out of order; they must arrive in order.
TEST(RunInOrder, DeliversEveryResultOnceInTaskOrder) {
  for (int threads : {1, 3, 16}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> delivered;
    std::vector<int> spins(300);
    std::mt19937 rng(threads);
    for (int& s : spins) s = static_cast<int>(rng() % 20000);
    ordered_run<std::size_t> run;
    run.count = spins.size();
    run.threads = threads;
    run.task = [&](std::size_t i) {
      // volatile keeps the compiler from dropping the loop, whose length makes the tasks uneven.
      volatile int sink = 0;
      for (int k = 0; k < spins[i]; ++k) sink = sink + k;
      return i * 10;
    };
    run.deliver = [&](std::size_t i, std::size_t&& r) {
      EXPECT_EQ(r, i * 10);
      delivered.push_back(i);
    };
    std::size_t last_progress = 0;
    run.progress = [&](std::size_t done) { last_progress = done; };
    run_in_order(run);
    ASSERT_EQ(delivered.size(), spins.size());
    for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
    EXPECT_EQ(last_progress, spins.size());
  }
}

TEST(RunInOrder, HandlesNoTasksAndMoreThreadsThanTasks) {
  int calls = 0;
  ordered_run<int> run;
  run.threads = 8;
  run.task = [](std::size_t i) { return static_cast<int>(i); };
  run.deliver = [&](std::size_t, int&&) { ++calls; };
  run_in_order(run);
  EXPECT_EQ(calls, 0);
  // The same run is used again, now with two tasks for eight threads; calls was 0 before, so it
  // must end at 2.
  run.count = 2;
  run_in_order(run);
  EXPECT_EQ(calls, 2);
}

// Running out of memory on a worker ends the run on the calling thread,
// after the results before it and none after it; so does a failed delivery.
TEST(RunInOrder, AThrowingTaskOrDeliveryEndsTheRunWithItsException) {
  for (int threads : {1, 4}) {
    for (bool in_delivery : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + (in_delivery ? " delivery" : " task"));
      // Atomic because tasks on several workers may count at once.
      std::atomic<std::size_t> started{0};
      std::vector<std::size_t> delivered;
      ordered_run<std::size_t> run;
      run.count = 2000;
      run.threads = threads;
      run.task = [&](std::size_t i) {
        ++started;
        if (!in_delivery && i == 50) throw std::bad_alloc();
        return i;
      };
      run.deliver = [&](std::size_t i, std::size_t&&) {
        if (in_delivery && i == 50) throw std::bad_alloc();
        delivered.push_back(i);
      };
      EXPECT_THROW(run_in_order(run), std::bad_alloc);
      // The result of task 50 is never recorded, so at most 0 to 49 are, and they must run from 0
      // without gaps.
      ASSERT_LE(delivered.size(), 50u);
      for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
      // One thread takes the tasks in turn, so exactly 0 to 50 have started. With more threads,
      // later tasks may have started too.
      if (threads == 1 && !in_delivery) {
        EXPECT_EQ(started.load(), 51u);
      }
    }
  }
}

}  // namespace
}  // namespace vantrel::tool
