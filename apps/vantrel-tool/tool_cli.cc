#include "tool_cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "subcommand.h"
#include "vantrel/input_error.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/output_file.h"
#include "vantrel/toolkit/quoted_text.h"
#include "vantrel/version.h"

namespace vantrel::tool {

namespace {

constexpr const char* kCommands = "decode, batch, eval, render, fit, train or serve";

// An interrupted run leaves no half-written output behind.
extern "C" void on_interrupt(int signal) {
  remove_pending_output();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Memory set aside for when allocation fails. It is released then, and the
// failure thrown at once, so that the work that ran out can unwind (some
// destructors allocate, a big JSON value's among them) and the run can end
// with its message rather than abort.
constexpr std::size_t kMemoryReserve = std::size_t{64} << 20;
std::atomic<char*> memory_reserve{nullptr};

void release_reserve_and_fail() {
  delete[] memory_reserve.exchange(nullptr);
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

void set_memory_reserve() {
  memory_reserve = new char[kMemoryReserve];
  std::set_new_handler(release_reserve_and_fail);
}

void install_signal_handlers() {
  // A closed pipe or a file size limit becomes a failed write: a closed
  // pipe ends the run quietly, anything else is reported.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, on_interrupt);
}

std::string version_text() {
  return std::string("vantrel-tool ") + kVersion + " (model file format " +
         std::to_string(kModelFormatVersion) + ")";
}

template <typename Run>
int run_guarded(Run run) {
  try {
    return run();
  } catch (const stdout_closed&) {
    // The reader has what it wanted (`| head`); the rest would go nowhere.
    return 0;
  } catch (const std::bad_alloc&) {
    report("out of memory");
  } catch (const std::exception& e) {
    report(e.what());
  }
  return 1;
}

// Edits (insertions, deletions, substitutions) between `a` and `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long options of `command` ("--top"), and the tool's own.
std::vector<std::string> long_options(const CLI::App& command) {
  std::vector<std::string> names{"--help"};
  for (const CLI::Option* option : command.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

// The first word on the command line that looks like a long option but is
// none of `command`'s, without its "=value"; empty when there is none.
std::string unknown_long_option(const CLI::App& command, int argc, char** argv) {
  const std::vector<std::string> known = long_options(command);
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word.size() < 3 || word.substr(0, 2) != "--") continue;
    const std::string name(word.substr(0, word.find('=')));
    if (std::find(known.begin(), known.end(), name) == known.end()) return name;
  }
  return {};
}

// The option of `command` a misspelt `name` most likely meant: within two
// edits, or one for short names; empty when none is that close.
std::string closest_option(const CLI::App& command, const std::string& name) {
  std::string best;
  std::size_t best_distance = name.size() <= 5 ? 2 : 3;
  for (const std::string& option : long_options(command)) {
    const std::size_t d = edit_distance(name, option);
    if (d < best_distance) best = option, best_distance = d;
  }
  return best;
}

// A message for what CLI11 could not parse, naming the word at fault.
int parse_failure(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  const bool no_command = app.get_subcommands().empty();
  if (no_command && argc > 1 && argv[1][0] == '-')
    report("unknown option " + quoted_text(argv[1]) + "; a subcommand comes first: " + kCommands +
           " (see --help)");
  else if (no_command && argc > 1)
    report("unknown command " + quoted_text(argv[1]) + "; the subcommands are " + kCommands +
           " (see --help)");
  else if (no_command)
    report(std::string("a subcommand is required: ") + kCommands + " (see --help)");
  else if (const std::string unknown = unknown_long_option(*app.get_subcommands().front(), argc, argv);
           !unknown.empty()) {
    const std::string meant = closest_option(*app.get_subcommands().front(), unknown);
    report("unknown option " + quoted_text(unknown) + (meant.empty() ? "" : "; did you mean " + meant + "?") +
           " (see " + app.get_subcommands().front()->get_name() + " --help)");
  } else
    report(std::string(e.what()) + " (see --help)");
  return 2;
}

}  // namespace

void report(const std::string& message) { std::fprintf(stderr, "vantrel-tool: %s\n", message.c_str()); }

int run_tool(int argc, char** argv) {
  install_signal_handlers();
  set_memory_reserve();
  CLI::App app("Decodes pen strokes against a dictionary of direction-words.", "vantrel-tool");
  app.require_subcommand(1);
  bool version = false;
  app.add_flag("--version", version, "print the version and the model file format, and exit");
  app.footer(
      "Examples:\n"
      "  vantrel-tool decode examples/pen_dict.txt examples/pen_ru.txt --top 3\n"
      "  vantrel-tool batch examples/pen_dict.txt examples/strokes.jsonl -j 4\n"
      "  vantrel-tool eval examples/pen_dict.txt examples/labelled.jsonl --csv matrix.csv\n"
      "  vantrel-tool render examples/pen_dict.txt examples/pen_ru.txt -o ru.svg\n"
      "  vantrel-tool fit examples/pen_dict.txt examples/fit_strokes.jsonl -o model.json\n"
      "  vantrel-tool train examples/pen_dict.txt examples/fit_strokes.jsonl -o learned.json\n"
      "  vantrel-tool serve examples/pen_dict.txt --port 8080\n"
      "  vantrel-tool --version\n"
      "Run 'vantrel-tool COMMAND --help' for the options of each command.\n");
  std::vector<std::unique_ptr<subcommand>> commands;
  commands.push_back(add_decode_command(app));
  commands.push_back(add_batch_command(app));
  commands.push_back(add_eval_command(app));
  commands.push_back(add_render_command(app));
  commands.push_back(add_fit_command(app));
  commands.push_back(add_train_command(app));
  commands.push_back(add_serve_command(app));

  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return run_guarded([] {
      write_output_file("-", version_text() + "\n");
      return 0;
    });
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    return parse_failure(app, e, argc, argv);
  }
  for (const auto& command : commands)
    if (command->chosen()) return run_guarded([&] { return command->run(); });
  return 2;
}

}  // namespace vantrel::tool
