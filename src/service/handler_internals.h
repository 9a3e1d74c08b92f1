// What the request handler's endpoints share across its source files.
#ifndef VANTREL_SERVICE_HANDLER_INTERNALS_H
#define VANTREL_SERVICE_HANDLER_INTERNALS_H

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "vantrel/service/request_handler.h"

#include "vantrel/toolkit/jsonl_reader.h"

namespace vantrel::service {

// A request the handler refuses: its status and message.
struct refusal : std::runtime_error {
  refusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// JSON text on one line, as batch prints it. Bytes that are not UTF-8 (a
// path or a parse error may quote them) become U+FFFD rather than an error.
inline std::string json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The store and the training of a service that keeps examples.
struct request_handler::learning {
  example_store& store;
  const word_list& dictionary;
  std::set<std::string> words;  // marked
  learning_options options;

  mutable std::mutex mutex;  // guards the training's state below
  std::string state = "idle";
  double fraction = 0;
  std::string step;
  long long examples = 0;  // trained on
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  std::atomic<bool> stopping{false};
  std::thread worker;

  learning(example_store& store, const word_list& dictionary, const learning_options& options)
      : store(store), dictionary(dictionary), options(options) {
    for (int i = 0; i < dictionary.size(); ++i) words.insert("^" + std::string(dictionary.get().strings[i]) + "$");
  }
  ~learning() {
    stopping = true;
    if (worker.joinable()) worker.join();
  }
};

}  // namespace vantrel::service

#endif  // VANTREL_SERVICE_HANDLER_INTERNALS_H
