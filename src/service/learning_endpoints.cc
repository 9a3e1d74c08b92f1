// The endpoints that keep examples and train on them:
//
//   POST   /v1/examples {"word": "RU", "points": [...], "id": 7}   201 {"id": 12}
//   GET    /v1/examples      200 application/x-ndjson, one labelled stroke a line, as train reads them
//   DELETE /v1/examples/12   200 {"deleted": 12}
//   POST   /v1/train {"force": false}   202 {"state": "running", ...}; 409 while one runs
//   GET    /v1/train         200 {"state": "idle"|"running"|"done"|"failed", "progress": ..., "report": {...}}
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "example_training.h"
#include "handler_internals.h"
#include "vantrel/service/request_handler.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::service {
namespace {

using json = nlohmann::ordered_json;

// train reads the store in steps of this size too, so neither path asks it for all the examples at
// once.
constexpr int kExportChunk = 500;  // examples read from the store per chunk of GET /v1/examples
constexpr int kTrainingNice = 10;  // decoding comes first

// Training ends early when the service stops.
struct training_stopped : std::exception {};

// An export line: {"id":N,"word":"RU","points":[...]}.
std::string example_line(const stored_example& e) {
  // The stored stroke is itself a JSON object, {"points":[[0,0],[9,1]]}. Dropping its opening
  // brace lets the rest, closing brace included, finish the line:
  // {"id":12,"word":"RU","points":[[0,0],[9,1]]}. The word goes in unescaped, which relies on
  // add_example keeping only words of the dictionary.
  return "{\"id\":" + std::to_string(e.id) + ",\"word\":\"" + e.word + "\"," + e.stroke.substr(1) + "\n";
}

// The stroke of a body as stored: {"points": [...]} or {"angles": [...]}.
std::string stroke_json(std::string_view body) {
  // The body must have passed parse_stroke_record: a const json may not be indexed with a key it
  // lacks. Only the stroke is kept, so the body's "word" and "id" don't end up twice in an export
  // line.
  const json object = tool::parse_json(body);
  const char* key = object.contains("points") ? "points" : "angles";
  return json{{key, object[key]}}.dump();
}

// Turns "^RU$" into "RU". An empty string would make substr throw, so add_example refuses an empty
// word before it comes here.
std::string unmarked(const std::string& marked) { return marked.substr(1, marked.size() - 2); }

// Requests from a page of another site are refused; so is a write without
// the token, when the service has one.
void check_may_write(const request& r, const std::string& token) {
  if (!r.origin.empty() && r.origin != "http://" + r.host && r.origin != "https://" + r.host)
    throw refusal(403, "writing is refused from another origin: " + r.origin.substr(0, 200));
  if (!token.empty() && r.authorization != "Bearer " + token)
    throw refusal(401, "writing needs the service's token: \"Authorization: Bearer TOKEN\"");
}

long long example_id(const std::string& path) {
  const std::string digits = path.substr(std::string_view("/v1/examples/").size());
  // Eighteen digits stay below the largest long long, which has nineteen, so stoll can't overflow.
  // Signs, letters and an empty id get the same 404 as an id the store doesn't know.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
    throw refusal(404, "no such example: " + digits.substr(0, 40));
  return std::stoll(digits);
}

std::shared_ptr<const serving_model> stored_serving_model(const stored_model& stored, const word_list& dictionary) {
  auto m = std::make_shared<serving_model>();
  m->file = tool::parse_model(stored.model, "the store's model " + std::to_string(stored.version));
  // The decoder takes its settings from the parsed file, so the file has to be filled in first.
  m->dec = std::make_shared<const decoder>(dictionary.get(), m->file.settings);
  m->version = stored.version;
  m->trained_at = stored.trained_at;
  return m;
}

}  // namespace

// Call this before the handler takes requests: learning_ is set without a lock, and the endpoints
// read a null learning_ as a service without a store.
void request_handler::keep_examples(example_store& store, const word_list& dictionary, const tool::model_file& start,
                                    const learning_options& options) {
  learning_ = std::make_unique<learning>(store, dictionary, options);
  // The served model is shared and const, so a copy gets the new file and is swapped in. It keeps
  // its decoder; the file is what a later training starts from.
  auto first = std::make_shared<serving_model>(*model());
  first->file = start;
  swap_model(first);
  // A model trained in an earlier run of the service takes the place of the start model.
  if (const std::optional<stored_model> latest = store.latest_model())
    swap_model(stored_serving_model(*latest, dictionary));
}

