#include "vantrel/toolkit/checked_dictionary.h"

#include <map>

#include "vantrel/input_files.h"
#include "vantrel/toolkit/number_text.h"

namespace vantrel::tool {

void check_word_weights(const stringdist& raw, const std::string& where) {
  struct word_total {
    int first_entry;
    int entries = 0;
    double weight = 0.0;
  };
  std::map<std::string, word_total> totals;
  for (int i = 0; i < raw.count; ++i) {
    word_total& t = totals.try_emplace(raw.strings[i], word_total{i}).first->second;
    ++t.entries;
    t.weight += raw.probs[i];
  }
  for (int i = 0; i < raw.count; ++i) {
    const word_total& t = totals.at(raw.strings[i]);
    if (t.first_entry != i || t.weight > 0.0) continue;
    const std::string weight = t.entries == 1 ? "the weight " : "the total weight (of its " +
                                                                    std::to_string(t.entries) +
                                                                    " entries) ";
    throw input_error(where + ": entry " + std::to_string(i + 1) + " of " +
                      std::to_string(raw.count) + ": the word \"" + raw.strings[i] + "\" has " +
                      weight + round_trip_text(t.weight) + "; every word needs a weight above 0");
  }
}

word_list read_checked_dictionary(const std::string& path) {
  word_list list = read_word_list(path.c_str());
  check_direction_words(list.get(), path);
  check_word_weights(list.get(), path);
  normalize(list.get());
  return list;
}

}  // namespace vantrel::tool
