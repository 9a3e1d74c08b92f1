// How many threads "as many as there are cores" means for this process.
#ifndef VANTREL_AVAILABLE_CORES_H
#define VANTREL_AVAILABLE_CORES_H

#pragma GCC visibility push(default)

namespace vantrel {

// The cores this process may run on (taskset and cgroups narrow them).
int available_cores();

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_AVAILABLE_CORES_H
