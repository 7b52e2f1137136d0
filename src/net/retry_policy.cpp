/*
 * Computes every fetch's wait and give-up point from the shared retry_policy record: each failure
 * in a row doubles the first wait up to the longest, then applies the scale. retry_state stamps
 * the next allowed start on the platform clock.
 */
#include "net/retry_policy.h"

#include <algorithm>

#include "platform/threads.h"

retry_policy_record retry_policy;
double& fetch_retry_delay_scale = retry_policy.wait_scale;

double retry_wait_seconds(int failures) {
  double wait = retry_policy.first_wait;
  // With the defaults, 3 failures double 1 s twice to 4 s. Doubling stops at the cap, so a huge
  // failure count cannot overflow.
  for (int n = 1; n < failures && wait < retry_policy.longest_wait; ++n) wait *= 2;
  return std::min(wait, retry_policy.longest_wait) * retry_policy.wait_scale;
}

int retry_attempts(int mirrors) { return retry_policy.rounds_per_mirror * std::max(mirrors, 1); }

bool retry_given_up(int failures, int mirrors) { return failures >= retry_attempts(mirrors); }

void retry_state::failed() {
  ++failures;
  retry_at = platform_microseconds() + static_cast<int64_t>(retry_wait_seconds(failures) * 1e6);
}

bool retry_state::due() const { return platform_microseconds() >= retry_at; }

double retry_state::seconds_left() const { return (retry_at - platform_microseconds()) * 1e-6; }
