/*
 * Reads drawings from JSON, decodes them and writes the results as JSON, TSV or text. A single
 * drawing goes through parse_character_record, decode_drawing and format_character_result. For
 * JSON lines, decode_character_lines runs the first two steps for each line and passes on the
 * outcome, in which a bad line is an error text and does not stop the run; character_batch_line
 * then makes one line of output from it. Error messages gain their location on the way up, first
 * the stroke, then the file and line.
 */
#include "vantrel/toolkit/character_records.h"

#include <new>
#include <stdexcept>

#include "vantrel/format_string.h"
#include "vantrel/toolkit/evaluation.h"
#include "vantrel/toolkit/ordered_parallel.h"

namespace vantrel::tool {

namespace {

using json = nlohmann::ordered_json;

// Messages count strokes from 1, so index 0 is "stroke 1".
std::string stroke_at(std::size_t i) { return "stroke " + std::to_string(i + 1); }

// Each stroke of "strokes" (points) or "angles", read as a one-stroke record's field.
std::vector<stroke> read_strokes(const json& field, bool points) {
  const char* name = points ? "\"strokes\"" : "\"angles\"";
  if (!field.is_array())
    throw input_error(std::string(name) + " must be an array of strokes, each an array of " +
                      (points ? "[x, y] points" : "angles"));
  // The number of strokes is checked before any is read, so an empty or oversized field is
  // reported as such and not by a fault in one stroke.
  if (field.empty()) throw input_error(std::string(name) + " holds no strokes");
  if (field.size() > static_cast<std::size_t>(kMaxEntryStrokes))
    throw input_error(std::string(name) + " holds " + std::to_string(field.size()) + " strokes, more than " +
                      std::to_string(kMaxEntryStrokes));
  std::vector<stroke> strokes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    try {
      if (!field[i].is_array())
        throw input_error(std::string("must be an array of ") + (points ? "[x, y] points" : "angles"));
      stroke s;
      if (points)
        s.points = read_points_field(field[i]);
      else
        s.angles = read_angles_field(field[i]);
      strokes.push_back(std::move(s));
    } catch (const input_error& e) {
      // Puts the stroke's number in front, as in "stroke 3: must be an array of angles".
      throw input_error(stroke_at(i) + ": " + e.what());
    }
  }
  return strokes;
}

std::vector<std::string> read_words(const json& field, std::size_t strokes) {
  if (!field.is_array()) throw input_error("\"words\" must be an array of direction-words");
  // One word per stroke: character_evaluation::add pairs them by index and relies on this.
  if (field.size() != strokes)
    throw input_error("\"words\" holds " + std::to_string(field.size()) + " words for " + std::to_string(strokes) +
                      " strokes");
  std::vector<std::string> words;
  for (const json& w : field) {
    if (!w.is_string()) throw input_error("\"words\" must be an array of direction-words");
    const std::string marked = marked_word(w.get<std::string>());
    // Drops the mark at each end, because the evaluation adds ^ and $ itself: "^D3$" is kept as
    // "D3".
    words.push_back(marked.substr(1, marked.size() - 2));
  }
  return words;
}

std::string fixed6(double value) { return format_string("%lf", value); }

json words_json(const character_decoder& dec, int entry) {
  json words = json::array();
  for (int w : dec.table().entries()[entry].words) words.push_back(dec.table().stroke_words()[w]);
  return words;
}

std::string words_text(const character_decoder& dec, int entry) {
  std::string out;
  // The inner += adds a space before each word but the first and yields out itself, to which the
  // word is then added: R and D give "R D".
  for (int w : dec.table().entries()[entry].words) (out += out.empty() ? "" : " ") += dec.table().stroke_words()[w];
  return out;
}

character_line decode_line(const character_decoder& dec, const numbered_line& line, const std::string& file,
                           int top) {
  character_line out;
  out.line = line.number;
  const std::string where = file + ":" + std::to_string(line.number);
  try {
    // parse_character_record already puts the location in its errors, while decode_drawing names
    // only the stroke. The inner catch adds the location to the latter, so it appears once either
    // way.
    out.record = parse_character_record(line.text, where);
    try {
      out.decoding = decode_drawing(dec, out.record.strokes, top);
    } catch (const input_error& e) {
      throw input_error(where + ": " + e.what());
    }
  } catch (const input_error& e) {
    out.error = e.what();
  } catch (const std::bad_alloc&) {
    // Running out of memory is not the fault of this line, so it is not recorded as its error.
    // This handler has to stand before the one for std::exception, its base class, which would
    // otherwise take it.
    throw;
  } catch (const std::exception& e) {
    out.error = where + ": " + e.what();
  }
  return out;
}

}  // namespace

character_record read_character_record(const json& object) {
  if (!object.is_object()) throw input_error("expected a JSON object");
  const bool points = object.contains("strokes");
  // True when both fields are present and when both are missing; either way it is unclear what to
  // read.
  if (points == object.contains("angles")) throw input_error("expected exactly one of \"strokes\" and \"angles\"");
  character_record record;
  // Kept as the JSON value it is, of whatever type, so that it can be written back unchanged.
  if (object.contains("id")) record.id = object["id"];
  if (object.contains("char")) {
    if (!object["char"].is_string()) throw input_error("\"char\" must be a string");
    record.name = object["char"].get<std::string>();
  }
  record.strokes = read_strokes(object[points ? "strokes" : "angles"], points);
  // Read after the strokes, whose number it is checked against.
  if (object.contains("words")) record.words = read_words(object["words"], record.strokes.size());
  return record;
}

