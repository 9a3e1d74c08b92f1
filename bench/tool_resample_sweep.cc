// Measures decoding accuracy on synthetic pen strokes for a range of
// resampling counts, to choose vantrel-tool's default --resample.
//   tool_resample_sweep [strokes per dictionary] [seed]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tool_stroke_synth.h"
#include "vantrel/decoder.h"
#include "vantrel/vantrel.h"
#include "vantrel/input_files.h"

namespace {

using namespace vantrel;

struct labelled_stroke {
  std::string word;  // marked
  tool::stroke shape;
};

// fmemopen presents the text as a FILE*, so it passes through the dictionary reader without a
// temporary file. It needs a writable buffer, hence the copy, which is declared before the stream
// so that it outlives it.
decoder decoder_for(const std::string& dictionary) {
  std::string text = dictionary;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(fmemopen(text.data(), text.size(), "r"),
                                                     &std::fclose);
  return decoder(read_dictionary(in.get(), "synthetic dictionary").get());
}

std::vector<labelled_stroke> strokes_for(const std::vector<std::string>& words, int count,
                                         std::mt19937_64& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::vector<labelled_stroke> out;
  for (int i = 0; i < count; ++i) {
    const std::string& w = words[pick(rng)];
    // The marks go on the label only, to match the form of the decoder's words; the stroke is
    // drawn from the bare letters.
    out.push_back({"^" + w + "$", {bench::synthesize_stroke(w, rng), {}}});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Must be positive, since both rates divide by it; atoi turns text that is not a number into 0.
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 7;
  const int ks[] = {8, 16, 24, 32, 40, 44, 48, 52, 56, 64, 96, 128};
  struct setting {
    const char* name;
    int words, min_length, max_length;
  };
  const setting settings[] = {{"50 words, 1-4 letters", 50, 1, 4},
                              {"500 words, 2-6 letters", 500, 2, 6}};

  std::printf("%-24s %6s %8s %8s\n", "dictionary", "K", "top-1", "top-3");
  for (const setting& s : settings) {
    // Seeding anew for each dictionary keeps its rows independent of the settings before it.
    std::mt19937_64 rng(seed);
    const std::vector<std::string> words = bench::random_words(s.words, s.min_length, s.max_length, rng);
    const decoder dec = decoder_for(bench::dictionary_text(words, rng));
    // Made once and reused for each K, so rows of one dictionary differ by the resampling count
    // and not by the luck of the strokes.
    const std::vector<labelled_stroke> strokes = strokes_for(words, count, rng);
    for (int k : ks) {
      int top1 = 0, top3 = 0;
      for (const labelled_stroke& st : strokes) {
        const decode_result r = dec.decode(tool::decoding_angles(st.shape, {k, false}), {3, false});
        // A comparison adds 0 or 1, so 870 first-place hits in 1000 strokes print as 0.8700.
        top1 += r.word == st.word;
        for (const word_probability& w : r.top) top3 += w.word == st.word;
      }
      std::printf("%-24s %6d %8.4f %8.4f\n", s.name, k, double(top1) / count, double(top3) / count);
    }
  }
  return 0;
}
