// vantrel-tool under hostile conditions, end to end: outputs that cannot be
// written (a full disk, a closed pipe, a file size limit, an interrupt), an
// output that is one of the inputs, dictionaries whose weights are not
// weights, settings no stroke fits, models of another dictionary, numbers
// that must read back, memory running out, and messages that quote the
// input as it stands. Each table row names what it feeds in and what the
// run must answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"
#include "text_files.h"

namespace {

using vantrel::testing::read_file;
using vantrel::testing::write_file;
using vantrel::testing::lines_of;

namespace fs = std::filesystem;

const std::string kTool = VANTREL_TOOL_PATH;
const std::string kVantrel = VANTREL_PATH;
const std::string kMakeStrokes = MAKE_LABELLED_STROKES_PATH;
const std::string kExamples = EXAMPLES_DIR;
const std::string kData = TOOL_TESTDATA_DIR;
const std::string kPenDict = kExamples + "/pen_dict.txt";
const std::string kNoisy = kData + "/noisy_strokes.jsonl";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Under valgrind (the memory check runs the tool there too) the limits of
// address space and file size bind valgrind itself.
using vantrel::testing::under_valgrind;

using sink = vantrel::testing::output_sink;
using outcome = vantrel::testing::run_result;

// A run of the tool (or of `program`) in the test's folder "run".
struct launch {
  launch(std::vector<std::string> a, std::string in = "", sink o = sink::file)
      : args(std::move(a)), input(std::move(in)), out(o) {}
  launch& file_size(rlim_t bytes) { return file_size_limit = bytes, *this; }
  launch& memory(rlim_t bytes) { return memory_limit = bytes, *this; }
  launch& of(const std::string& p) { return program = p, *this; }

  std::vector<std::string> args;  // after the program
  std::string input;
  sink out;
  std::optional<rlim_t> file_size_limit;  // bytes
  std::optional<rlim_t> memory_limit;     // bytes of address space
  std::string program = kTool;
};

class HostileTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantrel-tool-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "run");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The first 30 noisy strokes: enough for a quick fit with 3 folds.
  std::string few_strokes() const {
    const std::vector<std::string> lines = lines_of(read_file(kNoisy));
    std::string text;
    for (std::size_t i = 0; i < 30; ++i) text += lines[i] + "\n";
    write_file(file("few.jsonl"), text);
    return file("few.jsonl");
  }

  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // Starts the run in the folder "run".
  std::unique_ptr<vantrel::testing::child_process> start(const launch& l) const {
    std::vector<std::string> args{l.program};
    args.insert(args.end(), l.args.begin(), l.args.end());
    return std::make_unique<vantrel::testing::child_process>(vantrel::testing::launch{
        .args = args,
        .dir = file("run"),
        .input = l.input,
        .out = l.out,
        .file_size_limit = l.file_size_limit,
        .memory_limit = l.memory_limit});
  }

  outcome run(const launch& l) const { return start(l)->wait(); }

  // The names in the folder "run" other than `kept`.
  std::set<std::string> strays(const std::set<std::string>& kept) const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_ / "run"))
      if (!kept.contains(entry.path().filename().string())) out.insert(entry.path().filename());
    return out;
  }

  fs::path dir_;
};

// ---- outputs that cannot be written ------------------------------------------

