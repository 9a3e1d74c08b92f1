/*
 * Decodes one stroke and turns its outcome, a result or an error, into the JSON object reported
 * for its input line.
 */
#include "vantrel/toolkit/batch_line.h"

#include <stdexcept>

#include "vantrel/input_error.h"
#include "vantrel/toolkit/reject_threshold.h"
#include "vantrel/toolkit/result_format.h"

namespace vantrel::tool {

decode_result decode_stroke(const decoder& dec, const stroke& s, const shape_options& shape,
                            const decode_options& options, const std::string& where) {
  // Both kinds of exception leave as input_error with the location in front, so a caller can tell
  // which input failed. Others, such as std::bad_alloc, pass through unchanged.
  try {
    return dec.decode(decoding_angles(s, shape), options);
  } catch (const input_error& e) {
    throw input_error(where + ": " + e.what());
  } catch (const std::invalid_argument& e) {
    throw input_error(where + ": " + e.what());
  }
}

nlohmann::ordered_json batch_result_line(int line, const stroke_record& record, const decode_result& result,
                                         const std::optional<double>& reject) {
  nlohmann::ordered_json out = {{"line", line}};
  if (!record.id.is_null()) out["id"] = record.id;
  // Merged after "line" and "id", so those keys come first in the ordered object.
  out.update(result_json(result));
  if (reject) out["rejected"] = is_rejected(result.probability, *reject);
  return out;
}

nlohmann::ordered_json batch_error_line(int line, const std::string& error) {
  return {{"line", line}, {"error", error}};
}

}  // namespace vantrel::tool
