// End-to-end runs of the vantrel-tool binary (and of vantrel, for identity)
// on small fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "text_files.h"

namespace {

using vantrel::testing::read_file;
using vantrel::testing::write_file;
using vantrel::testing::lines_of;

namespace fs = std::filesystem;

// Constants further down are built from `kExamples` and `kData`. Within one source file such
// globals are initialised in the order of their definitions, so these must stay above them.
const std::string kTool = VANTREL_TOOL_PATH;
const std::string kVantrel = VANTREL_PATH;
const std::string kExamples = EXAMPLES_DIR;
const std::string kData = TOOL_TESTDATA_DIR;

using run_output = vantrel::testing::run_result;

// GoogleTest makes a new fixture object for each test, so every test works in its own temporary
// directory and may reuse file names such as "model.json" without meeting another test's files.
class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable array and not a string literal.
    // `dir_` is set only after the check, so it never holds the unexpanded pattern.
    char pattern[] = "/tmp/vantrel-tool-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Only builds the path; the file exists once a test or the tool writes it.
  fs::path file(const std::string& name) const { return dir_ / name; }

  // Runs `program args` in a shell (so that `args` may quote and glob) with
  // `input` on stdin.
  run_output run_program(const std::string& program, const std::string& args,
                         const std::string& input = "") const {
    // The program is put in single quotes but `args` is not, so the shell splits `args` into
    // words. Paths inside `args` must go through `quoted()`, and the program path itself must not
    // contain a single quote.
    return vantrel::testing::run_binary({"/bin/sh", "-c", "'" + program + "' " + args}, ".", input);
  }
  run_output tool(const std::string& args, const std::string& input = "") const {
    return run_program(kTool, args, input);
  }

  // The run fails, prints nothing on stdout, and writes one "vantrel-tool: "
  // line per expected message, each holding its message.
  void expect_refused(const std::string& args, const std::string& input,
                      const std::vector<std::string>& messages) const {
    // Callers run this in a loop over many cases; the trace names the command line that failed.
    SCOPED_TRACE(args);
    const run_output r = tool(args, input);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.err);
    // A fatal check, because `messages[i]` is indexed by the lines found. It leaves only this
    // helper, so the caller's remaining cases still run.
    ASSERT_EQ(lines.size(), messages.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Message i must be in line i, so the order of the errors is checked along with their text.
      EXPECT_EQ(lines[i].rfind("vantrel-tool: ", 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(messages[i]), std::string::npos) << lines[i];
    }
  }

  fs::path dir_;
};

// Makes a path one shell word, even with spaces in it. A path that contains a single quote would
// end the quoting early.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// With angles input and the default model, the best word, its probability and
// the labels are exactly those of vantrel.
TEST_F(ToolRun, DecodeOfAnglesMatchesVantrelExactly) {
  // Dictionary and observation file. The same files are given to both binaries, and the expected
  // text comes from the vantrel run, so no figures are written down here.
  const std::pair<std::string, std::string> cases[] = {
      {kExamples + "/dict.txt", kExamples + "/data.txt"},
      {kData + "/ru_rl_dict.txt", kData + "/ru_six.txt"},
      {kData + "/ru_rl_dict.txt", kData + "/too_short.txt"},  // no word fits
      {kData + "/r_dict.txt", kData + "/r_three.txt"},
      {kExamples + "/pen_dict.txt", kData + "/five_mixed.txt"},
      {kExamples + "/dict.txt", kData + "/five_mixed.txt"},
  };
  for (const auto& [dict, obs] : cases) {
    SCOPED_TRACE(obs);
    const run_output expected = run_program(kVantrel, quoted(dict) + " " + quoted(obs));
    ASSERT_EQ(expected.status, 0);
    const run_output got = tool("decode " + quoted(dict) + " " + quoted(obs));
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, expected.out);
    // Only a stroke no word fits gets a note, on stderr.
    EXPECT_EQ(got.err, obs.ends_with("too_short.txt")
                           ? "vantrel-tool: " + obs + ": no word fits the stroke; every probability is 0\n"
                           : "");
    // Ranking more words adds lines after the same two.
    const run_output ranked = tool("decode --top 3 " + quoted(dict) + " " + quoted(obs));
    // Compares just the first part, as long as vantrel's output; the ranking that follows is left
    // open.
    EXPECT_EQ(ranked.out.substr(0, expected.out.size()), expected.out);
  }
}

