// The model's constants and the ranges they may take. The decoder, the
// command lines and the model file all check settings against this one table.
#ifndef VANTREL_MODEL_SETTINGS_H
#define VANTREL_MODEL_SETTINGS_H

#include <memory>
#include <string>

namespace vantrel {

struct state_model;

// The defaults are the standard model; other values serve fitted models.
struct model_settings {
  double sigma = 1.0;         // standard deviation of every direction's angle density
  double advance_root = 0.5;  // share a root passes on to its children per step
  double advance = 0.1;       // share every other inner node passes on
  // A learned model of every state (see state_model.h); when set, it takes
  // the place of the three settings above.
  std::shared_ptr<const state_model> states = nullptr;
};

// The open-closed range (low, high] of one setting.
struct setting_range {
  double low;
  double high;
  bool holds(double v) const { return v > low && v <= high; }
  std::string text() const;  // "(0, 100]"
};

inline constexpr setting_range kSigmaRange{0.0, 100.0};
inline constexpr setting_range kAdvanceRange{0.0, 1.0};  // both advance shares

// The first setting outside its range, as "sigma must lie in (0, 100]";
// empty when every setting holds.
std::string settings_error(const model_settings& s);

}  // namespace vantrel

#endif  // VANTREL_MODEL_SETTINGS_H
