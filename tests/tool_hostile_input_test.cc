// The real vantrel-tool fed what a hostile user would feed it. A bad line of
// a batch is one error line, on standard error and in the output, and the
// lines after it are still decoded; nothing crashes; every message quotes a
// short, escaped excerpt of the input in valid UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"
#include "vantrel/model_settings.h"

#include "text_files.h"

namespace {

using vantrel::testing::lines_of;

namespace fs = std::filesystem;
using vantrel::testing::run_binary;
using vantrel::testing::run_result;

const std::string kTool = VANTREL_TOOL_PATH;
const std::string kVantrel = VANTREL_PATH;

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    write("dict.txt", "2\nRU 1\nRL 1\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }

  run_result tool(std::vector<std::string> args) const {
    args.insert(args.begin(), kTool);
    return run_binary(args, dir_.string());
  }

  fs::path dir_;
};

const std::string kGoodLine = R"({"angles": [0.1, 0.1, 1.6, 1.6]})";

// Each bad line between two good ones: one error line for it, in the output
// and on standard error, quoting it as it stands, escaped and cut short.
TEST_F(HostileInput, BatchReportsABadLineOnceAndDecodesTheLinesAfterIt) {
  struct bad_line {
    const char* name;
    std::string line;
    std::string message;  // on standard error after "vantrel-tool: strokes.jsonl:2: "
  };
  const bad_line cases[] = {
      {"the byte 0xFF", "\xFF",
       R"(parse error at column 1: syntax error while parsing value - invalid literal; last read: "\xFF")"},
      {"a letter outside strings", "{\xC3\xA9}",
       "parse error at column 2: syntax error while parsing object key - invalid literal; "
       "last read: \"{\xC3\xA9\"; expected string literal"},
      {"a word of 39 letters then a two-byte one",
       R"({"angles": [1], "word": ")" + std::string(39, 'R') + "\xC3\xA9\"}",
       "\"word\" must be a direction-word over R9U7L1D3*, got \"" + std::string(39, 'R') + "...\""},
      {"an unterminated 10 MB string", R"({"id": ")" + std::string(10'000'000, 'x'),
       "parse error at column 10000009: syntax error while parsing value - invalid string: "
       "missing closing quote; last read: \"\\\"" + std::string(39, 'x') + "...\""},
      {"nesting 100000 deep", std::string(100'000, '['),
       "arrays and objects nest deeper than 64 levels (at column 65)"},
      {"a word marked twice", R"({"angles": [1], "word": "^^R$$"})",
       R"("word" must be a direction-word over R9U7L1D3*, got "^^R$$")"},
      {"a word holding a NUL", R"({"angles": [1], "word": "R\u0000U"})",
       R"("word" must be a direction-word over R9U7L1D3*, got "R\x00U")"},
  };
  for (const bad_line& c : cases) {
    SCOPED_TRACE(c.name);
    write("strokes.jsonl", kGoodLine + "\n" + c.line + "\n" + kGoodLine + "\n");
    const run_result r = tool({"batch", "dict.txt", "strokes.jsonl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantrel-tool: strokes.jsonl:2: " + c.message + "\n");
    const std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out.substr(0, 2000);
    EXPECT_EQ(nlohmann::json::parse(out[0])["word"], "^RU$");
    EXPECT_EQ(nlohmann::json::parse(out[1]),
              nlohmann::json({{"line", 2}, {"error", "strokes.jsonl:2: " + c.message}}));
    EXPECT_EQ(nlohmann::json::parse(out[2])["line"], 3);
    EXPECT_EQ(nlohmann::json::parse(out[2])["word"], "^RU$");
  }
}

// The file's name goes into every message, and a batch writes messages as JSON.
TEST_F(HostileInput, AFileNameThatIsNotUtf8IsEscapedInMessages) {
  write("\xFF\nstrokes.jsonl", kGoodLine + "\n[\n" + kGoodLine + "\n");
  const run_result r = tool({"batch", "dict.txt", "\xFF\nstrokes.jsonl"});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out << r.err;
  EXPECT_EQ(nlohmann::json::parse(out[1])["error"].get<std::string>().rfind("\\xFF\\x0Astrokes.jsonl:2: ", 0), 0u);
  EXPECT_EQ(nlohmann::json::parse(out[2])["word"], "^RU$");
  EXPECT_EQ(r.err.rfind("vantrel-tool: \\xFF\\x0Astrokes.jsonl:2: parse error", 0), 0u) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u);
}

// Nesting a hundred thousand deep, in every file a JSON parser reads.
TEST_F(HostileInput, DeepNestingIsRefusedByEveryCommandThatReadsJson) {
  const std::string deep = std::string(100'000, '[');
  write("deep.jsonl", deep + "\n");
  write("deep.json", R"({"points": )" + deep);
  write("deep_model.json", R"({"vantrel_model": 1, "settings": )" + deep);
  write("stroke.txt", "0 0\n1 0\n2 1\n");
  write("labelled.jsonl", R"({"word": "RU", "angles": [0.1, 0.1, 1.6, 1.6]})" "\n");
  struct deep_case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string too_deep = "arrays and objects nest deeper than 64 levels";
  const deep_case cases[] = {
      {{"batch", "dict.txt", "deep.jsonl"}, "deep.jsonl:1: " + too_deep},
      {{"eval", "dict.txt", "deep.jsonl"}, "deep.jsonl:1: " + too_deep},
      {{"fit", "dict.txt", "deep.jsonl"}, "deep.jsonl:1: " + too_deep},
      {{"decode", "dict.txt", "deep.json"}, "deep.json: " + too_deep},
      {{"render", "dict.txt", "deep.json", "-o", "out.svg"}, "deep.json: " + too_deep},
      {{"decode", "dict.txt", "stroke.txt", "--model", "deep_model.json"},
       "deep_model.json: not a model file: " + too_deep},
      {{"eval", "dict.txt", "labelled.jsonl", "--model", "deep_model.json"},
       "deep_model.json: not a model file: " + too_deep},
  };
  for (const deep_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const run_result r = tool(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vantrel-tool: " + c.message, 0), 0u) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.svg"));
}

// From sigma 1 down to the smallest the settings accept, through the
// sigmas around 0.163 below which the first term of the series underflows.
std::vector<double> sigmas_down_to_the_smallest_accepted() {
  std::vector<double> sigmas = {1, 0.5, 0.2, 0.163, 0.15, 0.137, 0.1, 0.05};
  sigmas.push_back(std::nextafter(vantrel::kSigmaRange.low, vantrel::kSigmaRange.high));
  return sigmas;
}

std::string all_digits(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The dictionary is its own mirror image in the x axis, so a stroke and its
// mirror image decode alike: the density of an angle just below 0 is not
// lost when the first term of its series underflows.
TEST_F(HostileInput, AStrokeAndItsMirrorImageDecodeAlikeAtEverySigma) {
  write("mirror_dict.txt", "5\nR 1\n9 1\n3 1\nU 1\nD 1\n");
  for (const double value : sigmas_down_to_the_smallest_accepted()) {
    const std::string sigma = all_digits(value);
    SCOPED_TRACE("sigma " + sigma);
    write("stroke.txt", "5\n0.05 0.05 0.05 0.05 0.05\n");
    const run_result above = tool({"decode", "mirror_dict.txt", "stroke.txt", "--sigma", sigma});
    write("stroke.txt", "5\n-0.05 -0.05 -0.05 -0.05 -0.05\n");
    const run_result below = tool({"decode", "mirror_dict.txt", "stroke.txt", "--sigma", sigma});
    EXPECT_EQ(above.status, 0) << above.err;
    EXPECT_EQ(below.out, above.out);
    EXPECT_EQ(below.err, above.err);
    if (value >= 0.05) {
      EXPECT_EQ(above.out.rfind("^R$,", 0), 0u) << above.out;
    }
  }
}

// "3 0.1 / 0.2 0.3" reads as two points and as three angles: it is read as
// the angles vantrel reads.
TEST_F(HostileInput, AnAngleFileThatAlsoReadsAsPointsIsReadAsAngles) {
  const std::string dict = write("rul_dict.txt", "3\nR 1\nUL 1\nU 1\n");
  const std::string stroke = write("both.txt", "3 0.1\n0.2 0.3\n");
  const run_result vantrel = run_binary({kVantrel, dict, stroke});
  ASSERT_EQ(vantrel.status, 0) << vantrel.err;
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"--input", "angles"}}) {
    std::vector<std::string> args = {"decode", dict, stroke};
    args.insert(args.end(), form.begin(), form.end());
    const run_result r = tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, vantrel.out);
  }
  EXPECT_NE(tool({"decode", dict, stroke, "--input", "points"}).out, vantrel.out);
}