void request_handler::add_store_info(json& info) const {
  if (!learning_) return;
  json per_word = json::object();
  for (const auto& [word, count] : learning_->store.counts_per_word()) per_word[word] = count;
  info["store"] = {{"examples", learning_->store.count()},
                   {"max_examples", learning_->store.max_examples()},
                   {"words", std::move(per_word)}};
}

// The learning endpoints call this before any other check, so without a store they answer 404
// whatever the token or body. A const method can return a mutable learning because unique_ptr
// doesn't pass its own constness on.
request_handler::learning& request_handler::learning_or_refuse() const {
  if (!learning_) throw refusal(404, "the service keeps no examples: start it with --store FILE");
  return *learning_;
}

response request_handler::add_example(const request& r) {
  learning& l = learning_or_refuse();
  check_may_write(r, l.options.token);
  const std::string where = "body";
  const tool::stroke_record record = tool::parse_stroke_record(r.body, where);
  check_stroke_cost(record, where);  // as a decode checks it
  try {
    // Called only for what it throws; the angles are dropped. The error is thrown again as an
    // input_error that names the body.
    tool::decoding_angles(record.shape, shape_of(*model()));  // a stroke the decoder can read
  } catch (const std::exception& e) {
    throw input_error(where + ": " + e.what());
  }
  // The parser lets a stroke without a word through, so the word is demanded here.
  if (record.word.empty()) throw input_error(where + ": an example needs its \"word\"");
  if (!l.words.contains(record.word))
    throw input_error(where + ": the word " + record.word + " is not in the dictionary");
  // Kept as JSON text: 7 becomes 7, and "decode-7" keeps its quotes. The replace handler stops
  // dump from throwing on invalid UTF-8.
  const std::string corrects = record.id.is_null() ? "" : record.id.dump(-1, ' ', false, json::error_handler_t::replace);
  try {
    const long long id = l.store.add({unmarked(record.word), stroke_json(r.body), corrects});
    return {201, "application/json", json_text(json{{"id", id}}), ""};
  } catch (const store_full& e) {
    throw refusal(507, e.what());
  }
}

response request_handler::examples(const request&) {
  learning& l = learning_or_refuse();
  // The last id sent, kept between calls of the stream. With 1200 examples the chunks hold 500,
  // 500 and 200 lines, and a fourth read finds nothing and ends it. Going by id rather than by
  // offset, a deletion between chunks shifts no lines.
  auto after = std::make_shared<long long>(0);
  response out{200, "application/x-ndjson", "", ""};
  // The store is held by reference and must outlive the response's stream.
  out.stream = [&store = l.store, after](std::string& chunk) {
    const std::vector<stored_example> some = store.examples_after(*after, kExportChunk);
    if (some.empty()) return false;
    chunk.clear();
    for (const stored_example& e : some) chunk += example_line(e);
    *after = some.back().id;
    return true;
  };
  return out;
}

response request_handler::remove_example(const request& r) {
  learning& l = learning_or_refuse();
  check_may_write(r, l.options.token);
  const long long id = example_id(r.path);
  if (!l.store.remove(id)) throw refusal(404, "no such example: " + std::to_string(id));
  return {200, "application/json", json_text(json{{"deleted", id}}), ""};
}

response request_handler::training_state() const {
  const learning& l = learning_or_refuse();
  // The training thread writes these fields under the same mutex, so state, progress and report
  // belong together.
  const std::lock_guard lock(l.mutex);
  // Once a run has begun, "examples" is the number it took: if 60 were taken and 5 are added
  // later, it still says 60. Only an idle service gives the store's present count.
  const json body = {{"state", l.state},
                     {"progress", {{"fraction", l.state == "done" ? 1.0 : l.fraction}, {"step", l.step}}},
                     {"examples", l.state == "idle" ? l.store.count() : l.examples},
                     {"report", l.report}};
  return {200, "application/json", json_text(body), ""};
}

