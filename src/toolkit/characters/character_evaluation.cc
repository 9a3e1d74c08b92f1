/*
 * Scores decoded drawings against their true names and writes the accuracy report. Each drawing
 * passed to add counts once as a whole character, with entry names in the place of words, and once
 * more stroke by stroke if the true stroke words are known. Results are also kept per number of
 * strokes drawn. report only reads these totals, so it belongs after the last add.
 */
#include "vantrel/toolkit/character_evaluation.h"

#include "vantrel/format_string.h"
#include "vantrel/toolkit/number_text.h"
#include "vantrel/toolkit/quoted_text.h"

namespace vantrel::tool {

namespace {

// The result as the stroke evaluation reads one: entries named.
decode_result named(const character_decoder& dec, const character_result& r) {
  decode_result out;
  out.fits = r.fits;
  // Without a fit, best is no valid index into the entries, so the word stays empty.
  if (r.fits) out.word = dec.table().entries()[r.best].name;
  out.probability = r.probability;
  for (const character_candidate& c : r.top) out.top.push_back({dec.table().entries()[c.entry].name, c.probability, c.entry});
  return out;
}

}  // namespace

character_evaluation::character_evaluation(const character_decoder& dec, int k)
    : dec_(&dec), characters_(k), strokes_(k) {
  const std::vector<character_entry>& entries = dec.table().entries();
  // A name may have several entries, written with different strokes, so each name maps to a list.
  for (std::size_t e = 0; e < entries.size(); ++e) entries_of_[entries[e].name].push_back(static_cast<int>(e));
}

void character_evaluation::add(const character_record& record, const character_decoding& decoding) {
  // Both checks come before any total changes, so a drawing refused here leaves no trace in the
  // report.
  if (!record.name) throw input_error("no \"char\" to score against");
  const auto entries = entries_of_.find(*record.name);
  if (entries == entries_of_.end())
    throw input_error("the character " + quoted_text(*record.name) + " is not in the table");
  const decode_result result = named(*dec_, decoding.result);
  const int k = characters_.depth();
  // hits_at gives running totals; the difference across the add is this drawing's own hit. A move
  // from 7 to 8 adds 1 to its row, no move adds 0.
  const int before1 = characters_.hits_at(1), beforek = characters_.hits_at(k);
  characters_.add(*record.name, result);
  count_row& row = by_count_[static_cast<int>(record.strokes.size())];
  ++row.drawings;
  row.top1 += characters_.hits_at(1) - before1;
  row.topk += characters_.hits_at(k) - beforek;

  std::vector<std::string> words = record.words;
  if (words.empty()) {
    // Without words in the record, the truth comes from the table, but only if exactly one entry
    // of that name has the drawn number of strokes. With none or several the true words are
    // unknown, and the drawing counts as a character only.
    int only = -1, found = 0;
    for (int e : entries->second)
      if (dec_->table().entries()[e].words.size() == record.strokes.size()) only = e, ++found;
    if (found != 1) return;
    for (int w : dec_->table().entries()[only].words) words.push_back(dec_->table().stroke_words()[w]);
  }
  ++scored_strokes_of_;
  bool all_right = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string truth = "^" + words[i] + "$";
    // Pairs words and strokes by index, so there must be no more words than strokes. read_words
    // enforces equal numbers for words from a record, and the search above for those from the
    // table.
    strokes_.add(truth, decoding.strokes[i].result);
    all_right = all_right && decoding.strokes[i].result.fits && decoding.strokes[i].result.word == truth;
  }
  all_strokes_right_ += all_right;
}

std::string character_evaluation::report(double seconds, int threads, std::size_t failed) const {
  const int k = characters_.depth();
  std::string out = "characters: " + std::to_string(characters_.strokes());
  if (failed > 0) out += " (" + std::to_string(failed) + " lines failed and are not counted)";
  out += "\n" + characters_.accuracy_text();
  out += "\nper stroke count:\n" + format_string("  %-16s %8s %8s %8s\n", "strokes", "drawings", "top-1",
                                                 ("top-" + std::to_string(k)).c_str());
  // A row is created only when a drawing is counted into it, so the divisor is at least 1.
  for (const auto& [count, row] : by_count_)
    out += format_string("  %-16d %8d %8.4f %8.4f\n", count, row.drawings, double(row.top1) / row.drawings,
                         double(row.topk) / row.drawings);
  out += "\n" + characters_.confusions_text();
  out += "\nconfusion matrix: written by --csv FILE\n";
  out += "\nstrokes inside the characters: " + std::to_string(strokes_.strokes()) + "\n";
  out += strokes_.accuracy_text();
  // The share is taken over drawings whose strokes were scored, which may be fewer than all
  // characters.
  out += "characters with every stroke read right: " + share_text(all_strokes_right_, scored_strokes_of_) + "\n";
  out += "\nper stroke word:\n" + strokes_.per_word_text();
  out += "\n" + strokes_.confusions_text();
  out += speed_text(characters_.strokes(), "characters", seconds, threads);
  return out;
}

}  // namespace vantrel::tool
