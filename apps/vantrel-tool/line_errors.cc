/*
 * Passes the first kShown error messages to a callback and counts the rest, which the destructor
 * sums up in one closing message.
 */
#include "line_errors.h"

#include <utility>

#include "vantrel/toolkit/file_look.h"

namespace vantrel::tool {

line_errors::line_errors(std::function<void(const std::string&)> show, std::string where, std::string_view text)
    : show_(std::move(show)), where_(std::move(where)) {
  const file_look look = look_of(text);
  // An unknown look gives no hint, as there is no other format to name.
  if (look != file_look::json_line && look != file_look::json_lines && look != file_look::unknown)
    look_ = look_description(look, text);
}

void line_errors::add(const std::string& error) {
  ++count_;
  if (count_ == 1 && !look_.empty())
    show_(error + "; this file is read as JSON Lines, and it looks like " + look_);
  else if (count_ <= kShown)
    show_(error);
}

line_errors::~line_errors() {
  if (count_ <= kShown) return;
  // Six errors give "1 more line was refused, 6 in all".
  show_(where_ + ": " + std::to_string(count_ - kShown) + " more line" +
        (count_ - kShown == 1 ? " was" : "s were") + " refused, " + std::to_string(count_) + " in all");
}

}  // namespace vantrel::tool
