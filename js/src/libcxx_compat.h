// What the C++ library of Debian's emscripten (an older libc++) lacks of the
// C++20 the sources use, included ahead of every file of the WebAssembly
// build. Each piece stands down once the library has its own.
#ifndef VANTREL_WASM_LIBCXX_COMPAT_H
#define VANTREL_WASM_LIBCXX_COMPAT_H

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace std {

#ifndef __cpp_lib_smart_ptr_for_overwrite
template <typename T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
#endif

#ifndef __cpp_lib_jthread
// A thread that joins when it goes out of scope; no stop tokens.
class jthread {
 public:
  template <typename F>
  explicit jthread(F&& f) : thread_(std::forward<F>(f)) {}
  jthread(jthread&&) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~jthread() {
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }
  bool joinable() const noexcept { return thread_.joinable(); }

 private:
  thread thread_;
};
#endif

#if !defined(__cpp_lib_to_chars)
// from_chars for double in the general format: an optional minus sign, then
// a decimal number (or inf / nan); no blanks, plus sign or hexadecimal.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  const char* digits = first != last && *first == '-' ? first + 1 : first;
  const bool refused = digits == last || *digits == '+' || isspace(static_cast<unsigned char>(*digits)) ||
                       (last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'));
  if (refused) return {first, errc::invalid_argument};
  const string text(first, last);
  char* end = nullptr;
  const int saved_errno = errno;
  errno = 0;
  const double parsed = strtod(text.c_str(), &end);
  const bool out_of_range = errno == ERANGE;
  errno = saved_errno;
  const char* stop = first + (end - text.c_str());
  if (stop == first) return {first, errc::invalid_argument};
  if (out_of_range) return {stop, errc::result_out_of_range};
  value = parsed;
  return {stop, errc{}};
}
#endif

}  // namespace std

#endif  // VANTREL_WASM_LIBCXX_COMPAT_H
