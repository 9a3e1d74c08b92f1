// The vantrel binary on input from users, other programs and other machines:
// truncated, binary, huge, with other line endings or encodings. Each row
// names what it feeds in and what the run must answer: the exit status, the
// exact stderr line and the exact output. A run that fails prints no result.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_binary.h"

using vantrel::testing::run_binary;
using vantrel::testing::run_result;

namespace {

const std::string kBinary = VANTREL_BINARY;
const std::string kDict = "3\nRU 2\nUL 1\nD 1\n";
const std::string kData = "6\n0.1\n0.0\n-0.1\n1.5\n1.6\n1.7\n";
const std::string kResult = "^RU$, w/ prob=0.944522\n^RRUU$\n";
// The example's dictionary with RU and UL weighted alike.
const std::string kEvenResult = "^RU$, w/ prob=0.948519\n^RRUU$\n";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The example stroke with its second value, 0.0, written as `value`.
std::string data_with_second_value(const std::string& value) {
  return "6\n0.1\n" + value + "\n-0.1\n1.5\n1.6\n1.7\n";
}

struct hostile_case {
  std::string name;
  std::string dict;  // written to the file "dict"
  std::string data;  // written to the file "data"
  int status;
  std::string err;
  std::string out;
  std::string dict_path = "dict";
  std::string data_path = "data";
};

// A directory of its own per run, holding "dict", "data" and an empty
// directory "folder"; the binary runs inside it, so errors name the files
// as given on the command line.
class run_dir {
 public:
  run_dir() {
    std::string pattern = std::filesystem::temp_directory_path() / "vantrel-hostile-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::create_directory(path_ / "folder");
  }
  ~run_dir() { std::filesystem::remove_all(path_); }
  run_dir(const run_dir&) = delete;
  run_dir& operator=(const run_dir&) = delete;

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string path() const { return path_; }

