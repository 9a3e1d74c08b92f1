// One stroke of a batch: decoded, and written as the line `batch` prints.
//
//   {"line":3,"id":"a1","word":"^RU$","probability":0.94,"labels":"^RRUU$"}
//   {"line":4,"error":"strokes.jsonl:4: \"angles\" is empty"}
#ifndef VANTREL_TOOL_BATCH_LINE_H
#define VANTREL_TOOL_BATCH_LINE_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/toolkit/stroke.h"

namespace vantrel::tool {

// Decodes one stroke; the decoder's objections (points without length, an
// angle that is not finite) become vantrel::input_error at `where`.
decode_result decode_stroke(const decoder& dec, const stroke& s, const shape_options& shape,
                            const decode_options& options, const std::string& where);

// The result line: "line", then "id" when the record has one, the result,
// and "rejected" when a threshold is given.
nlohmann::ordered_json batch_result_line(int line, const stroke_record& record, const decode_result& result,
                                         const std::optional<double>& reject);

// {"line": N, "error": message}.
nlohmann::ordered_json batch_error_line(int line, const std::string& error);

}  // namespace vantrel::tool

#endif  // VANTREL_TOOL_BATCH_LINE_H
