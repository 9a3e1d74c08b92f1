/*
 * Exercises the output helpers on real files: whole-or-nothing replacement, file modes, parallel
 * writers, refusal messages, and outputs that are also inputs. The fixture gives a test its own
 * scratch directory and deletes it afterwards, so a test may leave files behind. Tests build paths
 * inside that directory, call the helper, then compare both the content and the full directory
 * listing, since a stray temporary file shows up only in the listing. Refusals are compared as
 * message text, with an empty string standing for success.
 */
#include "vantrel/toolkit/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::tool {
namespace {

namespace fs = std::filesystem;

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vantrel-output-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) out.insert(entry.path().filename());
    return out;
  }
  // Turns an input_error into its text and gives "" when nothing is thrown. Another exception type
  // passes through and fails the test.
  std::string error_of(const std::function<void()>& f) const {
    try {
      f();
    } catch (const input_error& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir_;
};

TEST_F(OutputFile, WritesANewFileOrReplacesAnOldOneKeepingItsMode) {
  write_output_file(path("new.txt"), "new\n");
  EXPECT_EQ(read("new.txt"), "new\n");
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(path("new.txt")).permissions(), fs::perms(0666 & ~mask));

  std::ofstream(path("old.txt")) << "old old old\n";
  // Under a common mask of 022 a new file would get 0644, so finding 0640 afterwards shows that
  // the old mode was carried over.
  chmod(path("old.txt").c_str(), 0640);
  write_output_file(path("old.txt"), "replaced");
  EXPECT_EQ(read("old.txt"), "replaced");
  EXPECT_EQ(fs::status(path("old.txt")).permissions(), fs::perms(0640));
  EXPECT_EQ(names(), (std::set<std::string>{"new.txt", "old.txt"}));
}

// Writes on several threads at once (a service writing models) each go
// through a temporary file of their own.
TEST_F(OutputFile, WritesOnSeveralThreadsAtOnceStaySeparate) {
  std::vector<std::thread> writers;
  // Length and letter both depend on t, so bytes that strayed from another writer would change the
  // size or the content. The thread takes t by value because the loop goes on changing it.
  for (int t = 0; t < 8; ++t)
    writers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        write_output_file(path("out" + std::to_string(t)), std::string(1000 + t, char('a' + t)));
    });
  for (std::thread& w : writers) w.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(read("out" + std::to_string(t)), std::string(1000 + t, char('a' + t)));
  EXPECT_EQ(names().size(), 8u);
}

// A write that fails midway keeps the old file and leaves no partial one.
TEST_F(OutputFile, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
  std::ofstream(path("model.json")) << "old\n";
  // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with EFBIG, the source of "File too large" below.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Just the soft limit drops, to 1000 bytes against the 5000 written. The hard limit stays,
  // because an unprivileged process could not raise it again.
  const rlimit small{1000, saved.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string error = error_of([&] { write_output_file(path("model.json"), std::string(5000, 'x')); });
  // Limit and handler are restored before the expectations, so a failing check cannot leave the
  // rest of the process with the small limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, "cannot write " + path("model.json") + ": File too large");
  EXPECT_EQ(read("model.json"), "old\n");
  EXPECT_EQ(names(), std::set<std::string>{"model.json"});
}

TEST_F(OutputFile, SaysWhyAPathCannotBeWrittenBeforeCreatingAnything) {
  fs::create_directory(path("adir"));
  // The second string is the exact message expected, and an empty one marks a target that is
  // accepted.
  const std::pair<std::string, std::string> cases[] = {
      {path("adir"), "cannot write " + path("adir") + ": it is a folder"},
      {path("missing/m.json"), "cannot write " + path("missing/m.json") + ": the folder " + path("missing") + " does not exist"},
      {"", "cannot write \"\": the name is empty"},
      {path("fine.json"), ""},
      {"-", ""},
  };
  for (const auto& [target, message] : cases) {
    EXPECT_EQ(error_of([&] { check_output_writable(target); }), message);
    // The write has to fail for the same targets as the check, though its wording is not compared.
    // "-" is swapped for an ordinary name, so the write here gets a real path in the scratch
    // directory.
    EXPECT_EQ(error_of([&] { write_output_file(target == "-" ? path("x") : target, "x"); }).empty(), message.empty());
  }
  EXPECT_FALSE(fs::exists(path("missing")));
}

// The same file through another path, a symbolic link or a hard link is
// still the same file; a file that does not exist yet is no input.
TEST_F(OutputFile, RefusesAnOutputThatIsAnInputThroughAnyName) {
  std::ofstream(path("in.txt")) << "input\n";
  fs::create_directory(path("sub"));
  fs::create_symlink(path("in.txt"), path("soft.txt"));
  fs::create_hard_link(path("in.txt"), path("hard.txt"));
  // The real input stands last, behind a file that does not exist, "-" and "", so the search has
  // to get past those to find it.
  const std::vector<std::string> inputs = {path("other.txt"), "-", "", path("in.txt")};
  for (const std::string& out : {path("in.txt"), path("sub/../in.txt"), path("soft.txt"), path("hard.txt")})
    EXPECT_EQ(error_of([&] { refuse_output_onto_inputs(out, inputs); }),
              "the output " + out + " is the input " + path("in.txt") + "; write to another file");
  // "-" is in the input list too, yet it is accepted as an output: equal text alone does not make
  // a clash here.
  for (const std::string& out : {path("new.txt"), std::string("-")})
    EXPECT_EQ(error_of([&] { refuse_output_onto_inputs(out, inputs); }), "");
}

}  // namespace
}  // namespace vantrel::tool