TEST_F(ToolRun, RankedProbabilitiesSumToOneBestFirst) {
  const std::string strokes[] = {kExamples + "/pen_ru.txt", kData + "/five_mixed.txt",
                                 kExamples + "/data.txt"};
  for (const std::string& stroke : strokes) {
    SCOPED_TRACE(stroke);
    // --top 100 is far above the dictionary's size, so the ranking is complete. The probabilities
    // can only be expected to add up to 1 when no word is cut off.
    const run_output r =
        tool("decode --top 100 --format json " + quoted(kExamples + "/pen_dict.txt") + " " + quoted(stroke));
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["top"].size(), 10u);  // every word of the dictionary
    double sum = 0.0;
    for (std::size_t i = 0; i < j["top"].size(); ++i) {
      sum += j["top"][i]["probability"].get<double>();
      if (i > 0) {
        // Ties are allowed, so equal neighbours pass; only a rise in probability is an ordering
        // error.
        EXPECT_GE(j["top"][i - 1]["probability"], j["top"][i]["probability"]);
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    // The first ranked entry and the top-level result must be the same answer, with the
    // probability equal exactly and not just within a tolerance.
    EXPECT_EQ(j["top"][0]["word"], j["word"]);
    EXPECT_EQ(j["top"][0]["probability"], j["probability"]);
  }
}

// Too few samples for any word: every weight is undefined, and reported as 0.
TEST_F(ToolRun, AStrokeNoWordFitsRanksEveryWordAtZero) {
  const std::string args = quoted(kData + "/ru_rl_dict.txt") + " " + quoted(kData + "/too_short.txt");
  const nlohmann::json j = nlohmann::json::parse(tool("decode --top 5 --format json " + args).out);
  // A word and labels are reported even though nothing fits: three labels for three samples, all
  // of them the start marker. A reader has to look at the probability to tell this case from a
  // real result.
  EXPECT_EQ(j["word"], "^RL$");
  EXPECT_EQ(j["labels"], "^^^");
  ASSERT_EQ(j["top"].size(), 2u);
  // An undefined value would fail this comparison whether it came out as NaN or as a JSON null.
  for (const nlohmann::json& w : j["top"]) EXPECT_EQ(w["probability"], 0.0);
  const run_output r = tool("render " + args + " -o " + quoted(file("none.svg").string()));
  ASSERT_EQ(r.status, 0) << r.err;
  // An undefined probability that reached the drawing would show up as the text "nan" in a label
  // or a coordinate.
  EXPECT_EQ(read_file(file("none.svg")).find("nan"), std::string::npos);
}

TEST_F(ToolRun, DecodesPenPointsInEveryNotation) {
  const std::string dict = quoted(kExamples + "/pen_dict.txt");
  // One stroke, right and then up, in four notations. `commas` adds a comment line, a blank line
  // and uneven spacing around the commas; `screen` has every y negated, which --y-down must undo;
  // `json` is recognised without an --input option.
  const std::string up = "0 0\n10 0\n20 0\n30 0\n30 10\n30 20\n30 30\n";
  const std::string commas = "# same stroke\n0,0\n10, 0\n20 ,0\n30,0\n\n30,10\n30,20\n30,30\n";
  const std::string screen = "0 0\n10 0\n20 0\n30 0\n30 -10\n30 -20\n30 -30\n";
  const std::string json = R"({"id": 1, "points": [[0,0],[10,0],[20,0],[30,0],[30,10],[30,20],[30,30]]})";
  const run_output expected = tool("decode " + dict + " -", up);
  ASSERT_EQ(expected.status, 0) << expected.err;
  // Checks the word in one notation only; the others are compared with this whole output, so they
  // share the result, the probability and the labels.
  EXPECT_EQ(lines_of(expected.out)[0].substr(0, 4), "^RU$");
  EXPECT_EQ(lines_of(expected.out)[1].size(), 47u);  // 48 points, 47 segments
  EXPECT_EQ(tool("decode " + dict + " -", commas).out, expected.out);
  EXPECT_EQ(tool("decode --y-down " + dict + " -", screen).out, expected.out);
  EXPECT_EQ(tool("decode " + dict + " -", json).out, expected.out);
  EXPECT_EQ(tool("decode --resample 12 " + dict + " -", up).out.find("^RU$"), 0u);
  // 12 points leave 11 segments, and each segment gets one label.
  EXPECT_EQ(lines_of(tool("decode --resample 12 " + dict + " -", up).out)[1].size(), 11u);
}

TEST_F(ToolRun, ModelSettingsChangeTheResultAndDefaultsDoNot) {
  const std::string args = quoted(kExamples + "/dict.txt") + " " + quoted(kExamples + "/data.txt");
  const std::string plain = tool("decode " + args).out;
  // Spelling out the three default values must give byte-identical output, which fixes what the
  // defaults are.
  EXPECT_EQ(tool("decode --sigma 1 --advance-root 0.5 --advance 0.1 " + args).out, plain);
  // One setting at a time, so that a change shows this very option reached the model.
  EXPECT_NE(tool("decode --sigma 0.5 " + args).out, plain);
  EXPECT_NE(tool("decode --advance 0.3 " + args).out, plain);
}

TEST_F(ToolRun, WritesTsvAndJson) {
  const std::string args = quoted(kExamples + "/dict.txt") + " " + quoted(kExamples + "/data.txt");
  // The labels column is filled for the best word only, so the second row ends in a tab with
  // nothing after it.
  EXPECT_EQ(tool("decode --format tsv --top 2 " + args).out,
            "rank\tword\tprobability\tlabels\n1\t^RU$\t0.944522\t^RRUU$\n2\t^D$\t0.029845\t\n");
  const nlohmann::json j = nlohmann::json::parse(tool("decode --format json " + args).out);
  EXPECT_EQ(j["labels"], "^RRUU$");
  // The tolerance is half a unit in the sixth decimal: a value that prints as 0.944522 lies
  // between 0.9445215 and 0.9445225.
  EXPECT_NEAR(j["probability"].get<double>(), 0.944522, 5e-7);
}

// A JSON Lines set with bad lines spread through it.
struct batch_fixture {
  std::string text;
  // Line numbers count from 1 and rise. A good line also carries its number as its "id", so
  // `good_lines` serves to check both fields.
  std::vector<int> good_lines, bad_lines;
};

// Of the 150 lines, the multiples of 37 (37, 74, 111 and 148) are blank, 5, 64 and 149 are bad,
// and the other 143 are good. Batch should therefore write 146 lines. The bad lines sit near the
// start, in the middle and near the end.
batch_fixture mixed_batch() {
  batch_fixture f;
  for (int line = 1; line <= 150; ++line) {
    if (line % 37 == 0) {
      f.text += "\n";  // blank lines are skipped
    } else if (line == 5 || line == 64 || line == 149) {
      // Three different failures: a single point, text that is not JSON, and an empty list of
      // angles.
      f.text += line == 5 ? "{\"id\": 5, \"points\": [[0, 0]]}\n"
                : line == 64 ? "not json\n"
                             : "{\"id\": 149, \"angles\": []}\n";
      f.bad_lines.push_back(line);
    } else {
      // Strokes of different lengths so that threads finish out of order.
      const int legs = 1 + line % 5;
      std::string points = "[0, 0]";
      // x grows by 3 at every step, so no two points coincide and the stroke always has length. y
      // changes at every sixth point: k = 6 gives 17, k = 12 gives 34, and k = 18 gives 51 % 40 =
      // 11. With one to five legs a stroke has 7 to 31 points.
      for (int k = 1; k <= legs * 6; ++k)
        points += ", [" + std::to_string(k * 3) + ", " + std::to_string((k / 6) * 17 % 40) + "]";
      f.text += "{\"id\": " + std::to_string(line) + ", \"points\": [" + points + "]}\n";
      f.good_lines.push_back(line);
    }
  }
  return f;
}

TEST_F(ToolRun, BatchKeepsInputOrderAndReportsBadLines) {
  const batch_fixture f = mixed_batch();
  write_file(file("strokes.jsonl"), f.text);
  const std::string args = quoted(kExamples + "/pen_dict.txt") + " " + quoted(file("strokes.jsonl"));
  const run_output r = tool("batch -j 8 --top 2 " + args);
  // Three bad lines are enough for status 1, although all the good lines are still decoded and
  // written.
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), f.good_lines.size() + f.bad_lines.size());
  // Each kind of output line has its own position in its own list of expected numbers, so a line
  // that is out of order, repeated or missing within its kind gives a mismatch.
  std::size_t good = 0, bad = 0;
  for (const std::string& line : out) {
    const nlohmann::json j = nlohmann::json::parse(line);
    if (j.contains("error")) {
      // Stops before the index runs past the list if more errors come back than there are bad
      // lines.
      ASSERT_LT(bad, f.bad_lines.size());
      EXPECT_EQ(j["line"], f.bad_lines[bad++]);
    } else {
      ASSERT_LT(good, f.good_lines.size());
      EXPECT_EQ(j["line"], f.good_lines[good]);
      // Moves on to the next good line, so this has to stay after the check of "line", which uses
      // the same index.
      EXPECT_EQ(j["id"], f.good_lines[good++]);
      EXPECT_EQ(j["top"].size(), 2u);
      // Strokes of 7 points and of 31 points alike get 47 labels, because points are resampled to
      // 48 before decoding.
      EXPECT_EQ(j["labels"].get<std::string>().size(), 47u);
    }
  }
  // Errors on stderr must follow input order too, even with eight threads at work.
  const std::vector<std::string> errors = lines_of(r.err);
  ASSERT_EQ(errors.size(), f.bad_lines.size());
  for (std::size_t i = 0; i < errors.size(); ++i)
    EXPECT_EQ(errors[i].rfind("vantrel-tool: " + file("strokes.jsonl").string() + ":" +
                                  std::to_string(f.bad_lines[i]) + ": ", 0),
              0u)
        << errors[i];

  // The same results on one thread, and on all cores (-j 0).
  EXPECT_EQ(tool("batch -j 1 --top 2 " + args).out, r.out);
  // Output must not depend on the number of threads, so the whole text is compared, byte for byte.
  EXPECT_EQ(tool("batch -j 0 --top 2 " + args).out, r.out);
}

