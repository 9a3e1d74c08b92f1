/*
 * Writes results to standard output or to a file, so that a file is replaced whole or left as it
 * was. The text goes into a temporary file in the target's folder, which is renamed over the
 * target once it is complete. If a step fails, an exception is thrown and the destructor of
 * temporary_file removes the unfinished file. One such file at a time is also recorded in static
 * variables, so that remove_pending_output can delete it.
 */
#include "vantrel/toolkit/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vantrel::tool {

namespace {

namespace fs = std::filesystem;

// The temporary file being written, for remove_pending_output(): a fixed
// buffer, as a signal handler reads it. Writes on several threads at once
// each have their own file; the first of them is the one tracked here.
char pending_path[PATH_MAX + 1];
std::atomic<bool> pending{false};       // pending_path names a file to remove
std::atomic<bool> slot_taken{false};    // some write owns pending_path

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void cannot_write(const std::string& path, const std::string& why) {
  throw file_error("cannot write " + path + ": " + why);
}

// A bare name such as "m.json" has no parent path and means the current folder.
fs::path folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The mode a newly created file would get, or the mode of the file replaced.
mode_t mode_for(const std::string& path) {
  struct stat existing{};
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// write() may take only part of the data, so the rest is tried again until nothing is left. An
// interrupted call is repeated; a result of 0 counts as a failure, which keeps the loop from
// running for ever.
bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Owns the temporary file until it is renamed into place.
class temporary_file {
 public:
  explicit temporary_file(const std::string& target) {
    // For "out/m.json" this is "out/.m.json.XXXXXX". It must be in the same folder, as rename()
    // does not work across file systems. mkstemp fills in the X's in place.
    std::string name =
        (folder_of(target) / ("." + fs::path(target).filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) cannot_write(target, reason(errno));
    path_ = name;
    bool free_slot = false;
    if (name.size() <= PATH_MAX && slot_taken.compare_exchange_strong(free_slot, true)) {
      // The path is copied before `pending` is set, so a handler that sees the flag finds a
      // complete name.
      std::memcpy(pending_path, name.c_str(), name.size() + 1);
      pending = true;
      tracked_ = true;
    }
  }
  ~temporary_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    untrack();
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  int fd() const { return fd_; }
  // Closes the file; false (with errno) when the data did not reach it.
  bool close() {
    const int fd = fd_;
    // Cleared before the result is known, so the destructor does not close the descriptor a second
    // time.
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void rename_to(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) cannot_write(target, reason(errno));
    // An empty path tells the destructor that there is nothing left to unlink.
    path_.clear();
    untrack();
  }

 private:
  void untrack() {
    if (!tracked_) return;
    // `pending` goes first. If the slot were freed before it, another write could claim the slot
    // and then have its own flag cleared.
    pending = false;
    slot_taken = false;
    tracked_ = false;
  }

  int fd_ = -1;
  std::string path_;
  bool tracked_ = false;
};

}  // namespace

void check_stdout(const std::string& what) {
  const bool flushed = std::fflush(stdout) == 0;
  // Saved at once, before another call can change errno.
  const int error = errno;
  if (flushed && !std::ferror(stdout)) return;
  if (!flushed && error == EPIPE) throw stdout_closed();
  // If the flush worked but the error flag is set, an earlier write failed and its errno is gone.
  cannot_write(what, flushed ? "a write failed" : reason(error));
}

void write_stdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return;
  if (errno == EPIPE) throw stdout_closed();
  cannot_write("stdout", reason(errno));
}

void write_output_file(const std::string& path, std::string_view content) {
  if (path == "-") {
    write_stdout(content);
    check_stdout();
    return;
  }
  check_output_writable(path);
  temporary_file file(path);
  // mkstemp creates the file for its owner only, so the mode has to be set by hand.
  if (::fchmod(file.fd(), mode_for(path)) != 0) cannot_write(path, reason(errno));
  if (!write_all(file.fd(), content)) cannot_write(path, reason(errno));
  // Data must be on disk before the rename puts it in place of the old file. EINVAL means that the
  // file cannot be synced and is let pass.
  if (::fsync(file.fd()) != 0 && errno != EINVAL) cannot_write(path, reason(errno));
  if (!file.close()) cannot_write(path, reason(errno));
  file.rename_to(path);
}

void check_output_writable(const std::string& path) {
  if (path == "-") return;
  if (path.empty()) cannot_write("\"\"", "the name is empty");
  std::error_code error;
  if (fs::is_directory(path, error)) cannot_write(path, "it is a folder");
  const fs::path folder = folder_of(path);
  if (!fs::is_directory(folder, error))
    cannot_write(path, "the folder " + folder.string() + " does not exist");
  // Asks about the folder, not the file, because creating and renaming a file need write access
  // there.
  if (::access(folder.c_str(), W_OK) != 0) cannot_write(path, reason(errno));
}

void refuse_output_onto_inputs(const std::string& output, std::span<const std::string> inputs) {
  if (output == "-") return;
  for (const std::string& input : inputs) {
    if (input.empty() || input == "-") continue;
    std::error_code error;
    // Compares the files themselves, so links and other spellings of a path are caught. An output
    // that does not exist yet gives false.
    if (fs::equivalent(output, input, error))
      throw input_error("the output " + output + " is the input " + input +
                        "; write to another file");
  }
}

// Uses only the flag, the fixed buffer and unlink(), which POSIX allows in a signal handler.
void remove_pending_output() noexcept {
  if (pending) ::unlink(pending_path);
}

}  // namespace vantrel::tool
