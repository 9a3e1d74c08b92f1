/*
 * Runs the example store against real SQLite files in a temporary directory: what survives closing
 * and reopening, the limit on examples, adds from many threads, a process killed while adding, an
 * older schema, and files the store refuses. A test that reopens a file first lets the earlier
 * store go out of scope, or waits for the process that held it, because a second open store on the
 * same file is refused. Files the store would not make itself are written with SQLite directly or
 * as raw bytes.
 */
#include "vantrel/service/example_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "text_files.h"
#include "vantrel/input_error.h"

namespace vantrel::service {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A directory of its own per test, removed at the end.
class ExampleStoreTest : public ::testing::Test {
 protected:
  ExampleStoreTest() {
    // mkdtemp replaces the X's in place, so the name has to be a writable array and not a pointer
    // to a literal.
    char name[] = "/tmp/vantrel-store-XXXXXX";
    dir_ = mkdtemp(name);
  }
  ~ExampleStoreTest() override { fs::remove_all(dir_); }
  std::string path(const std::string& name = "examples.db") const { return (dir_ / name).string(); }

  // Runs SQL on a file with SQLite itself, as another program would.
  static void run_sql(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // An ASSERT returns from the function it stands in: a failure here ends this helper, which
    // must therefore return void, while the calling test goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  fs::path dir_;
};

// The store takes equal examples as separate ones, each under a new id, so the tests can add this
// one repeatedly.
const new_example kRu{"RU", R"({"points":[[0,0],[9,1],[9,9]]})", ""};

TEST_F(ExampleStoreTest, KeepsExamplesAndModelsAcrossReopening) {
  long long kept = 0;
  {
    example_store store(path(), 100);
    EXPECT_EQ(store.add(kRu), 1);
    kept = store.add({"U", R"({"angles":[1.5,1.6]})", "7"});
    // This add takes id 3, after 1 and 2, and gives it up again. It was the highest id, so the add
    // after reopening would get 3 once more if ids were derived from the rows left; it expects 4.
    const long long gone = store.add(kRu);
    EXPECT_TRUE(store.remove(gone));
    EXPECT_FALSE(store.remove(gone));
    EXPECT_FALSE(store.latest_model());
    EXPECT_EQ(store.save_model("{\"m\":1}", "{\"r\":1}", 2).version, 1);
    const stored_model second = store.save_model("{\"m\":2}", "{\"r\":2}", 2);
    EXPECT_EQ(second.version, 2);
    EXPECT_EQ(second.trained_at, store.latest_model()->trained_at);
  }
  example_store store(path(), 100);
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.counts_per_word(), (std::map<std::string, long long>{{"RU", 1}, {"U", 1}}));
  const std::vector<stored_example> all = store.examples_after(0, 10);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].id, kept);
  EXPECT_EQ(all[1].word, "U");
  EXPECT_EQ(all[1].stroke, R"({"angles":[1.5,1.6]})");
  // The first argument is an id to start after, the second a limit: after id 1 only id 2 is left,
  // and from 0 a limit of 1 cuts the two examples to one.
  EXPECT_EQ(store.examples_after(1, 10).size(), 1u);
  EXPECT_EQ(store.examples_after(0, 1).size(), 1u);
  // A removed example's id is never given again.
  EXPECT_EQ(store.add(kRu), 4);
  const std::optional<stored_model> latest = store.latest_model();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->version, 2);
  EXPECT_EQ(latest->model, "{\"m\":2}");
  EXPECT_EQ(latest->report, "{\"r\":2}");
  // The time itself differs on each run, so only the length of its text is compared.
  EXPECT_EQ(latest->trained_at.size(), std::string("2026-12-25T21:03:04Z").size());
}

TEST_F(ExampleStoreTest, RefusesExamplesOverItsLimitUntilSomeAreRemoved) {
  example_store store(path(), 2);
  const long long first = store.add(kRu);
  store.add(kRu);
  EXPECT_THROW(store.add(kRu), store_full);
  EXPECT_EQ(store.count(), 2);
  // The limit applies to the examples kept, not to the ids given out: removing one of two leaves
  // room for one more.
  store.remove(first);
  EXPECT_NO_THROW(store.add(kRu));
}

TEST_F(ExampleStoreTest, ExamplesAddedAtOnceFromManyThreadsAllCommitWithIdsOfTheirOwn) {
  // Sized before the threads start, so no element moves while a thread holds a reference to it.
  // Each thread appends to its own vector, which needs no lock.
  std::vector<std::vector<long long>> ids(8);
  {
    example_store store(path(), 1000);
    std::vector<std::thread> threads;
    for (auto& mine : ids)
      threads.emplace_back([&store, &mine] {
        for (int i = 0; i < 40; ++i) mine.push_back(store.add(kRu));
      });
    for (std::thread& t : threads) t.join();
  }
  std::set<long long> distinct;
  for (const auto& mine : ids) distinct.insert(mine.begin(), mine.end());
  // 8 threads times 40 adds make 320. An id given twice would collapse in the set and make it
  // smaller.
  EXPECT_EQ(distinct.size(), 320u);
  EXPECT_EQ(example_store(path(), 1000).count(), 320);
}

