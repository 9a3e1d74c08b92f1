// End-to-end runs of vantrel-tool decode, batch and eval on drawings of
// several strokes against a small character table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_binary.h"
#include "text_files.h"

namespace {

using vantrel::testing::lines_of;
using vantrel::testing::run_binary;
using vantrel::testing::run_result;

// Both paths are joined at compile time: the directory macro must be a string literal, so that it
// merges with the literal file name after it.
const std::string kTool = VANTREL_TOOL_PATH;
const std::string kTable = TOOL_TESTDATA_DIR "/characters.txt";
const std::string kDrawings = TOOL_TESTDATA_DIR "/drawings.jsonl";

// 丁: a stroke to the right, then one down with a hook to the lower left.
const std::string kDing = R"({"char": "丁", "strokes": [[[0, 100], [100, 100]], [[50, 100], [50, 10], [30, 25]]]})";

// Each argument travels as a string of its own, so paths and Chinese characters need no shell
// quoting here. `args` is taken by value because the program path has to go in front of it.
// `input` becomes standard input, which the tests name as "-".
run_result tool(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), kTool);
  return run_binary(args, ".", input);
}

TEST(ToolCharacters, DecodePrintsTheBestEntryEachStrokeAndTheRankingInEveryFormat) {
  const run_result text = tool({"decode", "--characters", kTable, "-", "--top", "3"}, kDing);
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = lines_of(text.out);
  // Seven lines: the best entry, its words, one line for each of the two strokes, and three ranked
  // entries from --top 3. The fatal check keeps the indexing below within bounds.
  ASSERT_EQ(lines.size(), 7u) << text.out;
  // `rfind(text, 0) == 0` means "starts with", which leaves the later digits of the probability
  // open.
  EXPECT_EQ(lines[0].rfind("丁, w/ prob=0.99", 0), 0u);
  EXPECT_EQ(lines[1], "R D7");
  EXPECT_EQ(lines[2].rfind("stroke 1: ^R$, w/ prob=", 0), 0u);
  EXPECT_EQ(lines[3].rfind("stroke 2: ^D7$, w/ prob=", 0), 0u);
  EXPECT_EQ(lines[4].rfind("1 丁 0.99", 0), 0u);

  // --top 7 asks for more entries than can be ranked, so the length of "top" shows how many were
  // eligible.
  const run_result json = tool({"decode", "--characters", kTable, "-", "--top", "7", "--format", "json"}, kDing);
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json r = nlohmann::json::parse(json.out);
  EXPECT_EQ(r["char"], "丁");
  EXPECT_EQ(r["words"], nlohmann::json({"R", "D7"}));
  ASSERT_EQ(r["strokes"].size(), 2u);
  EXPECT_EQ(r["strokes"][1]["word"], "^D7$");
  EXPECT_EQ(r["strokes"][1]["labels"].get<std::string>().size(), 47u);  // one per angle of 48 points
  // Every entry of two strokes is ranked, 一 of one stroke is not; the posteriors sum to 1.
  ASSERT_EQ(r["top"].size(), 6u);
  double total = 0;
  for (const auto& c : r["top"]) total += c["probability"].get<double>();
  EXPECT_NEAR(total, 1.0, 1e-12);
  EXPECT_EQ(r["top"][0]["probability"], r["probability"]);

  // This run has no status check of its own; `at()` throws on missing lines, so a failed run still
  // fails the test.
  const run_result tsv = tool({"decode", "--characters", kTable, "-", "--top", "2", "--format", "tsv"}, kDing);
  EXPECT_EQ(lines_of(tsv.out).at(0), "rank\tchar\tprobability\twords");
  EXPECT_EQ(lines_of(tsv.out).at(1).rfind("1\t丁\t0.99", 0), 0u);
}

TEST(ToolCharacters, ADrawingOfAStrokeCountNoEntryHasFitsNothing) {
  // Three strokes given directly as angles, two samples each. The count of strokes is what matters
  // here, not their shape.
  const std::string three = R"({"angles": [[0, 0], [0, 0], [0, 0]]})";
  const run_result r = tool({"decode", "--characters", kTable, "-", "--format", "json"}, three);
  // Finding no entry is a result and not an error: the exit status stays 0, the note goes to
  // stderr, and stdout still holds one JSON object with a null character and probability 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("no entry of 3 strokes fits the drawing"), std::string::npos) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["fits"], false);
  EXPECT_TRUE(j["char"].is_null());
  EXPECT_EQ(j["probability"], 0.0);
}

