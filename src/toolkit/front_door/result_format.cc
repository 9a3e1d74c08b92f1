/*
 * Formats decoding results as text, TSV or JSON, and live guesses and decoder details as JSON.
 * format_result picks the format, and format_with_verdict builds on the same functions to add
 * whether the probability falls below a threshold. result_json is the shared base of a result's
 * JSON forms; text and TSV round probabilities to six digits after the point, while JSON keeps
 * them as numbers.
 */
#include "vantrel/toolkit/result_format.h"

#include <cstdio>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vantrel/format_string.h"
#include "vantrel/toolkit/number_text.h"
#include "vantrel/version.h"

namespace vantrel::tool {

namespace {

// "%lf": six digits after the point, as the plain decoder prints.
std::string fixed6(double value) { return format_string("%lf", value); }

// The ranked words, or the best word alone.
std::vector<word_probability> ranking(const decode_result& result) {
  // With an empty top, the best word becomes the only row, so a TSV table has at least one.
  if (!result.top.empty()) return result.top;
  return {{result.word, result.probability, 0}};
}

// Appends a column to every line of a TSV table: `header` to the first,
// `first_row` to the second, nothing to the rest.
std::string with_tsv_column(const std::string& table, const std::string& header,
                            const std::string& first_row) {
  std::istringstream in(table);
  std::string out;
  int row = 0;
  // getline drops each newline, so it is put back after the new cell. Rows past the first result
  // get an empty cell, which keeps the column count equal in all rows.
  for (std::string line; std::getline(in, line); ++row)
    out += line + "\t" + (row == 0 ? header : row == 1 ? first_row : "") + "\n";
  return out;
}

}  // namespace

std::string format_text(const decode_result& result) {
  std::string out = result.word + ", w/ prob=" + fixed6(result.probability) + "\n";
  out += result.labels + "\n";
  for (std::size_t i = 0; i < result.top.size(); ++i)
    out += std::to_string(i + 1) + " " + result.top[i].word + " " +
           fixed6(result.top[i].probability) + "\n";
  return out;
}

// Two keys are optional: top appears only when the result holds a ranking, and fits only when it
// is false, so a reader must take a missing fits as true.
nlohmann::ordered_json result_json(const decode_result& result) {
  nlohmann::ordered_json out = {
      {"word", result.word}, {"probability", result.probability}, {"labels", result.labels}};
  if (!result.top.empty()) {
    nlohmann::ordered_json top = nlohmann::ordered_json::array();
    for (const word_probability& w : result.top)
      top.push_back({{"word", w.word}, {"probability", w.probability}});
    out["top"] = std::move(top);
  }
  if (!result.fits) out["fits"] = false;
  return out;
}

std::string format_tsv(const decode_result& result) {
  std::string out = "rank\tword\tprobability\tlabels\n";
  const std::vector<word_probability> rows = ranking(result);
  // The labels belong to the best word, so the lower rows leave that cell empty.
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += std::to_string(i + 1) + "\t" + rows[i].word + "\t" + fixed6(rows[i].probability) +
           "\t" + (i == 0 ? result.labels : "") + "\n";
  return out;
}

std::string format_result(const decode_result& result, output_format format) {
  switch (format) {
    case output_format::json:
      return result_json(result).dump() + "\n";
    case output_format::tsv:
      return format_tsv(result);
    default:
      return format_text(result);
  }
}

std::string format_with_verdict(const decode_result& result, output_format format,
                                double threshold) {
  const bool rejected = is_rejected(result.probability, threshold);
  switch (format) {
    case output_format::json: {
      nlohmann::ordered_json out = result_json(result);
      out["rejected"] = rejected;
      return out.dump() + "\n";
    }
    case output_format::tsv:
      return with_tsv_column(format_tsv(result), "rejected", rejected ? "yes" : "no");
    default: {
      // Both numbers as they read back: "0.9999999 is below 1", never "1.000000 is below 1".
      const std::string line = "rejected: the probability " + round_trip_text(result.probability) +
                               " is below " + round_trip_text(threshold) + "\n";
      // Text mentions the verdict only on rejection; an accepted result reads exactly as from
      // format_text.
      return (rejected ? line : "") + format_text(result);
    }
  }
}

nlohmann::ordered_json live_guess_json(const live_guess& guess) {
  return {{"word", guess.word}, {"probability", guess.probability}, {"letter", guess.letter}};
}

nlohmann::ordered_json live_json(std::span<const live_guess> guesses) {
  // Starts as an array so that no guesses give [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const live_guess& g : guesses) list.push_back(live_guess_json(g));
  return {{"guesses", std::move(list)}};
}

std::vector<std::string> listed_words(const stringdist& dictionary) {
  std::vector<std::string> words;
  // The views point into the dictionary's own strings, so no text is copied to find duplicates.
  // RU, UL, RU gives ^RU$, ^UL$, in order of first entry.
  std::unordered_set<std::string_view> seen;
  for (int i = 0; i < dictionary.count; ++i)
    if (seen.insert(dictionary.strings[i]).second) words.push_back("^" + std::string(dictionary.strings[i]) + "$");
  return words;
}

nlohmann::ordered_json info_json(const decoder_info& info) {
  const model_settings& s = info.settings;
  nlohmann::ordered_json settings = {
      {"sigma", s.sigma}, {"advance_root", s.advance_root}, {"advance", s.advance}, {"resample", info.resample}};
  // y_down is left out when unset, while an empty warning is still written, as null.
  if (info.y_down) settings["y_down"] = *info.y_down;
  return {{"words", info.words},
          {"checksum", info.checksum},
          {"settings", std::move(settings)},
          {"version", kVersion},
          {"warning", info.warning.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(info.warning)}};
}

}  // namespace vantrel::tool
