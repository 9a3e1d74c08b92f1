/*
 * Counts the service's requests, decode times and abandoned requests, and renders them in the
 * Prometheus text format. The recording methods and the readers lock the same mutex, so threads
 * may call them at once and a rendered page is one consistent snapshot. Decode times go into
 * separate, non-overlapping buckets; they are added up into the cumulative form when the text is
 * written.
 */
#include "vantrel/service/service_metrics.h"

#include "vantrel/format_string.h"

namespace vantrel::service {

void service_metrics::count_request(const std::string& endpoint, int status) {
  const std::lock_guard lock(mutex_);
  ++requests_[{endpoint, status}];
}

void service_metrics::observe_decode(double seconds) {
  // The search needs no lock, since it reads just the argument and the constant bounds. A time
  // equal to a bound stays in that bound's bucket; one above the last bound ends at index
  // kDecodeBuckets.size(), so buckets_ needs one extra slot.
  std::size_t bucket = 0;
  while (bucket < kDecodeBuckets.size() && seconds > kDecodeBuckets[bucket]) ++bucket;
  const std::lock_guard lock(mutex_);
  ++buckets_[bucket];
  decode_seconds_ += seconds;
  ++decodes_;
}

void service_metrics::count_abandoned(abandoned why) {
  const std::lock_guard lock(mutex_);
  ++abandoned_[static_cast<std::size_t>(why)];
}

long long service_metrics::abandoned_requests(abandoned why) const {
  const std::lock_guard lock(mutex_);
  return abandoned_[static_cast<std::size_t>(why)];
}

long long service_metrics::requests(const std::string& endpoint, int status) const {
  const std::lock_guard lock(mutex_);
  // A lookup with find leaves the map unchanged, so asking about an unseen pair adds no zero
  // series to the output.
  const auto it = requests_.find({endpoint, status});
  return it == requests_.end() ? 0 : it->second;
}

long long service_metrics::decodes() const {
  const std::lock_guard lock(mutex_);
  return decodes_;
}

std::string service_metrics::prometheus_text() const {
  const std::lock_guard lock(mutex_);
  std::string out =
      "# HELP vantrel_requests_total Requests answered, by endpoint and status.\n"
      "# TYPE vantrel_requests_total counter\n";
  for (const auto& [key, n] : requests_)
    out += format_string("vantrel_requests_total{endpoint=\"%s\",status=\"%d\"} %lld\n", key.first.c_str(),
                         key.second, n);
  out +=
      "# HELP vantrel_decode_seconds Time to decode one stroke, the wait for a decoder included.\n"
      "# TYPE vantrel_decode_seconds histogram\n";
  long long cumulative = 0;
  for (std::size_t b = 0; b < kDecodeBuckets.size(); ++b) {
    cumulative += buckets_[b];
    out += format_string("vantrel_decode_seconds_bucket{le=\"%g\"} %lld\n", kDecodeBuckets[b], cumulative);
  }
  // The extra last slot holds times above the highest bound. Adding it makes the +Inf bucket equal
  // the count line below.
  cumulative += buckets_.back();
  out += format_string("vantrel_decode_seconds_bucket{le=\"+Inf\"} %lld\n", cumulative);
  out += format_string("vantrel_decode_seconds_sum %.9g\n", decode_seconds_);
  out += format_string("vantrel_decode_seconds_count %lld\n", decodes_);
  // Rows are matched to abandoned_ by index, so their order must follow the values of the enum.
  constexpr struct {
    const char* name;
    const char* help;
  } kAbandoned[] = {
      {"vantrel_shed_total", "Requests answered 503 at once: no room in the decoding queue, or the service stopping."},
      {"vantrel_timed_out_total", "Requests answered 504: not decoded within the request deadline."},
      {"vantrel_cancelled_total", "Requests whose client reset the connection before the answer."},
  };
  for (std::size_t i = 0; i < abandoned_.size(); ++i)
    out += format_string("# HELP %s %s\n# TYPE %s counter\n%s %lld\n", kAbandoned[i].name, kAbandoned[i].help,
                         kAbandoned[i].name, kAbandoned[i].name, abandoned_[i]);
  return out;
}

}  // namespace vantrel::service
