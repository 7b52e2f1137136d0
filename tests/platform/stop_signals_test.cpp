#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace {

// The first stop signal is the one that counts, the descriptor turns readable with it, and a
// new catch (the next start) forgets it. Released, the signals have their default actions back.
TEST(StopSignals, TheFirstOneCountsUntilTheNextCatch) {
  platform_catch_stop_signals();
  EXPECT_EQ(platform_stop_signal(), 0);
  pollfd p{platform_stop_descriptor(), POLLIN, 0};
  ASSERT_GE(p.fd, 0);
  EXPECT_EQ(poll(&p, 1, 0), 0);

  for (int stop : {SIGHUP, SIGTERM, SIGINT}) raise(stop);
  EXPECT_EQ(platform_stop_signal(), SIGHUP);
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_STREQ(platform_signal_name(platform_stop_signal()), "SIGHUP");

  platform_catch_stop_signals();
  EXPECT_EQ(platform_stop_signal(), 0);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  raise(SIGINT);
  EXPECT_EQ(platform_stop_signal(), SIGINT);

  platform_release_stop_signals();
  EXPECT_EQ(platform_stop_signal(), 0);
  struct sigaction now {};
  for (int stop : {SIGHUP, SIGTERM, SIGINT}) {
    sigaction(stop, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << stop;
  }
}

}  // namespace
