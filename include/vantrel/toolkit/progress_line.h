// The "done/total, rate, time left" line that batch work shows on a terminal.
#ifndef VANTREL_TOOL_PROGRESS_LINE_H
#define VANTREL_TOOL_PROGRESS_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#pragma GCC visibility push(default)

namespace vantrel::tool {

// "1200/10000 strokes, 3456.7/s, 0:03 left"
std::string progress_text(std::size_t done, std::size_t total, double seconds);

// Redraws the progress line in place on `out`, only when `out` is a terminal.
class progress_line {
 public:
  progress_line(std::FILE* out, std::size_t total);
  void update(std::size_t done);
  void finish();  // ends the line, if one was drawn

 private:
  std::FILE* out_;
  std::size_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_PROGRESS_LINE_H