// A full disk fails naming stdout; a reader that has gone (`| head -1`) ends
// the run quietly and successfully, as nobody reads what would follow.
TEST_F(HostileTool, OutputThatCannotBeWrittenFailsNamingItAndAClosedPipeStopsQuietly) {
  const std::string stroke = kExamples + "/pen_ru.txt";
  const std::string few = few_strokes();
  const std::vector<std::string> runs[] = {
      {"decode", kPenDict, stroke},
      {"batch", kPenDict, kExamples + "/strokes.jsonl"},
      {"eval", kPenDict, kExamples + "/labelled.jsonl"},
      {"fit", "--folds", "3", "-j", "2", kPenDict, few},
      {"fit", "--folds", "3", "-j", "2", kPenDict, few, "-o", "-"},
      {"render", kPenDict, stroke, "-o", "-"},
      {"eval", kPenDict, kExamples + "/labelled.jsonl", "--csv", "-"},
      {"--version"},
  };
  for (const sink out : {sink::full_disk, sink::closed_pipe}) {
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(args[0] + " " + args.back() + (out == sink::full_disk ? " to /dev/full" : " to a closed pipe"));
      const outcome r = run({args, "", out});
      if (out == sink::full_disk) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vantrel-tool: cannot write stdout: No space left on device"), std::string::npos) << r.err;
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("vantrel-tool:"), std::string::npos) << r.err;
      }
    }
  }
}

// A batch into a closed pipe stops instead of decoding the rest for nobody.
TEST_F(HostileTool, BatchIntoAClosedPipeStopsEarly) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += R"({"angles": [0.1, 0.0, -0.1, 1.5, 1.6, 1.7]})" "\n";
  const outcome r = run({{"batch", "-j", "2", kExamples + "/dict.txt", "-"}, many, sink::closed_pipe});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// Training takes minutes: onto a terminal it refuses to start without -o,
// as the model would be lost or drawn as text.
TEST_F(HostileTool, TrainWithNoOutputOntoATerminalRefusesToStart) {
  const outcome r = run({{"train", kPenDict, kNoisy}, "", sink::terminal});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vantrel-tool: train writes a model file: give -o FILE, or -o - for standard output\n");
}

// A write that fails midway (a file size limit) keeps the old file whole and
// leaves no partial file beside it.
TEST_F(HostileTool, AFailedWriteKeepsTheOldFileAndLeavesNoPartOfTheNew) {
  if (under_valgrind()) GTEST_SKIP() << "valgrind itself writes files beyond the size limit";
  const std::string old_text = "the old file\n";
  struct write_case {
    std::vector<std::string> args;
    std::string target;
  };
  const write_case cases[] = {
      {{"fit", "--folds", "3", "-j", "2", kPenDict, few_strokes(), "-o", "m.json"}, "m.json"},
      {{"render", kPenDict, kExamples + "/pen_ru.txt", "-o", "p.svg"}, "p.svg"},
      {{"eval", kPenDict, kNoisy, "--csv", "c.csv"}, "c.csv"},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string target = file("run/" + c.target);
    write_file(target, old_text);
    const outcome r = run(launch(c.args).file_size(100));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + c.target + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(target), old_text);
    EXPECT_EQ(strays({c.target}), std::set<std::string>{});
    // Without the limit the same run replaces the file.
    EXPECT_EQ(run({c.args}).status, 0);
    EXPECT_NE(read_file(target), old_text);
    EXPECT_EQ(strays({c.target}), std::set<std::string>{});
    fs::remove(target);
  }
}

// A fit that fails, or is interrupted, leaves no model file: neither a new
// one nor a changed old one.
TEST_F(HostileTool, AFitThatFailsOrIsInterruptedLeavesNoFile) {
  const std::vector<std::string> failing = {"fit", kPenDict, "-", "-o", "m.json"};
  EXPECT_EQ(run({failing, ""}).status, 1);  // no strokes
  EXPECT_EQ(strays({}), std::set<std::string>{});
  write_file(file("run/m.json"), "old model\n");
  EXPECT_EQ(run({failing, "not json\n"}).status, 1);
  EXPECT_EQ(read_file(file("run/m.json")), "old model\n");
  fs::remove(file("run/m.json"));

  // Enough pen strokes for a fit of several seconds on one thread.
  const outcome made = run(launch({kPenDict, "-n", "600", "--points", "--seed", "7"}).of(kMakeStrokes));
  ASSERT_EQ(made.status, 0) << made.err;
  write_file(file("strokes.jsonl"), made.out);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an old model" : "no model before");
    if (existing) write_file(file("run/m.json"), "old model\n");
    const auto fit = start({{"fit", "-j", "1", kPenDict, file("strokes.jsonl"), "-o", "m.json"}});
    // Interrupt it a while after the start, and again until it ends: a
    // signal sent while valgrind is still starting the tool may be lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int tries = 0; fit->running() && tries < 600; ++tries) {
      fit->signal(SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const outcome r = fit->wait();
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    if (existing) {
      EXPECT_EQ(read_file(file("run/m.json")), "old model\n");
      EXPECT_EQ(strays({"m.json"}), std::set<std::string>{});
    } else {
      EXPECT_EQ(strays({}), std::set<std::string>{});
    }
  }
}

