// What every message about bad input must be, whatever the input: valid
// UTF-8 (so that writing it as JSON cannot throw), on one line, and short,
// quoting an excerpt of the input rather than the whole of it.
#ifndef VANTREL_FUZZ_MESSAGE_CHECKS_H
#define VANTREL_FUZZ_MESSAGE_CHECKS_H

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "vantrel/toolkit/quoted_text.h"

inline void check_message(const std::string& message) {
  if (vantrel::tool::safe_utf8(message) != message) std::abort();
  if (message.find('\n') != std::string::npos || message.size() > 600) std::abort();
  (void)nlohmann::json(message).dump();
}

#endif  // VANTREL_FUZZ_MESSAGE_CHECKS_H
