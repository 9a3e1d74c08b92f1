// `vantrel-tool serve` as a child process on a port it picked, for the
// tests that talk to it over loopback. Needs VANTREL_TOOL_PATH and
// EXAMPLES_DIR defined.
#ifndef VANTREL_TESTS_SERVE_PROCESS_H
#define VANTREL_TESTS_SERVE_PROCESS_H

#include <string>
#include <utility>
#include <vector>

#include "run_binary.h"

namespace vantrel::testing {

// A serve process on a free port; SIGKILLed if a test leaves it running.
class serve_process {
 public:
  explicit serve_process(std::vector<std::string> extra = {}) : process_(serve_launch(std::move(extra))) {
    const std::string line = process_.read_line();
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) port_ = std::stoi(line.substr(prefix.size()));
  }

  int port() const { return port_; }
  // Sends `signal` and returns the exit status.
  int stop(int signal) { return process_.stop(signal).status; }
  std::string stderr_text() const { return process_.stderr_text(); }

 private:
  static launch serve_launch(std::vector<std::string> extra) {
    std::vector<std::string> args = {VANTREL_TOOL_PATH, "serve", EXAMPLES_DIR "/pen_dict.txt", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return {.args = args, .out = output_sink::pipe};
  }

  child_process process_;
  int port_ = 0;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SERVE_PROCESS_H
