// libFuzzer target: arbitrary text as a model file. Whatever parses must
// hold settings the decoder accepts and must write back to the same model;
// every message must be fit to print.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vantrel/toolkit/model_file.h"
#include "vantrel/decoder.h"
#include "vantrel/state_model.h"
#include "vantrel/input_error.h"
#include "message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vantrel::tool::model_file model;
  try {
    model = vantrel::tool::parse_model(text, "fuzz");
  } catch (const vantrel::input_error& e) {
    check_message(e.what());
    return 0;
  }
  char word[] = "RU";
  char* words[] = {word};
  double weights[] = {1.0};
  const vantrel::decoder dec(stringdist{words, weights, 1}, model.settings);  // throws on bad settings
  const vantrel::tool::model_file back =
      vantrel::tool::parse_model(vantrel::tool::model_json(model).dump(), "again");
  if (back.settings.sigma != model.settings.sigma || back.resample != model.resample ||
      back.figures != model.figures || back.training != model.training)
    std::abort();
  if ((back.settings.states == nullptr) != (model.settings.states == nullptr) ||
      (model.settings.states && !(*back.settings.states == *model.settings.states)))
    std::abort();
  return 0;
}
