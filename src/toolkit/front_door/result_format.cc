#include "vantrel/toolkit/result_format.h"

#include <cstdio>

#include "vantrel/format_string.h"
#include <vector>

namespace vantrel::tool {

namespace {

// "%lf": six digits after the point, as the plain decoder prints.
std::string fixed6(double value) { return format_string("%lf", value); }

// The ranked words, or the best word alone.
std::vector<word_probability> ranking(const decode_result& result) {
  if (!result.top.empty()) return result.top;
  return {{result.word, result.probability, 0}};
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

}  // namespace vantrel::tool