TEST_F(HostileTool, FitToStandardOutputWritesTheModelThereAndTheReportToStderr) {
  const std::vector<std::string> fit = {"fit", "--folds", "3", "-j", "2", kPenDict, few_strokes(), "-o"};
  std::vector<std::string> to_file = fit, to_stdout = fit;
  to_file.push_back("m.json");
  to_stdout.push_back("-");
  ASSERT_EQ(run({to_file}).status, 0);
  const outcome r = run({to_stdout});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(file("run/m.json")));
  EXPECT_NE(r.err.find("suggested: --reject "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(file("run/-")));
}

// An output that is one of the inputs is refused, whichever path or link
// names it, and the input stays as it was.
TEST_F(HostileTool, AnOutputThatIsAnInputIsRefused) {
  const std::string dict = read_file(kPenDict);
  write_file(file("run/dict.txt"), dict);
  write_file(file("run/stroke.txt"), read_file(kExamples + "/pen_ru.txt"));
  const std::string labelled = read_file(few_strokes());
  write_file(file("run/labelled.jsonl"), labelled);
  fs::create_directory(file("run/sub"));
  fs::create_symlink(file("run/dict.txt"), file("run/link.txt"));
  ASSERT_EQ(run({{"fit", "--folds", "3", "dict.txt", "labelled.jsonl", "-o", "model.json"}}).status, 0);
  const std::string model = read_file(file("run/model.json"));
  struct onto_case {
    std::vector<std::string> args;
    std::string message;
  };
  const onto_case cases[] = {
      {{"render", "dict.txt", "stroke.txt", "-o", "stroke.txt"}, "the output stroke.txt is the input stroke.txt"},
      {{"render", "dict.txt", "stroke.txt", "-o", "sub/../stroke.txt"}, "the output sub/../stroke.txt is the input stroke.txt"},
      {{"render", "dict.txt", "stroke.txt", "-o", "link.txt"}, "the output link.txt is the input dict.txt"},
      {{"render", "dict.txt", "stroke.txt", "--model", "model.json", "-o", "./model.json"},
       "the output ./model.json is the input model.json"},
      {{"eval", "dict.txt", "labelled.jsonl", "--csv", file("run/labelled.jsonl")},
       "the output " + file("run/labelled.jsonl") + " is the input labelled.jsonl"},
      {{"eval", "link.txt", "labelled.jsonl", "--csv", "dict.txt"}, "the output dict.txt is the input link.txt"},
      {{"fit", "dict.txt", "labelled.jsonl", "-o", "labelled.jsonl"},
       "the output labelled.jsonl is the input labelled.jsonl"},
      {{"fit", "dict.txt", "labelled.jsonl", "-o", "link.txt"}, "the output link.txt is the input dict.txt"},
  };
  for (const onto_case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const outcome r = run({c.args});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"vantrel-tool: " + c.message + "; write to another file"})
        << r.err;
  }
  EXPECT_EQ(read_file(file("run/dict.txt")), dict);
  EXPECT_EQ(read_file(file("run/stroke.txt")), read_file(kExamples + "/pen_ru.txt"));
  EXPECT_EQ(read_file(file("run/labelled.jsonl")), labelled);
  EXPECT_EQ(read_file(file("run/model.json")), model);
  EXPECT_TRUE(fs::is_symlink(file("run/link.txt")));
}

