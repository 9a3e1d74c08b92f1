// At most N strokes decoded at once, the others waiting in the order they
// came: without the order, a request could wait behind ever newer ones.
#ifndef VANTREL_SERVICE_DECODER_SLOTS_H
#define VANTREL_SERVICE_DECODER_SLOTS_H

#include <condition_variable>
#include <mutex>

namespace vantrel::service {

class decoder_slots {
 public:
  explicit decoder_slots(int slots) : slots_(slots) {}

  // Runs `pass` once every request that came earlier has a slot and one of
  // the `slots` is free.
  template <class Pass>
  auto run(Pass&& pass) {
    {
      std::unique_lock lock(mutex_);
      // Ticket t may run while fewer than `slots` tickets below it are
      // unfinished: t < finished + slots, the finished ones being below t.
      const long long ticket = issued_++;
      turn_.wait(lock, [&] { return ticket < finished_ + slots_; });
    }
    struct finish {
      decoder_slots& s;
      ~finish() {
        {
          const std::lock_guard lock(s.mutex_);
          ++s.finished_;
        }
        s.turn_.notify_all();
      }
    } on_exit{*this};
    return pass();
  }

 private:
  const long long slots_;
  std::mutex mutex_;
  std::condition_variable turn_;
  long long issued_ = 0;
  long long finished_ = 0;
};

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_DECODER_SLOTS_H
