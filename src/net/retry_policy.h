// How every fetch of the program waits, tries again and gives up, in one record: the server
// list, the release directory, each file of an update, and the HTTP transfers under them all.
// The waits run on the platform clock, so that a test that replaces it drives them.
#pragma once

#include <cstdint>

struct retry_policy_record {
  // The wait after the n-th failure in a row is first_wait * 2^(n-1), at most longest_wait, so
  // that a network blip of a few seconds does not use up every attempt and an offline machine
  // does not hammer the mirrors: 1, 2, 4, 8, 16, 16 ... s.
  double first_wait = 1.0;    // seconds
  double longest_wait = 16.0;  // seconds
  // 1 in the program; tests that fail fetches on purpose shorten (0) or stretch the waits.
  double wait_scale = 1.0;
  // Failed attempts at one file of an update, per mirror in the list, before it is given up; the
  // directory archive is given up after as many that arrive and cannot be unpacked. The server
  // list and directory transfers that fail are tried for as long as it takes: the user can quit.
  int rounds_per_mirror = 3;
  // A transfer that goes this long without progress fails.
  double idle_limit = 30.0;  // seconds
  // A transfer that stays below rate_floor over a whole rate_window fails, so that a mirror
  // dripping a byte now and then (which keeps the idle rule happy) hands its file to another.
  double rate_window = 30.0;    // seconds
  double rate_floor = 1024.0;  // bytes per second
};

extern retry_policy_record retry_policy;

// The scale of the waits, retry_policy.wait_scale, by the name the tests set it by.
extern double& fetch_retry_delay_scale;

// Seconds to wait after the n-th failure in a row (n >= 1; less counts as 1), scale included.
double retry_wait_seconds(int failures);

// The attempts at one file from a list of mirrors (less than 1 counts as 1), and whether a fetch
// that failed failures times is given up.
int retry_attempts(int mirrors);
bool retry_given_up(int failures, int mirrors);

// One fetch's failures in a row and when it may be tried again.
struct retry_state {
  int failures = 0;
  int64_t retry_at = 0;  // platform clock, microseconds; 0: at once

  // Counts a failure; the next attempt may start after retry_wait_seconds(failures).
  void failed();
  // The fetch worked: the next failure waits the first wait again.
  void succeeded() { failures = 0; }
  // Whether the wait after the last failure is over.
  bool due() const;
  // Seconds until the next attempt may start (0 or less: it may now).
  double seconds_left() const;
};