 private:
  std::filesystem::path path_;
};

run_result run_case(const hostile_case& c, const std::vector<std::string>& extra = {}) {
  run_dir dir;
  dir.write("dict", c.dict);
  dir.write("data", c.data);
  std::vector<std::string> args = {kBinary, c.dict_path, c.data_path};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_binary(args, dir.path());
}

const std::vector<hostile_case>& hostile_cases() {
  static const std::vector<hostile_case> cases = {
      // Files that are not what they should be.
      {"empty dictionary", "", kData, 1, "vantrel: dict: the word count cannot be read\n", ""},
      {"empty observations", kDict, "", 1, "vantrel: data: the number of values cannot be read\n", ""},
      {"dictionary is a directory", kDict, kData, 1, "vantrel: folder: cannot read: is a directory\n", "",
       "folder", "data"},
      {"observations are a directory", kDict, kData, 1, "vantrel: folder: cannot read: is a directory\n", "",
       "dict", "folder"},
      {"dictionary is /dev/null", kDict, kData, 1, "vantrel: /dev/null: the word count cannot be read\n", "",
       "/dev/null", "data"},
      {"observations are /dev/null", kDict, kData, 1,
       "vantrel: /dev/null: the number of values cannot be read\n", "", "dict", "/dev/null"},
      {"dictionary missing", kDict, kData, 1, "vantrel: absent: cannot open: No such file or directory\n", "",
       "absent", "data"},
      {"binary dictionary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0", 11), kData, 1,
       "vantrel: dict: the word count cannot be read\n", ""},
      {"binary observations", kDict, std::string("\x89PNG\r\n\x1a\n\0\0", 10), 1,
       "vantrel: data: the number of values cannot be read\n", ""},
      {"NUL byte inside a word", std::string("1\nR\0U 1\n", 8), kData, 1,
       "vantrel: dict: entry 1 of 1: the word \"R\\x00U\" holds a NUL byte\n", ""},
      {"NUL byte as a word", std::string("1\n\0 1\n", 6), kData, 1,
       "vantrel: dict: entry 1 of 1: the word \"\\x00\" holds a NUL byte\n", ""},
      {"NUL byte as a value", kDict, std::string("1\n\0\n", 4), 1, "vantrel: data: value 1 of 1 is not a number\n",
       ""},

      // Other line endings and encodings. "\r" is white space to "%s" and
      // "%lf", so CRLF files read like LF files.
      {"CRLF line endings", "3\r\nRU 2\r\nUL 1\r\nD 1\r\n", "6\r\n0.1\r\n0.0\r\n-0.1\r\n1.5\r\n1.6\r\n1.7\r\n", 0, "",
       kResult},
      {"UTF-8 letter in a word", "1\nR\xc3\x9c 1\n", kData, 1,
       "vantrel: dict: entry 1 of 1: the word \"R\\xC3\\x9C\" holds \\xC3, which is not one of R9U7L1D3*\n", ""},
      {"Latin-1 letter in a word", "1\nR\xdc 1\n", kData, 1,
       "vantrel: dict: entry 1 of 1: the word \"R\\xDC\" holds \\xDC, which is not one of R9U7L1D3*\n", ""},

      // Counts.
      {"word count far beyond the words", "2000000000\nRU 1\n", kData, 1,
       "vantrel: dict: entry 2 of 2000000000: the word is missing (the file ends after 1 entry)\n", ""},
      {"value count far beyond the values", kDict, "2000000000\n0 0\n", 1,
       "vantrel: data: value 3 of 2000000000 is missing (the file ends after 2 values)\n", ""},
      {"word count beyond 32 bits", "3000000000\nRU 1\n", kData, 1,
       "vantrel: dict: the word count 3000000000 is too large\n", ""},
      {"negative word count", "-3\nRU 2\nUL 1\nD 1\n", kData, 1, "vantrel: dict: the word count -3 is negative\n",
       ""},
      {"octal counts", "03\nRU 2\nUL 1\nD 1\n", "06\n0.1\n0.0\n-0.1\n1.5\n1.6\n1.7\n", 0, "", kResult},
      {"hexadecimal counts", "0x3\nRU 2\nUL 1\nD 1\n", "0X6\n0.1\n0.0\n-0.1\n1.5\n1.6\n1.7\n", 0, "", kResult},
      // "%i" would stop at the point and read ".0" as the first value.
      {"value count with a decimal point", kDict, "6.0\n0.1\n0.0\n-0.1\n1.5\n1.6\n1.7\n", 1,
       "vantrel: data: the number of values is not a whole number\n", ""},
      {"word count with a decimal point", "3.0\nRU 2\nUL 1\nD 1\n", kData, 1,
       "vantrel: dict: the word count is not a whole number\n", ""},
      // "08" is the octal 0 followed by the token 8.
      {"count with a digit octal lacks", kDict, "08\n0.1 0.0 -0.1 1.5 1.6 1.7 0 0\n", 1,
       "vantrel: data: the number of values is 0, it must be at least 1\n", ""},

      // Words at the length limit.
      {"word of 999 characters", "1\n" + std::string(999, 'R') + " 1\n", "3\n0 0 0\n", 0, "",
       "^" + std::string(999, 'R') + "$, w/ prob=0.000000\n^^^\n"},
      {"word of 1000 characters", "1\n" + std::string(1000, 'R') + " 1\n", kData, 1,
       "vantrel: dict: entry 1 of 1: the word is longer than 999 characters\n", ""},
      {"100000 copies of one word", "100000\n" + repeat("RU 1\n", 100000), kData, 0, "",
       "^RU$, w/ prob=1.000000\n^RRUU$\n"},

      // Weights.
      {"negative weights summing to zero", "2\nRU 1\nUL -1\n", kData, 0, "", kEvenResult},
      {"subnormal weights", "2\nRU 1e-320\nUL 1e-320\n", kData, 0, "", kEvenResult},
      {"subnormal beside a huge weight", "2\nRU 1e-320\nUL 1e308\n", kData, 0, "", "^UL$, w/ prob=1.000000\n^UUUL$\n"},
      {"weights whose sum overflows", "2\nRU 1e308\nUL 1e308\n", kData, 1,
       "vantrel: dict: the sum of the weights overflows\n", ""},
      {"weight not finite", "1\nRU inf\n", kData, 1, "vantrel: dict: entry 1 of 1: the weight of \"RU\" is not finite\n",
       ""},
      {"weight cut inside its exponent", "1\nRU 1e", kData, 1,
       "vantrel: dict: entry 1 of 1: the weight of \"RU\" is not a number\n", ""},

      // Angles.
      {"angle nan", kDict, data_with_second_value("nan"), 1, "vantrel: data: value 2 of 6 is not finite\n", ""},
      {"angle inf", kDict, data_with_second_value("inf"), 1, "vantrel: data: value 2 of 6 is not finite\n", ""},
      {"angle -infinity", kDict, data_with_second_value("-infinity"), 1, "vantrel: data: value 2 of 6 is not finite\n",
       ""},
      {"angle beyond the largest double", kDict, data_with_second_value("1e400"), 1,
       "vantrel: data: value 2 of 6 is not finite\n", ""},
      {"angle -0", kDict, data_with_second_value("-0"), 0, "", kResult},
      {"angle 1e-320", kDict, data_with_second_value("1e-320"), 0, "", kResult},
      {"angle 2 pi", kDict, data_with_second_value("6.283185307179586"), 0, "", kResult},
      {"angle -2 pi", kDict, data_with_second_value("-6.283185307179586"), 0, "", kResult},
      {"angle 1e308", kDict, data_with_second_value("1e308"), 0, "", "^RU$, w/ prob=0.927391\n^RRUU$\n"},
      {"angle -1e308", kDict, data_with_second_value("-1e308"), 0, "", "^RU$, w/ prob=0.941110\n^RRUU$\n"},
      {"hexadecimal angle", kDict, data_with_second_value("0x0p0"), 0, "", kResult},

      // Values glued together are split where a number cannot go on, as
      // "%lf" splits them.
      {"values glued by their signs", kDict, "6\n0.1 0.0-0.1+1.5 1.6 1.7\n", 0, "", kResult},
      {"values glued by their points", kDict, "6\n0.10.0-0.11.5 1.6 1.7\n", 0, "", "^RU$, w/ prob=0.940229\n^RRRU$\n"},
      {"letters glued to a value", kDict, "6\n0.1 0.0 -0.1x 1.5 1.6 1.7\n", 1,
       "vantrel: data: value 4 of 6 is not a number\n", ""},

      // Truncated files.
      {"last value missing", kDict, "6\n0.1\n0.0\n-0.1\n1.5\n1.6\n", 1,
       "vantrel: data: value 6 of 6 is missing (the file ends after 5 values)\n", ""},
      {"last value cut inside its exponent", kDict, "6\n0.1\n0.0\n-0.1\n1.5\n1.6\n1.7e-", 1,
       "vantrel: data: value 6 of 6 is not a number\n", ""},
      {"last value cut to its sign", kDict, "6\n0.1\n0.0\n-0.1\n1.5\n1.6\n-", 1,
       "vantrel: data: value 6 of 6 is not a number\n", ""},
      {"last weight missing", "3\nRU 2\nUL 1\nD", kData, 1, "vantrel: dict: entry 3 of 3: the weight of \"D\" is missing\n",
       ""},
  };
  return cases;
}

