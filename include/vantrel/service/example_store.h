// The service's store: labelled examples and the models trained on them,
// in one SQLite database file.
//
//   example_store store("examples.db", 100000);
//   const long long id = store.add({"RU", "{\"points\":[[0,0],[9,1],[9,9]]}", ""});  // committed
//
// An example is added only once its transaction has committed with a full
// sync, so an id handed out survives a crash of the process. Examples
// added at the same moment from several threads share one commit.
//
// The server holds the file for as long as it runs: a second one on the
// same file is refused at start ("in use by another server"), as is a
// file that is not a store, a store this build cannot read or a damaged
// one; none of them is changed.
#ifndef VANTREL_SERVICE_EXAMPLE_STORE_H
#define VANTREL_SERVICE_EXAMPLE_STORE_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace vantrel::service {

// The schema this build writes; older stores are migrated at open.
inline constexpr int kStoreSchemaVersion = 2;

struct new_example {
  std::string word;      // unmarked: "RU"
  std::string stroke;    // a JSON object, {"points": [...]} or {"angles": [...]}
  std::string corrects;  // JSON of the id of the decode it corrects; empty for none
};

struct stored_example {
  long long id = 0;
  std::string word;
  std::string stroke;
};

struct stored_model {
  long long version = 0;
  std::string trained_at;  // UTC, "2026-12-25T21:03:04Z"
  long long examples = 0;  // it was trained on
  std::string model;       // a model file's JSON
  std::string report;      // JSON
};

// The store holds its limit of examples.
struct store_full : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class example_store {
 public:
  // Opens the store at `path`, creating it when there is no file or an
  // empty one. Throws vantrel::input_error with one line naming the file.
  example_store(const std::string& path, long long max_examples);
  ~example_store();
  example_store(const example_store&) = delete;
  example_store& operator=(const example_store&) = delete;

  // The new example's id, once committed. Throws store_full at the limit.
  long long add(const new_example& example);
  // False when there is no example `id`.
  bool remove(long long id);

  long long count();
  long long max_examples() const { return max_examples_; }
  std::map<std::string, long long> counts_per_word();
  // Up to `limit` examples with ids above `after`, in id order.
  std::vector<stored_example> examples_after(long long after, int limit);

  // Stores a trained model; returns it with its version and time.
  stored_model save_model(const std::string& model, const std::string& report, long long examples);
  // The latest model, if one was stored.
  std::optional<stored_model> latest_model();

 private:
  struct pending;
  struct database;
  void commit_pending(std::vector<pending*>& batch);

  const std::string path_;
  const long long max_examples_;
  std::unique_ptr<database> db_;  // guarded by db_mutex_
  std::mutex db_mutex_;

  // Group commit: examples wait in `queue_` while one thread commits.
  std::mutex queue_mutex_;
  std::condition_variable committed_;
  std::vector<pending*> queue_;
  bool committing_ = false;
};

}  // namespace vantrel::service

#pragma GCC visibility pop

#endif  // VANTREL_SERVICE_EXAMPLE_STORE_H
