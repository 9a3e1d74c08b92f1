// The two input files of a run: the dictionary ("%i" count, then word/weight
// pairs) and the observation file ("%i" count T, then T angles).
#ifndef VANTREL_INPUT_FILES_H
#define VANTREL_INPUT_FILES_H

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/input_error.h"
#include "vantrel/vantrel.h"
#include "vantrel/word_list.h"

#pragma GCC visibility push(default)

namespace vantrel {

// Reads a dictionary file and normalises it. Throws input_error for a file
// that cannot be opened or read in full.
word_list read_dictionary(const char* path);

// The same from an open stream; `where` names it in error messages.
word_list read_dictionary(FILE* in, const std::string& where);

// The same entries with their weights as written, not normalised (for
// callers that check the weights themselves).
word_list read_word_list(const char* path);
word_list read_word_list(FILE* in, const std::string& where);

// Reads an observation file ("%i" count T >= 1, then T finite angles).
// `on_count`, when given, is called with T once it is read.
std::vector<double> read_observations(const char* path,
                                      const std::function<void(int)>& on_count = {});
std::vector<double> read_observations(FILE* in, const std::string& where,
                                      const std::function<void(int)>& on_count = {});

// The longest word a dictionary may hold, in characters.
inline constexpr int kLongestWord = 999;

// Throws input_error, after `entry` ("dict: entry 2 of 5"), for a word no
// dictionary may hold: an empty one, one with a NUL byte, or one longer
// than kLongestWord.
void check_word_text(std::string_view word, const std::string& entry);

// Throws input_error, after `entry`, for a weight that is not finite.
void check_weight(std::string_view word, double weight, const std::string& entry);

// Throws input_error, after `where`, when the weights add up past the
// largest double.
void check_weight_sum(const std::vector<double>& weights, const std::string& where);

// Throws input_error naming the first word that holds a character outside
// the direction alphabet R9U7L1D3 and the wildcard *.
void check_direction_words(const stringdist& dist, const std::string& where);

}  // namespace vantrel

#pragma GCC visibility pop

#endif  // VANTREL_INPUT_FILES_H