// ---- dictionaries, settings and models ----------------------------------------

// Weights that make no probabilities are refused by the tool, naming the
// entry; vantrel itself decodes the same file as it always has.
TEST_F(HostileTool, WordsWithoutAPositiveWeightAreRefused) {
  const std::string angles = "6\n0.1\n0.0\n-0.1\n1.5\n1.6\n1.7\n";
  write_file(file("run/data.txt"), angles);
  const std::pair<std::string, std::string> cases[] = {
      {"2\nRU 3\nUL -1\n", "dict: entry 2 of 2: the word \"UL\" has the weight -1; every word needs a weight above 0"},
      {"2\nRU 1\nUL 0\n", "dict: entry 2 of 2: the word \"UL\" has the weight 0; every word needs a weight above 0"},
      {"2\nRU -1\nUL -1\n", "dict: entry 1 of 2: the word \"RU\" has the weight -1"},
      {"3\nRU 1\nUL 2\nRU -1\n", "dict: entry 1 of 3: the word \"RU\" has the total weight (of its 2 entries) 0"},
  };
  for (const auto& [dict, message] : cases) {
    SCOPED_TRACE(dict);
    write_file(file("run/dict"), dict);
    for (const char* command : {"decode", "batch", "eval", "render", "fit"}) {
      std::vector<std::string> args = {command, "dict", "data.txt"};
      if (std::string(command) == "batch" || std::string(command) == "eval" || std::string(command) == "fit")
        args.back() = "-";
      if (std::string(command) == "render") args.insert(args.end(), {"-o", "-"});
      const outcome r = run({args, R"({"word": "RU", "angles": [0, 0, 0, 1.5, 1.5, 1.5]})"});
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.out, "") << command;
      EXPECT_NE(r.err.find("vantrel-tool: " + message), std::string::npos) << command << ": " << r.err;
    }
    EXPECT_EQ(run(launch({"dict", "data.txt"}).of(kVantrel)).status, 0);
  }
}

// Settings under which no word fits a stroke are accepted, and every
// result says that no word fits: all probabilities 0, a miss in eval.
TEST_F(HostileTool, SettingsNoStrokeFitsSayNoWordFits) {
  write_file(file("run/model.json"), R"({"vantrel_model": 1, "settings": {"sigma": 1e-300,
      "advance_root": 0.5, "advance": 0.1, "resample": 48},
      "dictionary": {"words": 10, "checksum": ""}})");
  const std::vector<std::string> settings[] = {
      {"--sigma", "1e-300"}, {"--advance-root", "1e-300", "--advance", "1e-300"},
      {"--resample", "2"}, {"--resample", "3"}, {"--model", "model.json"}};
  // Off the axes by a little: at sigma 1e-300 a segment exactly along a
  // direction still fits it.
  const std::string stroke =
      R"({"points": [[0, 0], [10, 0.01], [20, 0.02], [20.01, 10], [20.02, 20]], "word": "RU"})";
  for (const std::vector<std::string>& s : settings) {
    SCOPED_TRACE(s[0] + " " + s[1]);
    std::vector<std::string> decode = {"decode", kPenDict, "-", "--format", "json", "--top", "3"};
    decode.insert(decode.end(), s.begin(), s.end());
    const outcome d = run({decode, stroke});
    ASSERT_EQ(d.status, 0) << d.err;
    const nlohmann::json j = nlohmann::json::parse(d.out);
    EXPECT_EQ(j["fits"], false);
    EXPECT_EQ(j["probability"], 0.0);
    for (const nlohmann::json& w : j["top"]) EXPECT_EQ(w["probability"], 0.0);
    EXPECT_NE(d.err.find("stdin: no word fits the stroke; every probability is 0"), std::string::npos) << d.err;

    std::vector<std::string> eval = {"eval", kPenDict, "-", "--top", "10"};
    eval.insert(eval.end(), s.begin(), s.end());
    const outcome e = run({eval, stroke});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.out.find("top-1 accuracy: 0.0000 (0/1)"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("top-10 accuracy: 0.0000 (0/1)"), std::string::npos) << e.out;
  }
}