TEST(ToolCharacters, BatchKeepsLineOrderAndReportsBadRecords) {
  // Eight lines: a good drawing, five bad records that each fail for a different reason, a blank
  // line, and a good record given as angles. The blank line yields no output, so seven lines come
  // back.
  const std::string input = kDing + "\n" +
                            "{\"strokes\": []}\n"
                            "{\"strokes\": [[[0, 0], [1, 0]], []]}\n"
                            "{\"strokes\": [[[0, 0], [1, 0]], [[5, 5], [5, 5]]]}\n"
                            "{\"points\": [[0, 0], [1, 0]]}\n"
                            "not json\n"
                            "\n" +
                            R"({"id": 9, "angles": [[0.1, 0.0, 0.1, 0.0, 0.1], [-1.5, -1.6, -1.5, -1.6, -1.5]]})" + "\n";
  const run_result r = tool({"batch", "--characters", kTable, "-", "-j", "3", "--top", "2"}, input);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 7u) << r.out;
  // `i` counts output lines from 0, while the "line" field counts input lines from 1.
  const auto line = [&](std::size_t i) { return nlohmann::json::parse(out[i]); };
  EXPECT_EQ(line(0)["char"], "丁");
  const std::pair<int, std::string> errors[] = {
      {2, "stdin:2: \"strokes\" holds no strokes"},
      {3, "stdin:3: stroke 2: a stroke needs at least two points"},
      {4, "stdin:4: stroke 2: the stroke has no length"},
      {5, "stdin:5: expected exactly one of \"strokes\" and \"angles\""},
      {6, "stdin:6: parse error"},
  };
  for (const auto& [number, message] : errors) {
    const nlohmann::json j = line(static_cast<std::size_t>(number - 1));
    EXPECT_EQ(j["line"], number);
    // Only the start is compared, because the JSON parser adds its own details after "parse
    // error".
    EXPECT_EQ(j["error"].get<std::string>().rfind(message, 0), 0u) << j;
    EXPECT_NE(r.err.find("vantrel-tool: " + message), std::string::npos) << r.err;
  }
  EXPECT_EQ(line(6)["line"], 8);
  EXPECT_EQ(line(6)["id"], 9);
  EXPECT_EQ(line(6)["char"], "十");
}

TEST(ToolCharacters, EvalScoresCharactersAndTheStrokesInside) {
  // The report is checked in fragments because its speed figure differs from run to run. Four
  // drawings of two strokes make 8 strokes; one is misread, giving 7/8 = 0.8750, and it costs a
  // single character its full reading, giving 3/4.
  const run_result r = tool({"eval", "--characters", kTable, kDrawings, "--top", "2", "-j", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* expected : {
           "characters: 4\ntop-1 accuracy: 0.7500 (3/4)\ntop-2 accuracy: 1.0000 (4/4)\n",
           "per stroke count:\n  strokes          drawings    top-1    top-2\n  2                       4   0.7500   1.0000\n",
           "  人              -> 八                   1\n",  // one sequence, two names: the first wins
           "strokes inside the characters: 8\ntop-1 accuracy: 0.8750 (7/8)\n",
           "characters with every stroke read right: 0.7500 (3/4)\n",
           "speed: ",
       })
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
}

TEST(ToolCharacters, EvalReportsRecordsItCannotScoreAndCountsAnotherStrokeCountAsAMiss) {
  const std::string input = kDing + "\n" +
                            R"({"strokes": [[[0, 0], [9, 0]]]})" + "\n" +
                            R"({"char": "口", "strokes": [[[0, 0], [9, 0]]]})" + "\n" +
                            R"({"char": "十", "words": ["R"], "strokes": [[[0, 0], [9, 0]], [[0, 9], [0, 0]]]})" + "\n" +
                            R"({"char": "一", "strokes": [[[0, 0], [9, 0]], [[0, 9], [0, 0]]]})" + "\n";
  const run_result r = tool({"eval", "--characters", kTable, "-"}, input);
  EXPECT_EQ(r.status, 1);
  for (const char* expected :
       {"vantrel-tool: stdin:2: no \"char\" to score against\n",
        "vantrel-tool: stdin:3: the character \"口\" is not in the table\n",
        "vantrel-tool: stdin:4: \"words\" holds 1 words for 2 strokes\n"})
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  // One hit in two scored drawings gives 0.5000; the three failed lines stay out of the divisor
  // but still make the exit status 1.
  EXPECT_NE(r.out.find("characters: 2 (3 lines failed and are not counted)\ntop-1 accuracy: 0.5000 (1/2)\n"),
            std::string::npos)
      << r.out;
  // The miss also shows up among the confusions, as the two-stroke character that was decoded
  // instead.
  EXPECT_NE(r.out.find("  一              -> 十                   1\n"), std::string::npos) << r.out;
}

TEST(ToolCharacters, TheTableTakesTheDictionarysPlaceAndRefusesWhatIsNotForIt) {
  struct refused_case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // In these cases status 2 goes with missing or conflicting arguments, and status 1 with an
  // option or a file that is refused once the arguments have been read.
  const refused_case cases[] = {
      {{"decode", "--characters", kTable}, 2, "vantrel-tool: STROKE is required"},
      {{"decode", "d.txt", "s.txt", "--characters", kTable}, 2,
       "vantrel-tool: --characters takes the place of DICT: give STROKE alone"},
      {{"eval", "--characters", kTable, kDrawings, "--reject", "0.5"}, 1, "vantrel-tool: --reject is not for --characters"},
      {{"batch", "--characters", "/nonexistent/table.txt", kDrawings}, 1, "vantrel-tool: /nonexistent/table.txt: cannot"},
      {{"eval", "--characters", kDrawings, kDrawings}, 1, "drawings.jsonl:1: expected NAME<tab>STROKE WORDS"},
      {{"serve", "d.txt", "--characters", kTable, "--port", "0"}, 2,
       "vantrel-tool: --characters takes the place of DICT: give one of them"},
  };
  for (const refused_case& c : cases) {
    const run_result r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Exactly one line: a refusal must not be followed by a second error or by usage text.
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  }
}

}  // namespace
