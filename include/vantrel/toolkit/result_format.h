// Writes decoding results as text, JSON or tab-separated values.
#ifndef VANTREL_TOOL_RESULT_FORMAT_H
#define VANTREL_TOOL_RESULT_FORMAT_H

#include <nlohmann/json.hpp>
#include <string>

#include "vantrel/decoder.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

enum class output_format { text, json, tsv };

// Text: the two lines of the plain decoder ("^RU$, w/ prob=0.944522" and the
// labels), then one "rank word probability" line per ranked word.
std::string format_text(const decode_result& result);

// {"word", "probability", "labels", "top": [{"word", "probability"}, ...]};
// "top" only when words were ranked; "fits": false only when no word fits
// the stroke (every probability is then 0).
nlohmann::ordered_json result_json(const decode_result& result);

// A header, then one row per ranked word (the best word alone when none
// were ranked): rank, word, probability, and the labels on the first row.
std::string format_tsv(const decode_result& result);

std::string format_result(const decode_result& result, output_format format);

// A stroke is rejected when its best word's probability is below the threshold.
inline bool is_rejected(double best_probability, double threshold) {
  return best_probability < threshold;
}

// One decoding result with the verdict at `threshold`: text gets a first
// line "rejected: ..." when it is rejected, JSON a "rejected" member, TSV a
// "rejected" column filled on the first row.
std::string format_with_verdict(const decode_result& result, output_format format,
                                double threshold);

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_RESULT_FORMAT_H
