// vantrel.CharacterTable, vantrel.CharacterDecoder and vantrel.CharacterSession:
// drawings of several strokes against a table of characters. Results are
// the dicts `vantrel-tool decode --characters --format json` prints.
#include <pybind11/stl.h>

#include <memory>
#include <optional>

#include "bindings.h"
#include "python_objects.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke_rules.h"

namespace vantrel::python {

namespace {

// Links a parsed table, a decoder built from a table and a model, and a session that grows a
// drawing over a decoder, and exposes the three to Python. A whole drawing goes through
// decode_strokes, which converts the strokes under the GIL and releases it for the decoding; a
// session keeps its own readings and is ranked in session_result. Both paths end in as_python,
// which turns the result into a dict by way of JSON text. Ownership runs from session to decoder
// and from decoder to the Python table and model, so what a later object was built from outlives
// it.
struct table_object {
  std::shared_ptr<const tool::character_table> table;
  std::string text;  // what it was read from, for pickling
  std::string name;
};

// The Python objects are kept as they were given: the table and model properties return them, and
// pickling stores them in place of the decoder, which is built again on loading.
struct character_decoder_object {
  std::unique_ptr<tool::character_decoder> dec;
  py::object table;  // the Python objects it was built from
  py::object model;
};

// Members are destroyed in reverse order, so the session goes before the share in the decoder it
// was made from. Keep owner declared first.
struct session_object {
  std::shared_ptr<const character_decoder_object> owner;  // keeps the decoder alive
  tool::character_session session;
};

// Parses at once, so a bad table raises here and not at the first decode. Unpickling comes through
// here too, with the stored text and name, and so repeats the same parse.
table_object table_from_text(const std::string& text, const std::string& name) {
  return {std::make_shared<const tool::character_table>(tool::character_table::parse(text, name)), text, name};
}

// The whole content of the file is kept in the object, so a pickled table can be loaded where the
// file does not exist.
table_object table_from_file(const py::handle& path) {
  const std::string file = file_path(path);
  return table_from_text(tool::read_input(file), tool::display_name(file));
}

// Serves both the constructor and unpickling. A model of None is replaced by a default Model
// object before the type check, so the model property holds a real Model and never None.
std::shared_ptr<character_decoder_object> make_character_decoder(const py::object& table, py::object model) {
  if (!py::isinstance<table_object>(table)) throw py::type_error("table must be a vantrel.CharacterTable");
  if (model.is_none()) model = py::module_::import("vantrel._vantrel").attr("Model")();
  if (!py::isinstance<model_object>(model)) throw py::type_error("model must be a vantrel.Model");
  const table_object& t = table.cast<const table_object&>();
  const model_object& m = model.cast<const model_object&>();
  auto out = std::make_shared<character_decoder_object>();
  {
    // No Python call may be made inside this block. t and m refer into objects that the table and
    // model handles keep alive, so reading them without the GIL does not depend on reference
    // counts changing.
    py::gil_scoped_release unlocked;
    // The second shape option is the y-down flag; it is fixed at false, so pen points are taken
    // with y up.
    out->dec = std::make_unique<tool::character_decoder>(*t.table, m.file.settings,
                                                          tool::shape_options{m.file.resample, false});
  }
  out->table = table;
  out->model = model;
  return out;
}

// The bounds are checked once the whole iterable has been read. Exactly kMaxEntryStrokes strokes
// pass; one more raises an error that gives both numbers.
std::vector<tool::stroke> strokes_from_python(const py::iterable& strokes) {
  std::vector<tool::stroke> out = strokes_from_iterable(strokes);
  if (out.empty()) throw input_error("a drawing needs at least one stroke");
  if (out.size() > static_cast<std::size_t>(tool::kMaxEntryStrokes))
    throw input_error(std::to_string(out.size()) + " strokes, more than " + std::to_string(tool::kMaxEntryStrokes));
  return out;
}

// Called for the exception it raises on a value out of range; the returned value is not needed.
void check_top(int top) { tool::checked_option(tool::kTopRange, "top", top); }

// Calls into Python's json module, so the GIL must be held. Using the serialised text keeps the
// dict's keys and nesting those of character_result_json, with no second list of fields to
// maintain here.
py::object as_python(const tool::character_decoder& dec, const tool::character_decoding& decoding) {
  return py::module_::import("json").attr("loads")(tool::character_result_json(dec, decoding).dump());
}

// With prefix false the entries of exactly these strokes are ranked; with prefix true, those that
// start with them. A bad top raises before any stroke is read.
py::object decode_strokes(const character_decoder_object& d, const py::iterable& strokes, int top, bool prefix) {
  check_top(top);
  // The strokes become C++ values here, while the GIL is held, so that the decoding below reads no
  // Python object.
  const std::vector<tool::stroke> shapes = strokes_from_python(strokes);
  tool::character_decoding decoding;
  {
    // The decoding is declared outside this block because as_python needs both the result and the
    // GIL, which is back once the block ends.
    py::gil_scoped_release unlocked;
    decoding = tool::decode_drawing(*d.dec, shapes, top, prefix);
  }
  return as_python(*d.dec, decoding);
}

// A session's result in the same shape: its kept readings and the entries.
py::object session_result(const session_object& s, int top, bool complete) {
  check_top(top);
  // The GIL stays held, as it does when a stroke is added, so the readings and the ranked entries
  // describe the same drawing even if another thread uses the session.
  tool::character_decoding decoding{s.session.readings(), complete ? s.session.complete(top) : s.session.candidates(top)};
  return as_python(*s.owner->dec, decoding);
}

}  // namespace

void bind_characters(py::module_& m) {
  py::class_<table_object>(m, "CharacterTable", R"doc(
A table of characters, each the direction-words of its strokes in writing
order, with a weight: one entry a line, "name<TAB>words" or
"name<TAB>weight<TAB>words", the words split by spaces; without weights
every entry is equally likely.
)doc")
      .def(py::init([](const std::string& text) { return table_from_text(text, "the table"); }), py::arg("text"),
           "From the text of a table. Raises ValueError for a line it cannot read.")
      .def_static("from_file", &table_from_file, py::arg("path"),
                  "Reads a table file. Raises OSError when it cannot be read, ValueError for bad content.")
      .def("__len__", [](const table_object& t) { return t.table->entries().size(); })
      .def(
          "__iter__",
          [](const table_object& t) {
            // The full list is built first, and the iterator returned walks that list, not the
            // table.
            py::list entries;
            for (const tool::character_entry& e : t.table->entries()) {
              py::list words;
              // An entry stores its words as indices into stroke_words(), so each is looked up to
              // give Python the text.
              for (int w : e.words) words.append(t.table->stroke_words()[w]);
              entries.append(py::make_tuple(e.name, e.weight, words));
            }
            return py::iter(entries);
          },
          "The (name, weight, stroke words) of every entry, in table order; weights sum to 1.")
      .def_property_readonly("stroke_words", [](const table_object& t) { return t.table->stroke_words(); },
                             "Every distinct stroke word, in the order of first use.")
      .def(py::pickle([](const table_object& t) { return py::make_tuple(t.text, t.name); },
                      [](const py::tuple& s) { return table_from_text(s[0].cast<std::string>(), s[1].cast<std::string>()); }));

  // There is no constructor: Python gets a session only from CharacterDecoder.session(), which
  // supplies the owner that every method here relies on.
  py::class_<session_object>(m, "CharacterSession", R"doc(
A drawing that grows a stroke at a time: each added stroke costs its own
decode and one depth of the table's trie, not the strokes before it.
)doc")
      .def(
          "add_stroke",
          [](session_object& s, const py::handle& stroke) {
            // The GIL stays held: it keeps two threads from changing one session at once.
            s.session.add_stroke(stroke_from_array(stroke));
          },
          py::arg("stroke"), "Adds a stroke (angles, shape (T,), or points, shape (N, 2)); ValueError for a bad one.")
      .def("undo_stroke", [](session_object& s) { s.session.undo_stroke(); }, "Drops the last stroke, if any.")
      .def("clear", [](session_object& s) { s.session.clear(); }, "Drops every stroke.")
      .def("__len__", [](const session_object& s) { return s.session.readings().size(); })
      .def("candidates", [](const session_object& s, int top) { return session_result(s, top, false); },
           py::arg("top") = 5, "Ranked among the characters that start with the strokes so far.")
      .def("complete", [](const session_object& s, int top) { return session_result(s, top, true); },
           py::arg("top") = 5, "Ranked among the characters of exactly the strokes so far.");

  // The shared_ptr holder is what lets session() take a share in the decoder; the default holder
  // has a single owner.
  py::class_<character_decoder_object, std::shared_ptr<character_decoder_object>>(m, "CharacterDecoder", R"doc(
Decodes drawings of several strokes against a CharacterTable; the strokes
are decoded under `model` (the standard model when None). Results are dicts:
{"char", "probability", "words", "strokes": [{"word", "probability",
"labels"}], "top": [{"char", "words", "probability"}]}, with "fits": False
(and "char" None) when no character fits.
)doc")
      .def(py::init(&make_character_decoder), py::arg("table"), py::arg("model") = py::none())
      .def(py::pickle([](const character_decoder_object& d) { return py::make_tuple(d.table, d.model); },
                      [](const py::tuple& t) { return make_character_decoder(t[0], t[1]); }))
      .def_readonly("table", &character_decoder_object::table)
      .def_readonly("model", &character_decoder_object::model)
      .def(
          "decode",
          [](const character_decoder_object& d, const py::iterable& strokes, int top) {
            return decode_strokes(d, strokes, top, false);
          },
          py::arg("strokes"), py::arg("top") = 5,
          "The characters of exactly these strokes, ranked; the posterior is exact.")
      .def(
          "candidates",
          [](const character_decoder_object& d, const py::iterable& strokes, int top) {
            return decode_strokes(d, strokes, top, true);
          },
          py::arg("strokes"), py::arg("top") = 5, "The characters that start with these strokes, ranked.")
      .def(
          "session",
          [](const std::shared_ptr<character_decoder_object>& d) {
            // Copying d into the session keeps it valid after Python drops the decoder, as in
            // CharacterDecoder(table).session().
            return session_object{d, tool::character_session(*d->dec)};
          },
          "A CharacterSession over this decoder, with no strokes yet.");
}

}  // namespace vantrel::python
