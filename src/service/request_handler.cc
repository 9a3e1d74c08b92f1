/*
 * Turns a request into an answer: the path is looked up in a table of endpoints or among the
 * page's files, the method and the body size are checked, and the matching method builds a status,
 * a content type and a body. handle wraps route, maps what it throws to a JSON error with a
 * fitting status, and then counts the request. A single stroke is parsed, checked for cost and
 * read for options, in that order, before it is decoded. Threads share the current model through a
 * pointer guarded by a mutex; a request decodes with the copy it took, so a swap in the meantime
 * does not pull the model from under it.
 */
#include "vantrel/service/request_handler.h"

#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/batch.h"
#include "vantrel/toolkit/character_records.h"
#include "vantrel/toolkit/stroke_lines.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/live_stroke.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/result_format.h"
#include "vantrel/toolkit/stroke_rules.h"
#include "vantrel/toolkit/svg_render.h"
#include "handler_internals.h"
#include "web_assets.h"

namespace vantrel::service {
namespace {

using json = nlohmann::ordered_json;

struct endpoint {
  const char* path;
  const char* methods;  // as the Allow header lists them
};

// A path ending in '/' stands for every path below it ("/v1/examples/12").
constexpr endpoint kEndpoints[] = {{"/v1/decode", "POST"},         {"/v1/live", "POST"},       {"/v1/render", "POST"},
                                   {"/v1/batch", "POST"},          {"/v1/info", "GET"},        {"/healthz", "GET"},
                                   {"/metrics", "GET"},            {"/v1/examples", "GET, POST"},
                                   {"/v1/examples/", "DELETE"},    {"/v1/train", "GET, POST"}};

// The pointer goes into the static table, so it stays valid for good; null means the path is no
// endpoint. "/v1/examples" matches its own entry exactly, while "/v1/examples/12" falls to the
// entry ending in '/'.
const endpoint* find_endpoint(const std::string& path) {
  for (const endpoint& e : kEndpoints) {
    const std::string_view p = e.path;
    if (path == p || (p.back() == '/' && path.size() > p.size() && path.starts_with(p))) return &e;
  }
  return nullptr;
}

// HEAD is answered as GET; the transport leaves out the body.
bool takes_method(const std::string& asked, std::string_view taken) {
  for (std::size_t at = 0; at < taken.size();) {
    // For the last method find gives npos, which min cuts to the length. "GET, POST" gives the
    // pieces 0 to 3 and 5 to 9; then at is 11, past the size of 9, and the loop ends.
    const std::size_t end = std::min(taken.find(", ", at), taken.size());
    const std::string_view one = taken.substr(at, end - at);
    if (asked == one || (asked == "HEAD" && one == "GET")) return true;
    at = end + 2;
  }
  return false;
}

// The members of a stroke request beside the stroke itself.
struct stroke_options {
  int top;
  // Empty when the body has no "reject", which is different from a threshold of 0.
  std::optional<double> reject;
};

// A member of a request that `range` must hold, named as the body names it.
template <class Range>
auto member_in(const json& object, const char* name, const Range& range, const std::string& where) {
  // The object is const, so operator[] cannot add a missing member: callers must have checked
  // contains first.
  const json& value = object[name];
  const std::string quoted = std::string("\"") + name + "\"";
  try {
    // get<double> on a string would throw the JSON library's own exception, which handle would
    // answer with 500 and batch would not catch for its line. Checking the type first makes it an
    // input_error, and so a 400.
    if (!value.is_number()) throw input_error(tool::option_error(quoted, range.text(), value.dump()));
    return tool::checked_option(range, quoted, value.get<double>());
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
}

// "top" and "reject" of a body that parse_stroke_record has already read as
// a JSON object.
stroke_options read_stroke_options(std::string_view body, const std::string& where, int default_top) {
  // The body is parsed a second time here, because the stroke record does not carry these two
  // members. default_top is what stays when "top" is absent; each endpoint passes its own.
  const json object = json::parse(body);
  stroke_options out{default_top, std::nullopt};
  if (object.contains("top")) out.top = member_in(object, "top", tool::kTopRange, where);
  if (object.contains("reject")) out.reject = member_in(object, "reject", tool::kRejectRange, where);
  return out;
}

// Nodes of both tries: what each sample of a decode walks.
std::size_t index_nodes(const decoder& dec) {
  std::size_t nodes = 0;
  // An explicit stack takes the place of recursion, so the depth of the tries does not matter.
  // Both roots are counted as nodes too.
  std::vector<const prefix_tree*> open = {&dec.prefix_trie(), &dec.suffix_trie()};
  while (!open.empty()) {
    const prefix_tree* node = open.back();
    open.pop_back();
    ++nodes;
    for (int c = 0; c < node->num_children; ++c) open.push_back(&node->children[c]);
  }
  return nodes;
}

}  // namespace

// A stroke over --max-points, or one whose decode would be more work than
// --max-work, is refused before any of it is decoded.
void request_handler::check_stroke_cost(const tool::stroke_record& record, const std::string& where) const {
  // The size check looks at the stroke as sent, the work check at what the decoder will walk.
  // Points are resampled first, so their number does not matter for the work: at a resample of 48
  // there are 47 angles between them. A stroke given as angles counts one sample for each.
  try {
    tool::check_stroke_size(record.shape, static_cast<std::size_t>(limits_.max_points));
    const std::size_t samples = record.shape.points.empty() ? record.shape.angles.size()
                                                            : static_cast<std::size_t>(model()->file.resample - 1);
    tool::check_stroke_work(samples, index_nodes_, limits_.max_work);
  } catch (const input_error& e) {
    // Thrown on as a refusal so that the answer is 413; left as an input_error it would become a
    // 400.
    throw refusal(413, where + ": " + e.what());
  }
}

namespace {


}  // namespace

response error_response(int status, const std::string& message) {
  return {status, "application/json", json_text(json{{"error", message}}), ""};
}

// The tries are walked once here and the count is kept, so that checking a stroke's cost does not
// need another walk.
request_handler::request_handler(const decoder& dec, dictionary_info info, tool::shape_options shape,
                                 limits limits)
    : info_(std::move(info)), shape_(shape), limits_(limits), index_nodes_(index_nodes(dec)) {
  auto start = std::make_shared<serving_model>();
  // Sharing an empty pointer gives a shared_ptr with no count and no deleter, so dropping it does
  // not delete dec. The caller must therefore keep dec alive as long as the handler and any copy
  // of this first model.
  start->dec = std::shared_ptr<const decoder>(std::shared_ptr<const decoder>(), &dec);  // not owned
  start->file.settings = dec.settings();
  start->file.resample = shape.resample;
  model_ = std::move(start);
}

request_handler::~request_handler() = default;

// Returns a copy of the pointer, which keeps that model alive for the caller after a swap. Take it
// once and use it throughout; two calls may return different models.
std::shared_ptr<const serving_model> request_handler::model() const {
  const std::lock_guard lock(model_mutex_);
  return model_;
}

void request_handler::swap_model(std::shared_ptr<const serving_model> next) {
  const std::lock_guard lock(model_mutex_);
  // After the swap next holds the old model. Parameters outlive the local lock, so if this was the
  // last reference the old model is destroyed after the mutex is released, and no reader waits for
  // it.
  model_.swap(next);
}

// The resample count belongs to the model and changes with it, while the direction of y is fixed
// for the handler. Decoding must use the pair that goes with the model at hand.
tool::shape_options request_handler::shape_of(const serving_model& m) const {
  return {m.file.resample, shape_.y_down};
}

// True means the answer needs no decoding and no work on examples or training. It uses the same
// lookups as route, so a GET of /v1/decode counts as cheap: it ends as a 405.
bool request_handler::answers_at_once(const request& r) {
  const endpoint* e = find_endpoint(r.path);
  if (e == nullptr) return true;  // a page file, or a 404
  if (!takes_method(r.method, e->methods)) return true;
  const std::string_view path = e->path;
  return path == "/healthz" || path == "/metrics" || path == "/v1/info";
}

// The handlers run from the particular to the general, since std::exception would catch the others
// as well. Running out of memory is a 503 like a cancellation, not the 500 of an unexpected error.
response request_handler::handle(const request& r) {
  response out;
  try {
    out = route(r);
  } catch (const decode_cancelled& e) {
    out = error_response(503, e.what());
  } catch (const refusal& e) {
    out = error_response(e.status, e.what());
  } catch (const input_error& e) {
    out = error_response(400, e.what());
  } catch (const std::bad_alloc&) {
    out = error_response(503, "out of memory");
  } catch (const std::exception& e) {
    out = error_response(500, e.what());
  }
  // A cancelled request's answer is the transport's to give and count.
  if (r.cancel == nullptr || !r.cancel->requested()) count(r.path, out.status);
  return out;
}

void request_handler::count(const std::string& path, int status) {
  const bool known = find_endpoint(path) != nullptr || find_web_asset(path) != nullptr;
  // Paths found in neither table share one label, so requests for made-up names do not each add a
  // series to the metrics.
  metrics_.count_request(known ? path : "other", status);
}

response request_handler::route(const request& r) {
  const endpoint* e = find_endpoint(r.path);
  // Null means that neither table knows the path. A page file takes GET, and through takes_method
  // HEAD as well.
  const char* method = e != nullptr ? e->methods : find_web_asset(r.path) != nullptr ? "GET" : nullptr;
  if (method == nullptr) throw refusal(404, "no such path: " + r.path.substr(0, 200));
  if (!takes_method(r.method, method)) {
    // Returned rather than thrown, because the answer has to carry the Allow header and the
    // handlers in handle set none.
    response refused = error_response(405, r.path + " takes " + method + ", not " + r.method.substr(0, 20));
    refused.allow = method;
    return refused;
  }
  // Checked before any parsing. A body of exactly max_body bytes still passes.
  if (r.body.size() > limits_.max_body)
    throw refusal(413, "the body holds " + std::to_string(r.body.size()) + " bytes, over the limit of " +
                           std::to_string(limits_.max_body));
  if (e == nullptr) {
    // Cannot be null: without an endpoint, method was set only because this same lookup succeeded.
    const web_asset* asset = find_web_asset(r.path);
    return {200, std::string(asset->content_type), std::string(asset->body), ""};
  }
  throw_if_cancelled(r.cancel);  // it waited past its deadline: not even read
  // The table's path, not the request's: "/v1/examples/12" has to compare equal to "/v1/examples/"
  // below.
  const std::string_view path = e->path;
  if (path == "/v1/decode") return decode(r);
  if (path == "/v1/live") return live(r);
  if (path == "/v1/render") return render(r);
  if (path == "/v1/batch") return batch(r);
  if (path == "/v1/info") return info();
  // Asking for POST, not for GET, sends a HEAD request to the reading side.
  if (path == "/v1/examples") return r.method == "POST" ? add_example(r) : examples(r);
  if (path == "/v1/examples/") return remove_example(r);
  if (path == "/v1/train") return r.method == "POST" ? train(r) : training_state();
  if (path == "/healthz") return {200, "application/json", "{\"status\":\"ok\"}\n", ""};
  // What is left is /metrics. A new entry in kEndpoints needs its own line above, or it would be
  // answered with the metrics.
  return {200, "text/plain; version=0.0.4; charset=utf-8", metrics_.prometheus_text(), ""};
}

// One stroke read, checked and decoded as batch decodes a line, and the line
// batch would print for it.
response request_handler::decode(const request& r) {
  // Without a character table a drawing is not recognised here and goes on to the parser for
  // single strokes.
  if (characters_ != nullptr && tool::is_drawing_text(r.body)) return decode_drawing(r, false);
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_cost(record, where);
  const stroke_options options = read_stroke_options(r.body, where, 0);
  const std::shared_ptr<const serving_model> m = model();
  // The clock covers the decoding alone, not the parsing. A decode that throws skips
  // observe_decode and is not counted.
  const auto start = std::chrono::steady_clock::now();
  const decode_result result = tool::decode_stroke(*m->dec, record.shape, shape_of(*m),
                                                   {.top = options.top, .threads = 1, .cancel = r.cancel}, where);
  metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return {200, "application/json", tool::batch_output_line({1, record, result, ""}, options.reject) + "\n", ""};
}

response request_handler::live(const request& r) {
  if (characters_ != nullptr && tool::is_drawing_text(r.body)) return decode_drawing(r, true);
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_cost(record, where);
  // Three guesses unless the body asks otherwise; a "top" of 0 asks for all of them.
  const stroke_options options = read_stroke_options(r.body, where, 3);
  const std::shared_ptr<const serving_model> m = model();
  std::vector<live_guess> guesses;
  try {
    throw_if_cancelled(r.cancel);  // one forward pass: it is not stopped half-way
    guesses = tool::live_guesses_for_points(*m->dec, record.shape, shape_of(*m), options.top);
  } catch (const std::invalid_argument& e) {
    // An invalid_argument is a logic_error and would end as a 500. Here it is the stroke's fault,
    // so it becomes an input_error and a 400.
    throw input_error(where + ": " + e.what());
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
  return {200, "application/json", json_text(tool::live_json(guesses)), ""};
}

// A drawing of several strokes against the character table, each stroke
// held to the limits of one, answered as batch --characters prints it.
response request_handler::decode_drawing(const request& r, bool prefix) {
  const std::string where = "body";
  const tool::character_record record = tool::parse_character_record(r.body, where);
  // Each stroke is wrapped in a record of its own for the check, and an error names it counting
  // from 1.
  for (std::size_t i = 0; i < record.strokes.size(); ++i)
    check_stroke_cost({nullptr, "", record.strokes[i]}, where + ": stroke " + std::to_string(i + 1));
  const stroke_options options = read_stroke_options(r.body, where, prefix ? 5 : 0);
  // Refused rather than ignored, so that a client does not take an answer for one its threshold
  // was applied to.
  if (options.reject) throw input_error(where + ": \"reject\" is not for drawings of several strokes");
  const auto start = std::chrono::steady_clock::now();
  throw_if_cancelled(r.cancel);  // a drawing's strokes are short: it is not stopped half-way
  tool::character_decoding decoding;
  try {
    decoding = tool::decode_drawing(*characters_, record.strokes, options.top, prefix);
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
  // A live drawing is left out of the decode times, as a live stroke is.
  if (!prefix)
    metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const tool::character_line line{1, record, std::move(decoding), ""};
  return {200, "application/json", tool::character_batch_line(*characters_, line) + "\n", ""};
}

// The picture `vantrel-tool render` draws.
response request_handler::render(const request& r) {
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_cost(record, where);
  const std::shared_ptr<const serving_model> m = model();
  const tool::shape_options shape = shape_of(*m);
  const decode_result result = tool::decode_stroke(
      *m->dec, record.shape, shape, {.top = 3, .position_weights = true, .threads = 1, .cancel = r.cancel}, where);
  // decoding_path learns the direction of y from shape, but the raw points go to the renderer
  // without options, so they are flipped here.
  const std::vector<tool::point> raw = shape.y_down ? tool::flip_y(record.shape.points) : record.shape.points;
  return {200, "image/svg+xml", tool::render_svg({raw, tool::decoding_path(record.shape, shape), result}), ""};
}

// Every line as /v1/decode answers it, with its own line number; a bad line
// becomes an error line, as in batch, and the others are still decoded.
response request_handler::batch(const request& r) {
  std::string out;
  // Taken once for the whole body, so every line is decoded by the same model even if a new one is
  // swapped in half-way.
  const std::shared_ptr<const serving_model> m = model();
  for (const tool::numbered_line& line : tool::split_jsonl(r.body)) {
    const std::string where = "body:" + std::to_string(line.number);
    tool::line_outcome outcome{line.number, {}, {}, ""};
    std::optional<double> reject;
    try {
      outcome.record = tool::parse_stroke_record(line.text, where);
      // A line over a limit throws a refusal, which ends up as that line's error; the request as a
      // whole still answers 200.
      check_stroke_cost(outcome.record, where);
      const stroke_options options = read_stroke_options(line.text, where, 0);
      reject = options.reject;
      const auto start = std::chrono::steady_clock::now();
      outcome.result = tool::decode_stroke(*m->dec, outcome.record.shape, shape_of(*m),
                                           {.top = options.top, .threads = 1, .cancel = r.cancel}, where);
      metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const decode_cancelled&) {
      // This handler stands before the one for runtime_error so that a cancellation cannot be
      // written down as a line's error. It reaches handle, which answers 503.
      throw;  // the whole answer is given up
    } catch (const std::runtime_error& e) {  // input_error and refusal alike
      outcome.error = e.what();
    }
    out += tool::batch_output_line(outcome, reject);
    out += '\n';
  }
  return {200, "application/x-ndjson", std::move(out), ""};
}

response request_handler::info() const {
  const std::shared_ptr<const serving_model> m = model();
  // A reference into the decoder; m must stay in scope for as long as s is used.
  const model_settings& s = m->dec->settings();
  const tool::decoder_info about{info_.words, info_.checksum, s, m->file.resample, shape_.y_down, ""};
  json body = tool::info_json(about);
  // trained_at is null rather than an empty string when the model has no training time, as the one
  // built in the constructor has none set.
  body["model"] = {{"version", m->version},
                   {"trained_at", m->trained_at.empty() ? json(nullptr) : json(m->trained_at)},
                   {"learned", s.states != nullptr}};
  add_store_info(body);
  if (characters_ != nullptr) body["characters"] = characters_->table().entries().size();
  return {200, "application/json", json_text(body), ""};
}

}  // namespace vantrel::service