response request_handler::train(const request& r) {
  learning& l = learning_or_refuse();
  check_may_write(r, l.options.token);
  bool force = false;
  if (!r.body.empty()) {
    const json body = tool::parse_json(r.body);
    if (!body.is_object()) throw input_error("body: expected a JSON object");
    if (body.contains("force")) {
      if (!body["force"].is_boolean()) throw input_error("body: \"force\" must be true or false");
      force = body["force"].get<bool>();
    }
  }
  // The examples, as train would read them from GET /v1/examples.
  std::vector<tool::stroke_record> examples;
  long long skipped = 0;
  // Read before the mutex is taken, so a long read of the store doesn't hold up GET /v1/train.
  for (long long after = 0;;) {
    const std::vector<stored_example> some = l.store.examples_after(after, kExportChunk);
    if (some.empty()) break;
    for (const stored_example& e : some) {
      tool::stroke_record record = tool::parse_stroke_record(example_line(e), "example " + std::to_string(e.id));
      if (l.words.contains(record.word))
        examples.push_back(std::move(record));
      else
        ++skipped;  // kept from a service with another dictionary
    }
    after = some.back().id;
  }
  // Held from the check of the state until the thread is started, so of two requests at once only
  // one starts a run and the other gets 409.
  const std::lock_guard lock(l.mutex);
  if (l.state == "running") throw refusal(409, "training is running: " + l.step);
  if (examples.size() < static_cast<std::size_t>(l.options.folds))
    throw refusal(409, "training needs at least " + std::to_string(l.options.folds) + " examples, the store has " +
                           std::to_string(examples.size()));
  // Assigning to a std::thread that is still joinable ends the process. The last run set its final
  // state under the mutex held here, so the join can't wait on that lock.
  if (l.worker.joinable()) l.worker.join();
  l.state = "running";
  l.fraction = 0;
  l.step = "starting";
  l.examples = static_cast<long long>(examples.size());
  l.report = json::object();
  // The run starts from this model and reports its version, even if another is swapped in
  // meanwhile.
  const std::shared_ptr<const serving_model> served = model();
  l.worker = std::thread([this, &l, served, examples = std::move(examples), skipped, force] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kTrainingNice);  // its helper threads inherit it
    const auto begin = std::chrono::steady_clock::now();
    example_training_settings settings;
    settings.threads = l.options.train_threads;
    settings.folds = l.options.folds;
    settings.iterations = l.options.iterations;
    settings.on_progress = [&l](double fraction, const std::string& step) {
      // Throwing from the callback is how a run is broken off, so a stop takes effect at the next
      // progress report.
      if (l.stopping) throw training_stopped();
      const std::lock_guard lock(l.mutex);
      l.fraction = fraction;
      l.step = step;
    };
    try {
      example_training_outcome outcome = train_on_examples(l.dictionary.get(), served->file, examples, settings);
      json report = std::move(outcome.report);
      report["skipped"] = skipped;
      report["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      report["swapped"] = outcome.better || force;
      report["from_version"] = served->version;
      if (outcome.better || force) {
        // Saving comes first because the store gives the version. If it throws, the old model
        // stays in service. The report saved with the model has no "version" yet; the one shown by
        // GET /v1/train gets it below.
        const stored_model stored = l.store.save_model(tool::model_json(outcome.model).dump(), report.dump(),
                                                       static_cast<long long>(examples.size()));
        auto next = std::make_shared<serving_model>();
        // Must come before the move of outcome.model on the next line, since it reads the
        // settings.
        next->dec = std::make_shared<const decoder>(l.dictionary.get(), outcome.model.settings);
        next->file = std::move(outcome.model);
        next->version = stored.version;
        next->trained_at = stored.trained_at;
        swap_model(std::move(next));
        report["version"] = stored.version;
      }
      // The state turns to "done" after the swap, so a client that sees it is already served by
      // the new model.
      const std::lock_guard lock(l.mutex);
      l.report = std::move(report);
      l.state = "done";
      l.fraction = 1;
      l.step = "";
    } catch (const training_stopped&) {
      const std::lock_guard lock(l.mutex);
      l.state = "failed";
      l.report = {{"error", "the service stopped"}};
    } catch (const std::exception& e) {
      // An exception that left the thread's function would end the whole process, so it becomes a
      // "failed" state with its message.
      const std::lock_guard lock(l.mutex);
      l.state = "failed";
      l.report = {{"error", e.what()}};
    }
  });
  // Still under the mutex: the new thread can't change l.examples or the state while the answer is
  // built.
  return {202, "application/json",
          json_text(json{{"state", "running"}, {"examples", l.examples}, {"from_version", served->version}}), ""};
}

}  // namespace vantrel::service
