// vantrel-tool serve DICT: the decoding service and its drawing page over
// HTTP, until SIGTERM or SIGINT.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "decoding_setup.h"
#include "option_checks.h"
#include "subcommand.h"
#include "vantrel/service/example_store.h"
#include "vantrel/service/http_server.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/toolkit/checked_dictionary.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/stroke_input.h"

namespace vantrel::tool {

namespace {

// Why nothing can listen on `host` and `port`, found by trying to bind a
// socket there as the server does; empty when that now succeeds.
std::string bind_refusal(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // A failed lookup leaves no address list to free, so returning at once is fine.
  if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0)
    return std::string("the host cannot be resolved: ") + ::gai_strerror(error);
  int error = 0;
  // Only the first address of the list is tried.
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) {
    // errno is saved at once, here and after bind, because the clean-up calls that follow may
    // change it.
    error = errno;
  } else {
    // Without this, old connections still in TIME_WAIT could make the port look taken when a
    // server using the same option could bind it.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The probe binds but never listens, and the close below gives the port back.
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) error = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  switch (error) {
    case 0:
      // An empty answer tells listen() that the probe found no obstacle, so it rethrows the
      // server's own error.
      return {};
    case EADDRINUSE:
      return "address already in use; stop the program that listens there, or give another port (--port 0 picks a free one)";
    case EACCES:
      return "permission denied; ports below 1024 need privileges (--port 0 picks a free one)";
    case EADDRNOTAVAIL:
      return "no such address on this machine (the default --host 127.0.0.1 always is)";
    default:
      return std::strerror(error);
  }
}

// Collects the server, limit and learning settings from the command line, then builds a decoder
// and a request handler and serves until stopped. run() takes one of two paths, a dictionary with
// an optional example store or a character table, and both end in listen().
class serve_command : public subcommand {
 public:
  explicit serve_command(CLI::App* command) : subcommand(command), setup_(*command) {
    command->add_option("--host", server_.host, "address to listen on")->capture_default_str();
    command->add_option("--port", server_.port, "port to listen on; 0 picks a free one and prints it")
        ->check(whole_number_in(0, 65535))
        ->capture_default_str();
    // Set before the option is declared, so it holds when --decoders is absent. The default is
    // described in words in the help, as the number depends on the machine.
    server_.decoders = available_cores();
    command->add_option("--decoders", server_.decoders, "strokes decoded at once, each on a thread (default: one per core)")
        ->check(whole_number_in(1, 4096));
    // The option itself is kept because the default depends on --decoders, whose final value is
    // known only after parsing; run() asks whether --queue was used.
    queue_option_ = command->add_option("--queue", server_.queue,
                        "requests that may wait for a decoder; more are answered 503 (default: one per decoder)")
        ->check(whole_number_in(0, 100000));
    command->add_option("--max-connections", server_.max_connections,
                        "connections open at once; past it idle ones are closed, or the new one is answered 503")
        ->check(whole_number_in(1, 100000))
        ->capture_default_str();
    // CLI11 keeps the reference to value until parsing, so the helper must be given members and
    // not locals. The lambda itself is used only inside this constructor.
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
    // The limit is a product: 200 samples against an index of 5,000 nodes count as 1,000,000. The
    // LL suffix is needed, as shifting a plain int by 50 bits is undefined.
    command->add_option("--max-work", limits_.max_work,
                        "most samples times index nodes in one stroke's decode; a stroke past it is refused")
        ->check(whole_number_in(1, 1LL << 50))
        ->capture_default_str();
    command->add_flag("--quiet", server_.quiet, "no access line per request on stderr");
    setup_.allow_characters(*command, nullptr, no_input_);
    command->add_option("--store", store_path_,
                        "keep labelled examples and trained models in this SQLite file, and train on them");
    command->add_option("--max-examples", max_examples_, "most examples the store keeps")
        ->check(whole_number_in(1, 100000000))
        ->capture_default_str();
    // Integer division gives 0 on a single core, so max keeps one thread; 8 cores give 4.
    learning_.train_threads = std::max(1, available_cores() / 2);
    command->add_option("--train-jobs", learning_.train_threads,
                        "threads of a training, at a lower priority than decoding (default: half the cores)")
        ->check(whole_number_in(1, 4096));
    command->add_option("--token-file", token_file_,
                        "writing requests need \"Authorization: Bearer\" and the first line of this file; "
                        "needed with --store on an address beyond the loopback");
    command->footer(
        "POST /v1/decode, /v1/live, /v1/render, /v1/batch; GET /v1/info, /healthz, /metrics;\n"
        "with --store, POST and GET /v1/examples, DELETE /v1/examples/N, POST and GET /v1/train;\n"
        "GET / is a page to draw strokes on. SIGTERM or SIGINT stop it: queued requests\n"
        "are answered 503, those in flight get --shutdown-grace. See docs/serve.md.\n"
        "With --characters FILE, /v1/decode and /v1/live also take drawings of several\n"
        "strokes, and /characters is a page to draw characters on (docs/characters.md).\n"
        "Example:\n"
        "  vantrel-tool serve examples/pen_dict.txt --port 8080   # then open http://127.0.0.1:8080/\n");
  }

