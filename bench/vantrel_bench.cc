// vantrel_bench [--quick | --large | --interactive] [--seed N] [--previous VANTREL]
//
// Generates seeded dictionaries and strokes, then times each phase of a run
// (read, tries, relation, messages, labels) for the reference operations
// and for the fast path, and the vantrel command end to end (its own
// process, start included) on one core and on all cores. Each measurement
// runs in a child process of its own, so its peak memory is its own; the
// reference is stopped after a minute. --previous times another build's
// vantrel binary beside this one's, in turn, in the same run.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "streamed_passes.h"
#include "driver.h"
#include "entry_weights.h"
#include "flat_trie.h"
#include "relation_index.h"
#include "vantrel/vantrel.h"
#include "latency_rows.h"
#include "workload.h"
#include "vantrel/likelihood.h"
#include "vantrel/input_files.h"

namespace vantrel::bench {
namespace {

constexpr int kReferenceSeconds = 60;

struct scenario {
  int words;
  double mean_length;
  int steps;
  bool reference;  // run the reference operations (they would not finish in a minute otherwise)
};

// What a child reports back through its pipe.
struct measurement {
  int prefix_nodes = 0, suffix_nodes = 0, entries = 0, steps = 0;
  double read = -1, tries = -1, relation = -1, messages = -1, labels = -1, total = -1;
  double node_steps = 0;  // trie nodes moved over all steps of both passes, recomputed rows included
};

using seconds_clock = std::chrono::steady_clock;

double since(seconds_clock::time_point start) {
  return std::chrono::duration<double>(seconds_clock::now() - start).count();
}

// Times `phase`, adding to `slot`.
template <class F>
auto timed(double& slot, F&& phase) {
  const auto start = seconds_clock::now();
  if constexpr (std::is_void_v<decltype(phase())>) {
    phase();
    slot = since(start);
  } else {
    auto result = phase();
    slot = since(start);
    return result;
  }
}

struct inputs {
  std::string dict, data;
};

struct read_files {
  word_list dict;
  std::vector<double> angles;
};

read_files read_inputs(const inputs& in) {
  return {read_dictionary(in.dict.c_str()), read_observations(in.data.c_str())};
}

measurement run_reference(const inputs& in) {
  measurement m;
  const auto start = seconds_clock::now();
  auto [dict, angles] = timed(m.read, [&] { return read_inputs(in); });
  prefix_tree prefix{}, suffix{};
  timed(m.tries, [&] {
    prefix = make_prefix_tree(dict.get());
    suffix = make_suffix_tree(dict.get());
  });
  const unification_relation rel = timed(m.relation, [&] { return unify(prefix, suffix); });
  const int T = static_cast<int>(angles.size());
  const messages msgs = timed(m.messages, [&] { return generate_msgs(angles.data(), T, prefix, suffix); });
  std::vector<char> labels(T);
  timed(m.labels, [&] {
    double prob = 0.0;
    best_string(msgs, rel, angles.data(), &prob);
    best_labels(msgs, rel, angles.data(), labels.data());
  });
  m.total = since(start);
  m.prefix_nodes = count_nodes(prefix);
  m.suffix_nodes = count_nodes(suffix);
  m.entries = rel.num_entries;
  m.steps = T;
  return m;  // the process exits without releasing, as the reference run does
}

// The decoder's pieces one by one, on this thread, so each phase has its
// own time: "messages" is both passes keeping no rows, "labels" step 0's
// total over every entry (what the labels of a stroke without position
// weights need beyond the best word's own entries).
measurement run_fast_phases(const inputs& in) {
  measurement m;
  const auto start = seconds_clock::now();
  auto [dict, angles] = timed(m.read, [&] { return read_inputs(in); });
  // The index (both tries and the relation) in the "tries" column.
  const index_tables index = timed(m.tries, [&] { return make_index_tables(dict.get()); });
  flat_trie flat_prefix, flat_suffix;
  timed(m.relation, [&] {
    flat_prefix = flatten_trie(index.prefix, 0.5, 0.1);
    flat_suffix = flatten_trie(index.suffix, 0.5, 0.1);
  });
  const entry_view rel = view_of(index.entries);
  const int T = static_cast<int>(angles.size());
  streamed_passes workspace(flat_prefix, flat_suffix, 1.0);
  const pass_totals* passes = nullptr;
  timed(m.messages, [&] { passes = &workspace.run(angles, false); });
  const double total = timed(m.labels, [&] {
    std::vector<double> unit(flat_prefix.size(), 0.0);
    unit[0] = 1.0;
    double table[kLikelihoods];
    fill_likelihood_table(angles[0], 1.0, table);
    return entry_total(rel, unit.data(), passes->backward_start.data(), table);
  });
  m.total = since(start);
  if (total == 12345.678) std::puts("");  // keeps the sum from being optimised away
  m.prefix_nodes = flat_prefix.size();
  m.suffix_nodes = flat_suffix.size();
  m.entries = rel.num_entries;
  m.steps = T;
  m.node_steps = (T - 1.0) * (m.prefix_nodes + m.suffix_nodes);
  return m;
}

struct child_result {
  bool finished = false;
  measurement m;
  long peak_kb = 0;
};

// Runs `work` in a child process; a non-zero `limit` stops it after that
// many seconds.
child_result in_child(const std::function<measurement()>& work, int limit) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (limit > 0) alarm(limit);
    const measurement m = work();
    if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  child_result r;
  r.finished = read(fds[0], &r.m, sizeof r.m) == static_cast<ssize_t>(sizeof r.m);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.peak_kb = usage.ru_maxrss;
  r.finished = r.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// Narrows this process to the first core it may use.
void pin_to_one_core() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) {
      CPU_ZERO(&set);
      CPU_SET(c, &set);
      break;
    }
  }
  sched_setaffinity(0, sizeof set, &set);
}

