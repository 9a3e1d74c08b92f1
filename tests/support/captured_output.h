// What a printing function writes, as a string.
#ifndef VANTREL_TESTS_CAPTURED_OUTPUT_H
#define VANTREL_TESTS_CAPTURED_OUTPUT_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantrel::testing {

// What `print` writes to the stream it is given.
template <class Print>
std::string captured(Print print) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print(out);
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_CAPTURED_OUTPUT_H