  int run() override {
    // With --decoders 8 and no --queue, 8 requests may wait. An explicit --queue 0 is kept, which
    // a test for zero could not tell from the default.
    if (queue_option_->count() == 0) server_.queue = server_.decoders;
    // This has to come before the character path below, which returns without looking at the
    // store.
    if (setup_.characters() && !store_path_.empty())
      throw input_error("--store learns the strokes of a dictionary, not of --characters");
    if (setup_.characters()) return serve_characters();
    const decoder dec = setup_.load();
    // The words as the dictionary lists them, and its checksum, for /v1/info.
    const word_list dictionary = read_checked_dictionary(setup_.inputs().front());
    service::dictionary_info info{listed_words(dictionary.get()), dictionary_checksum(dictionary.get())};
    if (!token_file_.empty()) learning_.token = read_token(token_file_);
    // An empty token here means that no --token-file was given, since read_token refuses an empty
    // first line. The check comes before the store is opened, so a refused setup does not touch
    // the SQLite file.
    if (!store_path_.empty() && learning_.token.empty() && !is_loopback(server_.host))
      throw input_error("--store on " + server_.host + ", beyond the loopback, needs --token-file");
    // Locals are destroyed in reverse order, so declaring the store before the handler keeps it
    // alive until the handler is gone. It stays empty without --store.
    std::optional<service::example_store> store;  // outlives the handler, which may be training on it
    if (!store_path_.empty()) store.emplace(store_path_, max_examples_);
    // info is moved into the handler and must not be used afterwards.
    service::request_handler handler(dec, std::move(info), setup_.shape(), limits_);
    if (store) {
      // The handler is given the settings the decoder runs with now, the resampling among them,
      // packed as a model file.
      handler.keep_examples(*store, dictionary, tool::model_file{dec.settings(), setup_.shape().resample, 0, "", {}, {}},
                            learning_);
    }
    listen(handler);
    return 0;
  }

 private:
  static bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.starts_with("127.");
  }

  // The first line of the file, without its line ending.
  static std::string read_token(const std::string& path) {
    std::string text = read_input(path);
    // A file without a line ending is kept whole, since find_first_of then returns npos.
    // "abc\r\nxyz" gives "abc"; spaces are kept, and a blank first line is refused below.
    text = text.substr(0, text.find_first_of("\r\n"));
    if (text.empty()) throw input_error(path + ": the token file's first line is empty");
    return text;
  }

  // The table's stroke words (but *, which is not decoded) for /v1/info and
  // single strokes; drawings against the table.
  int serve_characters() {
    const character_decoder table = setup_.load_characters();
    std::vector<std::string> words;
    for (int w = 0; w < table.stroke_decoder().num_words(); ++w) {
      const std::string& marked = table.stroke_decoder().index()->word(w);
      // Drops the first and last character, the marks around each word in the index: a marked word
      // of 5 characters keeps the middle 3. Each word must have at least 2, or the length would
      // wrap around.
      words.push_back(marked.substr(1, marked.size() - 2));
    }
    // Every word gets the same weight of 1.0; this list only feeds the info below, while decoding
    // uses the table's own decoder.
    const word_list dictionary = make_word_list(words, std::vector<double>(words.size(), 1.0));
    service::dictionary_info info{listed_words(dictionary.get()), dictionary_checksum(dictionary.get())};
    // The table is declared before the handler and so outlives it.
    service::request_handler handler(table.stroke_decoder(), std::move(info), setup_.shape(), limits_);
    handler.serve_characters(table);
    listen(handler);
    return 0;
  }

  // Serves until stopped; a port that cannot be listened on is refused
  // with the reason and the way out.
  void listen(service::request_handler& handler) {
    try {
      service::serve_http(handler, server_);
    } catch (const input_error& e) {
      // The probe runs only after the server has failed, to find a reason to add to its message.
      // The cause may be gone by then or lie elsewhere, and in that case the bare throw passes on
      // the original error unchanged.
      const std::string why = bind_refusal(server_.host, server_.port);
      if (why.empty()) throw;
      throw input_error(std::string(e.what()) + ": " + why);
    }
  }

  decoding_setup setup_;
  std::string no_input_;  // serve reads no file beside the dictionary
  service::server_options server_;
  service::limits limits_;
  // Points to an option that the CLI::App owns; set in the constructor and read in run() after
  // parsing.
  CLI::Option* queue_option_ = nullptr;
  // Empty means that no examples are kept and no training is offered.
  std::string store_path_;
  long long max_examples_ = 100000;
  std::string token_file_;
  service::learning_options learning_;
};

}  // namespace

std::unique_ptr<subcommand> add_serve_command(CLI::App& tool) {
  return std::make_unique<serve_command>(
      tool.add_subcommand("serve", "serve decoding over HTTP, with a page to draw on"));
}

}  // namespace vantrel::tool