// `vantrel DICT DATA` as its own process, process start included, output
// to /dev/null.
child_result run_command(const char* binary, const inputs& in, bool one_core) {
  const auto start = seconds_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (one_core) pin_to_one_core();
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    execl(binary, "vantrel", in.dict.c_str(), in.data.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  child_result r;
  r.m.total = since(start);
  r.peak_kb = usage.ru_maxrss;
  r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

std::string cell(double seconds) {
  if (seconds < 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, seconds < 1 ? "%.4f" : seconds < 10 ? "%.3f" : "%.1f", seconds);
  return buf;
}

void print_header() {
  std::printf("| words | mean len | T | path | prefix nodes | suffix nodes | entries | read s | index s | tables s | "
              "messages s | labels s | total s | peak MB |\n");
  std::printf("|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
}

void print_row(const scenario& sc, const char* path, const child_result& r, const measurement& sizes) {
  if (!r.finished) {
    std::printf("| %d | %.0f | %d | %s | %d | %d | %d | stopped after %d s | | | | | | |\n", sc.words, sc.mean_length,
                sc.steps, path, sizes.prefix_nodes, sizes.suffix_nodes, sizes.entries, kReferenceSeconds);
    return;
  }
  const measurement& m = r.m;
  std::printf("| %d | %.0f | %d | %s | %d | %d | %d | %s | %s | %s | %s | %s | %s | %.0f |\n", sc.words, sc.mean_length,
              sc.steps, path, sizes.prefix_nodes, sizes.suffix_nodes, sizes.entries, cell(m.read).c_str(),
              cell(m.tries).c_str(), cell(m.relation).c_str(), cell(m.messages).c_str(), cell(m.labels).c_str(),
              cell(m.total).c_str(), r.peak_kb / 1024.0);
  std::fflush(stdout);
}

inputs write_inputs(const scenario& sc, std::uint64_t seed, const std::string& dir, int index) {
  const weighted_words dict = make_dictionary({sc.words, sc.mean_length, seed});
  inputs in{dir + "/dict" + std::to_string(index) + ".txt", dir + "/data" + std::to_string(index) + ".txt"};
  write_dictionary_file(in.dict, dict);
  write_observation_file(in.data, make_stroke(dict.words[seed % dict.words.size()], sc.steps, 0.3, seed + 1));
  return in;
}

int run(int argc, char** argv) {
  bool quick = false;
  bool large = false;
  bool interactive = false;
  const char* previous = nullptr;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strcmp(argv[i], "--interactive") == 0) {
      interactive = true;
    } else if (std::strcmp(argv[i], "--previous") == 0 && i + 1 < argc) {
      previous = argv[++i];
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: vantrel_bench [--quick | --large | --interactive] [--seed N] [--previous VANTREL]\n");
      return 2;
    }
  }
  std::vector<scenario> scenarios = {{3, 2, 6, true}, {2000, 8, 200, true}, {5000, 8, 200, true},
                                     {100000, 8, 500, false}, {100000, 8, 2000, false}};
  if (quick) scenarios = {{3, 2, 6, true}, {2000, 8, 200, true}, {20000, 8, 200, false}};
  if (large) scenarios = {{100000, 8, 500, false}, {100000, 8, 2000, false}};
  if (interactive) scenarios.clear();
  char dir_pattern[] = "/tmp/vantrel_bench_XXXXXX";
  const std::string dir = mkdtemp(dir_pattern);

  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  if (!scenarios.empty()) {
    std::printf("\neach row is one child process; times in seconds\n\n");
    print_header();
  }
  std::vector<inputs> written;
  for (const scenario& sc : scenarios) {
    inputs in;
    if (sc.words == 3) {
      in = {"examples/dict.txt", "examples/data.txt"};  // the worked example, from the source tree
    } else {
      in = write_inputs(sc, seed, dir, static_cast<int>(written.size()));
      written.push_back(in);
    }
    const child_result fast = in_child([&] { return run_fast_phases(in); }, 0);
    if (sc.reference) print_row(sc, "reference", in_child([&] { return run_reference(in); }, kReferenceSeconds), fast.m);
    print_row(sc, "fast path, 1 core", fast, fast.m);
    for (bool one_core : {true, false}) {
      print_row(sc, one_core ? "`vantrel`, 1 core" : "`vantrel`, all cores", run_command(VANTREL_BINARY, in, one_core),
                fast.m);
      if (previous != nullptr)
        print_row(sc, one_core ? "previous `vantrel`, 1 core" : "previous `vantrel`, all cores",
                  run_command(previous, in, one_core), fast.m);
    }
    if (fast.finished && fast.m.node_steps > 1e6) {
      const measurement& m = fast.m;
      std::printf("|  |  |  | per step: %.2f ns per node; step 0's total %.2f ns per entry | | | | | | | | | | |\n",
                  m.messages * 1e9 / std::max(1.0, m.node_steps), m.labels * 1e9 / std::max(1, m.entries));
    }
  }
  for (const inputs& in : written) {
    std::remove(in.dict.c_str());
    std::remove(in.data.c_str());
  }
  rmdir(dir.c_str());
  if (!quick && !large) {
    std::printf("\nin-process, milliseconds (medians)\n\n| words | T | case | ms |\n|---:|---:|---|---:|\n");
    for (int words : {10000, 20000}) print_latency_rows({.words = words, .seed = seed});
  }
  return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) { return vantrel::bench::run(argc, argv); }
