// Checked reading of the dictionary and observation files. The formats are
// the C library's formatted input ("%i", "%s", "%lf"); every token is
// checked, and no count from the file sizes an allocation before its data
// has been read.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/heap_array.h"
#include "vantrel/input_files.h"

namespace vantrel {
namespace {

constexpr int kWordBuffer = kLongestWord + 1;
static_assert(kLongestWord == 999, "the \"%999s\" below reads the longest word");

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

file_handle open_input(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    throw file_error(std::string(path) + ": cannot open: " + std::strerror(errno));
  }
  file_handle handle(f);
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw file_error(std::string(path) + ": cannot read: is a directory");
  }
  return handle;
}

// Reads past white space, as " " in a scanf format does.
void skip_space(FILE* in) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c != EOF) std::ungetc(c, in);
}

// The leading count, read as "%i\n" would (sign, 0x hex, 0 octal) but wide
// enough to tell a huge count from a wrapped one. `what` names it in errors.
// A count written with a decimal point ("6.0") is refused: "%i" would stop
// at the point and the ".0" would silently become the first value.
long long read_count(FILE* in, const std::string& where, const std::string& what) {
  long long count = 0;
  if (std::fscanf(in, "%lli", &count) != 1) throw input_error(where + ": " + what + " cannot be read");
  const int next = std::getc(in);
  if (next == '.') throw input_error(where + ": " + what + " is not a whole number");
  if (next != EOF) std::ungetc(next, in);
  skip_space(in);
  return count;
}

// Follows a number character by character as "%lf" reads it: a sign, then
// decimal or 0x hexadecimal digits with a point and an exponent, or "inf",
// "infinity", "nan" or "nan(chars)". take(c) tells whether c still belongs
// to it; strtod then decides whether what was taken is a whole number.
class number_scanner {
 public:
  bool take(char c) {
    const int lower = std::tolower(static_cast<unsigned char>(c));
    switch (part_) {
      case part::start:
        if (c == '+' || c == '-') {
          part_ = part::sign;
          return true;
        }
        [[fallthrough]];
      case part::sign:
        if (lower == 'i' || lower == 'n') {
          word_ = lower == 'i' ? "infinity" : "nan";
          matched_ = 1;
          part_ = part::word;
          return true;
        }
        if (c == '0') {
          any_digit_ = true;
          part_ = part::zero;
          return true;
        }
        part_ = part::integer;
        return take_in_body(c, lower);
      case part::zero:
        part_ = part::integer;
        if (lower == 'x') {
          hex_ = true;
          any_digit_ = false;
          return true;
        }
        return take_in_body(c, lower);
      case part::word:
        if (word_[matched_] != '\0' && lower == word_[matched_]) {
          ++matched_;
          return true;
        }
        if (std::strcmp(word_, "nan") == 0 && matched_ == 3 && c == '(') {
          part_ = part::nan_chars;
          return true;
        }
        return false;
      case part::nan_chars:
        if (c == ')') part_ = part::nan_closed;
        return c == ')' || c == '_' || std::isalnum(static_cast<unsigned char>(c));
      case part::nan_closed:
        return false;
      default:
        return take_in_body(c, lower);
    }
  }

 private:
  enum class part { start, sign, zero, integer, fraction, exponent_mark, exponent, word, nan_chars, nan_closed };

  bool take_in_body(char c, int lower) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c));
    const bool mantissa_digit = hex_ ? std::isxdigit(static_cast<unsigned char>(c)) : digit;
    switch (part_) {
      case part::integer:
      case part::fraction:
        if (mantissa_digit) {
          any_digit_ = true;
          return true;
        }
        if (c == '.' && part_ == part::integer) {
          part_ = part::fraction;
          return true;
        }
        if (any_digit_ && lower == (hex_ ? 'p' : 'e')) {
          part_ = part::exponent_mark;
          return true;
        }
        return false;
      case part::exponent_mark:
        part_ = part::exponent;
        return digit || c == '+' || c == '-';
      default:
        return digit;
    }
  }

  part part_ = part::start;
  bool hex_ = false;
  bool any_digit_ = false;
  const char* word_ = nullptr;  // "infinity" or "nan", matched_ characters in
  size_t matched_ = 0;
};

enum class value_read { ok, missing, not_a_number };

// Reads one value as "%lf\n" defines it: the longest run of characters that
// starts a number, which must then be a whole number, then any white space.
// (glibc's fscanf takes "0.3e", a value cut short in its exponent, as 0.3.)
value_read read_value(FILE* in, double* value) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return value_read::missing;
  std::string text;
  number_scanner scanner;
  while (c != EOF && scanner.take(static_cast<char>(c))) {
    text += static_cast<char>(c);
    c = std::getc(in);
  }
  if (c != EOF) std::ungetc(c, in);
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) return value_read::not_a_number;
  skip_space(in);
  return value_read::ok;
}

// "1 entry", "2 entries".
std::string counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string entry_label(const char* what, long long i, long long count) {
  return std::string(what) + " " + std::to_string(i) + " of " + std::to_string(count);
}