TEST(HostileInputsTest, EachRunAnswersAsItsRowSays) {
  for (const hostile_case& c : hostile_cases()) {
    const run_result got = run_case(c);
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
  }
}

// Verbose mode fails on the same inputs with the same line, and never
// prints a result when it fails.
TEST(HostileInputsTest, VerboseModeFailsAlike) {
  for (const hostile_case& c : hostile_cases()) {
    if (c.status == 0) continue;
    const run_result got = run_case(c, {"-v"});
    EXPECT_EQ(got.status, c.status) << c.name;
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.out.find("w/ prob="), std::string::npos) << c.name;
  }
}

// Output that cannot be written is a failure, in both modes: standard
// output on a full device, closed, or on a pipe whose reader has gone.
TEST(OutputFailureTest, EveryUnwritableOutputIsReported) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);  // no process reads: every write fails with EPIPE
  struct row {
    std::string redirect;  // of the shell that starts vantrel
    std::string err;
  };
  const std::vector<row> rows = {
      {">/dev/full", "vantrel: cannot write the output: No space left on device\n"},
      {">&-", "vantrel: cannot write the output: Bad file descriptor\n"},
      {">&" + std::to_string(pipe_fds[1]), "vantrel: cannot write the output: Broken pipe\n"},
  };
  run_dir dir;
  dir.write("dict", kDict);
  dir.write("data", kData);
  for (const row& r : rows) {
    for (const std::string mode : {"", "-v"}) {
      const run_result got =
          run_binary({"/bin/sh", "-c", "exec \"$0\" dict data " + mode + " " + r.redirect, kBinary}, dir.path());
      EXPECT_EQ(got.status, 1) << r.redirect << " " << mode;
      EXPECT_EQ(got.err, r.err) << r.redirect << " " << mode;
    }
  }
  close(pipe_fds[1]);
}

}  // namespace
