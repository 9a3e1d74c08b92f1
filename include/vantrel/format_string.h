// printf-style formatting into a std::string sized to fit.
#ifndef VANTREL_FORMAT_STRING_H
#define VANTREL_FORMAT_STRING_H

#include <cstdarg>
#include <cstdio>
#include <string>

#pragma GCC visibility push(default)

namespace vantrel {

__attribute__((format(printf, 1, 2))) inline std::string format_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_FORMAT_STRING_H