// A stroke no word fits is decoded as entry 0's word with every weight 0;
// labelled as that very word and ranked over every word, it still counts
// as a miss at every rank.
TEST_F(HostileTool, AStrokeNoWordFitsIsAMissAtEveryRank) {
  write_file(file("run/dict"), "2\nRL 1\nRU 1\n");
  const std::string too_short =
      "{\"word\": \"RL\", \"angles\": [0, 3.1]}\n{\"word\": \"RU\", \"angles\": [0, 0, 0, 1.5, 1.5, 1.5]}\n";
  const outcome r = run({{"eval", "dict", "-", "--top", "2", "--reject", "0"}, too_short});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("top-1 accuracy: 0.5000 (1/2)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("top-2 accuracy: 0.5000 (1/2)"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\^RL\$ +-> \(none\) +1\n)"))) << r.out;
  EXPECT_NE(r.out.find("accuracy on the 2 accepted: 0.5000 (1/2)"), std::string::npos) << r.out;
}

// A model that does not name the dictionary it was fitted on, or names
// another word count, warns.
TEST_F(HostileTool, AModelOfAnotherDictionaryWarns) {
  ASSERT_EQ(run({{"fit", "--folds", "3", kPenDict, few_strokes(), "-o", "m.json"}}).status, 0);
  nlohmann::json model = nlohmann::json::parse(read_file(file("run/m.json")));
  const std::string checksum = model["dictionary"]["checksum"];
  struct model_case {
    std::string checksum;
    int words;
    std::string dictionary;
    std::string warning;  // empty for none
  };
  const std::string other = kExamples + "/dict.txt";
  const model_case cases[] = {
      {checksum, 10, kPenDict, ""},
      {"", 10, kPenDict, "m.json was fitted on another dictionary than " + kPenDict},
      {"", 3, other, "m.json was fitted on another dictionary than " + other},
      {checksum, 9, kPenDict, "m.json was fitted on a dictionary of 9 words, " + kPenDict + " has 10"},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.checksum + " " + std::to_string(c.words));
    model["dictionary"] = {{"words", c.words}, {"checksum", c.checksum}};
    write_file(file("run/m.json"), model.dump());
    const outcome r = run({{"decode", c.dictionary, kExamples + "/data.txt", "--model", "m.json"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "vantrel-tool: warning: " + c.warning + "\n");
  }
}

// ---- numbers that read back -------------------------------------------------------

TEST_F(HostileTool, PrintedNumbersReadBackAsTheValuesUsed) {
  // A stroke of probability 0.99999977, printed as 1.000000 in the result line.
  std::string angles;
  for (int i = 0; i < 100; ++i) angles += std::string(i ? ", " : "") + (i < 50 ? "0" : "1.5708");
  const std::string stroke = "{\"angles\": [" + angles + "]}";
  const outcome d = run({{"decode", kPenDict, "-", "--reject", "1"}, stroke});
  ASSERT_EQ(d.status, 0) << d.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(d.out, m, std::regex("^rejected: the probability ([0-9.e-]+) is below 1\n")))
      << d.out;
  EXPECT_LT(std::stod(m[1]), 1.0);
  EXPECT_NE(d.out.find("w/ prob=1.000000"), std::string::npos) << d.out;

  // A threshold between two standard rows is printed as given.
  const outcome e = run({{"eval", kPenDict, kNoisy, "--reject", "0.95000001"}});
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("rejected below 0.95000001: "), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("\n  0.95000001 "), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("\n  0.95     "), std::string::npos) << e.out;
}

