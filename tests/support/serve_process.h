// `vantrel-tool serve` as a child process on a port it picked, for the
// tests that talk to it over loopback. Needs VANTREL_TOOL_PATH and
// EXAMPLES_DIR defined.
#ifndef VANTREL_TESTS_SERVE_PROCESS_H
#define VANTREL_TESTS_SERVE_PROCESS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_binary.h"

namespace vantrel::testing {

// A serve process on a free port; SIGKILLed if a test leaves it running.
class serve_process {
 public:
  explicit serve_process(std::vector<std::string> extra = {}) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    char err_name[] = "/tmp/vantrel-serve-err-XXXXXX";
    const int err_fd = mkstemp(err_name);
    err_path_ = err_name;
    std::vector<std::string> args = {VANTREL_TOOL_PATH, "serve", EXAMPLES_DIR "/pen_dict.txt", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err_fd, 2);
      close(out[0]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err_fd);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) port_ = std::stoi(line.substr(prefix.size()));
  }
  ~serve_process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(err_path_.c_str());
  }

  int port() const { return port_; }
  // Sends `signal` and returns the exit status.
  int stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string stderr_text() const { return slurp(err_path_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string err_path_;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_SERVE_PROCESS_H
