/*
 * Keeps examples and trained models in an SQLite file that one server holds for itself. Opening
 * judges the file by its header, then locks, checks and migrates it in one transaction. Threads
 * that call add() share commits: each queues its example, and one of them writes the whole batch
 * while the others wait. queue_mutex_ guards the queue and its flags, db_mutex_ the connection,
 * its statements and the count; the committing thread releases the first before it takes the
 * second, so new examples can queue during a commit.
 */
#include "vantrel/service/example_store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "vantrel/format_string.h"
#include "vantrel/input_error.h"

namespace vantrel::service {
namespace {

constexpr std::uint32_t kApplicationId = 0x56544c53;  // "VTLS" at byte 68 of the file
// How long SQLite retries a locked file before it reports busy.
constexpr int kBusyTimeoutMs = 2000;

// Migration i brings a store from schema version i to i + 1.
constexpr std::array<const char*, kStoreSchemaVersion> kMigrations = {
    "CREATE TABLE examples (id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT NOT NULL, stroke TEXT NOT NULL, "
    "corrects TEXT, added_at TEXT NOT NULL)",
    "CREATE TABLE models (version INTEGER PRIMARY KEY AUTOINCREMENT, trained_at TEXT NOT NULL, "
    "examples INTEGER NOT NULL, model TEXT NOT NULL, report TEXT NOT NULL)",
};

// An SQL expression pasted into the statements, not a bound value; SQLite evaluates it in UTC, to
// the second.
constexpr const char* kNow = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

enum class file_kind { absent, store, not_sqlite, foreign };

// The bytes 56 54 4c 53 give 0x56544c53. They are widened to unsigned first because a plain byte
// promotes to int, where a shift by 24 could reach the sign bit.
std::uint32_t big_endian(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// What the file is, from its header alone: SQLite has not touched it yet.
// The application id is written by the store's first commit, straight
// into the file, so it is there even when later commits sit in the log.
file_kind inspect_header(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return file_kind::absent;
  std::array<unsigned char, 100> header{};
  file.read(reinterpret_cast<char*>(header.data()), header.size());
  const std::streamsize got = file.gcount();
  // An empty file counts as absent, so it is set up as a new store.
  if (got == 0) return file_kind::absent;
  // The length is given because the magic includes its final NUL: 15 characters and the zero byte.
  // Without it the view would stop at 15 and never equal the 16 bytes compared below.
  constexpr std::string_view kMagic("SQLite format 3\0", 16);
  if (got < 100 || std::string_view(reinterpret_cast<const char*>(header.data()), 16) != kMagic)
    return file_kind::not_sqlite;
  return big_endian(&header[68]) == kApplicationId ? file_kind::store : file_kind::foreign;
}

// The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
bool is_busy(const SQLite::Exception& e) {
  return (e.getErrorCode() & 0xff) == SQLITE_BUSY || (e.getErrorCode() & 0xff) == SQLITE_LOCKED;
}

bool is_damage(const SQLite::Exception& e) {
  return (e.getErrorCode() & 0xff) == SQLITE_CORRUPT || (e.getErrorCode() & 0xff) == SQLITE_NOTADB;
}

}  // namespace

// One add() call's place in the queue. It lives on that call's stack and the queue holds only a
// pointer, which stays valid because add() does not return before `done` is set.
struct example_store::pending {
  const new_example& example;
  long long id = 0;
  std::exception_ptr error;
  bool done = false;
};

// The order of the members matters: db is opened first, then the initialiser of `insert` checks
// and migrates the file, and only then can `remove` be prepared, as it needs the examples table to
// exist.
struct example_store::database {
  SQLite::Database db;
  SQLite::Statement insert;
  SQLite::Statement remove;
  long long count = 0;

  explicit database(const std::string& path, bool create)
      : db(path, SQLite::OPEN_READWRITE | (create ? SQLite::OPEN_CREATE : 0)),
        insert(prepared_after_open(db, path, create)),
        remove(db, "DELETE FROM examples WHERE id = ?") {
    SQLite::Statement counted(db, "SELECT count(*) FROM examples");
    counted.executeStep();
    count = counted.getColumn(0).getInt64();
  }

