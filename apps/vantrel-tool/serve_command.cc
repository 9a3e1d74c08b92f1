#include "serve_command.h"

#include <algorithm>
#include <cstdio>

#include "vantrel/input_files.h"
#include "vantrel/toolkit/model_file.h"

namespace vantrel::tool {

CLI::App* add_serve_command(CLI::App& app, serve_options& options) {
  CLI::App* command = app.add_subcommand("serve", "serve decoding over HTTP, with a page to draw on");
  command->add_option("--host", options.server.host, "address to listen on")->capture_default_str();
  command->add_option("--port", options.server.port, "port to listen on; 0 picks a free one and prints it")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  options.server.threads = std::max(64, 4 * available_cores());
  command->add_option("-j,--jobs", options.server.threads,
                      "connections served at once, each on a thread of its own (default: 64 or 4 per core)")
      ->check(CLI::Range(1, 4096));
  command->add_option("--decoders", options.limits.decoders,
                      "strokes decoded at once, the other requests waiting in turn (default 0: no limit but -j)")
      ->check(CLI::Range(0, 4096));
  command->add_option("--max-body", options.limits.max_body, "largest request body, in bytes")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->capture_default_str();
  command->add_option("--max-points", options.limits.max_points, "most points or angles in one stroke")
      ->check(CLI::Range(2, 10000000))
      ->capture_default_str();
  command->add_flag("--quiet", options.server.quiet, "no access line per request on stderr");
  command->footer(
      "POST /v1/decode, /v1/live, /v1/render, /v1/batch; GET /v1/info, /healthz, /metrics;\n"
      "GET / is a page to draw strokes on. SIGTERM or SIGINT finish the requests in\n"
      "flight and stop. See docs/serve.md.\n"
      "Example:\n"
      "  vantrel-tool serve examples/pen_dict.txt --port 8080   # then open http://127.0.0.1:8080/\n");
  return command;
}

int run_serve(const serve_options& options) {
  const common_options& common = options.common;
  const word_list dictionary = read_dictionary(common.dictionary.c_str());
  check_direction_words(dictionary.get(), common.dictionary);
  const std::string warning = other_dictionary_warning(dictionary.get(), common.dictionary,
                                                       display_name(common.model_path), common.fitted_dictionary);
  if (!warning.empty()) std::fprintf(stderr, "vantrel-tool: %s\n", warning.c_str());
  const decoder dec(dictionary.get(), common.model);

  service::dictionary_info info{{}, dictionary_checksum(dictionary.get())};
  for (int i = 0; i < dictionary.size(); ++i) info.words.push_back("^" + std::string(dictionary.get().strings[i]) + "$");
  service::request_handler handler(dec, std::move(info), common.shape, options.limits);
  service::serve_http(handler, options.server);
  return 0;
}

}  // namespace vantrel::tool
