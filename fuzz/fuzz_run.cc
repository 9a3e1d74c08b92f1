// The whole command-line run on arbitrary input. The input is split at its
// first '|' into a dictionary file and an observation file, and vantrel runs
// on them in normal and in verbose mode. Every run must either print a well
// formed result (status 0, nothing on the error stream) or fail with exactly
// one "vantrel: " line (status 1) and no result. A result must be, byte for
// byte, what the library's step-by-step operations (tries, relation, message
// tables, best word, labels) print for the same files, in both modes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "reference_run.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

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
  } else {
    check_failure(normal);
    require(normal.err == verbose.err);
    require(normal.out.empty());
    require(verbose.out.find(", w/ prob=") == std::string::npos);
  }
  return 0;
}
