// Words a stroke could be mistaken for, beside the words it is labelled
// with: the training objective sees them so that the model tells a word
// from its near neighbours, and cross-validation reads held-out strokes
// against a dictionary padded with them.
#ifndef VANTREL_TOOL_COMPETITOR_WORDS_H
#define VANTREL_TOOL_COMPETITOR_WORDS_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

namespace vantrel::tool {

// Every direction-word of one and two letters that is not in `dictionary`,
// in a fixed order.
std::vector<std::string> short_competitors(const std::vector<std::string>& dictionary);

// The words of a competitor file, one direction-word a line (blank lines
// are passed by), less those in `dictionary` and repeats. Throws
// input_error naming FILE:LINE of a line that is no direction-word.
std::vector<std::string> parse_competitor_words(std::string_view text, const std::string& file,
                                                const std::vector<std::string>& dictionary);

// The direction-word a stroke's angles spell when each sample is read as
// its nearest direction and runs of one direction are one letter.
std::string collapsed_shape(std::span<const double> angles);

// `count` words not in `dictionary`: half the most frequent collapsed
// shapes of `strokes` (ties by the word), the rest random direction-words
// of 1 to 5 letters drawn with `seed`. The same arguments give the same words.
std::vector<std::string> large_dictionary_competitors(const std::vector<std::string>& dictionary,
                                                      const std::vector<std::vector<double>>& strokes, int count,
                                                      std::uint64_t seed);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_COMPETITOR_WORDS_H
