// Runs a program and collects its exit status, standard output and standard
// error, for end-to-end tests of the real binaries.
#ifndef VANTREL_TESTS_RUN_BINARY_H
#define VANTREL_TESTS_RUN_BINARY_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// Runs `args` (args[0] is the program) in `dir` with `input` on stdin.
inline run_result run_binary(const std::vector<std::string>& args, const std::string& dir = ".",
                             const std::string& input = "") {
  char out_name[] = "/tmp/vantrel-out-XXXXXX";
  char err_name[] = "/tmp/vantrel-err-XXXXXX";
  char in_name[] = "/tmp/vantrel-in-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  const int in_fd = mkstemp(in_name);
  if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
  lseek(in_fd, 0, SEEK_SET);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(out_fd);
  close(err_fd);
  close(in_fd);
  run_result r{WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus), slurp(out_name),
               slurp(err_name)};
  std::remove(out_name);
  std::remove(err_name);
  std::remove(in_name);
  return r;
}

// Whether this test runs under valgrind, which the memory check starts it in.
inline bool under_valgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string(preload).find("vgpreload") != std::string::npos;
}

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_RUN_BINARY_H