// A child adds examples and tells each id once it has it; it is killed
// in the middle. Every id it was told is there afterwards.
TEST_F(ExampleStoreTest, AnExampleAcknowledgedBeforeAKillIsKept) {
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ids[0]);
    // Opened after the fork, in the child alone, because an SQLite connection must not be carried
    // across a fork.
    example_store store(path(), 1000000);
    for (;;) {
      const long long id = store.add(kRu);
      // The id is sent only once add has returned, which is what makes it an acknowledgement. A
      // write this small to a pipe is not split, so the parent reads whole ids. _exit leaves
      // without returning into the child's copy of the test framework.
      if (write(ids[1], &id, sizeof id) != sizeof id) _exit(1);
    }
  }
  // While the parent held a writing end too, its read would never see the end of the stream, and
  // the loop that drains the pipe after the kill would hang.
  close(ids[1]);
  std::vector<long long> acknowledged;
  long long id = 0;
  while (acknowledged.size() < 300 && read(ids[0], &id, sizeof id) == sizeof id) acknowledged.push_back(id);
  kill(child, SIGKILL);
  // Waits until the child is gone, and its hold on the file with it, before the store is opened
  // here. Ids still in the pipe were acknowledged too, so they are read before the comparison.
  waitpid(child, nullptr, 0);
  while (read(ids[0], &id, sizeof id) == sizeof id) acknowledged.push_back(id);
  close(ids[0]);
  ASSERT_GE(acknowledged.size(), 300u);

  example_store store(path(), 1000000);
  std::set<long long> kept;
  for (const stored_example& e : store.examples_after(0, 1000000)) {
    kept.insert(e.id);
    EXPECT_EQ(e.stroke, kRu.stroke);
  }
  for (long long a : acknowledged) EXPECT_TRUE(kept.contains(a)) << a;
  EXPECT_LE(kept.size(), acknowledged.size() + 1);  // at most the one committed as it was killed
}

TEST_F(ExampleStoreTest, MigratesAStoreOfTheFirstSchema) {
  run_sql(path(),
          "PRAGMA application_id = 1448365139;"
          "CREATE TABLE examples (id INTEGER PRIMARY KEY AUTOINCREMENT, word TEXT NOT NULL, stroke TEXT NOT NULL, "
          "corrects TEXT, added_at TEXT NOT NULL);"
          "INSERT INTO examples (word, stroke, added_at) VALUES ('D', '{\"angles\":[-1.5]}', '2026-01-01T00:00:00Z');"
          "PRAGMA user_version = 1;");
  {
    example_store store(path(), 10);
    EXPECT_EQ(store.count(), 1);
    // The file was made with a table for examples only, so a model that can be saved shows that
    // opening the store added what models need.
    EXPECT_EQ(store.save_model("{}", "{}", 1).version, 1);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(version, 0), kStoreSchemaVersion);
  // sqlite3_close refuses to close a connection that still has an unfinalized statement, so this
  // comes first.
  sqlite3_finalize(version);
  sqlite3_close(db);
}

// Each file is refused with its reason, and left byte for byte as it was.
TEST_F(ExampleStoreTest, RefusesFilesItCannotUseAndLeavesThemAlone) {
  write_file(path("text.db"), "RU 1\nU 2\n");
  run_sql(path("foreign.db"), "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
  run_sql(path("newer.db"), "PRAGMA application_id = 1448365139; CREATE TABLE t (x); PRAGMA user_version = 99;");
  {
    example_store store(path("damaged.db"), 1000);
    // Enough examples to make the file longer than the three blocks of 4096 bytes that the check
    // below asks for.
    for (int i = 0; i < 200; ++i) store.add(kRu);
  }
  std::string damaged = read_file(path("damaged.db"));
  ASSERT_GT(damaged.size(), 3 * 4096u);
  // Overwrites the second and third blocks and spares the first, which holds the SQLite header.
  // The file still passes for an SQLite database and has to be refused as damaged, not as some
  // other kind of file.
  for (std::size_t i = 4096; i < 3 * 4096; ++i) damaged[i] = static_cast<char>(0xa5);
  write_file(path("damaged.db"), damaged);

  const struct {
    std::string file, message;
  } rows[] = {
      {"text.db", "text.db: not a store of examples (not an SQLite database)"},
      {"foreign.db", "foreign.db: not a store of examples (an SQLite database of another program)"},
      {"newer.db", "newer.db: the store has schema version 99; this build reads up to 2"},
      {"damaged.db", "damaged.db: the store is damaged"},
  };
  for (const auto& row : rows) {
    const std::string before = read_file(path(row.file));
    try {
      example_store store(path(row.file), 10);
      ADD_FAILURE() << row.file << " was opened";
    } catch (const input_error& e) {
      // The message is searched for and not compared whole, because the error names the file by
      // its full path, which differs on each run.
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(path(row.file)), before) << row.file;
  }
}

TEST_F(ExampleStoreTest, ASecondServerOnTheSameFileIsRefused) {
  example_store first(path(), 10);
  first.add(kRu);
  try {
    example_store second(path(), 10);
    ADD_FAILURE() << "a second store opened the file";
  } catch (const input_error& e) {
    EXPECT_STREQ(e.what(), (path() + ": the store is in use by another server").c_str());
  }
  // The refused second store must not disturb the first, which still adds and gives the next id.
  EXPECT_EQ(first.add(kRu), 2);
}

}  // namespace
}  // namespace vantrel::service
