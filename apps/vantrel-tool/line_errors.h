// The errors of a file's lines on standard error: the first few in full,
// the rest only counted, so that a file wrong on every line (often a file
// of another kind) reads as such rather than as hundreds of lines.
#ifndef VANTREL_TOOL_LINE_ERRORS_H
#define VANTREL_TOOL_LINE_ERRORS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::tool {

class line_errors {
 public:
  // `show` reports one message; `where` names the file, whose `text` says
  // what the file looks like when it is not JSON Lines.
  line_errors(std::function<void(const std::string&)> show, std::string where, std::string_view text);
  // Ends with "FILE: 184 more lines were refused, 189 in all" when some were
  // not shown, also while an error that ends the run unwinds.
  ~line_errors();
  line_errors(const line_errors&) = delete;
  line_errors& operator=(const line_errors&) = delete;

  void add(const std::string& error);

  static constexpr std::size_t kShown = 5;

 private:
  std::function<void(const std::string&)> show_;
  std::string where_;
  std::string look_;  // what the file looks like, when that is not JSON Lines; empty otherwise
  std::size_t count_ = 0;
};

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_LINE_ERRORS_H
