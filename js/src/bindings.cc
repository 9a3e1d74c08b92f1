// The decoder as the JavaScript package sees it. Every call returns JSON
// text: the result, or {"error": "..."} with the message the command line
// prints. Exceptions are caught here; one that reached JavaScript would
// arrive as a bare number.
//
//   native.load("3\nR 1\nU 1\nRU 2\n", "", "{}")   -> ""
//   native.decode(ptr, 12, true, ...)               -> {"word": "^RU$", ...}
#include <emscripten/bind.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/input_error.h"
#include "vantrel/input_files.h"
#include "vantrel/live.h"
#include "vantrel/model_settings.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/live_stroke.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/toolkit/svg_render.h"

namespace vantrel::wasm {

namespace {

using json = nlohmann::ordered_json;
using tool::point;
using tool::shape_options;
using tool::stroke;

// The names the inputs go by in messages, as if they were files of these names.
const std::string kDictionaryName = "dictionary";
const std::string kModelName = "model";
const std::string kStrokeName = "stroke";

std::string error_json(const std::string& message) { return json{{"error", message}}.dump(); }

std::string out_of_memory_json() { return error_json("out of memory"); }

// Runs `body`, turning whatever it throws into an error object.
template <typename Body>
std::string guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return out_of_memory_json();
  } catch (const std::exception& e) {
    return error_json(e.what());
  }
}

// Text the package copied into memory as UTF-8 (as TextEncoder writes it).
std::string_view text_at(std::uintptr_t data, int length) {
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)};
}

// The dictionary's text read with the checks the command line makes of a
// dictionary file, normalised.
word_list dictionary_from_text(std::string_view text) {
  std::string copy(text);  // fmemopen wants a writable buffer, and a non-empty one
  if (copy.empty()) copy.push_back('\n');
  std::unique_ptr<FILE, int (*)(FILE*)> in(fmemopen(copy.data(), copy.size(), "r"), &std::fclose);
  if (!in) throw input_error(kDictionaryName + ": cannot read");
  word_list dictionary = read_word_list(in.get(), kDictionaryName);
  check_direction_words(dictionary.get(), kDictionaryName);
  tool::check_word_weights(dictionary.get(), kDictionaryName);
  normalize(dictionary.get());
  return dictionary;
}

// `resample` as the stroke rules take it, refused after `where`.
int checked_resample(double resample, const std::string& where) {
  try {
    return tool::checked_option(tool::kResampleRange, "resample", resample);
  } catch (const input_error& e) {
    throw input_error(where + e.what());
  }
}

// The number of words to rank (more than there are ranks them all).
int word_count(double top) { return tool::checked_option(tool::kTopRange, "top", top); }

// Settings given as {"sigma", "advance_root", "advance", "resample"}, each optional.
tool::given_settings settings_from_object(const std::string& text) {
  tool::given_settings given;
  if (text.empty()) return given;
  const json object = tool::parse_json(text);
  if (!object.is_object())
    throw input_error(kModelName + ": expected the text of a model file or an object of settings");
  for (const auto& [key, value] : object.items()) {
    if (!value.is_number() || !std::isfinite(value.get<double>()))
      throw input_error(key + " must be a number");
    const double v = value.get<double>();
    if (key == "sigma") {
      given.sigma = v;
    } else if (key == "advance_root") {
      given.advance_root = v;
    } else if (key == "advance") {
      given.advance = v;
    } else if (key == "resample") {
      given.resample = checked_resample(v, "");
    } else {
      throw input_error("unknown setting \"" + key + "\"");
    }
  }
  return given;
}

// How the package hands a stroke over: numbers in memory (angles, or
// points as x, y pairs), or the stroke as a JSON object with "points" or
// "angles", read as a line of a strokes file is.
enum class stroke_form { angles = 0, points = 1, json = 2 };

// The stroke at `data`: `count` angles, or `count` points as x, y pairs,
// kept to the stroke rules.
stroke stroke_from_memory(std::uintptr_t data, int count, bool points) {
  const double* values = reinterpret_cast<const double*>(data);
  stroke s;
  if (points) {
    for (int i = 0; i < count; ++i) s.points.push_back({values[2 * i], values[2 * i + 1]});
  } else {
    s.angles.assign(values, values + count);
  }
  try {
    tool::check_stroke(s);
  } catch (const input_error& e) {
    throw input_error(kStrokeName + ": " + e.what());
  }
  return s;
}

