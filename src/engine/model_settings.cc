/*
 * Checks the three numeric settings against their ranges, then the state model if there is one,
 * and returns the first complaint as text.
 */
#include "vantrel/model_settings.h"

#include "vantrel/format_string.h"
#include "vantrel/state_model.h"

namespace vantrel {

std::string setting_range::text() const { return format_string("(%g, %g]", low, high); }

std::string settings_error(const model_settings& s) {
  auto outside = [](const char* name, double v, const setting_range& r) {
    return r.holds(v) ? std::string() : std::string(name) + " must lie in " + r.text();
  };
  // With several values out of range, list order decides which is reported: sigma 0 and advance 2
  // would name only sigma if both failed.
  for (std::string e : {outside("sigma", s.sigma, kSigmaRange),
                        outside("advance_root", s.advance_root, kAdvanceRange),
                        outside("advance", s.advance, kAdvanceRange)})
    if (!e.empty()) return e;
  return s.states ? state_model_error(*s.states) : std::string();
}

}  // namespace vantrel
