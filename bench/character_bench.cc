// character_bench TABLE DRAWINGS [MODEL]
//
// Drawings of characters stroke by stroke, as the page sends them: per
// stroke, the time of the stroke's own decode and of the candidate update
// after it (the trie's next depth and the ranked top 5 among every entry
// starting with the strokes so far); and how many strokes it takes before
// the true character is among the top 5, and among the first 5 the page lists.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/toolkit/character_decoder.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/stroke_input.h"

namespace {

using namespace vantrel::tool;
using clock_type = std::chrono::steady_clock;

constexpr int kShown = 5;
constexpr int kPageComplete = 1;  // as the page: the best character of exactly the strokes so far first

double micros(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

bool shown(const character_decoder& dec, const std::vector<character_candidate>& top, const std::string& truth) {
  for (const character_candidate& c : top)
    if (dec.table().entries()[c.entry].name == truth) return true;
  return false;
}

// As the page lists them: the best character of exactly the strokes so far,
// then those that start with them, kShown in all.
std::vector<character_candidate> page_list(const character_session& drawing) {
  std::vector<character_candidate> out = drawing.complete(kPageComplete).top;
  for (const character_candidate& c : drawing.candidates(kShown + 3).top) {
    bool seen = false;
    for (const character_candidate& o : out) seen = seen || o.entry == c.entry;
    if (!seen) out.push_back(c);
  }
  out.resize(std::min(out.size(), static_cast<std::size_t>(kShown)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: character_bench TABLE DRAWINGS [MODEL]\n");
    return 2;
  }
  std::optional<model_file> model;
  if (argc > 3) model = read_model(argv[3]);
  const run_settings settings = combine_settings({}, model);
  const character_decoder dec(character_table::read(argv[1]), settings.model, {.resample = settings.resample});
  std::vector<double> decode_us, update_us, first_update_us;  // the first: every entry ranked
  double strokes_needed = 0.0, strokes_drawn = 0.0, page_strokes_needed = 0.0;
  int drawings = 0, never = 0;
  std::vector<int> shown_after(4, 0);  // true character in the top 5 after 1, 2, 3 strokes
  const std::string text = read_input(argv[2]);
  for (const numbered_line& line : split_jsonl(text)) {
    const character_record record = parse_character_record(line.text, argv[2]);
    character_session drawing(dec);
    int needed = 0, page_needed = 0;
    for (std::size_t i = 0; i < record.strokes.size(); ++i) {
      const auto t0 = clock_type::now();
      stroke_reading reading = dec.read_stroke(record.strokes[i], static_cast<int>(i));
      const auto t1 = clock_type::now();
      drawing.add_reading(std::move(reading));
      const character_result r = drawing.candidates(kShown);
      const auto t2 = clock_type::now();
      decode_us.push_back(micros(t1 - t0));
      update_us.push_back(micros(t2 - t1));
      if (i == 0) first_update_us.push_back(micros(t2 - t1));
      const bool in_top = record.name && shown(dec, r.top, *record.name);
      if (in_top && needed == 0) needed = static_cast<int>(i) + 1;
      if (page_needed == 0 && record.name && shown(dec, page_list(drawing), *record.name))
        page_needed = static_cast<int>(i) + 1;
      if (in_top && i < 3) ++shown_after[i + 1];
    }
    ++drawings;
    strokes_drawn += static_cast<double>(record.strokes.size());
    if (needed == 0) {
      ++never;
      needed = static_cast<int>(record.strokes.size());
    }
    strokes_needed += needed;
    page_strokes_needed += page_needed == 0 ? static_cast<double>(record.strokes.size()) : page_needed;
  }
  std::printf("entries: %zu, trie nodes: %zu, drawings: %d, strokes: %zu\n", dec.table().entries().size(),
              dec.table().nodes().size(), drawings, update_us.size());
  const auto times = [](const char* what, const std::vector<double>& us) {
    std::printf("%-34s median %7.1f  p95 %7.1f  p99 %7.1f  max %7.1f\n", what, quantile(us, 0.5), quantile(us, 0.95),
                quantile(us, 0.99), quantile(us, 1.0));
  };
  times("stroke decode (us):", decode_us);
  times("candidate update (us):", update_us);
  times("candidate update, 1st stroke (us):", first_update_us);
  std::printf("strokes before the true character is in the top %d: mean %.3f of %.3f drawn (%d never)\n", kShown,
              strokes_needed / drawings, strokes_drawn / drawings, never);
  std::printf("the same, the page's list (the best of exactly the strokes so far first): mean %.3f\n",
              page_strokes_needed / drawings);
  for (int k = 1; k <= 3; ++k)
    std::printf("in the top %d after %d stroke%s: %.4f (%d/%d)\n", kShown, k, k == 1 ? "" : "s",
                double(shown_after[k]) / drawings, shown_after[k], drawings);
  return 0;
}
