// Files for tests, written under the build's temporary directory and removed
// when the test ends.
#ifndef VANTREL_TESTS_TEMP_FILE_H
#define VANTREL_TESTS_TEMP_FILE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantrel::testing {

class temp_file {
 public:
  explicit temp_file(const std::string& content) {
    char name[] = "/tmp/vantrel-test-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path_ = name;
    FILE* f = fdopen(fd, "w");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  ~temp_file() { std::remove(path_.c_str()); }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  const std::string& path() const { return path_; }
  char* c_path() { return path_.data(); }

 private:
  std::string path_;
};

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_TEMP_FILE_H
