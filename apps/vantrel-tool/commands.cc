/*
 * Carries out decode, batch, eval and render from option structs that are already filled in. Each
 * command first builds its decoder with load_decoder, then sends either one stroke through
 * decode_stroke or a whole JSON Lines file through decode_lines. In a file, a bad line travels as
 * a line_outcome with its error set, so the other lines still run and the exit status becomes 1.
 * For a single stroke the same error is thrown to the caller, as are errors in reading the
 * dictionary or the input.
 */
#include "commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "vantrel/toolkit/evaluation.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/ordered_parallel.h"
#include "vantrel/toolkit/progress_line.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/svg_render.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace vantrel::tool {

namespace {

decoder load_decoder(const common_options& options) {
  const word_list dictionary = read_dictionary(options.dictionary.c_str());
  check_direction_words(dictionary.get(), options.dictionary);
  // An empty warning means there is nothing to report. A warning does not stop the command: it
  // goes to stderr and the decoder is built all the same.
  const std::string warning = other_dictionary_warning(
      dictionary.get(), options.dictionary, display_name(options.model_path), options.fitted_dictionary);
  if (!warning.empty()) std::fprintf(stderr, "vantrel-tool: %s\n", warning.c_str());
  return decoder(dictionary.get(), options.model);
}

// Decodes one stroke; the decoder's own objections become input errors at `where`.
decode_result decode_stroke(const decoder& dec, const stroke& s, const shape_options& shape,
                            const decode_options& options, const std::string& where) {
  // Computing the angles is inside the try as well, so its objections get the same treatment as
  // the decoder's. Both handlers put the place in front, as in "strokes.jsonl:7: " and then the
  // message, and callers have one type to catch. Other exception types pass through unchanged.
  try {
    return dec.decode(decoding_angles(s, shape), options);
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw input_error(where + ": " + e.what());
  }
}

void report(const std::string& message) { std::fprintf(stderr, "vantrel-tool: %s\n", message.c_str()); }

// One line of a JSON Lines file, decoded; `error` is set instead when it failed.
struct line_outcome {
  int line = 0;
  stroke_record record;
  decode_result result;
  // Empty on success. When it is set, `result` is still default-constructed, while `record` may
  // already hold the parsed stroke, if decoding was the step that failed.
  std::string error;
};

// Turns every std::exception into an outcome with an error, so that one bad line cannot end a run
// over the whole file.
line_outcome decode_line(const decoder& dec, const numbered_line& line, const std::string& file,
                         const shape_options& shape, const decode_options& options) {
  line_outcome out;
  out.line = line.number;
  const std::string where = file + ":" + std::to_string(line.number);
  try {
    out.record = parse_stroke_record(line.text, where);
    out.result = decode_stroke(dec, out.record.shape, shape, options, where);
  } catch (const input_error& e) {
    // The place is already dealt with: parse_stroke_record was handed `where` and decode_stroke
    // puts it in front itself. Adding it again would double it; only the handler below, for other
    // exceptions, has to add it.
    out.error = e.what();
  } catch (const std::exception& e) {
    out.error = where + ": " + e.what();
  }
  return out;
}

// Decodes every line of a JSON Lines file on `threads` threads and hands the
// outcomes to `deliver` in file order.
void decode_lines(const decoder& dec, const std::string& path, const shape_options& shape,
                         const decode_options& options, int threads,
                         const std::function<void(line_outcome&&)>& deliver) {
  const std::string text = read_input(path);
  const std::string file = display_name(path);
  const std::vector<numbered_line> lines = split_jsonl(text);
  progress_line progress(stderr, lines.size());
  ordered_run<line_outcome> run;
  run.count = lines.size();
  run.threads = threads;
  // The strokes already share the threads; each one is decoded on its own.
  decode_options one_thread = options;
  one_thread.threads = 1;
  run.task = [&](std::size_t i) { return decode_line(dec, lines[i], file, shape, one_thread); };
  // The index into `lines` is dropped because the outcome carries line.number, which is what
  // results and errors quote.
  run.deliver = [&](std::size_t, line_outcome&& outcome) { deliver(std::move(outcome)); };
  run.progress = [&](std::size_t done) { progress.update(done); };
  run_in_order(run);
  progress.finish();
}

// ordered_json keeps keys in the order of insertion, so "line" comes first. A failed line holds
// just "line" and "error"; its id is left out even when it was parsed.
nlohmann::ordered_json batch_line_json(const line_outcome& outcome) {
  nlohmann::ordered_json out = {{"line", outcome.line}};
  if (!outcome.error.empty()) {
    out["error"] = outcome.error;
    return out;
  }
  // A stroke without an id gets no "id" key at all, rather than a null one.
  if (!outcome.record.id.is_null()) out["id"] = outcome.record.id;
  out.update(result_json(outcome.result));
  return out;
}

void write_output(const std::string& path, const std::string& content) {
  if (path == "-") {
    std::fwrite(content.data(), 1, content.size(), stdout);
    return;
  }
  // Binary mode keeps "\n" as it is on platforms that would otherwise translate line ends.
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Closing flushes what is still buffered and marks the stream on failure. Testing after it
  // catches a failed open, a failed write and a failed last flush in one place.
  out.close();
  if (!out) throw input_error("cannot write " + path);
}

}  // namespace

