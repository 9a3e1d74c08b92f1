// The vantrel command line as a function: decode the stroke in DATA against
// the dictionary DICT and print the result, listing the tries and the
// relation first with -v.
#ifndef VANTREL_DRIVER_H
#define VANTREL_DRIVER_H

#include <cstdio>

namespace vantrel {

// Writes results to `out` and errors (one line each) to `err`; returns the
// exit status.
int run_vantrel(int argc, char** argv, FILE* out, FILE* err);

}  // namespace vantrel

#endif  // VANTREL_DRIVER_H