// The suggested threshold, read back from the report, is the model's and
// rejects the same strokes.
TEST_F(HostileTool, TheSuggestedThresholdReadsBackAsTheModelsCut) {
  for (const char* target : {"1", "0.99", "0.9"}) {
    SCOPED_TRACE(target);
    const outcome f = run({{"fit", "--folds", "3", "--target-accuracy", target, kPenDict, kNoisy, "-o", "m.json"}});
    ASSERT_EQ(f.status, 0) << f.err;
    const nlohmann::json model = nlohmann::json::parse(read_file(file("run/m.json")));
    std::smatch m;
    const std::string report = f.out;
    if (model["fit"]["suggested_reject"].is_null()) {
      EXPECT_NE(report.find(std::string("suggested: no --reject threshold reaches accuracy ") + target), std::string::npos);
      continue;
    }
    ASSERT_TRUE(std::regex_search(report, m, std::regex("suggested: --reject ([^ ]+) for accuracy >= ([^ ]+) ")))
        << report;
    EXPECT_EQ(std::stod(m[1]), model["fit"]["suggested_reject"].get<double>());
    EXPECT_EQ(m[2], target);
    const auto rejected = [&](const std::string& p) {
      return run({{"batch", "--model", "m.json", kPenDict, kNoisy, "--reject", p}}).out;
    };
    EXPECT_EQ(rejected(m[1]), rejected(model["fit"]["suggested_reject"].dump()));
  }
}

// ---- memory ---------------------------------------------------------------------------

TEST_F(HostileTool, RunningOutOfMemoryOnAnyThreadIsReportedAsSuch) {
  if (kSanitized || under_valgrind())
    GTEST_SKIP() << "the sanitizers and valgrind reserve more address space than the limit allows";
  std::string points = "[0, 0]";
  points.reserve(30000000);
  for (int i = 1; i < 2000000; ++i) points += ", [" + std::to_string(i) + ", " + std::to_string(i % 7) + "]";
  write_file(file("huge.jsonl"), "{\"points\": [" + points + "]}\n");
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const outcome r = run(launch({"batch", "-j", jobs, kPenDict, file("huge.jsonl")}).memory(rlim_t{250} << 20));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vantrel-tool: out of memory\n");
  }
}

// ---- messages -------------------------------------------------------------------------