  // Takes the file for this server, checks it and brings its schema up to
  // date; then the statement that adds an example.
  static SQLite::Statement prepared_after_open(SQLite::Database& db, const std::string& path, bool create) {
    db.setBusyTimeout(kBusyTimeoutMs);
    // Held from the first transaction until the server closes the file.
    db.exec("PRAGMA locking_mode = EXCLUSIVE");
    try {
      // IMMEDIATE takes the write lock at once, so a store held by another server shows up here
      // and not halfway through the migrations. In exclusive locking mode the commit does not give
      // the lock back.
      SQLite::Transaction hold(db, SQLite::TransactionBehavior::IMMEDIATE);
      if (!create) check_intact(db, path);
      int version = db.execAndGet("PRAGMA user_version").getInt();
      if (version > kStoreSchemaVersion)
        throw input_error(format_string("%s: the store has schema version %d; this build reads up to %d",
                                        path.c_str(), version, kStoreSchemaVersion));
      if (create) db.exec(format_string("PRAGMA application_id = %u", kApplicationId));
      // A new file has version 0 and runs the migrations from index 0; a file at version 1 starts
      // with kMigrations[1]. The schema changes and the version number share the transaction, so a
      // failure undoes both and the next start begins from the old version.
      for (; version < kStoreSchemaVersion; ++version) db.exec(kMigrations[version]);
      db.exec(format_string("PRAGMA user_version = %d", version));
      hold.commit();
    } catch (const SQLite::Exception& e) {
      if (is_busy(e)) throw input_error(path + ": the store is in use by another server");
      if (is_damage(e)) throw input_error(path + ": the store is damaged: " + e.what());
      throw input_error(path + ": the store cannot be read: " + e.what());
    }
    // Must follow the commit, because SQLite cannot switch to WAL inside a transaction. FULL then
    // syncs the log at every commit, so a committed example survives a power cut.
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = FULL");
    return SQLite::Statement(
        db, std::string("INSERT INTO examples (word, stroke, corrects, added_at) VALUES (?, ?, ?, ") + kNow + ")");
  }

  static void check_intact(SQLite::Database& db, const std::string& path) {
    // The argument 1 ends the check at the first problem; an intact file gives the single row
    // "ok".
    SQLite::Statement check(db, "PRAGMA quick_check(1)");
    check.executeStep();
    const std::string verdict = check.getColumn(0).getString();
    if (verdict != "ok") throw input_error(path + ": the store is damaged: " + verdict.substr(0, 200));
  }
};

example_store::example_store(const std::string& path, long long max_examples)
    : path_(path), max_examples_(max_examples) {
  const file_kind kind = inspect_header(path);
  if (kind == file_kind::not_sqlite) throw input_error(path + ": not a store of examples (not an SQLite database)");
  if (kind == file_kind::foreign)
    throw input_error(path + ": not a store of examples (an SQLite database of another program)");
  try {
    db_ = std::make_unique<database>(path, kind == file_kind::absent);
  } catch (const SQLite::Exception& e) {
    throw input_error(path + ": the store cannot be opened: " + e.what());
  }
}

example_store::~example_store() = default;

// Queues the example and returns its id once a commit has dealt with it, or throws the error
// recorded for it. Whoever finds no commit under way does the work for all: if three calls arrive
// during a commit, the first of them to wake afterwards takes all three in one transaction.
long long example_store::add(const new_example& example) {
  pending mine{example, 0, nullptr, false};
  std::unique_lock lock(queue_mutex_);
  queue_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      // The loop tests `done` again after waking, since the finished batch may not have held this
      // example.
      committed_.wait(lock);
      continue;
    }
    // This thread commits everything that is waiting, its own example among it.
    committing_ = true;
    std::vector<pending*> batch;
    batch.swap(queue_);
    lock.unlock();
    commit_pending(batch);
    lock.lock();
    committing_ = false;
    // Set under the lock and after the commit. Once the lock is released an owner may return and
    // its `pending` is gone, so the batch must not be used after that.
    for (pending* p : batch) p->done = true;
    committed_.notify_all();
  }
  if (mine.error) std::rethrow_exception(mine.error);
  return mine.id;
}

