// A table of entries drawn in several strokes: each entry has a name (a
// character, say), a weight and the direction-word of each of its strokes
// in writing order. One entry a line, its fields split by tabs:
//
//   丁	R D7          name, then the stroke words split by spaces
//   丁	2.5	R D7     name, weight, stroke words
//
// Either every line has a weight or none has; without weights every entry
// is equally likely. '*' stands for a stroke of any direction. The entries
// are indexed by their sequences of stroke words in a prefix trie, whose
// nodes are numbered depth by depth, so that the nodes one stroke deeper
// than the last are one run of numbers.
#ifndef VANTREL_TOOL_CHARACTER_TABLE_H
#define VANTREL_TOOL_CHARACTER_TABLE_H

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/input_error.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// The most strokes an entry, and a drawing decoded against a table, may have.
inline constexpr int kMaxEntryStrokes = 100;

struct character_entry {
  std::string name;
  double weight = 0.0;     // normalised over the table
  std::vector<int> words;  // stroke words, as indices into character_table::stroke_words()
};

// One node of the trie: the entries' common first `depth` stroke words.
struct stroke_trie_node {
  int parent = -1;  // -1 for the root
  int word = -1;    // the stroke word of the edge from the parent
  int depth = 0;
};

class character_table {
 public:
  // Throws input_error "WHERE:LINE: what" for a line it cannot read, and
  // "WHERE: no entries" for a table without one.
  static character_table parse(std::string_view text, const std::string& where);
  static character_table read(const std::string& path);

  const std::vector<character_entry>& entries() const { return entries_; }
  // Every distinct stroke word, in the order of first use.
  const std::vector<std::string>& stroke_words() const { return stroke_words_; }
  int longest_entry() const { return static_cast<int>(depth_begin_.size()) - 2; }

  // The trie. Node 0 is the root; the nodes of depth d are
  // nodes_at_depth(d), consecutive numbers in order of first use.
  const std::vector<stroke_trie_node>& nodes() const { return nodes_; }
  std::pair<int, int> nodes_at_depth(int depth) const;  // [first, last + 1); empty beyond the longest entry
  // The node of entry e's first `depth` strokes (1 <= depth <= its strokes).
  int node_of(int entry, int depth) const { return path_[path_begin_[entry] + depth - 1]; }
  // Entries with at least `strokes` strokes, and with exactly that many, in entry order.
  std::span<const int> entries_reaching(int strokes) const;
  std::span<const int> entries_ending(int strokes) const;

 private:
  void index_entries();

  std::vector<character_entry> entries_;
  std::vector<std::string> stroke_words_;
  std::vector<stroke_trie_node> nodes_;
  std::vector<int> depth_begin_;  // nodes of depth d: [depth_begin_[d], depth_begin_[d + 1])
  std::vector<int> path_;         // each entry's node at depths 1.. its strokes
  std::vector<int> path_begin_;
  std::vector<std::vector<int>> reaching_, ending_;  // by stroke count
};

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_CHARACTER_TABLE_H
