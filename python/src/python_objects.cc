#include "python_objects.h"

#include <cmath>
#include <filesystem>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/points_reader.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::python {

namespace {

std::string shape_text(const py::array& a) {
  std::string out = "(";
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (d > 0) out += ", ";
    out += std::to_string(a.shape(d));
  }
  return out + (a.ndim() == 1 ? ",)" : ")");
}

bool is_path(const py::handle& value) {
  return py::isinstance<py::str>(value) || py::hasattr(value, "__fspath__");
}

}  // namespace

tool::stroke stroke_from_array(const py::handle& value) {
  using float_array = py::array_t<double, py::array::c_style | py::array::forcecast>;
  float_array a;
  try {
    a = py::cast<float_array>(value);
  } catch (const py::cast_error&) {
    throw input_error("a stroke must be an array of numbers");
  } catch (const py::error_already_set&) {  // numpy could not convert it
    throw input_error("a stroke must be an array of numbers");
  }
  tool::stroke s;
  const double* data = a.data();
  if (a.ndim() == 1) {
    s.angles.assign(data, data + a.shape(0));
    return s;
  }
  if (a.ndim() != 2 || a.shape(1) != 2)
    throw input_error("a stroke must be angles of shape (T,) or points of shape (N, 2), not " +
                      shape_text(a));
  const py::ssize_t n = a.shape(0);
  if (n < 2) throw input_error("a stroke needs at least two points, found " + std::to_string(n));
  s.points.reserve(static_cast<std::size_t>(n));
  for (py::ssize_t i = 0; i < n; ++i) {
    const tool::point p{data[2 * i], data[2 * i + 1]};
    if (!(std::fabs(p.x) <= tool::kMaxCoordinate) || !(std::fabs(p.y) <= tool::kMaxCoordinate))
      throw input_error("point " + std::to_string(i) + ": coordinate is not a number within +-1e9");
    s.points.push_back(p);
  }
  return s;
}

labelled_set labelled_from_python(const py::handle& labelled) {
  if (is_path(labelled)) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(labelled));
    labelled_set set;
    set.source = tool::display_name(path);
    set.text = std::make_shared<const std::string>(tool::read_input(path));
    return set;
  }
  labelled_set set;
  set.source = "labelled";
  std::size_t index = 0;
  for (const py::handle pair : labelled) {
    labelled_item item;
    item.where = "labelled[" + std::to_string(index++) + "]";
    try {
      const auto [stroke, word] = py::cast<std::pair<py::object, std::string>>(pair);
      item.record.word = tool::marked_word(word);
      item.record.shape = stroke_from_array(stroke);
    } catch (const py::cast_error&) {
      item.error = item.where + ": expected a (stroke, word) pair";
    } catch (const input_error& e) {
      item.error = item.where + ": " + e.what();
    }
    set.items.push_back(std::move(item));
  }
  return set;
}

int thread_count(int threads) {
  if (threads < 0) throw std::invalid_argument("threads must be 0 (every core) or more");
  return threads == 0 ? available_cores() : threads;
}

}  // namespace vantrel::python