void example_store::commit_pending(std::vector<pending*>& batch) {
  const std::lock_guard lock(db_mutex_);
  database& d = *db_;
  std::vector<pending*> taken;
  try {
    SQLite::Transaction transaction(d.db);
    for (pending* p : batch) {
      // Counts the rows inserted in this transaction too. With a limit of 10, a count of 8 and a
      // batch of three, the first two pass (8 and 9) and the third is refused (10), while the
      // others still commit.
      if (d.count + static_cast<long long>(taken.size()) >= max_examples_) {
        p->error = std::make_exception_ptr(
            store_full(format_string("the store holds %lld examples, its limit; delete some first", max_examples_)));
        continue;
      }
      // A statement that has run must be reset before new values can be bound.
      d.insert.reset();
      d.insert.bind(1, p->example.word);
      d.insert.bind(2, p->example.stroke);
      // An empty `corrects` is stored as NULL; bind with only an index binds NULL.
      if (p->example.corrects.empty())
        d.insert.bind(3);
      else
        d.insert.bind(3, p->example.corrects);
      d.insert.exec();
      p->id = d.db.getLastInsertRowid();
      taken.push_back(p);
    }
    transaction.commit();
    // Changed only after the commit succeeded, so a rollback leaves the count matching the table.
    d.count += static_cast<long long>(taken.size());
  } catch (...) {
    // Nothing of the batch was committed: each of its examples fails.
    for (pending* p : taken) p->error = std::current_exception();
  }
}

bool example_store::remove(long long id) {
  const std::lock_guard lock(db_mutex_);
  database& d = *db_;
  d.remove.reset();
  d.remove.bind(1, static_cast<std::int64_t>(id));
  // exec() gives the number of rows deleted: 0 for an unknown id, which leaves the count as it
  // was.
  const bool removed = d.remove.exec() > 0;
  d.count -= removed;
  return removed;
}

long long example_store::count() {
  const std::lock_guard lock(db_mutex_);
  // Kept in memory since opening, so no call has to scan the table.
  return db_->count;
}

std::map<std::string, long long> example_store::counts_per_word() {
  const std::lock_guard lock(db_mutex_);
  SQLite::Statement query(db_->db, "SELECT word, count(*) FROM examples GROUP BY word");
  std::map<std::string, long long> out;
  while (query.executeStep()) out[query.getColumn(0).getString()] = query.getColumn(1).getInt64();
  return out;
}

// Pages through the examples by id: pass the last id received as `after` to get the next ones, or
// 0 to start, as ids begin at 1. Deletions between two calls shift nothing, unlike with an offset.
std::vector<stored_example> example_store::examples_after(long long after, int limit) {
  const std::lock_guard lock(db_mutex_);
  SQLite::Statement query(db_->db, "SELECT id, word, stroke FROM examples WHERE id > ? ORDER BY id LIMIT ?");
  query.bind(1, static_cast<std::int64_t>(after));
  query.bind(2, limit);
  std::vector<stored_example> out;
  while (query.executeStep())
    out.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getString()});
  return out;
}

// The database assigns the version and the time; `examples` is stored as the caller gives it and
// not counted here.
stored_model example_store::save_model(const std::string& model, const std::string& report, long long examples) {
  const std::lock_guard lock(db_mutex_);
  SQLite::Statement insert(db_->db, std::string("INSERT INTO models (trained_at, examples, model, report) VALUES (") +
                                        kNow + ", ?, ?, ?) RETURNING version, trained_at");
  insert.bind(1, static_cast<std::int64_t>(examples));
  insert.bind(2, model);
  insert.bind(3, report);
  insert.executeStep();  // the row is inserted here, and its version and time returned
  stored_model out{insert.getColumn(0).getInt64(), insert.getColumn(1).getString(), examples, model, report};
  insert.reset();  // ends the statement, which commits it
  return out;
}

// Versions come from AUTOINCREMENT and only grow, so the highest one is the model saved last.
std::optional<stored_model> example_store::latest_model() {
  const std::lock_guard lock(db_mutex_);
  SQLite::Statement query(db_->db,
                          "SELECT version, trained_at, examples, model, report FROM models ORDER BY version DESC LIMIT 1");
  if (!query.executeStep()) return std::nullopt;
  return stored_model{query.getColumn(0).getInt64(), query.getColumn(1).getString(), query.getColumn(2).getInt64(),
                      query.getColumn(3).getString(), query.getColumn(4).getString()};
}

}  // namespace vantrel::service
