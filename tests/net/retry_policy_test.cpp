// The one retry rule of every fetch: the waits after each failure in a row, when a file is given
// up, and a fetch's wait on the platform clock, which the test drives.
#include "net/retry_policy.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/threads.h"

namespace {
std::atomic<int64_t> fake_now{7000000000};
int64_t fake_clock() { return fake_now.load(); }

class RetryPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_now = 7000000000;
    platform_set_time_source(fake_clock);
  }
  void TearDown() override {
    platform_set_time_source(nullptr);
    retry_policy = retry_policy_record{};
  }
};
}  // namespace

TEST_F(RetryPolicy, WaitsDoubleFromOneSecondUpToSixteen) {
  struct row {
    int failures;
    double wait;
  } rows[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 16}, {40, 16}, {1 << 30, 16}};
  for (const row& r : rows) EXPECT_EQ(retry_wait_seconds(r.failures), r.wait) << r.failures << " failures";
  // The tests' scale stretches or removes every wait, the cap included.
  fetch_retry_delay_scale = 0.5;
  EXPECT_EQ(retry_wait_seconds(1), 0.5);
  EXPECT_EQ(retry_wait_seconds(9), 8);
  fetch_retry_delay_scale = 0;
  EXPECT_EQ(retry_wait_seconds(3), 0);
  EXPECT_EQ(retry_policy.wait_scale, 0) << "the tests' name is the record's field";
}

TEST_F(RetryPolicy, AFileIsGivenUpAfterThreeRoundsOfTheMirrors) {
  struct row {
    int mirrors, failures;
    bool given_up;
  } rows[] = {
      {1, 2, false}, {1, 3, true},                    // one mirror: three attempts
      {4, 11, false}, {4, 12, true}, {4, 13, true},  // four: twelve
      {0, 2, false}, {0, 3, true}, {-1, 3, true},     // no list read yet counts as one mirror
  };
  for (const row& r : rows) {
    EXPECT_EQ(retry_given_up(r.failures, r.mirrors), r.given_up) << r.failures << " of " << r.mirrors;
    EXPECT_EQ(retry_attempts(r.mirrors), 3 * (r.mirrors > 1 ? r.mirrors : 1));
  }
}

// The fetch waits on the platform clock: nothing but the clock moving ends the wait, and a
// success starts the next run of failures at the first wait again.
TEST_F(RetryPolicy, AFetchWaitsOnThePlatformClock) {
  retry_state fetch;
  EXPECT_TRUE(fetch.due()) << "a fetch never failed goes at once";
  fetch.failed();
  EXPECT_FALSE(fetch.due());
  EXPECT_DOUBLE_EQ(fetch.seconds_left(), 1.0);
  fake_now += 999999;
  EXPECT_FALSE(fetch.due());
  fake_now += 1;
  EXPECT_TRUE(fetch.due());
  fetch.failed();
  fetch.failed();
  EXPECT_EQ(fetch.failures, 3);
  EXPECT_DOUBLE_EQ(fetch.seconds_left(), 4.0);
  fake_now += 5000000;
  EXPECT_TRUE(fetch.due());
  EXPECT_LT(fetch.seconds_left(), 0);
  fetch.succeeded();
  fetch.failed();
  EXPECT_DOUBLE_EQ(fetch.seconds_left(), 1.0);
  // With the waits taken out (scale 0) the next attempt may go in the same instant, even at the
  // clock's zero.
  fetch_retry_delay_scale = 0;
  fake_now = 0;
  fetch.failed();
  EXPECT_TRUE(fetch.due());
}
