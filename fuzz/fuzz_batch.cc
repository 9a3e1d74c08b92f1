// libFuzzer target: arbitrary bytes as the input of a whole batch run, in
// process. Every non-blank input line must give exactly one output line, in
// order, each a JSON object naming its line, with an error exactly when the
// line could not be decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "vantrel/decoder.h"
#include "vantrel/toolkit/batch.h"
#include "vantrel/toolkit/jsonl_reader.h"
#include "vantrel/vantrel.h"
#include "small_decoder.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vantrel::tool::batch_settings settings;
  settings.shape.resample = 16;
  settings.top = 3;
  settings.reject = 0.5;
  settings.threads = 1 + static_cast<int>(size % 2);  // in order on two threads as on one
  const std::vector<vantrel::tool::batch_line> out =
      vantrel::tool::batch_lines(small_decoder(), text, "fuzz", settings);
  const std::vector<vantrel::tool::numbered_line> in = vantrel::tool::split_jsonl(text);
  check(out.size() == in.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    check(out[i].json.find('\n') == std::string::npos);
    const nlohmann::json line = nlohmann::json::parse(out[i].json, nullptr, false);
    check(line.is_object() && line.contains("line") && line["line"] == in[i].number);
    check(line.contains("error") == !out[i].error.empty());
    if (!line.contains("error")) {
      check(line.contains("word") && line.contains("labels") && line.contains("rejected"));
      check(line["top"].size() == 3);
    }
  }
  return 0;
}