// `count`: values in memory for angles and points, bytes of text for JSON.
stroke stroke_from_input(std::uintptr_t data, int count, int form) {
  switch (static_cast<stroke_form>(form)) {
    case stroke_form::angles:
      return stroke_from_memory(data, count, false);
    case stroke_form::points:
      if (count % 2 != 0) throw input_error(kStrokeName + ": a flat points array needs an even length");
      return stroke_from_memory(data, count / 2, true);
    case stroke_form::json:
      return tool::parse_stroke_record(text_at(data, count), kStrokeName).shape;
  }
  throw std::invalid_argument("unknown stroke form " + std::to_string(form));
}

// "" when a stroke of `count` values (angles, or x and y of points) may be
// copied in, else the error object: checked before memory is asked for.
std::string stroke_count_error(double count, int form) {
  return guarded([&]() -> std::string {
    const bool points = static_cast<stroke_form>(form) == stroke_form::points;
    const double n = points ? std::ceil(count / 2) : count;
    try {
      tool::check_stroke_size(n < 1e18 ? static_cast<std::size_t>(n) : std::size_t(-1), points);
    } catch (const input_error& e) {
      throw input_error(kStrokeName + ": " + e.what());
    }
    return "";
  });
}

// The options of a call, as the package passes them: a JSON object whose
// names are among `known`.
struct call_options {
  double top = 0;
  bool y_down = false;
  double resample = 0;  // 0: the model's
  bool position_weights = true;
  double reject = std::nan("");  // NaN: none
};

call_options options_from_json(const std::string& text, std::initializer_list<std::string_view> known,
                               double default_top) {
  call_options out;
  out.top = default_top;
  const json object = tool::parse_json(text);
  if (!object.is_object()) throw input_error("the options must be an object");
  for (const auto& [name, value] : object.items()) {
    if (std::find(known.begin(), known.end(), name) == known.end())
      throw input_error("unknown option \"" + name + "\"");
    if (value.is_null()) continue;  // as if left out
    const bool flag = name == "yDown" || name == "positionWeights";
    if (flag && !value.is_boolean()) throw input_error(tool::option_error(name, "true or false", value.dump()));
    if (!flag && !value.is_number()) {
      const std::string range = name == "top"      ? tool::kTopRange.text()
                                : name == "reject" ? tool::kRejectRange.text()
                                                   : tool::kResampleRange.text();
      throw input_error((name == "resample" ? kStrokeName + ": " : "") + tool::option_error(name, range, value.dump()));
    }
    if (name == "top") out.top = value.get<double>();
    if (name == "resample") out.resample = value.get<double>();
    if (name == "reject") out.reject = value.get<double>();
    if (name == "yDown") out.y_down = value.get<bool>();
    if (name == "positionWeights") out.position_weights = value.get<bool>();
  }
  if (!std::isnan(out.reject)) tool::checked_option(tool::kRejectRange, "reject", out.reject);
  return out;
}

// Runs `body`; the decoder's own objections become errors of the stroke,
// as the command line words them for a stroke file.
template <typename Body>
auto in_stroke_terms(Body&& body) {
  try {
    return body();
  } catch (const input_error& e) {
    throw input_error(kStrokeName + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw input_error(kStrokeName + ": " + e.what());
  }
}

// position_weights as one row per sample, one weight per position of the word.
json weight_rows(const decode_result& result) {
  json rows = json::array();
  const std::size_t width = result.word.size();
  for (std::size_t start = 0; width > 0 && start < result.position_weights.size(); start += width)
    rows.push_back(std::vector<double>(result.position_weights.begin() + start,
                                       result.position_weights.begin() + start + width));
  return rows;
}

}  // namespace

