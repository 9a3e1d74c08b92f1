/*
 * Keeps one status line up to date on a terminal, with count, rate and time left. update() redraws
 * the line in place, note() clears it before printing a message, and finish() leaves it standing
 * and moves on. The flag drawn_ links them: it tells whether progress text is on the current line
 * and has to be cleared or ended.
 */
#include "vantrel/toolkit/progress_line.h"

#include <unistd.h>

#include <cmath>

#include "vantrel/format_string.h"

namespace vantrel::tool {

std::string progress_text(std::size_t done, std::size_t total, double seconds) {
  const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
  std::string left = "-:--";
  if (rate > 0.0) {
    // `done` must not exceed `total`, as the difference is unsigned. With 250 of 1000 after 2 s
    // the rate is 125/s, and 750 left take 6 s, shown as 0:06.
    const long remaining = std::lround(static_cast<double>(total - done) / rate);
    // Minutes do not roll over into hours: 3900 s reads 65:00.
    left = format_string("%ld:%02ld", remaining / 60, remaining % 60);
  }
  return format_string("%zu/%zu strokes, %.1f/s, %s left", done, total, rate, left.c_str());
}

progress_line::progress_line(std::FILE* out, std::size_t total)
    : out_(out), total_(total), enabled_(isatty(fileno(out)) == 1),
      start_(std::chrono::steady_clock::now()) {}

// Clears a line left by an early exit. After finish() drawn_ is false and the final line stays.
progress_line::~progress_line() {
  if (drawn_) std::fputs("\r\033[K", out_);
}

void progress_line::update(std::size_t done) {
  if (!enabled_) return;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  // "\r" returns to the line start, "\033[K" clears what a longer line left.
  std::fprintf(out_, "\r%s\033[K", progress_text(done, total_, elapsed.count()).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void progress_line::update(std::size_t done, std::size_t total) {
  total_ = total;
  update(done);
}

void progress_line::note(const std::string& line) {
  if (drawn_) std::fputs("\r\033[K", out_);
  // The message ended its line, so there is nothing to clear until the next update().
  drawn_ = false;
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void progress_line::finish() {
  if (drawn_) std::fputc('\n', out_);
  drawn_ = false;
}

}  // namespace vantrel::tool