bool is_drawing_text(std::string_view json_text) {
  try {
    const json object = parse_json(json_text);
    if (!object.is_object()) return false;
    // "strokes" is enough, whatever it holds; read_character_record reports what is wrong with it.
    if (object.contains("strokes")) return true;
    const auto angles = object.find("angles");
    // "angles" may also belong to a single stroke, so its first element decides: [[0.1, 0.2]] is a
    // drawing, [0.1, 0.2] is not.
    return angles != object.end() && angles->is_array() && !angles->empty() && angles->front().is_array();
  } catch (const input_error&) {
    // Text that does not parse counts as no drawing, and the error is not passed on.
    return false;
  }
}

character_record parse_character_record(std::string_view json_text, const std::string& where) {
  try {
    return read_character_record(parse_json(json_text));
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
}

character_decoding decode_drawing(const character_decoder& dec, const std::vector<stroke>& strokes, int top,
                                  bool prefix) {
  character_decoding out;
  // One unreadable stroke ends the whole drawing with the exception from read_stroke.
  for (std::size_t i = 0; i < strokes.size(); ++i) out.strokes.push_back(dec.read_stroke(strokes[i], static_cast<int>(i)));
  // With prefix, entries that merely begin with these strokes compete too; otherwise only those
  // with exactly this many.
  out.result = prefix ? dec.candidates(out.strokes, top) : dec.decode(out.strokes, top);
  return out;
}

json character_result_json(const character_decoder& dec, const character_decoding& decoding) {
  const character_result& r = decoding.result;
  // Without a fit, best must not be used as an index, so the name is null and the words are an
  // empty array.
  json out = {{"char", r.fits ? json(dec.table().entries()[r.best].name) : json(nullptr)},
              {"probability", r.probability},
              {"words", r.fits ? words_json(dec, r.best) : json::array()}};
  json strokes = json::array();
  for (const stroke_reading& s : decoding.strokes)
    strokes.push_back({{"word", s.result.word}, {"probability", s.result.probability}, {"labels", s.result.labels}});
  out["strokes"] = std::move(strokes);
  if (!r.top.empty()) {
    json top = json::array();
    for (const character_candidate& c : r.top)
      top.push_back({{"char", dec.table().entries()[c.entry].name},
                     {"words", words_json(dec, c.entry)},
                     {"probability", c.probability}});
    out["top"] = std::move(top);
  }
  // Written only when false, so a reader should take a missing "fits" as true.
  if (!r.fits) out["fits"] = false;
  return out;
}

std::string format_character_text(const character_decoder& dec, const character_decoding& decoding) {
  const character_result& r = decoding.result;
  std::string out = (r.fits ? dec.table().entries()[r.best].name : std::string(kNoWordFits)) +
                    ", w/ prob=" + fixed6(r.probability) + "\n";
  // The line of words is written even when empty, so the strokes start on the third line with or
  // without a fit.
  out += (r.fits ? words_text(dec, r.best) : std::string()) + "\n";
  for (std::size_t i = 0; i < decoding.strokes.size(); ++i) {
    const decode_result& s = decoding.strokes[i].result;
    out += stroke_at(i) + ": " + s.word + ", w/ prob=" + fixed6(s.probability) + " " + s.labels + "\n";
  }
  for (std::size_t i = 0; i < r.top.size(); ++i)
    out += std::to_string(i + 1) + " " + dec.table().entries()[r.top[i].entry].name + " " +
           fixed6(r.top[i].probability) + "\n";
  return out;
}

std::string format_character_tsv(const character_decoder& dec, const character_decoding& decoding) {
  const character_result& r = decoding.result;
  std::vector<character_candidate> rows = r.top;
  // When no ranking was asked for, the best entry becomes the only row. Without a fit just the
  // header is left.
  if (rows.empty() && r.fits) rows.push_back({r.best, r.probability});
  std::string out = "rank\tchar\tprobability\twords\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += std::to_string(i + 1) + "\t" + dec.table().entries()[rows[i].entry].name + "\t" +
           fixed6(rows[i].probability) + "\t" + words_text(dec, rows[i].entry) + "\n";
  return out;
}

std::string format_character_result(const character_decoder& dec, const character_decoding& decoding,
                                    output_format format) {
  switch (format) {
    case output_format::json:
      return character_result_json(dec, decoding).dump() + "\n";
    case output_format::tsv:
      return format_character_tsv(dec, decoding);
    default:
      return format_character_text(dec, decoding);
  }
}

void decode_character_lines(const character_decoder& dec, std::string_view text, const std::string& file, int top,
                            int threads, const std::function<void(character_line&&)>& deliver,
                            const std::function<void(std::size_t, std::size_t)>& progress) {
  // The functions set below refer to this vector and to the parameters, so run must not be used
  // after this function returns.
  const std::vector<numbered_line> lines = split_jsonl(text);
  ordered_run<character_line> run;
  run.count = lines.size();
  run.threads = threads;
  // Each task only reads the shared decoder and builds its own outcome. read_stroke decodes with a
  // single thread, so the parallel work is across lines, not within one.
  run.task = [&](std::size_t i) { return decode_line(dec, lines[i], file, top); };
  run.deliver = [&](std::size_t, character_line&& outcome) { deliver(std::move(outcome)); };
  // Left unset when the caller gave no function, since calling an empty std::function throws.
  if (progress) run.progress = [&](std::size_t done) { progress(done, lines.size()); };
  run_in_order(run);
}

std::string character_batch_line(const character_decoder& dec, const character_line& outcome) {
  json out = {{"line", outcome.line}};
  // An empty error text is what marks a decoded line.
  if (!outcome.error.empty()) {
    out["error"] = outcome.error;
  } else {
    if (!outcome.record.id.is_null()) out["id"] = outcome.record.id;
    out.update(character_result_json(dec, outcome.decoding));
  }
  // Bytes that are not valid UTF-8 are replaced here; by default dump would throw on them, and one
  // odd line could end the batch.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vantrel::tool
