/*
 * Turns lines of a name, an optional weight and space-separated stroke words into entries whose
 * words are ids in a list of distinct words and whose weights are divided by their sum. Text
 * passes through table_lines, which drops blank lines and splits the rest into fields, and then
 * through parse, which checks each field and collects the entries. The checking helpers throw
 * input_error without a place, and the loops that know the line catch it and put source and line
 * number in front. Once the entries are complete, index_entries builds a trie over the word ids,
 * which the depth queries at the end read.
 */
#include "vantrel/toolkit/character_table.h"

#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>

#include "vantrel/input_files.h"
#include "vantrel/toolkit/input_text.h"
#include "vantrel/toolkit/number_text.h"
#include "vantrel/toolkit/quoted_text.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// The views point into the text given to parse, so a table_line must not outlive that text.
struct table_line {
  int number;
  std::string_view name;
  std::string_view weight;  // empty when the line has none
  std::string_view words;
};

// N separators give N + 1 parts, empty ones included: "a\n" gives "a" and "", and an empty text
// gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

table_line split_line(std::string_view line, int number) {
  const std::vector<std::string_view> fields = split(line, '\t');
  if (fields.size() == 2) return {number, fields[0], {}, fields[1]};
  if (fields.size() == 3) return {number, fields[0], fields[1], fields[2]};
  throw input_error("expected NAME<tab>STROKE WORDS or NAME<tab>WEIGHT<tab>STROKE WORDS, got " +
                    std::to_string(fields.size()) + " tab-separated field" + (fields.size() == 1 ? "" : "s"));
}

double read_weight(std::string_view text) {
  double weight = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), weight);
  // from_chars stops at the first character it cannot use, so end is compared to refuse "3kg". It
  // also accepts "inf" and "nan", which is why isfinite is needed.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(weight))
    throw input_error("the weight " + quoted_text(text) + " is not a finite decimal number");
  // Weights above 0 also keep the total that parse divides by from being 0.
  if (weight <= 0.0) throw input_error("the weight " + round_trip_text(weight) + " must be above 0");
  return weight;
}

void check_stroke_word(std::string_view word, std::size_t position) {
  const std::string stroke = "stroke " + std::to_string(position + 1);
  if (word.size() > static_cast<std::size_t>(kLongestWord))
    throw input_error(stroke + ": the word is longer than " + std::to_string(kLongestWord) + " characters");
  const std::size_t bad = word.find_first_not_of("R9U7L1D3*");
  if (bad != std::string_view::npos)
    throw input_error(stroke + ": the word " + quoted_text(word) + " holds " + quoted_text(word.substr(bad, 1)) +
                      ", which is not one of R9U7L1D3*");
}

// A run of spaces gives empty parts, which are dropped, so positions in messages count real words.
std::vector<std::string_view> stroke_words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::string_view w : split(text, ' '))
    if (!w.empty()) words.push_back(w);
  if (words.empty()) throw input_error("no stroke words");
  if (words.size() > static_cast<std::size_t>(kMaxEntryStrokes))
    throw input_error(std::to_string(words.size()) + " strokes, more than " + std::to_string(kMaxEntryStrokes));
  for (std::size_t i = 0; i < words.size(); ++i) check_stroke_word(words[i], i);
  return words;
}

void check_name(std::string_view name) {
  if (name.empty()) throw input_error("the name is empty");
  if (safe_utf8(name) != name) throw input_error("the name " + quoted_text(name) + " is not UTF-8");
}

