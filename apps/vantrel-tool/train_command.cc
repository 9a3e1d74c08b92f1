// vantrel-tool train DICT LABELLED [-o MODEL]: learns a state model of every
// direction from labelled strokes, cross-validated, reports the held-out
// figures before and after and writes the model file.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "line_errors.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/decoder.h"
#include "vantrel/format_string.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/competitor_words.h"
#include "vantrel/toolkit/fit_recipe.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/state_training.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {
namespace {

// A score over no strokes prints as "-", so that a figure nobody measured cannot be mistaken for
// an accuracy of 0.
std::string share(const training_score& s) {
  return s.strokes > 0 ? format_string("%.4f (%d/%d)", s.accuracy(), s.correct, s.strokes) : std::string("-");
}

// "  LABEL  0.9833 (2360/2400) -0.0612  0.9120 (2736/3000)  0.9700 (2328/2400)"
std::string figure_row(const std::string& label, const held_out_figure& f) {
  // The widths 34, 20, 9 and 20 are also those of the heading in train_report; change them
  // together or the columns no longer line up.
  return format_string("  %-34s %-20s %-9.4f %-20s %s\n", label.c_str(), share(f.score).c_str(),
                       f.score.mean_log_posterior, share(f.unseen).c_str(), share(f.large).c_str());
}

// For scores that come without the left-out and large-dictionary figures. The first two widths
// match figure_row, so both kinds of row line up under one heading.
std::string score_row(const std::string& label, const training_score& s) {
  return format_string("  %-34s %-20s %.4f\n", label.c_str(), share(s).c_str(), s.mean_log_posterior);
}

std::string candidate_label(const held_out_figure& f) {
  return format_string("%d sub-state%s, %d iterations", f.substates, f.substates == 1 ? "" : "s", f.iterations);
}

// Per word: its strokes, and the three figures before and after.
std::string word_rows(const train_result& r) {
  std::string out = format_string("  %-8s %7s   %-15s %-15s %-15s\n", "word", "strokes", "held out",
                                  "left out", "large dict.");
  // Walks r.truth and s.decoded side by side, so s.decoded needs an entry for every labelled
  // stroke. A negative entry counts neither as read nor as wrong: three strokes of w decoded as w,
  // -1 and another word give read 2 and right 1, printed as "0.50".
  auto of_word = [&](const training_score& s, int w) {
    int right = 0, read = 0;
    for (std::size_t i = 0; i < r.truth.size(); ++i)
      if (r.truth[i] == w && s.decoded[i] >= 0) {
        ++read;
        right += s.decoded[i] == w;
      }
    // Without the cast the integer division would give 0 for any word not read right every time.
    return read > 0 ? format_string("%.2f", double(right) / read) : std::string("-");
  };
  auto pair = [&](const training_score& before, const training_score& after, int w) {
    return of_word(before, w) + " -> " + of_word(after, w);
  };
  for (std::size_t w = 0; w < r.words.words.size(); ++w) {
    const int strokes = static_cast<int>(std::count(r.truth.begin(), r.truth.end(), static_cast<int>(w)));
    // r.words may list words that no stroke was labelled with; their rows would hold nothing but
    // dashes.
    if (strokes == 0) continue;
    const int i = static_cast<int>(w);
    out += format_string("  %-8s %7d   %-15s %-15s %-15s\n", r.words.words[w].c_str(), strokes,
                         pair(r.before.score, r.after.score, i).c_str(), pair(r.before.unseen, r.after.unseen, i).c_str(),
                         pair(r.before.large, r.after.large, i).c_str());
  }
  return out;
}

// The most frequent (truth, decoded) pairs that differ, as "^1$ -> ^D$  12".
std::string confusion_rows(const train_result& r, const training_score& s, const training_words& words, int limit) {
  // Both halves of a key index into words, so words must be the list s was decoded with, and the
  // labelled words must keep their r.truth indices in it. That is why the large-dictionary score
  // is passed with r.large_words.
  std::map<std::pair<int, int>, int> counts;
  for (std::size_t i = 0; i < r.truth.size(); ++i)
    if (s.decoded[i] >= 0 && s.decoded[i] != r.truth[i]) ++counts[{r.truth[i], s.decoded[i]}];
  // Counts are stored negated so that a plain ascending sort puts the most frequent pair first: 12
  // and 3 become -12 and -3, and the sign is turned back on printing. Equal counts fall back to
  // the lower word indices, which fixes their order.
  std::vector<std::pair<int, std::pair<int, int>>> rows;
  for (const auto& [pair, count] : counts) rows.push_back({-count, pair});
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (int i = 0; i < std::min<int>(limit, static_cast<int>(rows.size())); ++i) {
    const auto& [truth, decoded] = rows[i].second;
    out += format_string("  %-16s -> %-16s %5d\n", ("^" + words.words[truth] + "$").c_str(),
                         ("^" + words.words[decoded] + "$").c_str(), -rows[i].first);
  }
  return out.empty() ? "  none\n" : out;
}

// Returns the whole report as one string and writes nothing itself, because run() sends it to
// stderr or stdout depending on where the model goes.
std::string train_report(const train_result& r, int folds, int threads, double seconds) {
  const candidate& g = r.global;
  std::string out = format_string("strokes: %d\n", static_cast<int>(r.truth.size()));
  // Printed in the form of command-line options; %.6g rounds to six significant digits.
  out += format_string("global settings: --sigma %.6g --advance-root %.6g --advance %.6g --resample %d\n",
                       g.settings.sigma, g.settings.advance_root, g.settings.advance, g.resample);
  // An unseen score without strokes means that no words were left out, so the heading then says
  // nothing of it and the column below shows "-".
  out += format_string("\n%d-fold cross-validation%s\n", folds,
                       r.after.unseen.strokes > 0 ? "; each fold also leaves a group of words out of its training."
                                                  : ".");
  out += format_string("  %-34s %-20s %-9s %-20s %s\n", "", "held out, top-1", "log post.", "words left out",
                       format_string("%d-word dictionary", static_cast<int>(r.large_words.words.size())).c_str());
  out += figure_row("global settings alone (before)", r.before);
  for (const held_out_figure& f : r.candidates) out += figure_row(candidate_label(f), f);
  out += format_string("\nchosen: %s\n", candidate_label(r.after).c_str());
  out += figure_row("held out (after)", r.after);
  out += score_row("held out, choice by the other folds", r.chosen_elsewhere);
  out += score_row("trained on all strokes, on them", r.training);
  if (r.stand_in_words > 0)
    out += format_string("words without strokes: %d, trained on stand-in strokes drawn from the global settings, "
                         "slanted as the labelled strokes draw each direction\n",
                         r.stand_in_words);
  if (!r.generalises)
    out += "warning: no candidate reads the words left out and the large dictionary as well as the global "
           "settings do\n";
  out += "\nper word, before -> after (a word reads badly left out: it needs strokes of its own):\n" + word_rows(r);
  out += "\nmost frequent held-out confusions before (true -> decoded):\n" +
         confusion_rows(r, r.before.score, r.words, 8);
  out += "most frequent held-out confusions after (true -> decoded):\n" + confusion_rows(r, r.after.score, r.words, 8);
  out += "words left out, after:\n" + confusion_rows(r, r.after.unseen, r.words, 8);
  out += "large dictionary, after:\n" + confusion_rows(r, r.after.large, r.large_words, 8);
  out += format_string("\ntrained in %.1f s on %d threads\n", seconds, threads);
  return out;
}

// One line on stderr, redrawn in place, when stderr is a terminal.
class status_line {
 public:
  // Sent to a file or a pipe, the escape sequences and half-finished lines would only be clutter,
  // so show() draws nothing there.
  status_line() : enabled_(isatty(STDERR_FILENO) != 0) {}
  void show(const std::string& text) {
    if (!enabled_) return;
    // \r goes back to the first column and \033[K erases to the end of the line, so a short text
    // leaves no tail of a longer one. With no newline, the next call draws over the same line.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  void finish() {
    // drawn_ is set only after show() has passed the terminal test, so a redirected stderr gets no
    // escape sequence from here either.
    if (drawn_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};


// The constructor binds each option to a member, parsing fills the members in, and run() turns
// them into a plan for train_state_model. CLI11 keeps references to those members, so the object
// has to stay at its address from construction until the command line is parsed. A member's
// initial value is the option's default, which capture_default_str copies into the help text.
class train_command : public subcommand {
 public:
  explicit train_command(CLI::App* command) : subcommand(command) {
    command->add_option("DICT", dictionary_, "dictionary file: a count, then word weight pairs")->required();
    command->add_option("LABELLED", labelled_, "JSON Lines with \"word\", - for stdin")->required();
    command->add_option("-o,--output", output_,
                        "write the model file to FILE; - writes it to stdout, the report to stderr "
                        "(the default when stdout is not a terminal)");
    command->add_option("--model", model_,
                        "start from this model file's global settings (fit's) instead of searching them");
    // Bound to a plain int because the plan holds a list of sub-state counts; run() wraps the
    // number into that list.
    command->add_option("--substates", substates_, "sub-states per letter")
        ->check(whole_number_in(1, kMaxSubstates))
        ->capture_default_str();
    // The "!" makes the second spelling store false in the same bool. With neither given, the
    // value from recommended_train_plan() stands.
    command->add_flag("--turn,!--no-turn", plan_.options.turn,
                      "learn a density of the angle turned between samples (default: on)");
    command->add_flag("--chord,!--no-chord", plan_.options.chord,
                      "learn a density of the direction over the neighbouring samples (default: on)");
    command->add_flag("--word-start,!--no-word-start", plan_.options.word_start,
                      "also learn a word's first state apart: a stroke's entry, not a corner's (default: on)");
    command->add_flag("--free-markers,!--learned-markers", plan_.options.free_markers,
                      "the markers read every angle alike, so that they cannot stand in for a letter "
                      "(default: on)");
    command->add_flag("--bounded-states", plan_.options.bounded_states,
                      "a letter's states keep near its direction and short of the neighbouring ones");
    command->add_option("--competitors", competitors_,
                        "train against these words too, one a line (default: every word of 1 and 2 letters)");
    // excludes() looks the other option up by name at once, so --competitors has to be declared
    // before this flag. Giving both is then a parse error.
    command->add_flag("--no-competitors", no_competitors_, "train against the dictionary's words only")
        ->excludes("--competitors");
    command->add_option("--stand-ins", plan_.stand_ins,
                        "strokes drawn from the global settings, slanted as the labelled strokes draw each "
                        "direction, for each dictionary word without strokes (0: such words are left out of the "
                        "objective)")
        ->check(whole_number_in(0, 10000))
        ->capture_default_str();
    command->add_option("--large-dictionary", plan_.large_dictionary,
                        "words of the dictionary held-out strokes are also read with (0: none)")
        ->check(whole_number_in(0, 100000))
        ->capture_default_str();
    command->add_option("--penalty", plan_.options.penalty,
                        "weight of the squared distance from the starting parameters")
        ->check(CLI::Range(0.0, 1e6))
        ->capture_default_str();
    // Only the negative spelling exists: giving it stores false, and leaving it out keeps the
    // plan's own value.
    command->add_flag("!--no-leave-words-out", plan_.leave_words_out,
                      "cross-validation trains every fold on all its words (no figure for words left out)")
        ->default_str("");
    command->add_option("--iterations", plan_.options.max_iterations, "most discriminative iterations")
        ->check(whole_number_in(0, 100000))
        ->capture_default_str();
    command->add_option("--em-iterations", plan_.options.em_iterations, "expectation-maximisation iterations before it")
        ->check(whole_number_in(0, 1000))
        ->capture_default_str();
    // At least two folds, since a single one would hold out every stroke and leave none to train
    // on.
    command->add_option("--folds", plan_.folds, "cross-validation folds")->check(whole_number_in(2, 1000))->capture_default_str();
    add_threads_option(*command, plan_.options.threads);
    command->add_flag("--y-down", plan_.y_down, "pen points are screen coordinates (y down)");
    command->footer(
        "Starts from the global settings fit would choose, runs expectation-maximisation over\n"
        "each stroke's own word, then maximises the posterior of the true word against the\n"
        "labelled words and the competitors (L-BFGS). k-fold cross-validation chooses the\n"
        "stopping point on three figures: held-out strokes, strokes of words each fold leaves\n"
        "out of its training, and held-out strokes read with a large dictionary. The model is\n"
        "per direction: it decodes words no stroke was labelled with; the report shows per word\n"
        "how well. With no flags the recipe is the one that generalises best. The result is\n"
        "the same for any -j.\n"
        "Example:\n"
        "  vantrel-tool train dict.txt labelled.jsonl -o learned.json\n"
        "  vantrel-tool eval other-dict.txt test.jsonl --model learned.json\n");
  }

  // Checks that need no training come first, then the inputs are read, the plan is completed from
  // the options, and only then does the training start. The clock starts here, so the reported
  // seconds include reading the files.
  int run() override {
    const auto begin = std::chrono::steady_clock::now();
    if (output_.empty()) {
      // Training takes minutes; its model must go somewhere.
      if (isatty(STDOUT_FILENO)) {
        report("train writes a model file: give -o FILE, or -o - for standard output");
        return 2;
      }
      // With stdout redirected, as in "train dict.txt labelled.jsonl > learned.json", a missing -o
      // means the same as "-o -".
      output_ = "-";
    }
    const std::vector<std::string> inputs{dictionary_, labelled_};
    // Has to come before anything is written: an output path that is also the dictionary or the
    // labelled file would replace that input.
    refuse_output_onto_inputs(output_, inputs);
    // Asked now, so that a path that cannot be written ends the command before the training and
    // not after it.
    check_model_writable(output_);
    // Its get() is used as far down as trained_model_file, so the list must stay in scope for the
    // whole run.
    const word_list dictionary = read_checked_dictionary(dictionary_, kDictionaryRole);
    fit_request request;
    request.folds = plan_.folds;
    request.y_down = plan_.y_down;
    const std::string labelled_text = read_input(labelled_);
    std::vector<stroke_record> strokes;
    {
      // The reader hands each bad line to errors through the callback. The block ends the life of
      // errors before the status line starts drawing on stderr.
      line_errors errors(report, display_name(labelled_), labelled_text);
      strokes = read_labelled_strokes(labelled_text, display_name(labelled_), dictionary.get(), request,
                                      [&](const std::string& error) { errors.add(error); });
    }
    // One count only, so the plan's own list is replaced: from a list of {1, 2} the default would
    // be its last entry, 2, and the plan would then hold {2}.
    plan_.substates = {substates_};
    const std::vector<std::string> given(dictionary.get().strings, dictionary.get().strings + dictionary.get().count);
    // With --no-competitors the plan's list stays as recommended_train_plan() made it. Otherwise
    // it comes from the named file or, without one, from short_competitors; both are given the
    // dictionary's words.
    if (!no_competitors_)
      plan_.competitors = competitors_.empty()
                              ? short_competitors(given)
                              : parse_competitor_words(read_input(competitors_), display_name(competitors_), given);
    std::vector<int> checkpoints;
    // Keeps the checkpoints below the iteration limit and adds the limit itself as the last. With
    // {25, 50, 100}, a limit of 60 gives {25, 50, 60}; a limit of 100 gives {25, 50, 100}, as the
    // strict comparison avoids a duplicate. A limit of 0 leaves just {0}.
    for (int it : plan_.options.checkpoints)
      if (it < plan_.options.max_iterations) checkpoints.push_back(it);
    checkpoints.push_back(plan_.options.max_iterations);
    plan_.options.checkpoints = checkpoints;
    if (!model_.empty()) {
      const model_file given = read_model(model_);
      // The resample count goes along with the settings, as the two together make up a candidate.
      // This inner given is the model file and hides the word list of the same name.
      plan_.global = candidate{given.settings, given.resample};
      plan_.global->settings.states = nullptr;  // the global settings only
    }
    status_line status;
    // The callback refers to the local status but is stored in the member plan_, so it may be
    // called only while run() is active.
    plan_.options.on_progress = [&](const std::string& text, double) { status.show("train: " + text); };
    const train_result result = train_state_model(dictionary.get(), strokes, plan_);
    // Clears the progress line first, or a report sent to stderr would begin on top of it.
    status.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const std::string text = train_report(result, plan_.folds, plan_.options.threads, seconds);
    const model_file model = trained_model_file(result, dictionary.get(), plan_.folds);
    // With "-" stdout carries the model alone, so that it can be piped, and the report goes to
    // stderr.
    if (output_ == "-") {
      std::fputs(text.c_str(), stderr);
      write_model(output_, model);
    } else {
      // The model is written before the report, so "model written to" is not printed if
      // write_model throws.
      write_model(output_, model);
      write_output_file("-", text + "model written to " + output_ + "\n");
    }
    return 0;
  }

 private:
  std::string dictionary_;
  std::string labelled_;
  std::string output_;  // model file to write, "-" for stdout
  std::string model_;   // global settings to start from; empty: searched
  std::string competitors_;  // file of words to train against; empty: the short words
  bool no_competitors_ = false;
  // Must stay declared above substates_, whose initialiser reads the last entry of
  // plan_.substates: members are initialised in the order of declaration. That list must not be
  // empty.
  train_plan plan_ = recommended_train_plan();
  int substates_ = plan_.substates.back();
};

}  // namespace

// The parser owns the CLI::App behind the new subcommand; the caller owns the returned object and
// must keep it until the command has run.
std::unique_ptr<subcommand> add_train_command(CLI::App& tool) {
  return std::make_unique<train_command>(
      tool.add_subcommand("train", "learn a state model of every direction from labelled strokes"));
}

}  // namespace vantrel::tool
