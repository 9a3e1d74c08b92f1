// Writes decoding results as text, JSON or tab-separated values, and the
// JSON every front-end answers with: a result, live guesses, what a decoder
// serves. The service, batch, the JavaScript package and Python's to_dict
// all write these shapes through the functions here.
#ifndef VANTREL_TOOL_RESULT_FORMAT_H
#define VANTREL_TOOL_RESULT_FORMAT_H

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/live.h"
#include "vantrel/toolkit/stroke.h"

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

// {"word": "^RU$", "probability": 0.93, "letter": 2}
nlohmann::ordered_json live_guess_json(const live_guess& guess);
// {"guesses": [live_guess_json, ...]}, best first.
nlohmann::ordered_json live_json(std::span<const live_guess> guesses);

// What a front-end tells of the decoder it serves.
struct decoder_info {
  std::vector<std::string> words;  // distinct marked words, in the dictionary's order
  std::string checksum;            // as model files name their dictionary
  model_settings settings;
  int resample = shape_options{}.resample;
  std::optional<bool> y_down;  // when every stroke is read one way (a service's --y-down)
  std::string warning;         // a model fitted on another dictionary; empty: none
};

// The distinct words of `dictionary`, marked, in its order.
std::vector<std::string> listed_words(const stringdist& dictionary);

// {"words": [...], "checksum": "...", "settings": {"sigma", "advance_root",
//  "advance", "resample", "y_down" when set}, "version": "1.0", "warning": null}
nlohmann::ordered_json info_json(const decoder_info& info);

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
