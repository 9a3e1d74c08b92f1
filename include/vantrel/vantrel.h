// vantrel: decode one pen stroke against a dictionary of direction-words.
//
// The records below are plain structs whose pointer fields own heap arrays
// (malloc'd); a copy of a record is a second handle on the same arrays, and
// exactly one holder releases them with the matching free_* operation.
// Allocation failure is reported by throwing std::bad_alloc.
#ifndef VANTREL_VANTREL_H
#define VANTREL_VANTREL_H

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace vantrel {

// The eleven symbols over which observation likelihoods are normalised.
inline constexpr char kSymbols[] = "R9U7L1D3*^$";
inline constexpr int kNumSymbols = 11;

// Bad input: the message says what is wrong and where, without a prefix.
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a dictionary file ("%i" count, then word/weight pairs) and normalises
// it. Throws input_error for a file that cannot be opened or read in full.
stringdist read_dictionary(const char* path);

// The same from an open stream; `where` names it in error messages.
stringdist read_dictionary(FILE* in, const std::string& where);

// Reads an observation file ("%i" count T >= 1, then T finite angles).
// `on_count`, when given, is called with T once it is read.
std::vector<double> read_observations(const char* path,
                                      const std::function<void(int)>& on_count = {});
std::vector<double> read_observations(FILE* in, const std::string& where,
                                      const std::function<void(int)>& on_count = {});

// The likelihood of `angle` given symbol c, with standard deviation `sigma`
// for the direction symbols; sigma 1 gives prob_obs_given_char.
double symbol_likelihood(double angle, char c, double sigma);

// Fills table[256], indexed by unsigned character code, with the likelihoods
// of `angle` normalised over kSymbols; every other code gets 0.
void fill_likelihood_table(double angle, double sigma, double* table);

// Throws input_error naming the first word that holds a character outside
// the direction alphabet R9U7L1D3 and the wildcard *.
void check_direction_words(const stringdist& dist, const std::string& where);

}  // namespace vantrel

#endif  // VANTREL_VANTREL_H
