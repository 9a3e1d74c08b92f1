// vantrel-tool serve DICT: the decoding service and its drawing page over
// HTTP, until SIGTERM or SIGINT.
#include <algorithm>

#include "decoding_setup.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/service/http_server.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/result_format.h"

namespace vantrel::tool {

namespace {

class serve_command : public subcommand {
 public:
  explicit serve_command(CLI::App* command) : subcommand(command), setup_(*command) {
    command->add_option("--host", server_.host, "address to listen on")->capture_default_str();
    command->add_option("--port", server_.port, "port to listen on; 0 picks a free one and prints it")
        ->check(whole_number_in(0, 65535))
        ->capture_default_str();
    server_.decoders = available_cores();
    command->add_option("--decoders", server_.decoders, "strokes decoded at once, each on a thread (default: one per core)")
        ->check(whole_number_in(1, 4096));
    queue_option_ = command->add_option("--queue", server_.queue,
                        "requests that may wait for a decoder; more are answered 503 (default: one per decoder)")
        ->check(whole_number_in(0, 100000));
    command->add_option("--max-connections", server_.max_connections,
                        "connections open at once; past it idle ones are closed, or the new one is answered 503")
        ->check(whole_number_in(1, 100000))
        ->capture_default_str();
    const auto add_seconds = [&](const char* name, double& value, const char* what) {
      command->add_option(name, value, what)->check(number_in({0, 3600}))->capture_default_str();
    };
    add_seconds("--request-timeout", server_.request_timeout,
                "seconds from a request read to its answer; a decode past it is cancelled and answered 504");
    add_seconds("--header-timeout", server_.header_timeout, "seconds to read a request's header, from its first byte");
    add_seconds("--read-timeout", server_.read_timeout, "seconds to read a whole request, from its first byte");
    add_seconds("--idle-timeout", server_.idle_timeout, "seconds a keep-alive connection may wait for its next request");
    add_seconds("--shutdown-grace", server_.shutdown_grace, "seconds the requests in flight get after SIGTERM");
    command->add_option("--allow-host", server_.allowed_hosts,
                        "a host name requests may give beside the bound address (repeat for more)");
    command->add_option("--max-body", limits_.max_body, "largest request body, in bytes")
        ->check(whole_number_in(1, 1 << 30))
        ->capture_default_str();
    command->add_option("--max-points", limits_.max_points, "most points or angles in one stroke")
        ->check(whole_number_in(1, kMostPoints))
        ->capture_default_str();
    command->add_option("--max-work", limits_.max_work,
                        "most samples times index nodes in one stroke's decode; a stroke past it is refused")
        ->check(whole_number_in(1, 1LL << 50))
        ->capture_default_str();
    command->add_flag("--quiet", server_.quiet, "no access line per request on stderr");
    setup_.allow_characters(*command, nullptr, no_input_);
    command->footer(
        "POST /v1/decode, /v1/live, /v1/render, /v1/batch; GET /v1/info, /healthz, /metrics;\n"
        "GET / is a page to draw strokes on. SIGTERM or SIGINT stop it: queued requests\n"
        "are answered 503, those in flight get --shutdown-grace. See docs/serve.md.\n"
        "With --characters FILE, /v1/decode and /v1/live also take drawings of several\n"
        "strokes, and /characters is a page to draw characters on (docs/characters.md).\n"
        "Example:\n"
        "  vantrel-tool serve examples/pen_dict.txt --port 8080   # then open http://127.0.0.1:8080/\n");
  }

  int run() override {
    if (queue_option_->count() == 0) server_.queue = server_.decoders;
    if (setup_.characters()) return serve_characters();
    const decoder dec = setup_.load();
    // The words as the dictionary lists them, and its checksum, for /v1/info.
    const word_list dictionary = read_checked_dictionary(setup_.inputs().front());
    service::dictionary_info info{listed_words(dictionary.get()), dictionary_checksum(dictionary.get())};
    service::request_handler handler(dec, std::move(info), setup_.shape(), limits_);
    service::serve_http(handler, server_);
    return 0;
  }

 private:
  // The table's stroke words (but *, which is not decoded) for /v1/info and
  // single strokes; drawings against the table.
  int serve_characters() {
    const character_decoder table = setup_.load_characters();
    std::vector<std::string> words;
    for (int w = 0; w < table.stroke_decoder().num_words(); ++w) {
      const std::string& marked = table.stroke_decoder().index()->word(w);
      words.push_back(marked.substr(1, marked.size() - 2));
    }
    const word_list dictionary = make_word_list(words, std::vector<double>(words.size(), 1.0));
    service::dictionary_info info{listed_words(dictionary.get()), dictionary_checksum(dictionary.get())};
    service::request_handler handler(table.stroke_decoder(), std::move(info), setup_.shape(), limits_);
    handler.serve_characters(table);
    service::serve_http(handler, server_);
    return 0;
  }

  decoding_setup setup_;
  std::string no_input_;  // serve reads no file beside the dictionary
  service::server_options server_;
  service::limits limits_;
  CLI::Option* queue_option_ = nullptr;
};

}  // namespace

std::unique_ptr<subcommand> add_serve_command(CLI::App& tool) {
  return std::make_unique<serve_command>(
      tool.add_subcommand("serve", "serve decoding over HTTP, with a page to draw on"));
}

}  // namespace vantrel::tool
