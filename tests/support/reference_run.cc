/*
 * Decodes one data file against one dictionary, one operation at a time, and returns the printed
 * text. Both trees come from the same dictionary and unify relates them; the messages, built from
 * the angles and both trees, then feed best_string and best_labels.
 */
#include "reference_run.h"

#include <cstdio>
#include <vector>

#include "captured_output.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace vantrel::testing {

std::string reference_run(const std::string& dict_path, const std::string& data_path,
                          bool verbose) {
  return captured([&](FILE* out) {
    if (verbose) std::fprintf(out, "Reading dictionary from file %s\n", dict_path.c_str());
    word_list owner = read_dictionary(dict_path.c_str());
    // Refers into owner, which has to outlive every use of dict.
    const stringdist& dict = owner.get();
    prefix_tree prefix = make_prefix_tree(dict);
    prefix_tree suffix = make_suffix_tree(dict);
    unification_relation rel = unify(prefix, suffix);
    if (verbose) {
      std::fputs("prefix tree...\n", out);
      print_tree(out, prefix);
      std::fputs("\nsuffix tree...\n", out);
      print_tree(out, suffix);
      std::fputs("\nunification...\n", out);
      print_unification(out, rel);
      std::fputs("\n", out);
      std::fprintf(out, "reading observations from file %s...\n", data_path.c_str());
    }
    std::vector<double> angles = read_observations(data_path.c_str(), [&](int count) {
      if (verbose) std::fprintf(out, "reading %i data points...\n", count);
    });
    const int T = static_cast<int>(angles.size());
    messages msgs = generate_msgs(angles.data(), T, prefix, suffix);
    double prob = 0.0;
    const char* word = best_string(msgs, rel, angles.data(), &prob);
    // %lf prints six decimals, so 0.25 comes out as 0.250000 and smaller differences do not show.
    std::fprintf(out, "%s, w/ prob=%lf\n", word, prob);
    // One char per angle and no terminating null, hence the loop rather than a string print.
    std::vector<char> labels(T);
    best_labels(msgs, rel, angles.data(), labels.data());
    for (char c : labels) std::fputc(c, out);
    std::fputs("\n", out);
    free_messages(msgs);
    free_unification(rel);
    free_tree(prefix);
    free_tree(suffix);
  });
}

}  // namespace vantrel::testing
