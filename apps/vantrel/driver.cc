/*
 * Decodes one stroke against a dictionary and turns every outcome into text and an exit status.
 * run() does the work in order: read and check the dictionary, build the decoder, read the angles,
 * decode and print. It signals bad input by throwing, and run_vantrel turns the exceptions into
 * one line on err with status 1. Output is buffered, so a run counts as successful only once the
 * final flush has gone through.
 */
#include "driver.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"
#include "vantrel/version.h"

namespace vantrel {
namespace {

void print_structures(FILE* out, const decoder& dec) {
  std::fputs("prefix tree...\n", out);
  print_tree(out, dec.prefix_trie());
  std::fputs("\nsuffix tree...\n", out);
  print_tree(out, dec.suffix_trie());
  std::fputs("\nunification...\n", out);
  print_unification(out, dec.relation());
  std::fputs("\n", out);
}

void print_result(FILE* out, const decode_result& result) {
  std::fprintf(out, "%s, w/ prob=%lf\n", result.word.c_str(), result.probability);
  std::fputs(result.labels.c_str(), out);
  std::fputs("\n", out);
}

// Output that did not reach its file is a failure, not a result.
bool report_write_failure(FILE* out, FILE* err) {
  // errno is saved at once, before a later call can change it.
  const bool flushed = std::fflush(out) == 0;
  const int flush_errno = errno;
  // ferror also catches a write that failed earlier although the last flush succeeded; its errno
  // is gone by then, hence the general message.
  if (flushed && !std::ferror(out)) return false;
  std::fprintf(err, "vantrel: cannot write the output: %s\n",
               flushed ? "a write failed" : std::strerror(flush_errno));
  return true;
}

int run(int argc, char** argv, FILE* out) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "vantrel %s\n", kVersion);
    return 0;
  }
  // Too few arguments print the usage on out and still return 0.
  if (argc < 3) {
    std::fputs("Proper usage: \nvantrel.exe <dictionary> <data> [-v]\n", out);
    return 0;
  }
  const char* dict_path = argv[1];
  const char* data_path = argv[2];
  // Only the third argument is looked at; anything other than -v there is ignored.
  const bool verbose = argc > 3 && std::strcmp(argv[3], "-v") == 0;
  if (verbose) std::fprintf(out, "Reading dictionary from file %s\n", dict_path);

  const word_list dict = read_dictionary(dict_path);
  // Tested before the decoder is built, so an empty dictionary is reported as an input error
  // naming the file.
  if (dict.size() == 0) throw input_error(std::string(dict_path) + ": the dictionary holds no words");
  check_direction_words(dict.get(), dict_path);
  const decoder dec(dict.get());
  if (verbose) print_structures(out, dec);

  if (verbose) std::fprintf(out, "reading observations from file %s...\n", data_path);
  const std::vector<double> angles = read_observations(data_path, [&](int count) {
    if (verbose) std::fprintf(out, "reading %i data points...\n", count);
  });
  print_result(out, dec.decode(angles));
  return 0;
}

}  // namespace

// The std::exception handler has to stay last, as it would also catch std::bad_alloc.
int run_vantrel(int argc, char** argv, FILE* out, FILE* err) {
  int status = 1;
  try {
    status = run(argc, argv, out);
  } catch (const input_error& e) {
    std::fprintf(err, "vantrel: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("vantrel: out of memory\n", err);
    return 1;
  } catch (const std::exception& e) {
    // Input that passed the readers' checks but not the decoder's own.
    std::fprintf(err, "vantrel: internal error: %s\n", e.what());
    return 1;
  }
  return report_write_failure(out, err) ? 1 : status;
}

}  // namespace vantrel
