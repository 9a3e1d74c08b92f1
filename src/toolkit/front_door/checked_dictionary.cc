#include "vantrel/toolkit/checked_dictionary.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vantrel/input_files.h"
#include "vantrel/toolkit/file_look.h"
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

namespace {

// The text of `path` once more, to say what it looks like: only a regular
// file of a sane size, as a pipe cannot be read twice and a huge file is
// not worth reading for a hint.
std::string text_to_judge(const std::string& path) {
  constexpr std::uintmax_t kMostBytes = std::uintmax_t{16} << 20;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kMostBytes)
    return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

word_list read_checked_dictionary(const std::string& path, const std::string& role) {
  try {
    word_list list = read_word_list(path.c_str());
    check_direction_words(list.get(), path);
    check_word_weights(list.get(), path);
    normalize(list.get());
    return list;
  } catch (const file_error&) {
    throw;
  } catch (const input_error& e) {
    // Most often the files were given in the wrong order: say what this one is.
    throw input_error(with_look(e.what(), text_to_judge(path), file_look::dictionary, role));
  }
}

}  // namespace vantrel::tool
