// The checks and shapes of options that several subcommands share: numbers
// within a range, a choice among names, --jobs, --reject, a stroke file.
#ifndef VANTREL_TOOL_OPTION_CHECKS_H
#define VANTREL_TOOL_OPTION_CHECKS_H

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/model_settings.h"
#include "vantrel/toolkit/stroke_input.h"
#include "vantrel/toolkit/stroke_rules.h"

namespace vantrel::tool {

// What the dictionary, the first file of every command, is called in refusals.
inline const std::string kDictionaryRole = "the dictionary (the first file)";

// A finite number for which `holds` is true, described as `what` in errors:
// "--sigma: must be in (0, 100], got "abc"".
CLI::Validator number_that(std::function<bool(double)> holds, const std::string& what);
CLI::Validator number_in(const setting_range& range);
// A whole number in [low, high]; a stroke rule's range.
CLI::Validator whole_number_in(long long low, long long high);
CLI::Validator whole_number_in(const whole_range& range);

// --reject P: the best word's probability below which a stroke is rejected.
void add_reject_option(CLI::App& command, std::optional<double>& reject);

// -j, --jobs N, by default (and for 0) every core this process may use.
void add_threads_option(CLI::App& command, int& threads);

// STROKE, a file (- for standard input), and --input, the form it is in.
void add_stroke_options(CLI::App& command, std::string& path, input_format& format);

// Throws input_error "OPTION is not for --characters" when `given`.
void refuse_for_characters(bool given, const std::string& option);

// An option taking one of the names in `choices`, stored as its value.
template <typename Enum>
CLI::Option* add_choice(CLI::App& command, const std::string& name, Enum& target,
                        const std::vector<std::pair<std::string, Enum>>& choices,
                        const std::string& description) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  return command
      .add_option_function<std::string>(
          name,
          [&target, choices](const std::string& picked) {
            for (const auto& choice : choices)
              if (choice.first == picked) target = choice.second;
          },
          description)
      ->check(CLI::IsMember(names))
      ->type_name("NAME")
      ->default_str(names.front());
}

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_OPTION_CHECKS_H
