/*
 * Decodes a text of labelled strokes line by line and gathers an evaluation, one verdict per
 * scored stroke and the number of failed lines; labelled_report then turns these into text, adding
 * the trade-off when a reject threshold is given.
 */
#include "vantrel/toolkit/labelled_scoring.h"

#include "vantrel/input_error.h"

namespace vantrel::tool {

labelled_scores score_labelled_lines(const decoder& dec, std::string_view text,
                                     const std::string& file, const line_decoding& how,
                                     const std::function<void(const std::string&)>& report,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
  labelled_scores out(how.options.top);
  decode_stroke_lines(
      dec, text, file, how,
      [&](line_outcome&& outcome) {
        // A line that decoded but has no label becomes an error here, so it takes the same path as
        // an unreadable one.
        if (outcome.error.empty() && outcome.record.word.empty())
          outcome.error = file + ":" + std::to_string(outcome.line) + ": no \"word\" to score against";
        if (!outcome.error.empty()) {
          report(outcome.error);
          ++out.failed;
          return;
        }
        out.scores.add(outcome.record.word, outcome.result);
        // fits is tested as well, because a stroke no word fits still carries a word that could
        // equal the label.
        out.verdicts.push_back({outcome.result.probability,
                                outcome.result.fits && outcome.result.word == outcome.record.word});
      },
      progress);
  if (out.scores.strokes() == 0)
    throw input_error(file + ": no labelled strokes" +
                      (out.failed > 0 ? " that could be scored" : std::string()));
  return out;
}

std::string labelled_report(const labelled_scores& scored, double seconds, int threads,
                            std::optional<double> reject) {
  std::string out = scored.scores.report(seconds, threads, scored.failed);
  if (reject) out += rejection_report(scored.verdicts, *reject);
  return out;
}

}  // namespace vantrel::tool
