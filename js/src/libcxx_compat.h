// What the C++ library of Debian's emscripten (an older libc++) lacks of the
// C++20 the sources use, included ahead of every file of the WebAssembly
// build. Each piece stands down once the library has its own.
#ifndef VANTREL_WASM_LIBCXX_COMPAT_H
#define VANTREL_WASM_LIBCXX_COMPAT_H

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace std {

#ifndef __cpp_lib_smart_ptr_for_overwrite
template <typename T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
#endif

#ifndef __cpp_lib_jthread
// A thread that joins when it goes out of scope; no stop tokens.
class jthread {
 public:
  jthread() noexcept = default;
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
// to_chars for double in the shortest form that reads back as the same
// value, fixed or scientific, whichever is shorter (fixed on a tie), as the
// standard one writes it: 0.95, 1e+20, 1e-05, 123.25, -0, inf, nan; a whole
// number in fixed form has all its digits (1234567890123456768).
inline to_chars_result to_chars(char* first, char* last, double value) {
  std::string text;
  if (value != value) {
    text = signbit(value) ? "-nan" : "nan";
  } else if (value == HUGE_VAL || value == -HUGE_VAL) {
    text = value < 0 ? "-inf" : "inf";
  } else {
    // The fewest significant digits that read back as `value`, correctly rounded.
    char scientific[48];
    for (int precision = 0; precision <= 17; ++precision) {
      snprintf(scientific, sizeof scientific, "%.*e", precision, value);
      if (strtod(scientific, nullptr) == value) break;
    }
    const string written = scientific;
    const size_t e = written.find('e');
    const bool negative = written[0] == '-';
    string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
      if (written[i] != '.') digits += written[i];
    const int exponent = stoi(written.substr(e + 1));
    string fixed;
    if (exponent >= 0 && digits.size() <= static_cast<size_t>(exponent + 1)) {
      // A whole number is written with all its digits, exactly.
      char whole[320];
      snprintf(whole, sizeof whole, "%.0f", fabs(value));
      fixed = whole;
    } else if (exponent >= 0) {
      fixed = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    } else {
      fixed = "0." + string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    string shortest = digits.substr(0, 1);
    if (digits.size() > 1) shortest += "." + digits.substr(1);
    const string power = to_string(exponent < 0 ? -exponent : exponent);
    shortest += string(exponent < 0 ? "e-" : "e+") + (power.size() < 2 ? "0" : "") + power;
    text = (negative ? "-" : "") + (fixed.size() <= shortest.size() ? fixed : shortest);
  }
  if (static_cast<size_t>(last - first) < text.size()) return {last, errc::value_too_large};
  return {copy(text.begin(), text.end(), first), errc{}};
}

// from_chars for double in the general format: an optional minus sign, then
// a decimal number, inf or nan; no blanks, no plus sign, and "0x1" is the
// number 0 followed by "x1". Out of range only when the value overflows or
// underflows to zero; a subnormal result is a result.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  const bool negative = first != last && *first == '-';
  const char* digits = negative ? first + 1 : first;
  if (digits == last || *digits == '+' || isspace(static_cast<unsigned char>(*digits)))
    return {first, errc::invalid_argument};
  const bool hex = last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const string text(first, hex ? digits + 1 : last);
  char* end = nullptr;
  const int saved_errno = errno;
  errno = 0;
  double parsed = strtod(text.c_str(), &end);
  const bool range_error = errno == ERANGE;
  errno = saved_errno;
  const char* stop = first + (end - text.c_str());
  if (stop == first) return {first, errc::invalid_argument};
  if (range_error && (parsed == 0.0 || parsed == HUGE_VAL || parsed == -HUGE_VAL))
    return {stop, errc::result_out_of_range};
  if (parsed != parsed && negative) parsed = copysign(parsed, -1.0);  // keeps the sign of "-nan"
  value = parsed;
  return {stop, errc{}};
}
#endif

}  // namespace std

#endif  // VANTREL_WASM_LIBCXX_COMPAT_H
