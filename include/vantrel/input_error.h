// The one exception every reader and checker throws for bad input.
#ifndef VANTREL_INPUT_ERROR_H
#define VANTREL_INPUT_ERROR_H

#include <stdexcept>

#pragma GCC visibility push(default)

namespace vantrel {

// Bad input: the message says what is wrong and where, without a prefix.
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_INPUT_ERROR_H
