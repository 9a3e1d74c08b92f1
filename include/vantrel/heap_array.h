// Heap blocks for the records' arrays. The records are released with free(),
// so their arrays come from malloc; a failed allocation throws.
#ifndef VANTREL_HEAP_ARRAY_H
#define VANTREL_HEAP_ARRAY_H

#include <cstddef>
#include <cstdlib>
#include <new>

#pragma GCC visibility push(default)

namespace vantrel {

template <class T>
T* heap_array(std::size_t n) {
  // malloc(0) may legally return null, which must not read as failure.
  void* p = std::malloc(n == 0 ? 1 : n * sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_HEAP_ARRAY_H
