#include "decode_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vantrel::service {
namespace {

// One thread held by a job that waits for `release`; a queue of two.
TEST(DecodePool, AFullQueueRefusesAtOnceAndSheddingAnswersTheWaitingJobs) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> ran{0}, shed{0};
  {
    decode_pool pool(1, 2);
    ASSERT_TRUE(pool.try_submit({[&] { started.set_value(); released.wait(); ++ran; }, [&] { ++shed; }}));
    started.get_future().wait();
    EXPECT_TRUE(pool.try_submit({[&] { ++ran; }, [&] { ++shed; }}));
    EXPECT_TRUE(pool.try_submit({[&] { ++ran; }, [&] { ++shed; }}));
    EXPECT_FALSE(pool.try_submit({[&] { ++ran; }, [&] { ++shed; }}));
    EXPECT_EQ(pool.waiting(), 2u);
    EXPECT_EQ(pool.running(), 1);
    pool.shed_waiting();
    EXPECT_EQ(shed, 2);
    EXPECT_TRUE(pool.try_submit({[&] { ++ran; }, [&] { ++shed; }}));
    release.set_value();
  }
  // The running job finished; the one queued behind it ran or was shed as the pool closed.
  EXPECT_EQ(ran + shed, 4);
  EXPECT_GE(ran, 1);
}

}  // namespace
}  // namespace vantrel::service
