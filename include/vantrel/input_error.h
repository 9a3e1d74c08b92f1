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

// A file that cannot be opened, read or written, as opposed to bad content:
// front-ends that tell the two apart (an OSError in Python) catch it first.
struct file_error : input_error {
  using input_error::input_error;
};

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_INPUT_ERROR_H
