// --version on the real binaries: "<program> <version>" on stdout, status 0,
// and for vantrel only as the sole argument, every other command line
// keeping its old meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_binary.h"
#include "vantrel/version.h"

using vantrel::testing::run_binary;
using vantrel::testing::run_result;

namespace {

const std::string kVersion = vantrel::kVersion;
const std::string kVantrel = VANTREL_BINARY;
const std::string kMakeLabelledStrokes = MAKE_LABELLED_STROKES_BINARY;
const std::string kExamples = VANTREL_EXAMPLES;
// Compared byte for byte, including the space before the first newline, so a change to the
// program's usage text must be repeated here.
const std::string kUsage = "Proper usage: \nvantrel.exe <dictionary> <data> [-v]\n";

TEST(VersionFlagTest, EveryProgramPrintsItsNameAndVersion) {
  const struct {
    std::string program;
    std::string expected;
  } cases[] = {
      {kVantrel, "vantrel " + kVersion + "\n"},
      {kMakeLabelledStrokes, "make-labelled-strokes " + kVersion + "\n"},
  };
  for (const auto& c : cases) {
    const run_result got = run_binary({c.program, "--version"});
    EXPECT_EQ(got.status, 0) << c.program;
    EXPECT_EQ(got.out, c.expected) << c.program;
    EXPECT_EQ(got.err, "") << c.program;
  }
  // An empty version would still satisfy the loop above if the binaries printed nothing after
  // their name, so it is ruled out separately.
  EXPECT_NE(kVersion, "");
  EXPECT_NE(run_binary({kMakeLabelledStrokes, "--help"}).out.find("--version"), std::string::npos);
}

// Runs near misses and longer command lines through the real binary. A wrong case, a single dash
// or a trailing equals sign must give the usage text with status 0.
TEST(VersionFlagTest, VantrelKeepsEveryOtherCommandLine) {
  const struct {
    std::vector<std::string> args;
    int status;
    // The whole of stdout. Stderr is not compared in this test, so the status 1 row only demands
    // that nothing reaches stdout.
    std::string expected;
  } cases[] = {
      {{"--Version"}, 0, kUsage},
      {{"-version"}, 0, kUsage},
      {{"--version="}, 0, kUsage},
      {{"--version", "data.txt"}, 1, ""},  // two paths: a dictionary named --version
      {{"dict.txt", "data.txt", "--version"}, 0, "^RU$, w/ prob=0.944522\n^RRUU$\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {kVantrel};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result got = run_binary(args, kExamples);
    EXPECT_EQ(got.status, c.status) << c.args[0];
    EXPECT_EQ(got.out, c.expected) << c.args[0];
  }
}

}  // namespace
