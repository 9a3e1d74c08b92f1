// The "done/total, rate, time left" line that batch work shows on a terminal.
#ifndef VANTREL_TOOL_PROGRESS_LINE_H
#define VANTREL_TOOL_PROGRESS_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace vantrel::tool {

// "1200/10000 strokes, 3456.7/s, 0:03 left"
std::string progress_text(std::size_t done, std::size_t total, double seconds);

// Redraws the progress line in place on `out`, only when `out` is a terminal.
class progress_line {
 public:
  progress_line(std::FILE* out, std::size_t total);
  ~progress_line();  // clears a line still drawn, so that an error starts a line of its own
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  void update(std::size_t done);
  void update(std::size_t done, std::size_t total);  // the total known only now
  // Writes `line` (and a newline) on a line of its own: the progress line,
  // if drawn, is cleared first and drawn again at the next update.
  void note(const std::string& line);
  void finish();  // ends the line, if one was drawn

 private:
  std::FILE* out_;
  std::size_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_PROGRESS_LINE_H