std::string show_char(unsigned char c) {
  if (std::isprint(c)) return std::string("'") + static_cast<char>(c) + "'";
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  return buf;
}

std::string printable(std::string_view word) {
  std::string out;
  for (const char c : word) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isprint(byte)) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", byte);
      out += buf;
    }
  }
  return out;
}

}  // namespace

word_list read_word_list(FILE* in, const std::string& where) {
  const long long count = read_count(in, where, "the word count");
  if (count < 0) {
    throw input_error(where + ": the word count " + std::to_string(count) + " is negative");
  }
  if (count > INT_MAX) {
    throw input_error(where + ": the word count " + std::to_string(count) + " is too large");
  }
  std::vector<std::string> words;
  std::vector<double> weights;
  char buf[kWordBuffer];
  for (long long i = 1; i <= count; ++i) {
    const std::string entry = where + ": " + entry_label("entry", i, count);
    int start = 0;
    int end = 0;
    if (std::fscanf(in, " %n%999s%n", &start, buf, &end) != 1) {
      throw input_error(entry + ": the word is missing (the file ends after " +
                        counted(i - 1, "entry", "entries") + ")");
    }
    const size_t length = static_cast<size_t>(end - start);
    std::string_view word(buf, length);
    std::string longer;  // the word with one character more, when there is one
    if (length == kWordBuffer - 1) {
      const int next = std::getc(in);
      if (next != EOF && !std::isspace(next)) longer = std::string(word) + static_cast<char>(next);
      if (next != EOF) std::ungetc(next, in);
    }
    check_word_text(longer.empty() ? word : longer, entry);
    double weight = 0.0;
    const value_read got = read_value(in, &weight);
    if (got != value_read::ok) {
      throw input_error(entry + ": the weight of \"" + printable(buf) +
                        (got == value_read::missing ? "\" is missing" : "\" is not a number"));
    }
    check_weight(buf, weight, entry);
    words.emplace_back(buf);
    weights.push_back(weight);
  }
  check_weight_sum(weights, where);
  return make_word_list(words, weights);
}

word_list read_dictionary(FILE* in, const std::string& where) {
  word_list list = read_word_list(in, where);
  normalize(list.get());
  return list;
}

word_list read_word_list(const char* path) {
  file_handle in = open_input(path);
  return read_word_list(in.get(), path);
}

word_list read_dictionary(const char* path) {
  file_handle in = open_input(path);
  return read_dictionary(in.get(), path);
}

std::vector<double> read_observations(FILE* in, const std::string& where,
                                      const std::function<void(int)>& on_count) {
  const long long count = read_count(in, where, "the number of values");
  if (count < 1) {
    throw input_error(where + ": the number of values is " + std::to_string(count) +
                      ", it must be at least 1");
  }
  if (count > INT_MAX) {
    throw input_error(where + ": the number of values " + std::to_string(count) + " is too large");
  }
  if (on_count) on_count(static_cast<int>(count));
  std::vector<double> values;
  for (long long i = 1; i <= count; ++i) {
    double v = 0.0;
    const value_read got = read_value(in, &v);
    const std::string value = where + ": " + entry_label("value", i, count);
    if (got == value_read::missing) {
      throw input_error(value + " is missing (the file ends after " +
                        counted(i - 1, "value", "values") + ")");
    }
    if (got == value_read::not_a_number) throw input_error(value + " is not a number");
    if (!std::isfinite(v)) throw input_error(value + " is not finite");
    values.push_back(v);
  }
  return values;
}

std::vector<double> read_observations(const char* path, const std::function<void(int)>& on_count) {
  file_handle in = open_input(path);
  return read_observations(in.get(), path, on_count);
}

void check_word_text(std::string_view word, const std::string& entry) {
  if (word.empty()) throw input_error(entry + ": the word is empty");
  if (word.find('\0') != std::string_view::npos)
    throw input_error(entry + ": the word \"" + printable(word) + "\" holds a NUL byte");
  if (word.size() > static_cast<std::size_t>(kLongestWord))
    throw input_error(entry + ": the word is longer than " + std::to_string(kLongestWord) +
                      " characters");
}

void check_weight(std::string_view word, double weight, const std::string& entry) {
  if (!std::isfinite(weight))
    throw input_error(entry + ": the weight of \"" + printable(word) + "\" is not finite");
}

void check_weight_sum(const std::vector<double>& weights, const std::string& where) {
  double sum = 0.0;
  for (double w : weights) sum += w;
  if (!std::isfinite(sum)) throw input_error(where + ": the sum of the weights overflows");
}

void check_direction_words(const stringdist& dist, const std::string& where) {
  static constexpr char kAllowed[] = "R9U7L1D3*";
  for (int i = 0; i < dist.count; ++i) {
    for (const char* p = dist.strings[i]; *p; ++p) {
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

// The word list's own reader: the checked reader, with the empty list for a
// file it cannot read in full.
stringdist get_dist_from_file(char* path) {
  try {
    return vantrel::read_dictionary(path).release();
  } catch (const vantrel::input_error&) {
    return stringdist{nullptr, nullptr, 0};
  }
}
