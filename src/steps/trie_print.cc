// Drawing a trie as text, lying on its side:
//   0--(^-D, 0.25)->1--(D-$, 1.00)->2
//   |
//   +--(^-R, 0.75)->3--(R-$, 1.00)->4
// Cells are sized to fit, however wide a probability prints.
#include <string>

#include "vantrel/format_string.h"
#include "vantrel/vantrel.h"

using vantrel::format_string;

void print_tree(FILE* out, prefix_tree node, char* indent) {
  if (node.num_children == 0) {
    std::fprintf(out, "%i\n", node.id);
    return;
  }
  const int last = node.num_children - 1;
  for (int k = 0; k <= last; ++k) {
    const std::string head = k == 0 ? format_string("%i--", node.id) : std::string("+--");
    std::string cell = format_string("%s(%c-%c, %1.2lf)->", head.c_str(), node.ch,
                                     node.child_chars[k], node.child_probs[k]);
    if (k != 0) std::fputs(indent, out);
    std::fputs(cell.c_str(), out);
    // The blanked cell keeps the column of this node's "|" for the lines below.
    cell.assign(cell.size(), ' ');
    cell[0] = k != last ? '|' : ' ';
    std::string child_indent = std::string(indent) + cell;
    print_tree(out, node.children[k], child_indent.data());
    if (k != last) std::fprintf(out, "%s\n", child_indent.c_str());
  }
}

void print_tree(FILE* out, prefix_tree node) {
  char empty[] = "";
  print_tree(out, node, empty);
}

void print_tree(prefix_tree node) { print_tree(stdout, node); }
