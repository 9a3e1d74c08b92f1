#include "vantrel/service/request_handler.h"

#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <stdexcept>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/batch.h"
#include "vantrel/toolkit/stroke_lines.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/live_stroke.h"
#include "vantrel/toolkit/model_file.h"
#include "vantrel/toolkit/resample.h"
#include "vantrel/toolkit/svg_render.h"
#include "vantrel/version.h"
#include "web_assets.h"

namespace vantrel::service {
namespace {

using json = nlohmann::ordered_json;

// Thrown where a decode notices that its request was cancelled.
struct cancelled_request {};

void stop_if_cancelled(const request& r) {
  if (r.cancelled != nullptr && r.cancelled->load(std::memory_order_relaxed)) throw cancelled_request{};
}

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

// "top" (an integer in [low, high]) and "reject" (in [0, 1]) of a body that
// parse_stroke_record has already read as a JSON object.
stroke_options read_stroke_options(std::string_view body, const std::string& where, int default_top, int low,
                                   int high) {
  const json object = json::parse(body);
  stroke_options out{default_top, std::nullopt};
  if (object.contains("top")) {
    const json& top = object["top"];
    if (!top.is_number_integer() || top.get<long long>() < low || top.get<long long>() > high)
      throw input_error(where + ": \"top\" must be an integer from " + std::to_string(low) + " to " +
                        std::to_string(high));
    out.top = top.get<int>();
  }
  if (object.contains("reject")) {
    const json& reject = object["reject"];
    if (!reject.is_number() || !(reject.get<double>() >= 0.0 && reject.get<double>() <= 1.0))
      throw input_error(where + ": \"reject\" must be a number in [0, 1]");
    out.reject = reject.get<double>();
  }
  return out;
}

void check_stroke_size(const tool::stroke_record& record, int max_points, const std::string& where) {
  const std::size_t n = record.shape.points.empty() ? record.shape.angles.size() : record.shape.points.size();
  if (n > static_cast<std::size_t>(max_points))
    throw refusal(413, where + ": the stroke has " + std::to_string(n) + " points, over the limit of " +
                           std::to_string(max_points));
}

constexpr int kMaxTop = 1000000;  // as the command line's --top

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
    : dec_(dec), info_(std::move(info)), shape_(shape), limits_(limits) {}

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
  } catch (const refusal& e) {
    out = error_response(e.status, e.what());
  } catch (const input_error& e) {
    out = error_response(400, e.what());
  } catch (const cancelled_request&) {
    out = error_response(503, "the request was cancelled");
  } catch (const std::bad_alloc&) {
    out = error_response(503, "out of memory");
  } catch (const std::exception& e) {
    out = error_response(500, e.what());
  }
  // A cancelled request's answer is the transport's to give and count.
  if (r.cancelled == nullptr || !r.cancelled->load()) count(r.path, out.status);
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
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_size(record, limits_.max_points, where);
  const stroke_options options = read_stroke_options(r.body, where, 0, 0, kMaxTop);
  const auto start = std::chrono::steady_clock::now();
  stop_if_cancelled(r);
  const decode_result result = tool::decode_stroke(dec_, record.shape, shape_, {options.top, false, 1}, where);
  metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return {200, "application/json", tool::batch_output_line({1, record, result, ""}, options.reject) + "\n", ""};
}

response request_handler::live(const request& r) {
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_size(record, limits_.max_points, where);
  const stroke_options options = read_stroke_options(r.body, where, 3, 0, kMaxTop);
  std::vector<live_guess> guesses;
  try {
    stop_if_cancelled(r);
    guesses = tool::live_guesses_for_points(dec_, record.shape, shape_, options.top);
  } catch (const std::invalid_argument& e) {
    throw input_error(where + ": " + e.what());
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  }
  json list = json::array();
  for (const live_guess& g : guesses)
    list.push_back({{"word", g.word}, {"probability", g.probability}, {"letter", g.letter}});
  return {200, "application/json", json_text(json{{"guesses", std::move(list)}}), ""};
}

// The picture `vantrel-tool render` draws.
response request_handler::render(const request& r) {
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_size(record, limits_.max_points, where);
  stop_if_cancelled(r);
  const decode_result result = tool::decode_stroke(dec_, record.shape, shape_, {3, true, 1}, where);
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
      check_stroke_size(outcome.record, limits_.max_points, where);
      const stroke_options options = read_stroke_options(line.text, where, 0, 0, kMaxTop);
      reject = options.reject;
      const auto start = std::chrono::steady_clock::now();
      stop_if_cancelled(r);
      outcome.result = tool::decode_stroke(dec_, outcome.record.shape, shape_, {options.top, false, 1}, where);
      metrics_.observe_decode(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const std::runtime_error& e) {  // input_error and refusal alike
      outcome.error = e.what();
    }
    out += tool::batch_output_line(outcome, reject);
    out += '\n';
  }
  return {200, "application/x-ndjson", std::move(out), ""};
}

response request_handler::info() const {
  const model_settings& s = dec_.settings();
  const json body = {{"words", info_.words},
                     {"checksum", info_.checksum},
                     {"settings",
                      {{"sigma", s.sigma}, {"advance_root", s.advance_root}, {"advance", s.advance},
                       {"resample", shape_.resample}, {"y_down", shape_.y_down}}},
                     {"version", kVersion}};
  return {200, "application/json", json_text(body), ""};
}

}  // namespace vantrel::service