// Each message says what is wrong and where, and quotes the input as it
// stands, escaped.
TEST_F(HostileTool, MessagesSayWhatIsWrongQuotingTheInputAsItStands) {
  fs::create_directory(file("run/adir"));
  const std::string stroke = kExamples + "/pen_ru.txt";
  // Seven lines with no word: five errors are shown, two counted.
  std::string no_words;
  std::string no_word_errors;
  for (int i = 1; i <= 7; ++i) {
    no_words += "{\"angles\": [0, 0, 0]}\n";
    if (i <= 5) no_word_errors += "stdin:" + std::to_string(i) + ": no \"word\" to score against\nvantrel-tool: ";
  }
  struct message_case {
    std::vector<std::string> args;
    std::string input;
    std::string message;  // the whole of stderr after "vantrel-tool: "
  };
  const message_case cases[] = {
      {{"render", kPenDict, stroke, "-o", "adir"}, "", "cannot write adir: it is a folder"},
      {{"render", kPenDict, stroke, "-o", "nowhere/p.svg"}, "", "cannot write nowhere/p.svg: the folder nowhere does not exist"},
      {{"batch", "-j", "abc", kPenDict, "-"}, "", "--jobs: must be a whole number from 0 to 1024, got \"abc\" (see --help)"},
      {{"decode", "--resample", "2.5", kPenDict, stroke}, "", "--resample: must be a whole number from 2 to 10000, got \"2.5\" (see --help)"},
      {{"-x"}, "", "unknown option \"-x\"; a subcommand comes first: decode, batch, eval, render, fit, train or serve (see --help)"},
      {{"frob\x01nicate"}, "", "unknown command \"frob\\x01nicate\"; the subcommands are decode, batch, eval, render, fit, train or serve (see --help)"},
      {{"eval", kPenDict, "-"}, "{\"word\": \"^^R$$\", \"angles\": [0, 0, 0]}\n",
       "stdin:1: \"word\" must be a direction-word over R9U7L1D3*, got \"^^R$$\"\n"
       "vantrel-tool: stdin: no labelled strokes that could be scored"},
      {{"eval", kPenDict, "-"}, "{\"word\": \"R\\u0000U\", \"angles\": [0, 0, 0]}\n",
       "stdin:1: \"word\" must be a direction-word over R9U7L1D3*, got \"R\\x00U\"\n"
       "vantrel-tool: stdin: no labelled strokes that could be scored"},
      {{"eval", kPenDict, "-"}, "", "stdin: no labelled strokes"},
      {{"eval", kPenDict, "-"}, "\n  \n", "stdin: no labelled strokes"},
      // A file given in the wrong place, or of another kind: what it looks like.
      {{"decode", stroke, kPenDict}, "",
       stroke + ": the word count cannot be read; this file is read as the dictionary (the first file), "
                "and it looks like pen points, an \"x y\" pair per line"},
      {{"decode", "--input", "angles", kPenDict, stroke}, "",
       stroke + ": the number of values cannot be read; this file is read as angles, and it looks like "
                "pen points, an \"x y\" pair per line"},
      {{"decode", kPenDict, "-"}, "x,y\n0,0\n10,0\n10,10\n",
       "stdin: the number of values cannot be read; this file looks like pen points under a header line "
       "\"x,y\", which points files do not have (remove it, or start it with #)"},
      {{"decode", kPenDict, kExamples + "/strokes.jsonl"}, "",
       kExamples + "/strokes.jsonl: parse error at line 2, column 1: syntax error while parsing value - "
                   "unexpected '{'; expected end of input; this file is read as one JSON stroke, and it "
                   "looks like JSON Lines of 5 strokes, one per line"},
      {{"eval", kPenDict, "-"}, "0 0\n10 0\n",
       "stdin:1: parse error at column 3: syntax error while parsing value - unexpected number literal; "
       "expected end of input; this file is read as JSON Lines, and it looks like pen points, an \"x y\" "
       "pair per line\n"
       "vantrel-tool: stdin:2: parse error at column 4: syntax error while parsing value - unexpected number "
       "literal; expected end of input\n"
       "vantrel-tool: stdin: no labelled strokes that could be scored"},
      // A file wrong on every line: the first few errors, then a count.
      {{"eval", kPenDict, "-"}, no_words,
       no_word_errors + "stdin: 2 more lines were refused, 7 in all\n"
                        "vantrel-tool: stdin: no labelled strokes that could be scored"},
      // A misspelt option: the one it most likely meant.
      {{"decode", "--topp", "3", kPenDict, stroke}, "", "unknown option \"--topp\"; did you mean --top? (see decode --help)"},
      {{"batch", kPenDict, "--jbos=2", "-"}, "", "unknown option \"--jbos\"; did you mean --jobs? (see batch --help)"},
      {{"eval", "--frobnicate", kPenDict, "-"}, "", "unknown option \"--frobnicate\" (see eval --help)"},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.message);
    const outcome r = run({c.args, c.input});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vantrel-tool: " + c.message + "\n");
  }
}

TEST_F(HostileTool, VersionNamesTheToolAndTheModelFileFormat) {
  const outcome r = run({{"--version"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(vantrel-tool [0-9][^ ]* \(model file format 3\)\n)"))) << r.out;
  EXPECT_NE(run({{"--help"}}).out.find("--version"), std::string::npos);
}

}  // namespace
