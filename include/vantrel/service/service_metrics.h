// Counters of the decoding service, written out in the Prometheus text
// format:
//
//   vantrel_requests_total{endpoint="/v1/decode",status="200"} 12
//   vantrel_decode_seconds_bucket{le="0.005"} 9
#ifndef VANTREL_SERVICE_SERVICE_METRICS_H
#define VANTREL_SERVICE_SERVICE_METRICS_H

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#pragma GCC visibility push(default)

namespace vantrel::service {

// Upper bounds of the decode-time buckets, in seconds.
inline constexpr std::array<double, 12> kDecodeBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                          0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

// Requests given up before their answer: refused for want of room
// (shed), past their deadline (timed out), or whose client went away
// (cancelled).
enum class abandoned { shed, timed_out, cancelled };

class service_metrics {
 public:
  // `endpoint` is a known path, or "other" for the rest (so that odd paths
  // do not each make a series).
  void count_request(const std::string& endpoint, int status);
  void observe_decode(double seconds);
  void count_abandoned(abandoned why);

  long long requests(const std::string& endpoint, int status) const;
  long long decodes() const;
  long long abandoned_requests(abandoned why) const;
  std::string prometheus_text() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, long long> requests_;
  std::array<long long, kDecodeBuckets.size() + 1> buckets_{};  // the last one is +Inf
  double decode_seconds_ = 0;
  long long decodes_ = 0;
  std::array<long long, 3> abandoned_{};  // by `abandoned`
};

}  // namespace vantrel::service

#pragma GCC visibility pop

#endif  // VANTREL_SERVICE_SERVICE_METRICS_H