class js_decoder {
 public:
  // "" once loaded, else the error object. `model_text` is a model file's
  // JSON, `settings_text` an object of settings; either may be empty.
  std::string load(std::uintptr_t dictionary_data, int dictionary_length, std::uintptr_t model_data,
                   int model_length, const std::string& settings_text) {
    return guarded([&]() -> std::string {
      // In the command line's order: the model, the settings, the dictionary.
      std::optional<tool::model_file> model;
      if (model_length > 0) model = tool::parse_model(text_at(model_data, model_length), kModelName);
      const tool::run_settings settings =
          tool::combine_settings(settings_from_object(settings_text), model);
      const std::string error = settings_error(settings.model);
      if (!error.empty()) throw input_error(error);
      word_list dictionary = dictionary_from_text(text_at(dictionary_data, dictionary_length));
      warning_ = model ? tool::model_dictionary_warning(dictionary.get(), kDictionaryName,
                                                        kModelName, *model)
                       : std::string();
      decoder_.emplace(dictionary.get(), settings.model);
      resample_ = settings.resample;
      checksum_ = tool::dictionary_checksum(dictionary.get());
      words_ = tool::listed_words(dictionary.get());
      return "";
    });
  }

  std::string decode(std::uintptr_t data, int count, int form, const std::string& options_text) const {
    return guarded([&] {
      const call_options o =
          options_from_json(options_text, {"top", "yDown", "resample", "positionWeights", "reject"}, 0);
      const decode_result result = decode_stroke(
          stroke_from_input(data, count, form), shape(o.y_down, o.resample),
          {.top = word_count(o.top), .position_weights = o.position_weights, .threads = 1});
      json out = tool::result_json(result);
      if (o.position_weights) out["positionWeights"] = weight_rows(result);
      if (!std::isnan(o.reject)) out["rejected"] = tool::is_rejected(result.probability, o.reject);
      return out.dump();
    });
  }

  std::string live(std::uintptr_t data, int count, int form, const std::string& options_text) const {
    return guarded([&] {
      const call_options o = options_from_json(options_text, {"top", "yDown", "resample"}, 3);
      const stroke s = stroke_from_input(data, count, form);
      const shape_options options = shape(o.y_down, o.resample);
      const int top = word_count(o.top);
      const std::vector<live_guess> found =
          in_stroke_terms([&] { return tool::live_guesses_for_points(*decoder_, s, options, top); });
      return tool::live_json(found).dump();
    });
  }

  std::string render(std::uintptr_t data, int count, int form, const std::string& options_text) const {
    return guarded([&] {
      const call_options o = options_from_json(options_text, {"yDown", "resample"}, 0);
      const stroke s = stroke_from_input(data, count, form);
      const shape_options options = shape(o.y_down, o.resample);
      tool::render_input input;
      input.result = decode_stroke(s, options, {.top = 3, .position_weights = true, .threads = 1});
      input.raw = o.y_down ? tool::flip_y(s.points) : s.points;
      input.path = tool::decoding_path(s, options);
      return json{{"svg", tool::render_svg(input)}}.dump();
    });
  }

  std::string info() const {
    return guarded([&] {
      return tool::info_json({words_, checksum_, decoder_->settings(), resample_, std::nullopt, warning_}).dump();
    });
  }

 private:
  // `resample` 0: the model's.
  shape_options shape(bool y_down, double resample) const {
    return {.resample = resample != 0 ? checked_resample(resample, kStrokeName + ": ") : resample_, .y_down = y_down};
  }

  decode_result decode_stroke(const stroke& s, const shape_options& shape,
                              const decode_options& options) const {
    return in_stroke_terms(
        [&] { return decoder_->decode(tool::decoding_angles(s, shape), options); });
  }

  std::optional<decoder> decoder_;
  int resample_ = 48;
  std::string checksum_;
  std::string warning_;
  std::vector<std::string> words_;
};

// Bytes the allocator holds for the program: the tests see memory come back.
std::size_t heap_bytes_in_use() { return mallinfo().uordblks; }

}  // namespace vantrel::wasm

EMSCRIPTEN_BINDINGS(vantrel) {
  using vantrel::wasm::js_decoder;
  emscripten::class_<js_decoder>("NativeDecoder")
      .constructor<>()
      .function("load", &js_decoder::load)
      .function("decode", &js_decoder::decode)
      .function("live", &js_decoder::live)
      .function("render", &js_decoder::render)
      .function("info", &js_decoder::info);
  emscripten::function("heapBytesInUse", &vantrel::wasm::heap_bytes_in_use);
  emscripten::function("outOfMemory", &vantrel::wasm::out_of_memory_json);
  emscripten::function("strokeCountError", &vantrel::wasm::stroke_count_error);
}
