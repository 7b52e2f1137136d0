#include "platform/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

namespace {

void say_held(int signal_number) { std::fprintf(stderr, "held by the display: %s\n", platform_signal_name(signal_number)); }

// The watch over a stop: a main thread that is held where a display may hold it, and never takes
// the stop up, is ended after the grace period by the signal's own default action, the
// emergency end first. A main thread that finished before the grace ends as it ends.
TEST(StopSignalsDeathTest, TheWatchEndsAMainThreadThatIsHeld) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int stop : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          platform_watch_stop_signals();
          platform_set_stop_emergency(say_held);
          raise(stop);
          // Held for good, as in a call to a frozen display server (the alarm ends a child that
          // nothing else ends, and fails the test).
          alarm(60);
          for (;;) pause();
        },
        ::testing::KilledBySignal(stop), std::string("held by the display: ") + platform_signal_name(stop));
  }
  EXPECT_EXIT(
      {
        platform_watch_stop_signals();
        platform_set_stop_emergency(say_held);
        raise(SIGTERM);
        platform_stop_watch_place(main_thread_place::finished);
        std::fprintf(stderr, "ended by itself\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "^ended by itself\n$");
}

}  // namespace
