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
#include "web_assets.h"

namespace vantrel::service {
namespace {

using json = nlohmann::ordered_json;

// A request the handler refuses: its status and message.
struct refusal : std::runtime_error {
  refusal(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

struct endpoint {
  const char* path;
  const char* method;
};

constexpr endpoint kEndpoints[] = {{"/v1/decode", "POST"}, {"/v1/live", "POST"},  {"/v1/render", "POST"},
                                   {"/v1/batch", "POST"},  {"/v1/info", "GET"},   {"/healthz", "GET"},
                                   {"/metrics", "GET"}};

const endpoint* find_endpoint(const std::string& path) {
  for (const endpoint& e : kEndpoints)
    if (path == e.path) return &e;
  return nullptr;
}

// HEAD is answered as GET; the transport leaves out the body.
bool same_method(const std::string& asked, const char* taken) {
  return asked == taken || (asked == "HEAD" && std::string_view(taken) == "GET");
}

// The members of a stroke request beside the stroke itself.
struct stroke_options {
  int top;
  std::optional<double> reject;
};

// A member of a request that `range` must hold, named as the body names it.
template <class Range>
auto member_in(const json& object, const char* name, const Range& range, const std::string& where) {
  const json& value = object[name];
  const std::string quoted = std::string("\"") + name + "\"";
  try {
    if (!value.is_number()) throw input_error(tool::option_error(quoted, range.text(), value.dump()));
    return tool::checked_option(range, quoted, value.get<double>());
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
}

// "top" and "reject" of a body that parse_stroke_record has already read as
// a JSON object.
stroke_options read_stroke_options(std::string_view body, const std::string& where, int default_top) {
  const json object = json::parse(body);
  stroke_options out{default_top, std::nullopt};
  if (object.contains("top")) out.top = member_in(object, "top", tool::kTopRange, where);
  if (object.contains("reject")) out.reject = member_in(object, "reject", tool::kRejectRange, where);
  return out;
}

// Nodes of both tries: what each sample of a decode walks.
std::size_t index_nodes(const decoder& dec) {
  std::size_t nodes = 0;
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
  try {
    tool::check_stroke_size(record.shape, static_cast<std::size_t>(limits_.max_points));
    const std::size_t samples =
        record.shape.points.empty() ? record.shape.angles.size() : static_cast<std::size_t>(shape_.resample - 1);
    tool::check_stroke_work(samples, index_nodes_, limits_.max_work);
  } catch (const input_error& e) {
    throw refusal(413, where + ": " + e.what());
  }
}

namespace {

// JSON text on one line, as batch prints it. Bytes that are not UTF-8 (a
// path or a parse error may quote them) become U+FFFD rather than an error.
std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

response error_response(int status, const std::string& message) {
  return {status, "application/json", json_text(json{{"error", message}}), ""};
}

request_handler::request_handler(const decoder& dec, dictionary_info info, tool::shape_options shape,
                                 limits limits)
    : dec_(dec), info_(std::move(info)), shape_(shape), limits_(limits), index_nodes_(index_nodes(dec)) {}

request_handler::~request_handler() = default;

bool request_handler::answers_at_once(const request& r) {
  const endpoint* e = find_endpoint(r.path);
  if (e == nullptr) return true;  // a page file, or a 404
  if (!same_method(r.method, e->method)) return true;
  const std::string_view path = e->path;
  return path == "/healthz" || path == "/metrics" || path == "/v1/info";
}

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
  metrics_.count_request(known ? path : "other", status);
}

response request_handler::route(const request& r) {
  const endpoint* e = find_endpoint(r.path);
  const char* method = e != nullptr ? e->method : find_web_asset(r.path) != nullptr ? "GET" : nullptr;
  if (method == nullptr) throw refusal(404, "no such path: " + r.path.substr(0, 200));
  if (!same_method(r.method, method)) {
    response refused = error_response(405, r.path + " takes " + method + ", not " + r.method.substr(0, 20));
    refused.allow = method;
    return refused;
  }
  if (r.body.size() > limits_.max_body)
    throw refusal(413, "the body holds " + std::to_string(r.body.size()) + " bytes, over the limit of " +
                           std::to_string(limits_.max_body));
  if (e == nullptr) {
    const web_asset* asset = find_web_asset(r.path);
    return {200, std::string(asset->content_type), std::string(asset->body), ""};
  }
  const std::string_view path = e->path;
  if (path == "/v1/decode") return decode(r);
  if (path == "/v1/live") return live(r);
  if (path == "/v1/render") return render(r);
  if (path == "/v1/batch") return batch(r);
  if (path == "/v1/info") return info();
  if (path == "/healthz") return {200, "application/json", "{\"status\":\"ok\"}\n", ""};
  return {200, "text/plain; version=0.0.4; charset=utf-8", metrics_.prometheus_text(), ""};
}

// One stroke read, checked and decoded as batch decodes a line, and the line
// batch would print for it.
response request_handler::decode(const request& r) {
  if (characters_ != nullptr && tool::is_drawing_text(r.body)) return decode_drawing(r, false);
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_cost(record, where);
  const stroke_options options = read_stroke_options(r.body, where, 0);
  const auto start = std::chrono::steady_clock::now();
  const decode_result result =
      tool::decode_stroke(dec_, record.shape, shape_, {.top = options.top, .threads = 1, .cancel = r.cancel}, where);
  metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return {200, "application/json", tool::batch_output_line({1, record, result, ""}, options.reject) + "\n", ""};
}

response request_handler::live(const request& r) {
  if (characters_ != nullptr && tool::is_drawing_text(r.body)) return decode_drawing(r, true);
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_cost(record, where);
  const stroke_options options = read_stroke_options(r.body, where, 3);
  std::vector<live_guess> guesses;
  try {
    throw_if_cancelled(r.cancel);  // one forward pass: it is not stopped half-way
    guesses = tool::live_guesses_for_points(dec_, record.shape, shape_, options.top);
  } catch (const std::invalid_argument& e) {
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
  for (std::size_t i = 0; i < record.strokes.size(); ++i)
    check_stroke_cost({nullptr, "", record.strokes[i]}, where + ": stroke " + std::to_string(i + 1));
  const stroke_options options = read_stroke_options(r.body, where, prefix ? 5 : 0);
  if (options.reject) throw input_error(where + ": \"reject\" is not for drawings of several strokes");
  const auto start = std::chrono::steady_clock::now();
  throw_if_cancelled(r.cancel);  // a drawing's strokes are short: it is not stopped half-way
  tool::character_decoding decoding;
  try {
    decoding = tool::decode_drawing(*characters_, record.strokes, options.top, prefix);
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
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
  const decode_result result = tool::decode_stroke(
      dec_, record.shape, shape_, {.top = 3, .position_weights = true, .threads = 1, .cancel = r.cancel}, where);
  const std::vector<tool::point> raw = shape_.y_down ? tool::flip_y(record.shape.points) : record.shape.points;
  return {200, "image/svg+xml", tool::render_svg({raw, tool::decoding_path(record.shape, shape_), result}), ""};
}

// Every line as /v1/decode answers it, with its own line number; a bad line
// becomes an error line, as in batch, and the others are still decoded.
response request_handler::batch(const request& r) {
  std::string out;
  for (const tool::numbered_line& line : tool::split_jsonl(r.body)) {
    const std::string where = "body:" + std::to_string(line.number);
    tool::line_outcome outcome{line.number, {}, {}, ""};
    std::optional<double> reject;
    try {
      outcome.record = tool::parse_stroke_record(line.text, where);
      check_stroke_cost(outcome.record, where);
      const stroke_options options = read_stroke_options(line.text, where, 0);
      reject = options.reject;
      const auto start = std::chrono::steady_clock::now();
      outcome.result = tool::decode_stroke(dec_, outcome.record.shape, shape_,
                                           {.top = options.top, .threads = 1, .cancel = r.cancel}, where);
      metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const decode_cancelled&) {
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
  const tool::decoder_info about{info_.words, info_.checksum, dec_.settings(), shape_.resample, shape_.y_down, ""};
  json body = tool::info_json(about);
  if (characters_ != nullptr) body["characters"] = characters_->table().entries().size();
  return {200, "application/json", json_text(body), ""};
}

}  // namespace vantrel::service
