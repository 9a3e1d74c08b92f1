// The vantrel command's printed output, byte for byte, against a run of the
// reference operations (make_prefix_tree, make_suffix_tree, unify,
// generate_msgs, best_string, best_labels) printed with the same formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "checkpointed_passes.h"
#include "driver.h"
#include "vantrel/format_string.h"
#include "random_word_lists.h"
#include "reference_run.h"
#include "temp_file.h"
#include "vantrel/decoder.h"
#include "vantrel/vantrel.h"

namespace vantrel {
namespace {

using testing::case_source;
using testing::generated_words;
using testing::normalised_list;

std::string read_all(FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  return out;
}

std::string dictionary_text(const generated_words& words) {
  std::string text = std::to_string(words.words.size()) + "\n";
  for (std::size_t i = 0; i < words.words.size(); ++i) {
    text += words.words[i] + " " + format_string("%.17g", words.weights[i]) + "\n";
  }
  return text;
}

std::string observation_text(const std::vector<double>& angles) {
  std::string text = std::to_string(angles.size()) + "\n";
  for (double a : angles) text += format_string("%.17g", a) + "\n";
  return text;
}

class input_files {
 public:
  input_files(const generated_words& words, const std::vector<double>& angles)
      : dict_(dictionary_text(words)), data_(observation_text(angles)) {}
  const std::string& dict() const { return dict_.path(); }
  const std::string& data() const { return data_.path(); }

 private:
  testing::temp_file dict_;
  testing::temp_file data_;
};

std::string run_driver(const input_files& files, bool verbose) {
  std::vector<std::string> args = {"vantrel", files.dict(), files.data()};
  if (verbose) args.push_back("-v");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  const int status = run_vantrel(static_cast<int>(argv.size()), argv.data(), out, err);
  std::string text = read_all(out);
  const std::string errors = read_all(err);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(status, 0) << errors;
  return text;
}

// Only the -v listing needs the linked tries and the string-owning relation.
void expect_same_output(const generated_words& words, const std::vector<double>& angles) {
  SCOPED_TRACE(testing::describe(words) + " T=" + std::to_string(angles.size()));
  const input_files files(words, angles);
  for (bool verbose : {false, true}) {
    const std::string want = testing::reference_run(files.dict(), files.data(), verbose);
    const long long records_before = step_records_made();
    ASSERT_EQ(want, run_driver(files, verbose)) << (verbose ? "-v" : "normal");
    EXPECT_EQ(step_records_made() - records_before, verbose ? 3 : 0) << (verbose ? "-v" : "normal");
  }
}

TEST(DriverDifferential, FixedCases) {
  struct fixed_case {
    generated_words words;
    std::vector<double> angles;
  };
  const std::vector<fixed_case> cases = {
      {{{"RU", "UL", "D"}, {2, 1, 1}}, {0.1, 0.0, -0.1, 1.5, 1.6, 1.7}},
      {{{"RU", "UL", "D"}, {2, 1, 1}}, {0}},           // no word fits: entry 0, prob 0
      {{{"RU", "UL", "D"}, {2, 1, 1}}, {0, 4.7, 0}},
      {{{"RU", "RL"}, {1, 1}}, {0, 1.5707963267948966, 1.5707963267948966}},
      {{{"RU", "RL"}, {1, 1}}, {0.7853981633974483, 0.7853981633974483, 0.7853981633974483, 0.7853981633974483}},  // a tie
      {{{"R", "R", "RR", "*"}, {0, 0, 0, 0}}, {0, 0, 0, 0, 0}},  // all weights zero
  };
  for (const fixed_case& c : cases) expect_same_output(c.words, c.angles);
}

TEST(DriverDifferential, RandomCases) {
  for (std::uint64_t seed = 1; seed <= 80; ++seed) {
    case_source source(seed);
    const generated_words words = source.words(seed % 4 == 0 ? 30 : 8, 6);
    expect_same_output(words, source.angles(1 + source.below(seed % 5 == 0 ? 60 : 14)));
  }
}

void expect_same_result(const decode_result& one, const decode_result& other) {
  EXPECT_EQ(one.word, other.word);
  EXPECT_EQ(std::memcmp(&one.probability, &other.probability, sizeof(double)), 0);
  EXPECT_EQ(one.labels, other.labels);
  ASSERT_EQ(one.position_weights.size(), other.position_weights.size());
  EXPECT_EQ(std::memcmp(one.position_weights.data(), other.position_weights.data(),
                        sizeof(double) * one.position_weights.size()),
            0);
  ASSERT_EQ(one.top.size(), other.top.size());
  for (std::size_t k = 0; k < one.top.size(); ++k) EXPECT_EQ(one.top[k].entry, other.top[k].entry);
}

// Large enough that the decoder splits the passes over several workers.
class DecoderThreads : public ::testing::Test {
 protected:
  const word_list dist = normalised_list(testing::many_words());
  const decoder dec{dist.get()};
  const std::vector<double> angles = case_source(8).angles(400);
};

// The result must not depend on how many workers share the passes.
TEST_F(DecoderThreads, SameResultForAnyNumberOfWorkers) {
  ASSERT_GT(plan_passes(static_cast<int>(angles.size()), dec.index()->prefix_nodes(), dec.index()->suffix_nodes(),
                        dec.index()->num_entries(), 5)
                .workers,
            1);
  const decode_result one = dec.decode(angles, {5, true, 1});
  for (int threads : {2, 5}) expect_same_result(one, dec.decode(angles, {5, true, threads}));
}

// decode() is const: one decoder serves several threads at once.
TEST_F(DecoderThreads, ConcurrentDecodesAgree) {
  const decode_result alone = dec.decode(angles, {3, true, 1});
  std::vector<decode_result> results(4);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] { results[k] = dec.decode(angles, {3, true, k % 2 == 0 ? 1 : 3}); });
  }
  for (std::thread& t : threads) t.join();
  for (const decode_result& r : results) expect_same_result(alone, r);
}

// Strokes of live-input length, every row kept: the result must not depend
// on the thread count, nor on the strokes the decoder's workspaces served
// before (longer and shorter ones, and the same one again).
TEST_F(DecoderThreads, ShortStrokesSameResultForAnyThreadsAndAfterReuse) {
  std::vector<std::vector<double>> strokes;
  for (int T : {47, 30, 90, 1, 47, 12}) strokes.push_back(case_source(100 + T).angles(T));
  const decoder fresh{dist.get()};
  for (const std::vector<double>& stroke : strokes) {
    SCOPED_TRACE("T=" + std::to_string(stroke.size()));
    const decode_result want = fresh.decode(stroke, {4, true, 1});
    for (int threads : {1, 2, 4, 0}) expect_same_result(want, dec.decode(stroke, {4, true, threads}));
  }
  // Several decodes at once, each taking a workspace of its own.
  std::vector<decode_result> results(strokes.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < strokes.size(); ++k) {
    threads.emplace_back([&, k] { results[k] = dec.decode(strokes[k], {4, true, 2}); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < strokes.size(); ++k) expect_same_result(fresh.decode(strokes[k], {4, true, 1}), results[k]);
}

// A marker inside a word would end it early in one trie and not the other.
TEST(DecoderInput, RefusesMarkersInsideWords) {
  for (const char* word : {"R^U", "$", "RU$", "^R"}) {
    const word_list dist = normalised_list(generated_words{{"RU", word}, {1, 1}});
    EXPECT_THROW(decoder{dist.get()}, std::invalid_argument) << word;
  }
}

}  // namespace
}  // namespace vantrel
