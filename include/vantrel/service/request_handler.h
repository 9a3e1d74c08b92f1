// The decoding service without its transport: a request (method, path,
// body) in, a response (status, content type, body) out. The HTTP server
// hands every request to handle(); tests and the fuzzer call it directly.
//
//   POST /v1/decode {"id": 7, "points": [[0, 0], [9, 1], ...], "top": 3, "reject": 0.5}
//     200 {"line":1,"id":7,"word":"^RU$","probability":0.94,...,"rejected":false}
//   POST /v1/live   {"points": [[0, 0], [9, 1]], "top": 3}
//     200 {"guesses":[{"word":"^R$","probability":0.61,"letter":1},...]}
//   POST /v1/render {"points": ...}        200 image/svg+xml
//   POST /v1/batch  one stroke per line    200 application/x-ndjson, the lines batch prints
//   POST /v1/decode {"strokes": [[[0, 0], [9, 1]], ...], "top": 5}   with a character table:
//     200 {"line":1,"char":"丁","probability":0.93,"words":["R","D7"],"strokes":[...],"top":[...]}
//   POST /v1/live   {"strokes": ..., "top": 5}   the same, among entries that start with the strokes
//   GET  /v1/info   200 {"words":[...],"checksum":"fnv1a64:...","settings":{...},"version":"1.0","warning":null}
//   GET  /healthz   200 {"status":"ok"}
//   GET  /metrics   200 text/plain, the Prometheus text format
//   GET  /          200 the drawing page (and its /page.js, /page.css, /backend.js)
//
// With a store (keep_examples), also POST and GET /v1/examples, DELETE
// /v1/examples/N, POST and GET /v1/train (learning_endpoints.cc).
//
// Every error is {"error": "..."}: 400 for malformed JSON or a bad stroke,
// 404 for an unknown path, 405 for a known path asked with the wrong method,
// 413 for a body or stroke over the limits; 503 when memory ran out, and
// when the request's cancellation was asked (its answer is no longer
// wanted: the transport answers 504 past the deadline, and nothing to a
// client that went away); 500 for an exception nothing here foresaw.
#ifndef VANTREL_SERVICE_REQUEST_HANDLER_H
#define VANTREL_SERVICE_REQUEST_HANDLER_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vantrel/cancellation.h"
#include "vantrel/decoder.h"
#include "vantrel/service/example_store.h"
#include "vantrel/word_list.h"
#include "vantrel/service/service_metrics.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/stroke.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke_rules.h"

#pragma GCC visibility push(default)

namespace vantrel::service {

struct request {
  std::string method;  // "GET", "POST", ...
  std::string path;    // without the query
  std::string body;
  // Asked by the transport when the answer is no longer wanted (its
  // deadline passed, or the client went away): the decode stops between two
  // samples. Null: never.
  const cancellation* cancel = nullptr;
  // The headers the writing endpoints look at; empty when absent.
  std::string authorization = {};
  std::string origin = {};
  std::string host = {};
};

struct response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string allow = {};  // for 405: the methods the path takes
  // When set, the body follows `body` in chunks: each call gives the next
  // one, until it returns false.
  std::function<bool(std::string& chunk)> stream = {};
};

struct limits {
  std::size_t max_body = 1 << 20;  // bytes of a request body
  int max_points = 10000;          // points or angles of one stroke
  std::size_t max_work = tool::kServiceMostNodeSteps;  // samples times index nodes of one stroke
};

// What /v1/info tells about the dictionary and model.
struct dictionary_info {
  std::vector<std::string> words;  // marked, in the dictionary's order
  std::string checksum;            // as in model files
};

// The model requests are decoded with. A request holds the one it began
// with to its end, whatever is swapped in meanwhile.
struct serving_model {
  std::shared_ptr<const decoder> dec;
  tool::model_file file;   // the settings and states `dec` was built with, and the resampling
  long long version = 0;   // in the store; 0 for the model the service was started with
  std::string trained_at;  // empty for that one
};

// What the service needs to keep examples and train on them.
struct learning_options {
  std::string token;  // writing requests must carry "Authorization: Bearer TOKEN"; empty: none needed
  int train_threads = 1;
  int folds = 5;
  int iterations = 150;  // most discriminative iterations of a training
};

class request_handler {
 public:
  // `dec` outlives the handler.
  request_handler(const decoder& dec, dictionary_info info, tool::shape_options shape, limits limits);
  ~request_handler();

  // Keeps examples in `store` from now on, serves its latest model, and
  // trains on `dictionary` (the one `dec` was built from) when asked.
  // `start` is the model the service was started with; `store` and
  // `dictionary` outlive the handler.
  void keep_examples(example_store& store, const word_list& dictionary, const tool::model_file& start,
                     const learning_options& options);

  // The model now served.
  std::shared_ptr<const serving_model> model() const;
  // Serves `next` from now on; requests in flight finish on theirs.
  void swap_model(std::shared_ptr<const serving_model> next);

  // Thread-safe. Never throws for any request; counts it in the metrics.
  response handle(const request& r);

  // True for the requests that cost next to nothing (health, metrics, the
  // page): a transport answers them at once, however busy the decoders are.
  static bool answers_at_once(const request& r);

  // Counts a response the transport gave itself (say a body refused before
  // it was read), so that /metrics shows it too.
  void count(const std::string& path, int status);
  // Counts a request the transport gave up on.
  void count_abandoned(abandoned why) { metrics_.count_abandoned(why); }

  const service_metrics& metrics() const { return metrics_; }
  const limits& request_limits() const { return limits_; }

  // Lets /v1/decode and /v1/live take drawings of several strokes, decoded
  // against `table`, which must outlive the handler; single strokes are
  // still decoded by the handler's decoder.
  void serve_characters(const tool::character_decoder& table) { characters_ = &table; }

 private:
  response route(const request& r);
  response decode(const request& r);
  response live(const request& r);
  response render(const request& r);
  response batch(const request& r);
  response info() const;
  response examples(const request& r);
  response add_example(const request& r);
  response remove_example(const request& r);
  response train(const request& r);
  response training_state() const;
  void add_store_info(nlohmann::ordered_json& info) const;
  struct learning;
  learning& learning_or_refuse() const;
  tool::shape_options shape_of(const serving_model& m) const;
  // A drawing against the character table: entries of exactly its strokes,
  // or (`prefix`) those that start with them.
  response decode_drawing(const request& r, bool prefix);
  void check_stroke_cost(const tool::stroke_record& record, const std::string& where) const;

  mutable std::mutex model_mutex_;
  std::shared_ptr<const serving_model> model_;  // guarded by model_mutex_
  dictionary_info info_;
  tool::shape_options shape_;
  limits limits_;
  service_metrics metrics_;
  std::size_t index_nodes_;  // of the decoder's tries
  std::unique_ptr<learning> learning_;  // null: read-only
  const tool::character_decoder* characters_ = nullptr;
};

// {"error": message} with `status`.
response error_response(int status, const std::string& message);

}  // namespace vantrel::service

#pragma GCC visibility pop

#endif  // VANTREL_SERVICE_REQUEST_HANDLER_H
