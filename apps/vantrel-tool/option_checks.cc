/*
 * Builds the validators and shared options that the subcommands attach to their command lines. A
 * validator sees the raw text before CLI11 converts it and returns an empty string to accept it,
 * or a message to refuse it. Options that need more than a plain store use a callback, which
 * writes to the caller's variable during parsing, so that variable must still exist then.
 */
#include "option_checks.h"

#include <charconv>
#include <cmath>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/quoted_text.h"

namespace vantrel::tool {

CLI::Validator number_that(std::function<bool(double)> holds, const std::string& what) {
  return CLI::Validator(
      [holds, what](std::string& text) -> std::string {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character it cannot use, so comparing end refuses "0.5x".
        // It does accept "inf" and "nan", which isfinite turns away.
        if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
            !holds(value))
          return "must be " + what + ", got " + quoted_text(text);
        return {};
      },
      what);
}

CLI::Validator number_in(const setting_range& range) {
  // The range is captured by value because the validator outlives this call.
  return number_that([range](double v) { return range.holds(v); }, "in " + range.text());
}

CLI::Validator whole_number_in(long long low, long long high) { return whole_number_in(whole_range{low, high}); }

CLI::Validator whole_number_in(const whole_range& range) {
  const long long low = range.low;
  const long long high = range.high;
  const std::string what = range.text();
  return CLI::Validator(
      [low, high, what](std::string& text) -> std::string {
        long long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // For the range 2 to 1000, "1" fails on low, "2.0" fails because reading stops at the
        // point, and a number too big for long long fails through ec.
        if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
          return "must be " + what + ", got " + quoted_text(text);
        return {};
      },
      "in [" + std::to_string(low) + ", " + std::to_string(high) + "]");
}

void add_reject_option(CLI::App& command, std::optional<double>& reject) {
  command
      .add_option_function<double>(
          "--reject", [&reject](double p) { reject = p; },
          "report a stroke as rejected when its best word's probability is below P")
      ->type_name("P")
      ->check(number_that([](double v) { return kRejectRange.holds(v); }, kRejectRange.text()));
}

void add_threads_option(CLI::App& command, int& threads) {
  // Set before parsing, since the callback runs only when -j is given.
  threads = worker_threads(0);
  command.add_option_function<int>("-j,--jobs", [&threads](int n) { threads = worker_threads(n); },
                                   "decoding threads (default, and 0: all cores)")
      ->type_name("INT")
      ->check(whole_number_in(kThreadsRange));
}

void add_stroke_options(CLI::App& command, std::string& path, input_format& format) {
  command.add_option("STROKE", path, "stroke file, - for standard input")->required();
  // Help shows the first name as the default, but format is not set from it; the caller must start
  // it at automatic, as render_command does.
  add_choice<input_format>(command, "--input", format,
                           {{"auto", input_format::automatic},
                            {"angles", input_format::angles},
                            {"points", input_format::points},
                            {"json", input_format::json}},
                           "stroke format");
}

void refuse_for_characters(bool given, const std::string& option) {
  if (given) throw input_error(option + " is not for --characters");
}

}  // namespace vantrel::tool
