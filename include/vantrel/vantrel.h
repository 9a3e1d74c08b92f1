// vantrel: decode one pen stroke against a dictionary of direction-words.
//
// The records below are plain structs whose pointer fields own heap arrays
// (malloc'd); a copy of a record is a second handle on the same arrays, and
// exactly one holder releases them with the matching free_* operation.
// Allocation failure is reported by throwing std::bad_alloc.
#ifndef VANTREL_VANTREL_H
#define VANTREL_VANTREL_H

#include <cstdio>

#pragma GCC visibility push(default)

// A weighted list of words: probs[i] is the weight of strings[i].
struct stringdist {
  char** strings;
  double* probs;
  int count;
};

// One trie node, stored by value in its parent's `children` array. Ids are
// pre-order numbers from 0 at the root; siblings ascend by character code.
struct prefix_tree {
  char ch;
  int id;
  int num_children;
  char* child_chars;
  int* child_ids;
  prefix_tree* children;
  double* child_probs;
};

// One entry per distinct word and position of its marked form "^word$",
// ordered by prefix id, then suffix id.
struct unification_relation {
  int num_entries;
  char** prefixes;
  char** suffixes;
  char* labels;
  int* prefix_ids;
  int* suffix_ids;
  char** words;
};

// Forward rows over the prefix trie and backward rows over the suffix trie,
// one of each per time step.
struct messages {
  int num_steps;
  double** forward;
  int num_forward;
  double** backward;
  int num_backward;
};

// ---- word lists ------------------------------------------------------------
// Defined by the file-input layer (vantrel/input_files.h), which reads the file.
stringdist get_dist_from_file(char* path);
void normalize(stringdist dist);
stringdist make_reverse_stringdist(stringdist dist);
stringdist conditional_stringdist(char c, stringdist dist);
void free_stringdist(stringdist dist);

// ---- tries -----------------------------------------------------------------
prefix_tree make_tree(stringdist dist, int* counter, char node_char, char passed_char,
                      char end_char);
prefix_tree make_leaf(int* counter, char leaf_char);
prefix_tree make_prefix_tree(stringdist dist);
prefix_tree make_suffix_tree(stringdist dist);
void free_tree(prefix_tree node);

// ---- trie queries ----------------------------------------------------------
prefix_tree get_node(prefix_tree node, int id);
void get_string(prefix_tree node, int id, char* out, int size);
int count_nodes(prefix_tree node);
int count_leaves(prefix_tree node);
bool contains_fix(char* s, prefix_tree node);
int find_string(char* s, prefix_tree node, int* out);
void reverse(char* s);

// ---- trie printing ---------------------------------------------------------
void print_tree(FILE* out, prefix_tree node, char* indent);
void print_tree(FILE* out, prefix_tree node);
void print_tree(prefix_tree node);

// ---- unification relation --------------------------------------------------
unification_relation unify(prefix_tree prefix_root, prefix_tree suffix_root);
int unify_helper(unification_relation rel, int first, char* path, prefix_tree node,
                 prefix_tree suffix_root);
void print_unification(FILE* out, unification_relation rel);
void print_unification(unification_relation rel);
void free_unification(unification_relation rel);

// ---- observation model -----------------------------------------------------
double norm_angle(double angle);
double angular_gaussian(double angle, double mean, double sigma);
double char_to_angle(char c);
double prob_obs_given_char(double angle, char c);
void probs_given_obs(double angle, char* symbols, double* out, int count);
void probs_given_obs(double x, double y, char* symbols, double* out, int count);

// ---- transition and evidence weighting -------------------------------------
void transition_forward(double* source, double* dest, int n, prefix_tree node);
void transition_backward(double* source, double* dest, int n, prefix_tree node);
void dist_given_obs(double* weights, int n, double angle, char* node_chars);
void unify_dists(double* forward, double* backward, unification_relation rel, double angle,
                 double* out);

// ---- message passing, best word and labels ---------------------------------
messages generate_msgs(double* observations, int count, prefix_tree prefix_root,
                       prefix_tree suffix_root);
void free_messages(messages msgs);
void unify_time(messages msgs, double angle, unification_relation rel, int t, double* out);
char* best_string(messages msgs, unification_relation rel, double* observations,
                  double* best_prob);
char* best_string(messages msgs, unification_relation rel, double* observations);
void best_labels(messages msgs, unification_relation rel, double* observations, char* labels);

#pragma GCC visibility pop

#endif  // VANTREL_VANTREL_H