// Far from the origin, a stroke two units in the last place long has no
// direction the resampled points can show: refused, never "right".
TEST_F(HostileInput, AStrokeTooShortForItsPositionIsRefused) {
  write("far.txt", "1000000000 0\n999999999.99999976 0\n");
  write("far.jsonl", R"({"points": [[1000000000, 0], [999999999.99999976, 0]]})" "\n" + kGoodLine + "\n");
  const std::string message =
      "the stroke is too short for its position to have a direction: it is 2.38e-07 long at "
      "coordinates up to 1e+09";
  const run_result decode = tool({"decode", "dict.txt", "far.txt"});
  EXPECT_EQ(decode.status, 1);
  EXPECT_EQ(decode.out, "");
  EXPECT_EQ(decode.err, "vantrel-tool: far.txt: " + message + "\n");
  const run_result batch = tool({"batch", "dict.txt", "far.jsonl"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.err, "vantrel-tool: far.jsonl:1: " + message + "\n");
  EXPECT_EQ(lines_of(batch.out).size(), 2u);
}

// A byte-order mark in front of any file the tool reads changes nothing.
TEST_F(HostileInput, AByteOrderMarkIsSkippedInEveryFileTheToolReads) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string model =
      R"({"vantrel_model": 1, "settings": {"sigma": 0.5, "advance_root": 0.5, "advance": 0.1, )"
      R"("resample": 16}, "dictionary": {"words": 2, "checksum": ""}})";
  struct marked_case {
    const char* name;
    std::string content;
    std::vector<std::string> args;  // FILE stands for the file
  };
  const marked_case cases[] = {
      {"angles", "4\n0.1 0.1 1.6 1.6\n", {"decode", "dict.txt", "FILE"}},
      {"points", "0 0\n1 0\n2 0\n2 1\n2 2\n", {"decode", "dict.txt", "FILE"}},
      {"a JSON stroke", kGoodLine, {"decode", "dict.txt", "FILE"}},
      {"JSON Lines", kGoodLine + "\n" + kGoodLine + "\n", {"batch", "dict.txt", "FILE"}},
      {"a model", model, {"decode", "dict.txt", "stroke.txt", "--model", "FILE"}},
  };
  write("stroke.txt", "0 0\n1 0\n2 0\n2 1\n2 2\n");
  for (const marked_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> plain = c.args, marked = c.args;
    for (std::string& a : plain) if (a == "FILE") a = write("plain", c.content);
    for (std::string& a : marked) if (a == "FILE") a = write("marked", mark + c.content);
    const run_result without = tool(plain);
    const run_result with = tool(marked);
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out, without.out);
  }
}

// A 12-letter word: the legend wraps inside the picture and no two
// positions of the word share a colour.
TEST_F(HostileInput, RenderOfALongWordKeepsItsLegendInsideAndItsColoursApart) {
  const std::string word = "RURURURURURU";
  write("long_dict.txt", "1\n" + word + " 1\n");
  std::string angles = std::to_string(4 * word.size()) + "\n";
  for (const char c : word) angles += c == 'R' ? "0 0 0 0\n" : "1.57 1.57 1.57 1.57\n";
  write("long.txt", angles);
  const run_result r = tool({"render", "long_dict.txt", "long.txt", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::regex swatch(R"re(<rect x="([0-9.]+)" y="[0-9.]+" width="14" height="14" rx="3" fill="(#[0-9a-f]{6})")re");
  std::set<std::string> colours;
  for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), swatch); m != std::sregex_iterator(); ++m) {
    colours.insert((*m)[2]);
    EXPECT_LT(std::stod((*m)[1]), 980.0 - 100.0);
  }
  EXPECT_EQ(colours.size(), word.size() + 2);
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"re(<svg [^>]* height="(5[6-9][0-9]|[6-9][0-9][0-9])\.00")re")));
}

}  // namespace
