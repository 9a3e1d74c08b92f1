#include "vantrel/toolkit/live_stroke.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vantrel/input_files.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {
namespace {

std::string examples(const std::string& name) { return std::string(VANTREL_EXAMPLES) + "/" + name; }

std::vector<stroke_record> bundled_strokes() {
  std::vector<stroke_record> out;
  const std::string jsonl = read_input(examples("strokes.jsonl"));
  for (const numbered_line& line : split_jsonl(jsonl)) out.push_back(parse_stroke_record(line.text, "strokes.jsonl"));
  out.push_back(parse_stroke(read_input(examples("pen_ru.txt")), input_format::automatic, "pen_ru.txt"));
  return out;
}

// At the end of a stroke both rankings have the same best word, the pen
// still on its last letter. Below it they part: decode() knows the stroke
// has ended, the live guesses still count words it may be on the way
// through (a long word whose first letters fit), so their order differs
// among the less likely words.
TEST(LiveStrokeTest, AFinishedStrokeHasDecodesBestWordFirst) {
  const word_list dict = read_dictionary(examples("pen_dict.txt").c_str());
  const decoder dec(dict.get());
  for (const stroke_record& record : bundled_strokes()) {
    SCOPED_TRACE(record.id.dump());
    const shape_options shape;
    const decode_result decoded = dec.decode(decoding_angles(record.shape, shape), {.top = dec.num_words()});
    ASSERT_EQ(decoded.labels.back(), '$');
    const std::vector<live_guess> live = live_guesses_for_points(dec, record.shape, shape, 0);
    ASSERT_EQ(live.size(), decoded.top.size());
    EXPECT_EQ(live[0].word, decoded.word);
    EXPECT_EQ(live[0].letter, static_cast<int>(live[0].word.size()) - 2);
  }
}

// Growing a stroke point by point, as a page does while the pen moves: the
// guesses follow it from the first direction to the word it becomes.
TEST(LiveStrokeTest, GuessesFollowAStrokeAsItGrows) {
  const word_list dict = read_dictionary(examples("pen_dict.txt").c_str());
  const decoder dec(dict.get());
  const stroke_record ru = parse_stroke(read_input(examples("pen_ru.txt")), input_format::automatic, "pen_ru.txt");
  const std::vector<point>& all = ru.shape.points;
  const stroke first_half{{all.begin(), all.begin() + all.size() / 2}, {}};
  const std::vector<live_guess> early = live_guesses_for_points(dec, first_half, {}, 3);
  EXPECT_EQ(early[0].word.substr(0, 2), "^R");
  const std::vector<live_guess> late = live_guesses_for_points(dec, ru.shape, {}, 3);
  EXPECT_EQ(late[0].word, "^RU$");

  EXPECT_THROW(live_guesses_for_points(dec, stroke{{{1, 1}, {1, 1}}, {}}, {}, 3), input_error);
}

}  // namespace
}  // namespace vantrel::tool
