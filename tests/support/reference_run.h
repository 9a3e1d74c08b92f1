// What `vantrel DICT DATA [-v]` prints, computed by the step-by-step
// operations (make_prefix_tree, make_suffix_tree, unify, generate_msgs,
// best_string, best_labels) rather than the decoder, for checking the
// decoder's output against them.
#ifndef VANTREL_TESTS_REFERENCE_RUN_H
#define VANTREL_TESTS_REFERENCE_RUN_H

#include <string>
#include "vantrel/input_error.h"

namespace vantrel::testing {

// Both files must hold input the driver accepts; throws input_error otherwise.
std::string reference_run(const std::string& dict_path, const std::string& data_path, bool verbose);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_REFERENCE_RUN_H