TEST_F(ToolRun, BatchDecodesAsDecodeDoes) {
  const std::string dict = quoted(kExamples + "/dict.txt");
  // The record has no newline at its end, so this also shows that a last line without one is still
  // read.
  const run_output r = tool("batch " + dict + " -", R"({"id": "x", "angles": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]})");
  EXPECT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  // The other side reads its stroke from data.txt. Probabilities are compared exactly, so changing
  // one of the two strokes without the other would break the test.
  const nlohmann::json d =
      nlohmann::json::parse(tool("decode --format json " + dict + " " + quoted(kExamples + "/data.txt")).out);
  // The id comes back with its JSON type: a string here, a number in the larger batch test.
  EXPECT_EQ(j["id"], "x");
  EXPECT_EQ(j["word"], d["word"]);
  EXPECT_EQ(j["probability"], d["probability"]);
  EXPECT_EQ(j["labels"], d["labels"]);
  EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
}

TEST_F(ToolRun, EvalScoresLabelledStrokes) {
  // Writes the matrix to a file, so the report stays on standard output, where the checks below
  // look for it.
  const run_output r = tool("eval --top 2 -j 3 --csv " + quoted(file("matrix.csv").string()) + " " +
                            quoted(kExamples + "/dict.txt") + " " + quoted(kData + "/labelled.jsonl"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("strokes: 4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("top-1 accuracy: 0.7500 (3/4)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("top-2 accuracy: 1.0000 (4/4)"), std::string::npos) << r.out;
  // A regular expression, because the width of the columns is free. It reads: the true word UL was
  // decoded as RU once.
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\^UL\$ +-> \^RU\$ +1\n)"))) << r.out;
  EXPECT_NE(r.out.find("strokes/s"), std::string::npos);
  // Rows are the true words and columns the decoded ones. The diagonal holds 2 + 1 = 3 of the 4
  // strokes, which agrees with the top-1 accuracy of 0.7500.
  EXPECT_EQ(read_file(file("matrix.csv")), "truth\\decoded,^RU$,^UL$\n^RU$,2,0\n^UL$,1,1\n");
}

// With --csv -, standard output carries the matrix alone, so that it stays a
// CSV file, and the report goes to standard error.
TEST_F(ToolRun, EvalWithTheMatrixOnStandardOutputReportsOnStandardError) {
  const run_output r = tool("eval --top 2 --csv - " + quoted(kExamples + "/dict.txt") + " " +
                            quoted(kData + "/labelled.jsonl"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole of standard output is compared, so a single line of the report there would fail the
  // test.
  EXPECT_EQ(r.out, "truth\\decoded,^RU$,^UL$\n^RU$,2,0\n^UL$,1,1\n");
  EXPECT_NE(r.err.find("top-1 accuracy: 0.7500 (3/4)"), std::string::npos) << r.err;
}

TEST_F(ToolRun, EvalNeedsAWordOnEveryLine) {
  // The first line can be scored and the second has no word. The run ends with status 1, yet still
  // reports the good line as 1/1, so a bad line does not discard the others.
  const run_output r = tool("eval " + quoted(kExamples + "/dict.txt") + " -",
                            "{\"word\": \"RU\", \"angles\": [0, 0, 0, 1.5, 1.5, 1.5]}\n"
                            "{\"angles\": [0, 0, 0, 1.5, 1.5, 1.5]}\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrel-tool: stdin:2: no \"word\" to score against\n");
  EXPECT_NE(r.out.find("(1/1)"), std::string::npos) << r.out;
}

// `[^>]*` keeps a match inside one tag. The pattern expects the class before the stroke colour,
// and the colour as six lower-case hex digits, so a segment with a malformed colour is not counted
// and the total comes out too low.
int count_segments(const std::string& svg) {
  const std::regex segment(R"(<line class="segment"[^>]* stroke="#[0-9a-f]{6}")");
  return static_cast<int>(std::distance(std::sregex_iterator(svg.begin(), svg.end(), segment),
                                        std::sregex_iterator()));
}

TEST_F(ToolRun, RenderDrawsAWellFormedPictureWithASegmentPerSample) {
  // The number is the count of segments to expect: six angles are six segments, while 20 resampled
  // points are joined by 19. The arguments are quoted here because the second case also carries an
  // option.
  const std::pair<std::string, int> cases[] = {
      {quoted(kExamples + "/data.txt"), 6},
      {"--resample 20 " + quoted(kExamples + "/pen_ru.txt"), 19},
  };
  // The shell's `command -v` exits with 0 only if the program is found on the path.
  const bool can_rasterise = std::system("command -v rsvg-convert > /dev/null 2>&1") == 0;
  for (const auto& [args, samples] : cases) {
    SCOPED_TRACE(args);
    const run_output r = tool("render " + quoted(kExamples + "/pen_dict.txt") + " " + args +
                              " -o " + quoted(file("out.svg").string()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(file("out.svg"));
    EXPECT_EQ(count_segments(svg), samples);
    // Position 0: nothing, not even a space, may come before the XML declaration.
    EXPECT_EQ(svg.find("<?xml"), 0u);
    if (!can_rasterise) continue;
    // rsvg-convert refuses XML that is not well-formed.
    const run_output png = run_program("rsvg-convert", quoted(file("out.svg").string()) + " -o " +
                                                           quoted(file("out.png").string()));
    EXPECT_EQ(png.status, 0) << png.err;
    // A size limit, since a converter could succeed and still write next to nothing.
    EXPECT_GT(fs::file_size(file("out.png")), 1000u);
  }
  // The skip comes last so that the segment counts are checked on every machine; only the
  // conversion depends on the extra program.
  if (!can_rasterise) GTEST_SKIP() << "rsvg-convert not installed; well-formedness unchecked";
}

// Bad input: a non-zero exit, nothing on stdout and one line on stderr that
// says what and where.
TEST_F(ToolRun, BadInputGivesOneClearLineAndFailure) {
  // The first line gives the number of words, then come words with their weights. The count is
  // right and RU is valid, so the refusal can only be about RX.
  write_file(file("bad_dict.txt"), "2\nRU 1\nRX 1\n");
  const std::string dict = quoted(kExamples + "/dict.txt");
  const std::string obs = quoted(kExamples + "/data.txt");
  struct bad_case {
    std::string args;
    std::string input;
    std::string message;  // expected within the line
  };
  // Where the command names files, the empty input is unused; with "-" it is the test itself, an
  // empty stroke. The file that declares three angles and holds two checks that a declared count
  // is enforced. Option cases use good files, so that the option is the only thing to complain
  // about.
  const bad_case cases[] = {
      {"decode /nonexistent/dict.txt " + obs, "", "/nonexistent/dict.txt"},
      {"decode " + quoted(file("bad_dict.txt").string()) + " " + obs, "", "RX"},
      {"decode " + dict + " /nonexistent/stroke.txt", "", "/nonexistent/stroke.txt"},
      {"decode " + dict + " " + quoted(dir_.string()), "", dir_.string()},
      {"decode " + dict + " -", "", "stdin"},
      {"decode " + dict + " -", "0 0\n", "stdin: a stroke needs at least two points"},
      {"decode " + dict + " -", "0 0\n0 0\n0 0\n", "no length"},
      {"decode " + dict + " -", "1 2\n3 x\n", "stdin:2: expected a point"},
      {"decode " + dict + " -", "3\n0.1\n0.2\n", "stdin"},
      {"decode " + dict + " -", "2\n0.1\nnan\n", "stdin"},
      {"decode " + dict + " -", "{\"angles\": [1,", "stdin: parse error"},
      {"decode --input json " + dict + " " + obs, "", "parse error"},
      {"decode --sigma nan " + dict + " " + obs, "", "--sigma"},
      {"decode --sigma 0 " + dict + " " + obs, "", "--sigma"},
      {"decode --sigma 1000 " + dict + " " + obs, "", "--sigma"},
      {"decode --advance 0 " + dict + " " + obs, "", "--advance"},
      {"decode --advance 1.5 " + dict + " " + obs, "", "--advance"},
      {"decode --advance-root -0.5 " + dict + " " + obs, "", "--advance-root"},
      {"decode --resample 1 " + dict + " " + obs, "", "--resample"},
      {"decode --top -1 " + dict + " " + obs, "", "--top"},
      {"decode --format xml " + dict + " " + obs, "", "--format"},
      {"decode " + dict, "", "STROKE"},
      {"frobnicate", "", "frobnicate"},
      {"", "", "subcommand"},
      {"render " + dict + " " + obs, "", "--output"},
      {"batch " + dict + " /nonexistent/strokes.jsonl", "", "/nonexistent/strokes.jsonl"},
      {"batch -j 1025 " + dict + " -", "", "--jobs"},
      {"eval --top 0 " + dict + " -", "", "--top"},
  };
  // The message is wrapped in a list of one, which makes `expect_refused` demand exactly one line
  // on stderr.
  for (const bad_case& c : cases) expect_refused(c.args, c.input, {c.message});
}

TEST_F(ToolRun, HelpShowsExamplesForEveryCommand) {
  // The names keep their trailing space so that "--help" can be appended directly. The empty name
  // asks for the help of the program as a whole.
  for (const char* command : {"", "decode ", "batch ", "eval ", "render ", "fit ", "train "}) {
    SCOPED_TRACE(command);
    const run_output r = tool(std::string(command) + "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Example"), std::string::npos);
    EXPECT_NE(r.out.find("vantrel-tool " + std::string(command)), std::string::npos) << r.out;
  }
}

// ---- fit, --model and --reject ----------------------------------------------

// 90 strokes of the pen dictionary's words as angles with noise 0.4 rad, two
// to six samples a letter: quicker than the standard model expects.
const std::string kNoisy = kData + "/noisy_strokes.jsonl";
// Kept without shell quotes, so each use in a command line has to pass it through `quoted()`.
const std::string kPenDict = kExamples + "/pen_dict.txt";

// Adds real fits to the temporary directory. Each call of its helpers runs the tool again, so
// tests get a model made by the same binary that later reads it.
class FitRun : public ToolRun {
 protected:
  // Fits the noisy set and returns the model file.
  nlohmann::json fitted_model(const std::string& name, const std::string& jobs = "-j 2") const {
    // Three folds are fewer than the default five, which shortens the search.
    const run_output r = tool("fit --folds 3 " + jobs + " -o " + quoted(file(name).string()) + " " +
                              quoted(kPenDict) + " " + quoted(kNoisy));
    // EXPECT and not ASSERT, as a function that returns a value cannot use ASSERT. If the fit
    // wrote no file, `read_file` returns an empty text and the JSON parser throws, so the test
    // still fails.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return nlohmann::json::parse(read_file(file(name)));
  }
  // Writes the fitted model with other settings.
  std::string model_with(const nlohmann::json& settings, const std::string& name) const {
    // Starts from a real fit so that the dictionary entry matches the pen dictionary; otherwise
    // commands would add a warning to stderr. The settings are replaced as a whole, so `settings`
    // must name all of them.
    nlohmann::json model = fitted_model("fitted.json");
    model["settings"] = settings;
    write_file(file(name), model.dump());
    // The path comes back already quoted for the shell and must not be quoted again.
    return quoted(file(name).string());
  }
};

// Timing differs between two runs of the same command, so this line has to go before reports are
// compared. Text without such a line is returned unchanged.
std::string without_speed_line(const std::string& report) {
  return std::regex_replace(report, std::regex("speed: [^\n]*\n"), "");
}

TEST_F(FitRun, FitRecoversTheNoiseBeatsTheStandardModelAndEvalAgrees) {
  const nlohmann::json model = fitted_model("model.json");
  // The strokes were made with noise of 0.4 rad, so a fit between 0.3 and 0.5 has found it; the
  // standard value of 1 would fail.
  EXPECT_NEAR(model["settings"]["sigma"].get<double>(), 0.4, 0.1);
  EXPECT_EQ(model["dictionary"]["words"], 10);
  const nlohmann::json& fit = model["fit"];
  EXPECT_EQ(fit["strokes"], 90);
  // Held-out accuracy is the fair measure, as those strokes took no part in the fit. Equal is
  // enough, since the standard settings may already do as well.
  EXPECT_GE(fit["held_out_accuracy"].get<double>(), fit["default_accuracy"].get<double>());

  // eval with the model scores the strokes as fit said it would.
  const run_output eval = tool("eval --model " + quoted(file("model.json").string()) + " " +
                               quoted(kPenDict) + " " + quoted(kNoisy));
  ASSERT_EQ(eval.status, 0) << eval.err;
  char accuracy[64];
  // Rebuilds the line that eval prints. The model file holds only the ratio, so the count is
  // recovered from it: 0.9 would give 81 and the text "0.9000 (81/90)". Rounding matters, because
  // a product just under a whole number would be cut to one less.
  std::snprintf(accuracy, sizeof accuracy, "top-1 accuracy: %.4f (%d/90)",
                fit["accuracy"].get<double>(), static_cast<int>(std::lround(fit["accuracy"].get<double>() * 90)));
  EXPECT_NE(eval.out.find(accuracy), std::string::npos) << eval.out;

  // The search gives the same model on one thread.
  EXPECT_EQ(fitted_model("one-thread.json", "-j 1"), model);
}

TEST_F(FitRun, FitPrintsTheFiguresAndASuggestedThreshold) {
  // Without -o no model file is asked for, and the figures are the result on standard output.
  const run_output r = tool("fit --folds 3 --target-accuracy 0.99 " + quoted(kPenDict) + " " + quoted(kNoisy));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* expected : {"strokes: 90\n", "chosen: --sigma ", "3-fold held-out, fitted",
                               "default settings (nothing fitted)", "reject trade-off",
                               "suggested: "})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  EXPECT_EQ(r.out.find("--resample"), std::string::npos) << "angles are not resampled";
}

TEST_F(FitRun, AModelWithTheStandardValuesChangesNothing) {
  // The values are the tool's defaults, now supplied through a file. Any difference below must
  // therefore come from how a model is loaded, not from what it says.
  const std::string model =
      model_with({{"sigma", 1.0}, {"advance_root", 0.5}, {"advance", 0.1}, {"resample", 48}}, "standard.json");
  const std::string pen = quoted(kPenDict);
  // One run for each command that takes a model. "-o -" sends the picture to standard output so
  // that it can be compared like the rest.
  const std::string runs[] = {
      "decode " + pen + " " + quoted(kExamples + "/pen_ru.txt") + " --top 3 --format json",
      "decode " + pen + " " + quoted(kData + "/five_mixed.txt"),
      "batch " + pen + " " + quoted(kExamples + "/strokes.jsonl") + " --top 2",
      "eval " + pen + " " + quoted(kExamples + "/labelled.jsonl"),
      "render " + pen + " " + quoted(kExamples + "/pen_ru.txt") + " -o -",
  };
  for (const std::string& run : runs) {
    SCOPED_TRACE(run);
    const run_output plain = tool(run);
    const run_output with_model = tool(run + " --model " + model);
    // Without this check two runs that fail in the same way would count as equal.
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(with_model.status, 0);
    // Silence also shows that the model is accepted as fitted on this dictionary.
    EXPECT_EQ(with_model.err, "");
    EXPECT_EQ(without_speed_line(with_model.out), without_speed_line(plain.out));
  }
}

TEST_F(FitRun, ExplicitFlagsOverrideTheModel) {
  // All four values differ from the defaults, so a setting that is not taken from the model can
  // show in the output.
  const std::string model =
      model_with({{"sigma", 0.3}, {"advance_root", 0.7}, {"advance", 0.2}, {"resample", 20}}, "m.json");
  const std::string stroke = quoted(kPenDict) + " " + quoted(kExamples + "/pen_ru.txt") + " --format json";
  const std::string all_four = " --sigma 0.3 --advance-root 0.7 --advance 0.2 --resample 20";
  // Each pair holds arguments with the model and the flags that must give the same output without
  // it. The second pair is the subtle one: a flag that is set to its default value still counts as
  // given and beats the model. In the last two, one flag wins and the other three settings come
  // from the model.
  const std::pair<std::string, std::string> same[] = {
      {" --model " + model, all_four},
      {" --model " + model + " --sigma 1 --advance-root 0.5 --advance 0.1 --resample 48", ""},
      {" --model " + model + " --sigma 0.8", " --sigma 0.8 --advance-root 0.7 --advance 0.2 --resample 20"},
      {" --model " + model + " --resample 30", " --sigma 0.3 --advance-root 0.7 --advance 0.2 --resample 30"},
  };
  for (const auto& [with_model, flags] : same) {
    SCOPED_TRACE(with_model);
    const run_output a = tool("decode " + stroke + with_model);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, tool("decode " + stroke + flags).out);
  }
  // Guards the comparisons above: if settings had no effect on this stroke, the pairs would be
  // equal for no good reason.
  EXPECT_NE(tool("decode " + stroke + " --model " + model).out, tool("decode " + stroke).out);
}

TEST_F(FitRun, AModelFittedOnAnotherDictionaryWarns) {
  // Only the file is needed, so the returned JSON is dropped.
  fitted_model("model.json");
  const std::string other = kExamples + "/dict.txt";
  const run_output r = tool("decode --model " + quoted(file("model.json").string()) + " " + quoted(other) +
                            " " + quoted(kExamples + "/data.txt"));
  // A warning, not a refusal: the status stays 0 and the word is still printed.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "vantrel-tool: warning: " + file("model.json").string() +
                       " was fitted on another dictionary than " + other + "\n");
  EXPECT_NE(r.out.find("w/ prob="), std::string::npos);
}

// The ids that batch rejects at threshold p, each line checked against its probability.
std::set<int> rejected_ids(const std::string& out, double p) {
  // A set iterates in sorted order, which `std::includes` relies on in the caller.
  std::set<int> ids;
  for (const std::string& line : lines_of(out)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    // Strictly below: a probability equal to the threshold is accepted. That is why a threshold of
    // 0 rejects nothing.
    EXPECT_EQ(j["rejected"].get<bool>(), j["probability"].get<double>() < p) << line;
    if (j["rejected"].get<bool>()) ids.insert(j["id"].get<int>());
  }
  return ids;
}

TEST_F(FitRun, RejectMovesStrokesFromDecodedToRejectedMonotonicallyInP) {
  const std::string args = quoted(kPenDict) + " " + quoted(kNoisy);
  std::set<int> before;
  // The thresholds must rise, since each round compares its rejected strokes with those of the
  // round before.
  for (double p : {0.0, 0.5, 0.8, 0.9, 0.99, 0.999999, 1.0}) {
    SCOPED_TRACE(p);
    // `std::to_string` writes six decimals, so 0.999999 gets through intact; a threshold with more
    // nines would be rounded to 1.000000.
    const std::string reject = " --reject " + std::to_string(p);
    const run_output batch = tool("batch " + args + reject);
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::set<int> now = rejected_ids(batch.out, p);
    // Every stroke rejected at the lower threshold must still be rejected now. On the first round
    // `before` is empty and this holds trivially.
    EXPECT_TRUE(std::includes(now.begin(), now.end(), before.begin(), before.end()));
    if (p == 0.0) {
      EXPECT_TRUE(now.empty());
    }
    // eval counts the same strokes rejected.
    const run_output eval = tool("eval " + args + reject);
    ASSERT_EQ(eval.status, 0) << eval.err;
    // The ": " in front keeps a count such as 5 from matching the end of 15.
    EXPECT_NE(eval.out.find(": " + std::to_string(now.size()) + " of 90 strokes;"), std::string::npos)
        << eval.out;
    before = now;
  }
  // `before` now holds the strokes rejected at threshold 1. More than half of the 90 must be
  // there, or the series above could pass with hardly any rejections.
  EXPECT_GT(before.size(), 45u);
}

TEST_F(FitRun, DecodeShowsTheVerdictInEveryFormat) {
  const std::string args = "decode " + quoted(kPenDict) + " " + quoted(kExamples + "/pen_ru.txt");
  const run_output plain = tool(args);
  const run_output rejected = tool(args + " --reject 1");
  // Threshold 1 rejects any probability below 1, which makes the verdict certain without fixing
  // the exact figure.
  EXPECT_TRUE(rejected.out.starts_with("rejected: the probability 0.")) << rejected.out;
  // The verdict is put in front and the normal output follows unchanged, so a rejected stroke can
  // still be inspected.
  EXPECT_TRUE(rejected.out.ends_with(plain.out));
  // A stroke that passes the threshold gets no extra text at all in this format.
  EXPECT_EQ(tool(args + " --reject 0.5").out, plain.out);
  EXPECT_EQ(nlohmann::json::parse(tool(args + " --reject 1 --format json").out)["rejected"], true);
  // In JSON the field is present for accepted strokes too, so a reader can rely on it whenever
  // --reject was given.
  EXPECT_EQ(nlohmann::json::parse(tool(args + " --reject 0 --format json").out)["rejected"], false);
  const std::vector<std::string> tsv = lines_of(tool(args + " --reject 1 --format tsv --top 2").out);
  ASSERT_EQ(tsv.size(), 3u);
  EXPECT_TRUE(tsv[0].ends_with("\trejected"));
  EXPECT_TRUE(tsv[1].ends_with("\tyes"));
  // The verdict concerns the best word alone; the second row has the column but leaves it empty.
  EXPECT_TRUE(tsv[2].ends_with("\t"));
}

TEST_F(FitRun, BadFitInputOrModelFailsWithClearLines) {
  // Three ways a model can be unusable: cut-off JSON, a format number above the highest accepted
  // one, and settings that lack sigma.
  write_file(file("not_json.json"), "{\"vantrel_model\": ");
  write_file(file("future.json"), R"({"vantrel_model": 4})");
  write_file(file("no_sigma.json"),
             R"({"vantrel_model": 1, "settings": {"advance_root": 0.5, "advance": 0.1, "resample": 48}})");
  const std::string pen = quoted(kPenDict);
  const std::string stroke = quoted(kExamples + "/pen_ru.txt");
  struct bad_case {
    std::string args;
    std::string input;
    std::vector<std::string> messages;  // one per line of stderr
  };
  // The first case has one good stroke and three bad ones. Every bad line is named and a closing
  // line says nothing was fitted, so four messages are expected. Unlike batch and eval, fit does
  // not carry on with the good lines. The single stroke in the second case meets the default of
  // five folds.
  const bad_case cases[] = {
      {"fit " + pen + " -", "{\"word\": \"RU\", \"angles\": [0, 0, 1.5, 1.5]}\n{\"word\": \"RRR\", \"angles\": [0, 0, 0]}\n"
       "{\"angles\": [0, 0]}\n{\"word\": \"U\", \"points\": [[1, 1], [1, 1]]}\n",
       {"stdin:2: the word ^RRR$ is not in the dictionary", "stdin:3: no \"word\" to fit to",
        "stdin:4: the stroke has no length", "stdin: 3 lines cannot be used; nothing fitted"}},
      {"fit " + pen + " -", "{\"word\": \"RU\", \"angles\": [0, 0, 1.5, 1.5]}\n",
       {"stdin: 1 strokes are too few for 5 folds"}},
      {"fit " + pen + " " + quoted(kNoisy) + " --folds 1", "", {"--folds"}},
      {"fit " + pen + " " + quoted(kNoisy) + " --target-accuracy 0", "", {"--target-accuracy"}},
      {"fit " + pen + " " + quoted(kNoisy) + " -o /nonexistent/dir/m.json", "", {"cannot write /nonexistent/dir/m.json: the folder /nonexistent/dir does not exist"}},
      {"decode " + pen + " " + stroke + " --reject 1.5", "", {"--reject"}},
      {"decode " + pen + " " + stroke + " --model " + quoted(file("not_json.json").string()), "",
       {"not_json.json: not a model file: "}},
      {"batch " + pen + " - --model " + quoted(file("future.json").string()), "",
       {"future.json: \"vantrel_model\" must be 1 to 3"}},
      {"eval " + pen + " - --model " + quoted(file("no_sigma.json").string()), "",
       {"no_sigma.json: \"settings.sigma\" is missing"}},
      {"render " + pen + " " + stroke + " -o - --model /nonexistent/m.json", "", {"/nonexistent/m.json: cannot open"}},
  };
  for (const bad_case& c : cases) expect_refused(c.args, c.input, c.messages);
}

}  // namespace

// Strokes of real pen input, two per word of its dictionary.
const std::string kRealDict = kData + "/real_strokes_dict.txt";
const std::string kRealSample = kData + "/real_strokes_sample.jsonl";

// Uses the real pen strokes in place of the noisy angles. Training is slower than decoding, so the
// tests share one small recipe and differ only in the output and the number of threads.
class TrainRun : public ToolRun {
 protected:
  // From given global settings: the search is fit's, tested with it. With no
  // name, no -o: the model goes to standard output, which is not a terminal.
  run_output train(const std::string& name, const std::string& jobs) const {
    // Rewritten on every call, as each test has a fresh directory. The dictionary entry has to
    // agree with `kRealDict`; a change to that file calls for a new word count and checksum here.
    write_file(file("global.json"), R"({"vantrel_model": 1, "settings": {"sigma": 0.3, "advance_root": 0.9,
        "advance": 0.5, "resample": 32}, "dictionary": {"words": 18, "checksum": "fnv1a64:316b64d8b4a56734"}})");
    // An empty name leaves -o out altogether, which is different from passing an empty path. Few
    // iterations and two folds keep the run short.
    return tool("train --substates 2 --turn --chord --iterations 6 --folds 2 " + jobs + (name.empty() ? "" : " -o " + quoted(file(name).string())) +
                " --model " + quoted(file("global.json").string()) + " " + quoted(kRealDict) + " " +
                quoted(kRealSample));
  }
};

