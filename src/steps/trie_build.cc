// Building the prefix and suffix tries from a weighted word list.
#include <cstdlib>
#include <vector>

#include "vantrel/heap_array.h"
#include "vantrel/vantrel.h"

using vantrel::heap_array;

// Takes the counter's value as the id and moves the counter on. The arrays stay null, and
// free_tree skips the node because it has no children.
prefix_tree make_leaf(int* counter, char leaf_char) {
  prefix_tree leaf{leaf_char, *counter, 0, nullptr, nullptr, nullptr, nullptr};
  ++*counter;
  return leaf;
}

// Numbers the node before its children, which gives the pre-order ids that the queries search by
// range. The caller keeps ownership of dist. For {R 0.25, RD 0.5, D 0.25} the root gets D 0.25 and
// R 0.75, and below R the end character gets 1/3.
prefix_tree make_tree(stringdist dist, int* counter, char node_char, char passed_char,
                      char end_char) {
  // Tally by first character; an empty word falls into the end character's
  // slot. The tables live on the heap: recursion runs one level per letter.
  std::vector<int> counts(256, 0);
  std::vector<double> sums(256, 0.0);
  for (int i = 0; i < dist.count; ++i) {
    // The cast keeps the index in 0 to 255 where plain char is signed; byte 0xC3 would otherwise
    // be -61.
    const unsigned char first = static_cast<unsigned char>(dist.strings[i][0]);
    const int slot = first != 0 ? first : static_cast<unsigned char>(end_char);
    counts[slot] += 1;
    sums[slot] += dist.probs[i];
  }
  int num_children = 0;
  // Children come from the counts, not the sums, so a word of zero weight still gets its path.
  for (int c : counts) num_children += c > 0;

  prefix_tree node{node_char, *counter, num_children, nullptr, nullptr, nullptr, nullptr};
  ++*counter;
  if (num_children == 0) return node;
  node.child_chars = heap_array<char>(num_children);
  node.children = heap_array<prefix_tree>(num_children);
  node.child_probs = heap_array<double>(num_children);
  node.child_ids = heap_array<int>(num_children);

  int k = 0;
  for (int slot = 0; slot < 256; ++slot) {
    if (counts[slot] == 0) continue;
    const char c = static_cast<char>(slot);
    node.child_chars[k] = c;
    node.child_probs[k] = sums[slot];
    // The path stops here even if a word goes on after this character; the rest of that word is
    // dropped.
    if (c == end_char) {
      node.children[k] = make_leaf(counter, end_char);
    } else {
      stringdist tails = conditional_stringdist(c, dist);
      node.children[k] = make_tree(tails, counter, c, passed_char, end_char);
      // Nodes store characters, not pointers into the words, so the tails can go once the subtrie
      // exists.
      free_stringdist(tails);
    }
    node.child_ids[k] = node.children[k].id;
    ++k;
  }
  return node;
}

prefix_tree make_prefix_tree(stringdist dist) {
  int counter = 0;
  return make_tree(dist, &counter, '^', '^', '$');
}

// Reversing the words and swapping the two markers lets the same builder serve: RD is entered as
// DR and ends in '^'.
prefix_tree make_suffix_tree(stringdist dist) {
  stringdist reversed = make_reverse_stringdist(dist);
  int counter = 0;
  prefix_tree root = make_tree(reversed, &counter, '$', '$', '^');
  free_stringdist(reversed);
  return root;
}

// Without recursion: a trie is as deep as its longest word.
void free_tree(prefix_tree node) {
  std::vector<prefix_tree> pending{node};
  while (!pending.empty()) {
    const prefix_tree next = pending.back();
    pending.pop_back();
    if (next.num_children <= 0) continue;
    pending.insert(pending.end(), next.children, next.children + next.num_children);
    std::free(next.child_ids);
    std::free(next.child_chars);
    std::free(next.child_probs);
    std::free(next.children);
  }
}
