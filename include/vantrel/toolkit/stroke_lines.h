// Decoding every stroke of a JSON Lines file, on several threads, with the
// outcomes handed on in file order: what batch and eval share.
#ifndef VANTREL_TOOL_STROKE_LINES_H
#define VANTREL_TOOL_STROKE_LINES_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke.h"

#pragma GCC visibility push(default)

namespace vantrel::tool {

// One non-blank line, decoded; `error` ("FILE:LINE: what") is set instead
// when it could not be.
struct line_outcome {
  int line = 0;
  stroke_record record;
  decode_result result;
  std::string error;
};

struct line_decoding {
  shape_options shape;
  decode_options options;  // each stroke runs on one thread; `threads` share the lines
  int threads = 1;
  int first_line = 1;  // the number of the text's first line, when it is a part of a file
};

// Decodes one stroke; the decoder's objections become input errors at `where`.
decode_result decode_stroke(const decoder& dec, const stroke& s, const shape_options& shape,
                            const decode_options& options, const std::string& where);

// Decodes every non-blank line of `text` (named `file` in errors) and hands
// the outcomes to `deliver` in line order; `progress`, when given, is
// called with the lines done and their total, a few times a second. A bad
// line is an outcome with an error; running out of memory ends the run
// with std::bad_alloc, and a cancellation asked (how.options.cancel) with
// decode_cancelled, whichever thread it happened on.
void decode_stroke_lines(const decoder& dec, std::string_view text, const std::string& file,
                         const line_decoding& how, const std::function<void(line_outcome&&)>& deliver,
                         const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace vantrel::tool

#pragma GCC visibility pop

#endif  // VANTREL_TOOL_STROKE_LINES_H
