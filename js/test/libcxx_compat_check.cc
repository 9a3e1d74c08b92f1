// Prints what std::to_chars and std::from_chars make of a seeded set of
// doubles and texts, one line each: built natively and for WebAssembly (where
// js/src/libcxx_compat.h stands in for them), the two outputs must agree.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs doubles through to_chars and strings through from_chars, and prints the lines for the
// doubles first, then those for the strings. A parsed value is printed through written(), so a
// from_chars line depends on to_chars as well. The inputs are hand-picked edge cases followed by
// pseudo-random ones from a fixed seed, so two builds produce their lines in the same order and
// can be compared one by one.
std::string written(double v) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : "error";
}

// Gives the verdict, the number of characters consumed and the value left in v: "1.5x" gives "ok 3
// 1.5", while "abc" gives "invalid 0 -1.25" because v keeps its starting value.
std::string parsed(const std::string& text) {
  double v = -1.25;  // left alone on failure
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  const char* verdict = ec == std::errc()                        ? "ok"
                        : ec == std::errc::invalid_argument     ? "invalid"
                        : ec == std::errc::result_out_of_range  ? "out of range"
                                                                : "other";
  return std::string(verdict) + " " + std::to_string(end - text.data()) + " " + written(v);
}

}  // namespace

int main() {
  std::vector<double> values = {0.0, -0.0, 1.0, 0.95, 0.95000001, 1e20, 1e21, 1e22, 1e23, 1e-5, 1e-4,
                                0.0001, 123.25, 1e15, 1e16, 1e17, 123456789.0, 1234567890123456789.0,
                                5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1.0 / 3,
                                -42.5, 3895813414460337.5, HUGE_VAL, -HUGE_VAL, std::nan("")};
  std::vector<std::string> texts = {"0", "-0", "1.5", "+1", " 1", "1e5", "1e400", "-1e400", "1e-400",
                                    "5e-324", "0x10", "inf", "-inf", "nan", "-nan", "infinity", ".5",
                                    "5.", "1e", "1e+", "1.5x", "abc", "", "-", "--1", "1,5", "12 34"};
  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 20000; ++i) {
    // Raw bit patterns can reach subnormals, infinities and NaNs of either sign; memcpy reads them
    // as a double without breaking the aliasing rules.
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    // Even i gives a negative mantissa and odd i a positive one; the exponent runs from -30 to 29.
    const long long mantissa = static_cast<long long>(rng() % 100000000000ULL) * (i % 2 ? 1 : -1);
    const int exponent = static_cast<int>(rng() % 60) - 30;
    texts.push_back(std::to_string(mantissa) + "e" + std::to_string(exponent));
    values.push_back(std::strtod(texts.back().c_str(), nullptr));
  }
  for (double v : values) std::printf("%s\n", written(v).c_str());
  for (const std::string& t : texts) std::printf("%s\n", parsed(t).c_str());
}
