// The vantrel binary end to end: the worked example in both modes, the short
// strokes, the command line and the input errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_binary.h"
#include "temp_file.h"

using vantrel::testing::run_binary;
using vantrel::testing::run_result;
using vantrel::testing::slurp;
using vantrel::testing::temp_file;

namespace {

// The three macros must be defined by the build as string values. kGolden gets
// "/example_verbose.txt" appended, while kExamples goes to run_binary along with the bare names
// dict.txt and data.txt.
const std::string kBinary = VANTREL_BINARY;
const std::string kExamples = VANTREL_EXAMPLES;
const std::string kGolden = VANTREL_GOLDEN;
// Compared byte for byte with standard output, so the space before the first newline counts.
const std::string kUsage = "Proper usage: \nvantrel.exe <dictionary> <data> [-v]\n";
const std::string kDict = "3\nRU 2\nUL 1\nD 1\n";

// Writes both texts to temporary files and passes their paths in the order the binary expects,
// dictionary first, with extra arguments after them. The files stay in scope until the run has
// returned its result.
run_result run_on(const std::string& dict, const std::string& data, std::vector<std::string> extra = {}) {
  temp_file d(dict), o(data);
  std::vector<std::string> args = {kBinary, d.path(), o.path()};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_binary(args);
}

TEST(VantrelMainTest, WorkedExampleInBothModes) {
  const run_result normal = run_binary({kBinary, "dict.txt", "data.txt"}, kExamples);
  EXPECT_EQ(normal.status, 0);
  EXPECT_EQ(normal.out, "^RU$, w/ prob=0.944522\n^RRUU$\n");
  EXPECT_EQ(normal.err, "");

  const run_result verbose = run_binary({kBinary, "dict.txt", "data.txt", "-v"}, kExamples);
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.out, slurp(kGolden + "/example_verbose.txt"));
  EXPECT_EQ(verbose.err, "");
}

TEST(VantrelMainTest, StrokesTooShortForEveryWord) {
  struct row {
    std::string data;
    std::string out;
  };
  // The last output line holds one character per value read. D, the shortest word in kDict, needs
  // three: ^, D and $. With one or two values no word fits, so the probability is zero and the
  // line is carets only, yet the run still succeeds.
  const std::vector<row> rows = {
      {"1\n0\n", "^D$, w/ prob=0.000000\n^\n"},
      {"2\n0\n0\n", "^D$, w/ prob=0.000000\n^^\n"},
      {"3\n0\n4.7\n0\n", "^D$, w/ prob=1.000000\n^D$\n"},
  };
  for (const row& r : rows) {
    const run_result got = run_on(kDict, r.data);
    EXPECT_EQ(got.status, 0) << r.data;
    EXPECT_EQ(got.out, r.out) << r.data;
  }
}

TEST(VantrelMainTest, ObservationLayoutAndCountBasesDoNotMatter) {
  const run_result plain = run_on(kDict, "8\n0\n0\n0\n0\n0\n0\n1.6\n1.6\n");
  // This output is the reference for the loop below, so a failed run ends the test here.
  ASSERT_EQ(plain.status, 0);
  // The count follows C prefixes: 010 is octal and 0x8 hexadecimal, both 8. The first text would
  // catch a decimal reading, as ten values would also take in the two 2s after the eighth. What
  // follows the last counted value is ignored.
  for (std::string data : {"010\n0 0 0\n\n0 0 0 1.6\t1.6 2 2 trailing text",
                           "0x8 0 0 0 0 0 0 1.6 1.6", "+8\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1.6\r\n1.6\r\n"}) {
    const run_result got = run_on(kDict, data);
    EXPECT_EQ(got.status, 0) << data;
    EXPECT_EQ(got.out, plain.out) << data;
  }
}

