/*
 * Turns decoded stroke lines into JSON, one output line per outcome. run_batch lets
 * decode_stroke_lines do the decoding and, for each outcome it hands back, checks for
 * cancellation, counts a failure and passes the formatted line on; batch_lines collects the same
 * lines in a vector.
 */
#include "vantrel/toolkit/batch.h"

#include <nlohmann/json.hpp>

#include "vantrel/toolkit/result_format.h"

namespace vantrel::tool {

std::string batch_output_line(const line_outcome& outcome, std::optional<double> reject) {
  nlohmann::ordered_json out = {{"line", outcome.line}};
  if (!outcome.error.empty()) {
    out["error"] = outcome.error;
  } else {
    // A record without an id gets no id key, not a null one.
    if (!outcome.record.id.is_null()) out["id"] = outcome.record.id;
    out.update(result_json(outcome.result));
    if (reject) out["rejected"] = is_rejected(outcome.result.probability, *reject);
  }
  // Keeps the JSON on one line; bytes that are not UTF-8 become U+FFFD, where the default handler
  // would throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::size_t run_batch(const decoder& dec, std::string_view text, const std::string& file,
                      const batch_settings& settings,
                      const std::function<void(const batch_line&)>& on_line,
                      const std::function<void(std::size_t, std::size_t)>& progress) {
  std::size_t failed = 0;
  const line_decoding how{settings.shape, {.top = settings.top, .cancel = settings.cancel}, settings.threads,
                          settings.first_line};
  decode_stroke_lines(
      dec, text, file, how,
      [&](line_outcome&& outcome) {
        throw_if_cancelled(settings.cancel);  // lines decoded ahead are not written either
        // A failed line still reaches on_line, together with its error.
        if (!outcome.error.empty()) ++failed;
        on_line({batch_output_line(outcome, settings.reject), outcome.error});
      },
      progress);
  return failed;
}

std::vector<batch_line> batch_lines(const decoder& dec, std::string_view text,
                                    const std::string& file, const batch_settings& settings) {
  std::vector<batch_line> out;
  run_batch(dec, text, file, settings, [&](const batch_line& line) { out.push_back(line); });
  return out;
}

}  // namespace vantrel::tool