int run_decode(const decode_options_cli& options) {
  const decoder dec = load_decoder(options.common);
  const std::string where = display_name(options.stroke);
  const stroke_record record = parse_stroke(read_input(options.stroke), options.input, where);
  const decode_result result =
      decode_stroke(dec, record.shape, options.common.shape, {options.top, false}, where);
  // A threshold changes only the text that is printed: a rejected stroke still ends with status 0.
  const std::string text = options.reject
                               ? format_with_verdict(result, options.format, *options.reject)
                               : format_result(result, options.format);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Writes one JSON line for each outcome, failed ones included, so the results can be matched to
// the input by line number.
int run_batch(const batch_options& options) {
  const decoder dec = load_decoder(options.common);
  std::size_t failed = 0;
  decode_lines(dec, options.strokes, options.common.shape, {options.top, false}, options.threads,
               [&](line_outcome&& outcome) {
                 if (!outcome.error.empty()) {
                   report(outcome.error);
                   ++failed;
                 }
                 nlohmann::ordered_json line = batch_line_json(outcome);
                 // Only decoded lines get a verdict. A failed one has a default-constructed
                 // result, whose probability says nothing about the stroke.
                 if (options.reject && outcome.error.empty())
                   line["rejected"] = is_rejected(outcome.result.probability, *options.reject);
                 std::printf("%s\n", line.dump().c_str());
               });
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

int run_eval(const eval_options& options) {
  const decoder dec = load_decoder(options.common);
  evaluation scores(options.top);
  std::vector<scored_stroke> verdicts;
  std::size_t failed = 0;
  // The clock starts once the decoder is loaded, so the time covers reading the strokes, decoding
  // and scoring them, but not the dictionary.
  const auto start = std::chrono::steady_clock::now();
  decode_lines(dec, options.labelled, options.common.shape, {options.top, false}, options.threads,
               [&](line_outcome&& outcome) {
                 // A stroke can decode well and still have no label. Setting the error here sends
                 // it through the branch below, so both kinds of bad line are reported and counted
                 // the same way and stay out of the scores.
                 if (outcome.error.empty() && outcome.record.word.empty())
                   outcome.error = display_name(options.labelled) + ":" +
                                   std::to_string(outcome.line) + ": no \"word\" to score against";
                 if (!outcome.error.empty()) {
                   report(outcome.error);
                   ++failed;
                   return;
                 }
                 scores.add(outcome.record.word, outcome.result);
                 // Pairs the best word's probability with whether that word was right, which is
                 // what the rejection report is worked out from. The pairs are collected even when
                 // no threshold was given.
                 verdicts.push_back({outcome.result.probability,
                                     outcome.result.word == outcome.record.word});
               });
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::cout << scores.report(elapsed.count(), options.threads, failed);
  if (options.reject) std::cout << rejection_report(verdicts, *options.reject);
  if (!options.csv.empty()) write_output(options.csv, scores.confusion_csv());
  return failed == 0 ? 0 : 1;
}

int run_render(const render_options& options) {
  const decoder dec = load_decoder(options.common);
  const std::string where = display_name(options.stroke);
  const stroke_record record = parse_stroke(read_input(options.stroke), options.input, where);
  const decode_result result =
      decode_stroke(dec, record.shape, options.common.shape, {3, true}, where);
  // Points given with y down are flipped before they are drawn as the raw stroke; others are
  // passed on as read.
  const std::vector<point> raw = options.common.shape.y_down ? flip_y(record.shape.points)
                                                            : record.shape.points;
  write_output(options.output,
               render_svg({raw, decoding_path(record.shape, options.common.shape), result}));
  return 0;
}

}  // namespace vantrel::tool
