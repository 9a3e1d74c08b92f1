/*
 * Reports at least one hardware thread, because hardware_concurrency() may return 0.
 */
#include "vantrel/toolkit/ordered_parallel.h"

namespace vantrel::tool {

int hardware_threads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

}  // namespace vantrel::tool
