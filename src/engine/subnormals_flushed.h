// Within its scope, this thread's arithmetic takes subnormal operands and
// results as zero, where the processor's control register can say so
// (x86 SSE); elsewhere it changes nothing.
//
// A learned model's rows decay towards the subnormal range on every branch
// a stroke leaves behind, and subnormal arithmetic is several times slower;
// its decode has no reference to match to the last bit, and values below
// 2^-1022 of a row that sums to 1 change no result. The standard model's
// passes never use this: they must give the step-by-step operations' bits.
#ifndef VANTREL_SUBNORMALS_FLUSHED_H
#define VANTREL_SUBNORMALS_FLUSHED_H

#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#include <xmmintrin.h>
#define VANTREL_HAS_MXCSR 1
#endif

namespace vantrel {

class subnormals_flushed {
 public:
#ifdef VANTREL_HAS_MXCSR
  subnormals_flushed() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~subnormals_flushed() { _mm_setcsr(saved_); }
#else
  // User-provided, so that a guard in scope is not taken for an unused variable.
  subnormals_flushed() {}
#endif
  subnormals_flushed(const subnormals_flushed&) = delete;
  subnormals_flushed& operator=(const subnormals_flushed&) = delete;

 private:
#ifdef VANTREL_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

}  // namespace vantrel

#endif  // VANTREL_SUBNORMALS_FLUSHED_H