std::vector<table_line> table_lines(std::string_view text, const std::string& where) {
  std::vector<table_line> lines;
  int number = 0;
  for (std::string_view line : split(without_byte_order_mark(text), '\n')) {
    // Counted before blank lines are skipped, so messages give the line number an editor shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    try {
      lines.push_back(split_line(line, number));
    } catch (const input_error& e) {
      throw input_error(where + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  // parse takes lines.front() without a check and relies on this throw.
  if (lines.empty()) throw input_error(where + ": no entries");
  return lines;
}

}  // namespace

character_table character_table::parse(std::string_view text, const std::string& where) {
  const std::vector<table_line> lines = table_lines(text, where);
  const bool weighted = !lines.front().weight.empty();
  character_table table;
  std::unordered_map<std::string, int> word_ids;
  // The names are views into the text rather than into the entries, so moving an entry into the
  // table leaves the keys valid.
  std::map<std::pair<std::string_view, std::vector<int>>, int> seen;  // entry -> its line
  double total = 0.0;
  for (const table_line& line : lines) {
    try {
      // The first entry decides for the whole table. The two sides are equal exactly when this
      // line differs from it: no weight in a weighted table, or a weight in a plain one.
      if (line.weight.empty() == weighted)
        throw input_error(std::string(weighted ? "no weight" : "a weight") + ", while line " +
                          std::to_string(lines.front().number) + " has " + (weighted ? "one" : "none") +
                          ": give every entry a weight or none");
      check_name(line.name);
      character_entry entry{std::string(line.name), weighted ? read_weight(line.weight) : 1.0, {}};
      for (std::string_view w : stroke_words_of(line.words)) {
        // A new word gets the next free index, so ids follow first use: after "R D7", the words
        // "D7 * R" become 1, 2, 0.
        const auto [at, added] = word_ids.try_emplace(std::string(w), static_cast<int>(table.stroke_words_.size()));
        if (added) table.stroke_words_.emplace_back(w);
        entry.words.push_back(at->second);
      }
      // Compares ids rather than text, so "R D" and "R  D" count as the same strokes. The weight
      // takes no part.
      const auto [first, added] = seen.try_emplace({line.name, entry.words}, line.number);
      if (!added)
        throw input_error("the same name and stroke words as line " + std::to_string(first->second));
      total += entry.weight;
      table.entries_.push_back(std::move(entry));
    } catch (const input_error& e) {
      throw input_error(where + ":" + std::to_string(line.number) + ": " + e.what());
    }
  }
  // The list holds distinct words, so a lone "*" in it means that no entry has any other word.
  if (table.stroke_words_.size() == 1 && table.stroke_words_[0] == "*")
    throw input_error(where + ": every stroke is *; a table needs a stroke word of a direction");
  // Weights 3 and 1 become 0.75 and 0.25; in a plain table of three entries each 1.0 becomes a
  // third.
  for (character_entry& e : table.entries_) e.weight /= total;
  table.index_entries();
  return table;
}

character_table character_table::read(const std::string& path) {
  return parse(read_input(path), display_name(path));
}

// The trie one depth at a time, so that each depth's nodes are consecutive.
void character_table::index_entries() {
  std::size_t longest = 0;
  for (const character_entry& e : entries_) longest = std::max(longest, e.words.size());
  reaching_.assign(longest + 1, {});
  ending_.assign(longest + 1, {});
  path_begin_.clear();
  std::size_t paths = 0;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    // All entries share one flat path_ array, and this is where entry e starts in it: entries of
    // 2, 1 and 3 strokes start at 0, 2 and 3.
    path_begin_.push_back(static_cast<int>(paths));
    paths += entries_[e].words.size();
    ending_[entries_[e].words.size()].push_back(static_cast<int>(e));
    for (std::size_t d = 0; d <= entries_[e].words.size(); ++d) reaching_[d].push_back(static_cast<int>(e));
  }
  path_.assign(paths, 0);
  // Node 0 is the root and the whole of depth 0, hence the range from 0 up to 1.
  nodes_.assign(1, stroke_trie_node{});
  depth_begin_ = {0, 1};
  for (std::size_t d = 1; d <= longest; ++d) {
    std::map<std::pair<int, int>, int> children;  // (parent, word) -> node
    for (int e : reaching_[d]) {
      // The parent was settled in the round before, so the depths have to be built in ascending
      // order.
      const int parent = d == 1 ? 0 : node_of(e, static_cast<int>(d) - 1);
      const int word = entries_[e].words[d - 1];
      const auto [at, added] = children.try_emplace({parent, word}, static_cast<int>(nodes_.size()));
      if (added) nodes_.push_back({parent, word, static_cast<int>(d)});
      path_[path_begin_[e] + d - 1] = at->second;
    }
    // The end of this depth is also the start of the next one.
    depth_begin_.push_back(static_cast<int>(nodes_.size()));
  }
}

std::pair<int, int> character_table::nodes_at_depth(int depth) const {
  // depth_begin_ holds one more number than there are depths, because each range needs its end. An
  // unknown depth gives the empty range {0, 0}.
  if (depth < 0 || depth + 1 >= static_cast<int>(depth_begin_.size())) return {0, 0};
  return {depth_begin_[depth], depth_begin_[depth + 1]};
}

// Strokes run from 0, which every entry reaches, to the longest entry; other values give an empty
// span. The span points into the table's own storage.
std::span<const int> character_table::entries_reaching(int strokes) const {
  if (strokes < 0 || strokes >= static_cast<int>(reaching_.size())) return {};
  return reaching_[strokes];
}

std::span<const int> character_table::entries_ending(int strokes) const {
  if (strokes < 0 || strokes >= static_cast<int>(ending_.size())) return {};
  return ending_[strokes];
}

}  // namespace vantrel::tool
