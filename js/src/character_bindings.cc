// Drawings of several strokes against a character table, as the JavaScript
// package sees them. Every call returns JSON text: the result (the object
// `vantrel-tool decode --characters --format json` prints), or {"error":
// "..."} with the message the command line gives.
#include <emscripten/bind.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/stroke_rules.h"

namespace vantrel::wasm {

namespace {

using json = nlohmann::ordered_json;

std::string error_text(const std::string& message) { return json{{"error", message}}.dump(); }

template <typename Body>
std::string answered(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return error_text("out of memory");
  } catch (const std::exception& e) {
    return error_text(e.what());
  }
}

std::string_view text_at(std::uintptr_t data, int length) {
  return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(length)};
}

// {"top": N, "complete": bool}, each optional.
struct drawing_options {
  int top = 5;
  bool complete = false;
};

drawing_options drawing_options_from(const std::string& text) {
  drawing_options out;
  const json object = json::parse(text);
  if (!object.is_object()) throw input_error("the options must be an object");
  for (const auto& [name, value] : object.items()) {
    if (value.is_null()) continue;
    if (name == "top") {
      if (!value.is_number()) throw input_error(tool::option_error("top", tool::kTopRange.text(), value.dump()));
      out.top = tool::checked_option(tool::kTopRange, "top", value.get<double>());
    } else if (name == "complete") {
      if (!value.is_boolean()) throw input_error("complete must be true or false");
      out.complete = value.get<bool>();
    } else {
      throw input_error("unknown option \"" + name + "\"");
    }
  }
  return out;
}

}  // namespace

class js_characters {
 public:
  // "" once loaded, else the error object; `model` a model file's JSON (or empty).
  std::string load(std::uintptr_t table_data, int table_length, std::uintptr_t model_data, int model_length) {
    return answered([&]() -> std::string {
      std::optional<tool::model_file> model;
      if (model_length > 0) model = tool::parse_model(text_at(model_data, model_length), "model");
      const tool::run_settings settings = tool::combine_settings({}, model);
      decoder_ = std::make_unique<tool::character_decoder>(
          tool::character_table::parse(text_at(table_data, table_length), "table"), settings.model,
          tool::shape_options{settings.resample, false});
      session_.emplace(*decoder_);
      return "";
    });
  }

  // A drawing ({"strokes": ...} or {"angles": ...}) decoded whole: among
  // entries of exactly its strokes, or those starting with them.
  std::string decode(std::uintptr_t data, int length, const std::string& options_text, bool prefix) const {
    return answered([&] {
      const drawing_options o = drawing_options_from(options_text);
      const tool::character_record record = tool::parse_character_record(text_at(data, length), "drawing");
      tool::character_decoding decoding;
      try {
        decoding = tool::decode_drawing(*decoder_, record.strokes, o.top, prefix);
      } catch (const input_error& e) {
        throw input_error(std::string("drawing: ") + e.what());
      }
      return tool::character_result_json(*decoder_, decoding).dump();
    });
  }

  // One stroke ({"points": ...} or {"angles": ...}) added to the drawing.
  std::string add_stroke(std::uintptr_t data, int length) {
    return answered([&]() -> std::string {
      session_->add_stroke(tool::parse_stroke_record(text_at(data, length), "stroke").shape);
      return "";
    });
  }

  void undo_stroke() { session_->undo_stroke(); }
  void clear() { session_->clear(); }
  int strokes() const { return static_cast<int>(session_->readings().size()); }

  // The drawing so far: candidates, or with "complete" the entries of exactly its strokes.
  std::string current(const std::string& options_text) const {
    return answered([&] {
      const drawing_options o = drawing_options_from(options_text);
      const tool::character_decoding decoding{session_->readings(),
                                              o.complete ? session_->complete(o.top) : session_->candidates(o.top)};
      return tool::character_result_json(*decoder_, decoding).dump();
    });
  }

  std::string info() const {
    return answered([&] {
      return json{{"characters", decoder_->table().entries().size()},
                  {"strokeWords", decoder_->table().stroke_words()}}
          .dump();
    });
  }

 private:
  std::unique_ptr<tool::character_decoder> decoder_;
  std::optional<tool::character_session> session_;
};

}  // namespace vantrel::wasm

EMSCRIPTEN_BINDINGS(vantrel_characters) {
  using vantrel::wasm::js_characters;
  emscripten::class_<js_characters>("NativeCharacters")
      .constructor<>()
      .function("load", &js_characters::load)
      .function("decode", &js_characters::decode)
      .function("addStroke", &js_characters::add_stroke)
      .function("undoStroke", &js_characters::undo_stroke)
      .function("clear", &js_characters::clear)
      .function("strokes", &js_characters::strokes)
      .function("current", &js_characters::current)
      .function("info", &js_characters::info);
}
