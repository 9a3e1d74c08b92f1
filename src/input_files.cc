// Checked reading of the dictionary and observation files. The formats are
// the C library's formatted input ("%i", "%s", "%lf"); every token is
// checked, and no count from the file sizes an allocation before its data
// has been read.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "heap_array.h"
#include "vantrel/vantrel.h"

namespace vantrel {
namespace {

// Tied to the "%999s" in read_dictionary, which needs one more place for the terminator: change
// both together.
constexpr int kWordBuffer = 1000;  // a word holds at most 999 characters

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

// Opening a directory for reading can succeed and fail only at the first read, so the type is
// asked for here. The handle owns the file before that test, so the throw closes it too.
file_handle open_input(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    throw input_error(std::string(path) + ": cannot open: " + std::strerror(errno));
  }
  file_handle handle(f);
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw input_error(std::string(path) + ": cannot read: is a directory");
  }
  return handle;
}

// The leading count, read as "%i\n" would (sign, 0x hex, 0 octal) but wide
// enough to tell a huge count from a wrapped one.
bool read_count(FILE* in, long long* count) {
  // The "\n" skips any run of white space, not just one line end, so the first entry may follow on
  // the same line. "010" reads as 8 and "0x10" as 16.
  return std::fscanf(in, "%lli\n", count) == 1;
}

std::string entry_label(const char* what, long long i, long long count) {
  return std::string(what) + " " + std::to_string(i) + " of " + std::to_string(count);
}

// Takes an unsigned char because isprint() is undefined for negative values other than EOF. A tab
// comes out as \x09.
std::string show_char(unsigned char c) {
  if (std::isprint(c)) return std::string("'") + static_cast<char>(c) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  return buf;
}

// Keeps error messages readable whatever bytes a word holds: "R", byte 0xC3, "7" is shown as
// R\xC37.
std::string printable(const char* word) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p) {
    if (std::isprint(*p)) {
      out += static_cast<char>(*p);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", *p);
      out += buf;
    }
  }
  return out;
}

// Copies the words, terminators included, into arrays the returned record points to. count rises
// only once an entry is filled, so it never covers an unset one. Both vectors must have the same
// length.
stringdist to_stringdist(const std::vector<std::string>& words, const std::vector<double>& weights) {
  const int n = static_cast<int>(words.size());
  stringdist dist{heap_array<char*>(n), heap_array<double>(n), 0};
  for (int i = 0; i < n; ++i) {
    dist.strings[i] = heap_array<char>(words[i].size() + 1);
    std::memcpy(dist.strings[i], words[i].c_str(), words[i].size() + 1);
    dist.probs[i] = weights[i];
    dist.count = i + 1;
  }
  return dist;
}

}  // namespace

// Reads the count, then that many word and weight pairs, and normalizes only when all have passed,
// so a bad entry yields an exception and no partial list. A count of 0 is accepted. Text after the
// last counted entry is left unread, apart from white space.
stringdist read_dictionary(FILE* in, const std::string& where) {
  long long count = 0;
  if (!read_count(in, &count)) throw input_error(where + ": the word count cannot be read");
  if (count < 0) {
    throw input_error(where + ": the word count " + std::to_string(count) + " is negative");
  }
  // to_stringdist() narrows the size to int, so a larger count must stop here.
  if (count > INT_MAX) {
    throw input_error(where + ": the word count " + std::to_string(count) + " is too large");
  }
  std::vector<std::string> words;
  std::vector<double> weights;
  char buf[kWordBuffer];
  for (long long i = 1; i <= count; ++i) {
    const std::string entry = where + ": " + entry_label("entry", i, count);
    if (std::fscanf(in, "%999s", buf) != 1) {
      throw input_error(entry + ": the word is missing (the file ends after " +
                        std::to_string(i - 1) + " entries)");
    }
    // A full buffer means either a word of exactly 999 characters or the start of a longer one.
    // The next character decides: white space or the end of the file closes the word, anything
    // else would otherwise be read as the start of its weight.
    if (std::strlen(buf) == kWordBuffer - 1) {
      const int next = std::getc(in);
      if (next != EOF && !std::isspace(next)) {
        throw input_error(entry + ": the word is longer than 999 characters");
      }
      if (next != EOF) std::ungetc(next, in);
    }
    double weight = 0.0;
    const int got = std::fscanf(in, "%lf\n", &weight);
    // fscanf gives EOF when the input ends before a number starts, and 0 when other text stands
    // there, such as "abc"; the message tells the two apart.
    if (got != 1) {
      throw input_error(entry + ": the weight of \"" + printable(buf) +
                        (got == EOF ? "\" is missing" : "\" is not a number"));
    }
    // "%lf" also accepts "inf" and "nan", so a successful read does not prove a usable weight.
    if (!std::isfinite(weight)) {
      throw input_error(entry + ": the weight of \"" + printable(buf) + "\" is not finite");
    }
    words.emplace_back(buf);
    weights.push_back(weight);
  }
  stringdist dist = to_stringdist(words, weights);
  normalize(dist);
  return dist;
}

stringdist read_dictionary(const char* path) {
  file_handle in = open_input(path);
  return read_dictionary(in.get(), path);
}

// Same scheme as read_dictionary, but an empty series is refused and the values are returned as
// read, without normalizing.
std::vector<double> read_observations(FILE* in, const std::string& where,
                                      const std::function<void(int)>& on_count) {
  long long count = 0;
  if (!read_count(in, &count)) throw input_error(where + ": the number of values cannot be read");
  if (count < 1) {
    throw input_error(where + ": the number of values is " + std::to_string(count) +
                      ", it must be at least 1");
  }
  if (count > INT_MAX) {
    throw input_error(where + ": the number of values " + std::to_string(count) + " is too large");
  }
  // Called once, after the count has passed its checks and before any value is read, so the caller
  // may hear of a count whose values then fail. An empty function is skipped.
  if (on_count) on_count(static_cast<int>(count));
  std::vector<double> values;
  for (long long i = 1; i <= count; ++i) {
    double v = 0.0;
    const int got = std::fscanf(in, "%lf\n", &v);
    const std::string value = where + ": " + entry_label("value", i, count);
    if (got == EOF) {
      throw input_error(value + " is missing (the file ends after " + std::to_string(i - 1) +
                        " values)");
    }
    if (got != 1) throw input_error(value + " is not a number");
    if (!std::isfinite(v)) throw input_error(value + " is not finite");
    values.push_back(v);
  }
  return values;
}

// The handle closes the file on return and also when a check or on_count throws.
std::vector<double> read_observations(const char* path, const std::function<void(int)>& on_count) {
  file_handle in = open_input(path);
  return read_observations(in.get(), path, on_count);
}

// Stops at the first character outside the set, naming the entry counted from 1. Case matters: "r"
// is refused. An empty word passes, as it has no character to test.
void check_direction_words(const stringdist& dist, const std::string& where) {
  static constexpr char kAllowed[] = "R9U7L1D3*";
  for (int i = 0; i < dist.count; ++i) {
    for (const char* p = dist.strings[i]; *p; ++p) {
      // strchr() would also match the terminating zero, but the loop ends before passing it one.
      if (std::strchr(kAllowed, *p) == nullptr) {
        throw input_error(where + ": " + entry_label("entry", i + 1, dist.count) + ": the word \"" +
                          printable(dist.strings[i]) + "\" holds " +
                          show_char(static_cast<unsigned char>(*p)) +
                          ", which is not one of R9U7L1D3*");
      }
    }
  }
}

}  // namespace vantrel
