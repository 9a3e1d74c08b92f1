// Queries over a built trie. Ids are pre-order numbers, so the subtree of
// children[k] holds the ids from child_ids[k] up to child_ids[k+1].
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "vantrel/vantrel.h"

namespace {

int child_for_id(const prefix_tree& node, int id) {
  for (int k = 0; k + 1 < node.num_children; ++k) {
    if (node.child_ids[k] <= id && id < node.child_ids[k + 1]) return k;
  }
  return node.num_children - 1;
}

}  // namespace

prefix_tree get_node(prefix_tree node, int id) {
  while (node.id != id) {
    if (node.num_children <= 0) {
      throw std::out_of_range("no trie node with id " + std::to_string(id));
    }
    node = node.children[child_for_id(node, id)];
  }
  return node;
}

// Suffix root of {RD, RU, L}, id 8, size 9 ⇒ "UR^"; size 3 ⇒ "UR".
void get_string(prefix_tree node, int id, char* out, int size) {
  for (;;) {
    if (size == 1) {
      *out = '\0';
      return;
    }
    if (size <= 0) return;
    if (node.id == id || node.num_children <= 0) {
      *out = '\0';
      return;
    }
    const int k = child_for_id(node, id);
    *out++ = node.child_chars[k];
    --size;
    node = node.children[k];
  }
}

int count_nodes(prefix_tree node) {
  int n = 1;
  for (int k = 0; k < node.num_children; ++k) n += count_nodes(node.children[k]);
  return n;
}

int count_leaves(prefix_tree node) {
  if (node.num_children <= 0) return 1;
  int n = 0;
  for (int k = 0; k < node.num_children; ++k) n += count_leaves(node.children[k]);
  return n;
}

// "$L^" from the suffix root of {RD, RU, L} ⇒ true; "$L" ⇒ false.
bool contains_fix(char* s, prefix_tree node) {
  for (;;) {
    if (s[0] == '\0' || s[0] != node.ch) return false;
    if (node.num_children <= 0) return s[1] == '\0';
    const char* hit = static_cast<const char*>(std::memchr(node.child_chars, s[1], node.num_children));
    if (hit == nullptr || s[1] == '\0') return false;
    node = node.children[hit - node.child_chars];
    ++s;
  }
}

int find_string(char* s, prefix_tree node, int* out) {
  int c = 0;
  if (contains_fix(s, node)) out[c++] = node.id;
  if (node.num_children > 0 && s[0] != '\0') {
    for (int k = 0; k < node.num_children; ++k) c += find_string(s, node.children[k], out + c);
  }
  return c;
}

void reverse(char* s) {
  const std::size_t n = std::strlen(s);
  for (std::size_t i = 0; i < n / 2; ++i) std::swap(s[i], s[n - 1 - i]);
}
