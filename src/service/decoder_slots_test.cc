/*
 * Sends passes from competing threads through decoder_slots and checks the limit on simultaneous
 * passes, the returned results and the release of a slot after an exception.
 */
#include "decoder_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vantrel::service {
namespace {

TEST(DecoderSlotsTest, RunsAtMostItsSlotsAtOnceAndEveryPassOnce) {
  for (int slots : {1, 3}) {
    decoder_slots gate(slots);
    std::atomic<int> running{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
      threads.emplace_back([&] {
        const int result = gate.run([&] {
          const int now = ++running;
          int seen = most.load();
          // Raises `most` to `now` unless it is already as high. A failed exchange reloads `seen`,
          // so a thread with now = 2 stops once another has stored 3.
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          // Keeps the slot taken for a while so that passes have a chance to overlap.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          --running;
          return 7;
        });
        if (result == 7) ++done;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done.load(), 12);
    EXPECT_LE(most.load(), slots);
    EXPECT_GE(most.load(), 1);
  }
}

// A pass that throws gives its slot back.
TEST(DecoderSlotsTest, AThrowingPassFreesItsSlot) {
  decoder_slots gate(1);
  EXPECT_THROW(gate.run([]() -> int { throw std::runtime_error("bad stroke"); }), std::runtime_error);
  // Would wait forever if the throwing pass still held the only slot.
  EXPECT_EQ(gate.run([] { return 1; }), 1);
}

}  // namespace
}  // namespace vantrel::service
