// Runs a built program as its own process, for end-to-end tests of the real
// binaries: its arguments, folder and standard input, where its standard
// output goes (a file, a full disk, a pipe nobody reads, or a pipe the test
// reads), limits on its file size and memory; then its exit status,
// standard output and standard error.
//
//   run_result r = run_binary({kTool, "decode", dict, "-"}, ".", stroke);
//
//   child_process serve({.args = {kTool, "serve", dict, "--port", "0"}, .out = output_sink::pipe});
//   std::string first = serve.read_line();
//   run_result done = serve.stop(SIGTERM);
#ifndef VANTREL_TESTS_RUN_BINARY_H
#define VANTREL_TESTS_RUN_BINARY_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::testing {

struct run_result {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where a run's standard output goes.
enum class output_sink {
  file,         // a temporary file, read into run_result::out
  full_disk,    // /dev/full: every write fails
  closed_pipe,  // a pipe whose reader has already gone
  pipe,         // a pipe the test reads with child_process::read_line
  terminal,     // a pseudo-terminal; what is written to it is not kept
};

struct launch {
  std::vector<std::string> args;  // args[0] is the program
  std::string dir = ".";          // the folder it runs in
  std::string input{};            // its standard input
  output_sink out = output_sink::file;
  std::optional<rlim_t> file_size_limit = std::nullopt;  // bytes
  std::optional<rlim_t> memory_limit = std::nullopt;     // bytes of address space
};

// A program started from a launch; SIGKILLed if it is still running when
// the object goes.
class child_process {
 public:
  explicit child_process(const launch& l) {
    out_path_ = temporary_file("out");
    err_path_ = temporary_file("err");
    in_path_ = temporary_file("in");
    std::ofstream(in_path_, std::ios::binary) << l.input;
    int ends[2] = {-1, -1};
    if (l.out == output_sink::closed_pipe || l.out == output_sink::pipe) {
      if (::pipe(ends) != 0) std::abort();
      if (l.out == output_sink::closed_pipe) close(ends[0]);  // nobody will ever read
    }
    if (l.out == output_sink::terminal) {
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) std::abort();
      terminal_name_ = ptsname(terminal_);
    }
    pid_ = fork();
    if (pid_ == 0) start_in_child(l, ends[1]);
    if (ends[1] >= 0) close(ends[1]);
    if (l.out == output_sink::pipe) out_pipe_ = ends[0];
  }
  ~child_process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_pipe_ >= 0) close(out_pipe_);
    if (terminal_ >= 0) close(terminal_);
    std::remove(out_path_.c_str());
    std::remove(err_path_.c_str());
    std::remove(in_path_.c_str());
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // The next line of standard output (without its '\n') when it goes to a
  // pipe; what there is when the program ends first.
  std::string read_line() {
    std::string line;
    char c;
    while (out_pipe_ >= 0 && read(out_pipe_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Whether it has not ended yet; never waits.
  bool running() {
    if (status_) return false;
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return true;
    status_ = decoded(wstatus);
    return false;
  }
  // Until it ends.
  run_result wait() {
    if (!status_) {
      int wstatus = 0;
      waitpid(pid_, &wstatus, 0);
      status_ = decoded(wstatus);
    }
    return {*status_, slurp(out_path_), slurp(err_path_)};
  }
  void signal(int number) const { kill(pid_, number); }
  run_result stop(int number) {
    signal(number);
    return wait();
  }
  std::string stderr_text() const { return slurp(err_path_); }

 private:
  static std::string temporary_file(const char* what) {
    std::string name = std::string("/tmp/vantrel-") + what + "-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
  }
  static int decoded(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

  [[noreturn]] void start_in_child(const launch& l, int pipe_end) const {
    const auto redirect = [](const std::string& path, int flags, int fd) {
      const int opened = open(path.c_str(), flags, 0644);
      if (opened < 0 || dup2(opened, fd) < 0) _exit(126);
      close(opened);
    };
    redirect(in_path_, O_RDONLY, 0);
    if (pipe_end >= 0) {
      dup2(pipe_end, 1);
      close(pipe_end);
      if (out_pipe_ >= 0) close(out_pipe_);
    } else if (l.out == output_sink::terminal) {
      redirect(terminal_name_, O_WRONLY | O_NOCTTY, 1);
    } else {
      redirect(l.out == output_sink::full_disk ? "/dev/full" : out_path_, O_WRONLY | O_TRUNC, 1);
    }
    redirect(err_path_, O_WRONLY | O_TRUNC, 2);
    if (l.file_size_limit) {
      const rlimit limit{*l.file_size_limit, *l.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (l.memory_limit) {
      const rlimit limit{*l.memory_limit, *l.memory_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (chdir(l.dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  pid_t pid_ = -1;
  int out_pipe_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's other end, for output_sink::terminal
  std::string terminal_name_;
  std::optional<int> status_;
  std::string out_path_, err_path_, in_path_;
};

inline run_result run_binary(const launch& l) { return child_process(l).wait(); }

// Runs `args` (args[0] is the program) in `dir` with `input` on stdin.
inline run_result run_binary(const std::vector<std::string>& args, const std::string& dir = ".",
                             const std::string& input = "") {
  return run_binary(launch{.args = args, .dir = dir, .input = input});
}

// Whether this test runs under valgrind, which the memory check starts it in.
inline bool under_valgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_RUN_BINARY_H