TEST_F(TrainRun, WritesALearnedModelThatEveryCommandDecodesWith) {
  const run_output r = train("learned.json", "-j 2");
  ASSERT_EQ(r.status, 0) << r.err;
  // Fragments only, because the accuracies in between depend on the training and are checked
  // against eval below.
  for (const char* expected : {"strokes: 36\n", "global settings: --sigma 0.3 --advance-root 0.9 --advance 0.5 --resample 32\n", "2-fold cross-validation",
                               "words left out", "global settings alone (before)", "2 sub-states, 6 iterations", "held out (after)", "held out, choice by the other folds",
                               "per word, before -> after", "most frequent held-out confusions after", "model written to "})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  const nlohmann::json model = nlohmann::json::parse(read_file(file("learned.json")));
  // The recipe learns word-start states, which make the file format 3.
  EXPECT_EQ(model["vantrel_model"], 3);
  EXPECT_EQ(model["states"]["word_starts"].size(), 8u);
  EXPECT_EQ(model["states"]["substates"], 2);
  // Two entries for a direction, one per sub-state, follow from --substates 2 in `train()`.
  EXPECT_EQ(model["states"]["directions"]["D"].size(), 2u);
  EXPECT_TRUE(model["states"]["directions"]["D"][0].contains("chord_sigma"));
  EXPECT_EQ(model["train"]["strokes"], 36);

  // eval with the model scores the strokes as training said it would.
  const std::string with_model = " --model " + quoted(file("learned.json").string());
  const run_output eval = tool("eval " + quoted(kRealDict) + " " + quoted(kRealSample) + with_model);
  ASSERT_EQ(eval.status, 0) << eval.err;
  const double accuracy = model["train"]["accuracy"].get<double>();
  char line[64];
  // The same reconstruction as for fit: the stored ratio times 36 strokes, rounded to the nearest
  // whole number. Both the ratio and the count must appear in eval's report.
  std::snprintf(line, sizeof line, "top-1 accuracy: %.4f (%d/36)", accuracy, static_cast<int>(std::lround(accuracy * 36)));
  EXPECT_NE(eval.out.find(line), std::string::npos) << eval.out;

  // Every command takes it; labels name the word's letters, not its sub-states.
  write_file(file("stroke.json"), R"({"points": [[0, 0], [10, 0], [20, 0], [30, 0], [30, -10], [30, -20], [30, -30]]})");
  // The stroke goes right and then down, so RD is the word to expect.
  const std::string stroke = quoted(file("stroke.json").string());
  const run_output decoded = tool("decode " + quoted(kRealDict) + " " + stroke + " --format json" + with_model);
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const nlohmann::json result = nlohmann::json::parse(decoded.out);
  EXPECT_EQ(result["word"], "^RD$");
  // Finds any label outside the two letters and the start and end markers, for example a digit
  // that numbers a sub-state.
  EXPECT_EQ(result["labels"].get<std::string>().find_first_not_of("^RD$"), std::string::npos) << result["labels"];
  // These two runs are checked only for success and for some output; "-o -" is needed so that the
  // picture counts as output.
  for (const std::string& run : {"batch " + quoted(kRealDict) + " " + quoted(kRealSample),
                                 "render " + quoted(kRealDict) + " " + stroke + " -o -"}) {
    const run_output out = tool(run + with_model);
    EXPECT_EQ(out.status, 0) << run << "\n" << out.err;
    EXPECT_FALSE(out.out.empty()) << run;
  }
}

