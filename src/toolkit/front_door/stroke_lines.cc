/*
 * Decodes JSONL text line by line on several threads and hands the outcomes to a callback.
 * decode_stroke_lines splits the text and gives run_in_order one task per line; decode_line parses
 * and decodes that line, and turns a bad one into an outcome with an error text. Running out of
 * memory and cancellation are rethrown instead.
 */
#include "vantrel/toolkit/stroke_lines.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/ordered_parallel.h"

namespace vantrel::tool {

namespace {

line_outcome decode_line(const decoder& dec, const numbered_line& line, const std::string& file,
                         const shape_options& shape, const decode_options& options) {
  line_outcome out;
  out.line = line.number;
  const std::string where = file + ":" + std::to_string(line.number);
  try {
    out.record = parse_stroke_record(line.text, where);
    // The record is stored before decoding starts, so a stroke that fails to decode still reports
    // its id.
    out.result = decode_stroke(dec, out.record.shape, shape, options, where);
  } catch (const input_error& e) {
    out.error = e.what();
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, which would turn running out of memory into an error of one
    // line.
    throw;
  } catch (const decode_cancelled&) {  // ends the run, not just this line
    throw;
  } catch (const std::exception& e) {
    out.error = where + ": " + e.what();
  }
  return out;
}

}  // namespace

decode_result decode_stroke(const decoder& dec, const stroke& s, const shape_options& shape,
                            const decode_options& options, const std::string& where) {
  try {
    return dec.decode(decoding_angles(s, shape), options);
  } catch (const input_error& e) {
    // decoding_angles and decode are not told the source, so it is put in front here.
    throw input_error(where + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw input_error(where + ": " + e.what());
  }
}

void decode_stroke_lines(const decoder& dec, std::string_view text, const std::string& file,
                         const line_decoding& how, const std::function<void(line_outcome&&)>& deliver,
                         const std::function<void(std::size_t, std::size_t)>& progress) {
  std::vector<numbered_line> lines = split_jsonl(text);
  // Lines are numbered from 1, so with first_line 101 the first line of the text becomes 101.
  for (numbered_line& line : lines) line.number += how.first_line - 1;
  decode_options one_thread = how.options;
  // The lines already run in parallel; threads inside each decode would multiply with how.threads.
  one_thread.threads = 1;
  ordered_run<line_outcome> run;
  run.count = lines.size();
  run.threads = how.threads;
  // Captures locals by reference, so no task may run after this function returns.
  run.task = [&](std::size_t i) { return decode_line(dec, lines[i], file, how.shape, one_thread); };
  run.deliver = [&](std::size_t, line_outcome&& outcome) { deliver(std::move(outcome)); };
  if (progress) run.progress = [&](std::size_t done) { progress(done, lines.size()); };
  run_in_order(run);
}

}  // namespace vantrel::tool
