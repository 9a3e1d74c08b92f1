/*
 * Feeds a fresh service_metrics a few known decode times and requests, then checks the rendered
 * text by searching for exact lines. The searches don't depend on unrelated lines, while comparing
 * positions checks the order of the request series.
 */
#include "vantrel/service/service_metrics.h"

#include <gtest/gtest.h>

namespace vantrel::service {
namespace {

// Buckets are cumulative and "le" is inclusive: a decode of exactly 1 ms
// counts in the 0.001 bucket.
TEST(ServiceMetricsTest, WritesCumulativeBucketsAndSortedSeries) {
  service_metrics m;
  // One time falls below 0.0005, one exactly on 0.001, one just above it, one between 0.25 and
  // 0.5, and one beyond 2.5, which shows first in +Inf.
  for (double s : {0.0001, 0.001, 0.0011, 0.3, 7.0}) m.observe_decode(s);
  // Recorded out of order, so the sorted output can't come from the order of the calls.
  m.count_request("/v1/live", 200);
  m.count_request("/v1/decode", 400);
  m.count_request("/v1/decode", 200);
  m.count_request("/v1/decode", 200);
  const std::string text = m.prometheus_text();
  for (const char* line : {"vantrel_decode_seconds_bucket{le=\"0.0005\"} 1\n",
                           "vantrel_decode_seconds_bucket{le=\"0.001\"} 2\n",
                           "vantrel_decode_seconds_bucket{le=\"0.0025\"} 3\n",
                           "vantrel_decode_seconds_bucket{le=\"0.25\"} 3\n",
                           "vantrel_decode_seconds_bucket{le=\"0.5\"} 4\n",
                           "vantrel_decode_seconds_bucket{le=\"2.5\"} 4\n",
                           "vantrel_decode_seconds_bucket{le=\"+Inf\"} 5\n",
                           "vantrel_decode_seconds_count 5\n",
                           "# TYPE vantrel_requests_total counter\n",
                           "# TYPE vantrel_decode_seconds histogram\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const std::size_t first = text.find("endpoint=\"/v1/decode\",status=\"200\"} 2\n");
  const std::size_t second = text.find("endpoint=\"/v1/decode\",status=\"400\"} 1\n");
  const std::size_t third = text.find("endpoint=\"/v1/live\",status=\"200\"} 1\n");
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // A missing first or second line already fails a comparison above, because npos is the largest
  // value; a missing third would pass them.
  EXPECT_NE(third, std::string::npos);
}

}  // namespace
}  // namespace vantrel::service
