// The dictionary as the tool reads it: the core reader's checks, plus
// direction-words only and a weight above 0 for every word, so that the
// probabilities it reports are probabilities.
#ifndef VANTREL_TOOL_CHECKED_DICTIONARY_H
#define VANTREL_TOOL_CHECKED_DICTIONARY_H

#include <string>

#include "vantrel/input_error.h"
#include "vantrel/word_list.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// Throws input_error naming the first entry of a word whose weights (all
// its entries together) add up to 0 or less.
void check_word_weights(const stringdist& raw, const std::string& where);

// Reads `path`, checks its words and weights, and normalises the weights.
// A refusal says what the file looks like when that is not a dictionary,
// and that it was read as `role`.
word_list read_checked_dictionary(const std::string& path, const std::string& role = "a dictionary");

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_CHECKED_DICTIONARY_H