// The same model on any number of threads, and the same on standard output
// (the report then on standard error) as in a file.
TEST_F(TrainRun, GivesTheSameModelOnAnyNumberOfThreadsAndOnStandardOutput) {
  // Fatal, because the file is read below and would be missing after a failed run.
  ASSERT_EQ(train("one.json", "-j 1").status, 0);
  const run_output three = train("", "-j 3");
  ASSERT_EQ(three.status, 0) << three.err;
  // Compares the raw text and not the parsed JSON, so the order of the keys and the way numbers
  // are written must match too.
  EXPECT_EQ(read_file(file("one.json")), three.out);
  EXPECT_NE(three.err.find("held out (after)"), std::string::npos) << three.err;
  // With no file written, the closing line that names one has to be absent as well.
  EXPECT_EQ(three.err.find("model written to"), std::string::npos) << three.err;
}

TEST_F(TrainRun, RefusesWhatItCannotTrainOn) {
  // The stroke itself is a valid one, up and then left; only its word is absent from the
  // dictionary.
  write_file(file("unknown.jsonl"), R"({"word": "UL", "points": [[0, 0], [0, 5], [-5, 5]]})" "\n");
  const run_output unknown = tool("train " + quoted(kRealDict) + " " + quoted(file("unknown.jsonl").string()));
  EXPECT_NE(unknown.status, 0);
  EXPECT_NE(unknown.err.find("the word ^UL$ is not in the dictionary"), std::string::npos) << unknown.err;
  // Every fold needs at least one stroke, and 36 strokes cannot fill 40 folds.
  const run_output few = tool("train --folds 40 " + quoted(kRealDict) + " " + quoted(kRealSample));
  EXPECT_NE(few.status, 0);
  EXPECT_NE(few.err.find("36 strokes are too few for 40 folds"), std::string::npos) << few.err;
  write_file(file("competitors.txt"), "RU\nR*\n");
  const run_output competitors = tool("train --competitors " + quoted(file("competitors.txt").string()) + " " +
                                      quoted(kRealDict) + " " + quoted(kRealSample));
  EXPECT_NE(competitors.status, 0);
  EXPECT_NE(competitors.err.find("competitors.txt:2: \"R*\" is not a direction-word"), std::string::npos)
      << competitors.err;
}