TEST(VantrelMainTest, CommandLine) {
  // The first element spells out its type because the loop cannot deduce one from nested braces
  // alone.
  for (std::vector<std::string> args : {std::vector<std::string>{kBinary}, {kBinary, "only-one"}}) {
    const run_result got = run_binary(args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, kUsage);
    EXPECT_EQ(got.err, "");
  }
  // Only an exact -v turns on the listing; near misses, even an empty argument, give the normal
  // output.
  for (std::string third : {"-vv", "-V", "-", "v", "--v", ""}) {
    const run_result got = run_binary({kBinary, "dict.txt", "data.txt", third}, kExamples);
    EXPECT_EQ(got.out, "^RU$, w/ prob=0.944522\n^RRUU$\n") << third;
  }
  // Arguments after -v are ignored.
  const run_result more = run_binary({kBinary, "dict.txt", "data.txt", "-v", "x", "y"}, kExamples);
  EXPECT_EQ(more.out, slurp(kGolden + "/example_verbose.txt"));
}

TEST(VantrelMainTest, InputErrorsAreOneLineAndStatusOne) {
  struct row {
    std::string dict;
    std::string data;
    std::string err;  // after "vantrel: <path>: "
    // Picks which of the two temporary paths the message must name.
    bool data_error;
  };
  // Each row has a single fault, so the expected message does not depend on which file is checked
  // first. The missing-item rows cover both "1 entry" and "2 entries", and "abc" and "nan"
  // separate text that is no number from a number that is not finite.
  const std::vector<row> rows = {
      {"0\n", "1\n0\n", "the dictionary holds no words", false},
      {"x\n", "1\n0\n", "the word count cannot be read", false},
      {"2\nR 1\n", "1\n0\n", "entry 2 of 2: the word is missing (the file ends after 1 entry)", false},
      {"2\nR 1\nRx 1\n", "1\n0\n",
       "entry 2 of 2: the word \"Rx\" holds 'x', which is not one of R9U7L1D3*", false},
      {"1\nR^ 1\n", "1\n0\n", "entry 1 of 1: the word \"R^\" holds '^', which is not one of R9U7L1D3*",
       false},
      {kDict, "0\n", "the number of values is 0, it must be at least 1", true},
      {kDict, "", "the number of values cannot be read", true},
      {kDict, "3\n0 1\n", "value 3 of 3 is missing (the file ends after 2 values)", true},
      {kDict, "2\n0\n", "value 2 of 2 is missing (the file ends after 1 value)", true},
      {"3\nR 1\nU 1\n", "1\n0\n", "entry 3 of 3: the word is missing (the file ends after 2 entries)", false},
      {kDict, "2\n0 abc\n", "value 2 of 2 is not a number", true},
      {kDict, "2\n0 nan\n", "value 2 of 2 is not finite", true},
  };
  for (const row& r : rows) {
    temp_file d(r.dict), o(r.data);
    const run_result got = run_binary({kBinary, d.path(), o.path()});
    EXPECT_EQ(got.status, 1) << r.err;
    EXPECT_EQ(got.out, "") << r.err;
    // Matching the whole of standard error, with its one final newline, also proves that nothing
    // else was printed there.
    EXPECT_EQ(got.err, "vantrel: " + (r.data_error ? o.path() : d.path()) + ": " + r.err + "\n");
  }
}

TEST(VantrelMainTest, MissingFilesAreReported) {
  // Both files are valid, so in each run the nonexistent path is the only cause of failure.
  temp_file d(kDict), o("1\n0\n");
  const run_result no_dict = run_binary({kBinary, "/nonexistent/dict.txt", o.path()});
  EXPECT_EQ(no_dict.status, 1);
  EXPECT_EQ(no_dict.err, "vantrel: /nonexistent/dict.txt: cannot open: No such file or directory\n");
  const run_result no_data = run_binary({kBinary, d.path(), "/nonexistent/data.txt", "-v"});
  EXPECT_EQ(no_data.status, 1);
  EXPECT_EQ(no_data.err, "vantrel: /nonexistent/data.txt: cannot open: No such file or directory\n");
  // The verbose listing came first; no result line follows the error.
  EXPECT_NE(no_data.out.find("reading observations from file /nonexistent/data.txt...\n"),
            std::string::npos);
  EXPECT_EQ(no_data.out.find("w/ prob"), std::string::npos);
}

}  // namespace
