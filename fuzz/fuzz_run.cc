// The whole command-line run on arbitrary input. The input is split at its
// first '|' into a dictionary file and an observation file, and vantrel runs
// on them in normal and in verbose mode. Every run must either print a well
// formed result (status 0, nothing on the error stream) or fail with exactly
// one "vantrel: " line (status 1) and no result. A result must be, byte for
// byte, what the library's step-by-step operations (tries, relation, message
// tables, best word, labels) print for the same files, in both modes.
//
// A run that decodes is then decoded again through the library by every
// route the engine has (decode_routes.h): with and without position
// weights, without labels, and under a learned model of the same words.
// The standard model's routes must agree bit for bit; a learned model's
// on the word, the ranking and the labels, its exact routes bit for bit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decoder_core.h"
#include "decoder_internals.h"
#include "driver.h"
#include "label_without_total.h"
#include "reference_run.h"
#include "vantrel/decoder.h"
#include "vantrel/input_files.h"
#include "vantrel/state_model.h"
#include "vantrel/vantrel.h"

namespace {

// An in-memory file with a path the driver can open.
struct memory_file {
  int fd = memfd_create("vantrel-fuzz", 0);
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  void assign(std::string_view bytes) const {
    if (ftruncate(fd, 0) != 0) std::abort();
    if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
  }
};

struct captured_run {
  int status;
  std::string out;
  std::string err;
};

// The buffer and size of a memory stream are final only once it is closed.
std::string take(FILE* stream, char*& buffer, size_t& size) {
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

captured_run run(const memory_file& dict, const memory_file& data, bool verbose) {
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_size = 0;
  size_t err_size = 0;
  FILE* out = open_memstream(&out_buf, &out_size);
  FILE* err = open_memstream(&err_buf, &err_size);
  std::string args[] = {"vantrel", dict.path, data.path, "-v"};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  const int status = vantrel::run_vantrel(verbose ? 4 : 3, argv, out, err);
  std::string out_text = take(out, out_buf, out_size);
  return {status, std::move(out_text), take(err, err_buf, err_size)};
}

void require(bool condition) {
  if (!condition) std::abort();
}

bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// "^WORD$, w/ prob=0.123456\nLABELS\n" with one label per observation, each
// a marker or a letter of the word.
void check_result(std::string_view out, size_t num_values) {
  const size_t comma = out.find(", w/ prob=");
  require(comma != std::string_view::npos && comma >= 3);
  const std::string_view word = out.substr(0, comma);
  require(word.front() == '^' && word.back() == '$');
  require(all_of(word.substr(1, word.size() - 2), "R9U7L1D3*"));
  const size_t line_end = out.find('\n');
  const std::string_view prob = out.substr(comma + 10, line_end - comma - 10);
  const size_t point = prob.find('.');
  require(point != std::string_view::npos && point > 0 && prob.size() == point + 7);
  require(all_of(prob.substr(0, point), "0123456789") && all_of(prob.substr(point + 1), "0123456789"));
  const std::string_view labels = out.substr(line_end + 1);
  require(labels.size() == num_values + 1 && labels.back() == '\n');
  for (char c : labels.substr(0, num_values)) require(c == '^' || c == '$' || word.find(c) != std::string_view::npos);
}

void check_failure(const captured_run& r) {
  require(r.status == 1);
  require(r.err.rfind("vantrel: ", 0) == 0 && r.err.size() > 10);
  require(r.err.find('\n') == r.err.size() - 1);
}

std::vector<double> read_values(const memory_file& data) {
  FILE* in = std::fopen(data.path.c_str(), "r");
  require(in != nullptr);
  std::vector<double> values = vantrel::read_observations(in, "data");
  std::fclose(in);
  return values;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void require_same_ranking(const vantrel::decode_result& a, const vantrel::decode_result& b) {
  require(a.word == b.word && a.fits == b.fits && a.top.size() == b.top.size());
  for (std::size_t k = 0; k < a.top.size(); ++k) require(a.top[k].entry == b.top[k].entry);
}

// The word, the ranking and every weight, bit for bit.
void require_same_bits(const vantrel::decode_result& a, const vantrel::decode_result& b) {
  require_same_ranking(a, b);
  require(same_bits(a.probability, b.probability) && a.labels == b.labels);
  for (std::size_t k = 0; k < a.top.size(); ++k) require(same_bits(a.top[k].probability, b.top[k].probability));
  require(a.position_weights.size() == b.position_weights.size());
  for (std::size_t i = 0; i < a.position_weights.size(); ++i)
    require(same_bits(a.position_weights[i], b.position_weights[i]));
}

using vantrel::decode_route;
using vantrel::decoder_internals;

// Every route of the standard model gives the bits decode() gives.
void check_standard_routes(const vantrel::decoder& dec, const std::vector<double>& angles) {
  const vantrel::decode_result plain = dec.decode(angles, {.top = 3});
  for (decode_route route : {decode_route::streamed, decode_route::kept_rows, decode_route::checkpoints}) {
    const std::optional<vantrel::decode_result> r = decoder_internals::decode_by(dec, angles, {.top = 3}, route);
    require(r.has_value() || route == decode_route::streamed);  // the streamed labels may defer
    if (r) require_same_bits(*r, plain);
  }
  vantrel::decode_result ranked = *decoder_internals::decode_by(dec, angles, {.top = 3, .labels = false},
                                                                decode_route::best_word_only);
  ranked.labels = plain.labels;
  require_same_bits(ranked, plain);
  const vantrel::decode_options weights{.top = 3, .position_weights = true};
  const vantrel::decode_result weighted = dec.decode(angles, weights);
  require(weighted.labels == plain.labels && same_bits(weighted.probability, plain.probability));
  require_same_bits(*decoder_internals::decode_by(dec, angles, weights, decode_route::kept_rows), weighted);
  require_same_bits(*decoder_internals::decode_by(dec, angles, weights, decode_route::checkpoints), weighted);
}

// A learned model's routes: the exact ones bit for bit, the others on the
// word, the ranking and the labels, with weights within their rounding.
void check_learned_routes(const vantrel::decoder& dec, const std::vector<double>& angles) {
  const vantrel::decode_options weights{.top = 3, .position_weights = true};
  const vantrel::decode_result exact = *decoder_internals::decode_by(dec, angles, weights, decode_route::kept_rows);
  require_same_bits(*decoder_internals::decode_by(dec, angles, weights, decode_route::checkpoints), exact);
  const double spread = 4 * vantrel::rounding_spread(static_cast<int>(angles.size()));
  for (decode_route route : {decode_route::groups, decode_route::streamed_learned}) {
    const std::optional<vantrel::decode_result> r = decoder_internals::decode_by(dec, angles, {.top = 3}, route);
    if (!r) continue;  // near ties: the exact route decides
    require_same_ranking(*r, exact);
    require(r->labels == exact.labels);
    require(std::fabs(r->probability - exact.probability) <= spread * exact.probability);
  }
  const vantrel::decode_result plain = dec.decode(angles, {.top = 3});
  require_same_ranking(plain, exact);
  require(plain.labels == exact.labels);
}

void check_routes(const memory_file& dict, const std::vector<double>& angles) {
  const vantrel::word_list words = vantrel::read_dictionary(dict.path.c_str());
  check_standard_routes(vantrel::decoder(words.get()), angles);
  static const vantrel::model_settings learned = [] {
    vantrel::model_settings s;
    s.states = std::make_shared<const vantrel::state_model>(vantrel::uniform_state_model(2, 0.8, 0.5, 0.2));
    return s;
  }();
  check_learned_routes(vantrel::decoder(words.get(), learned), angles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const memory_file dict;
  static const memory_file data;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const size_t split = input.find('|');
  dict.assign(input.substr(0, split));
  data.assign(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  const captured_run normal = run(dict, data, false);
  const captured_run verbose = run(dict, data, true);
  require(normal.status == verbose.status);
  if (normal.status == 0) {
    require(normal.err.empty() && verbose.err.empty());
    const std::vector<double> values = read_values(data);
    check_result(normal.out, values.size());
    require(normal.out == vantrel::testing::reference_run(dict.path, data.path, false));
    require(verbose.out == vantrel::testing::reference_run(dict.path, data.path, true));
    check_routes(dict, values);
  } else {
    check_failure(normal);
    require(normal.err == verbose.err);
    require(normal.out.empty());
    require(verbose.out.find(", w/ prob=") == std::string::npos);
  }
  return 0;
}
