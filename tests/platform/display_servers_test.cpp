#include "platform/display_servers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/stop_signals.h"
#include "support/display_fixture.h"

namespace {

// DISPLAY set for the life of this, as it was afterwards.
struct display_named {
  std::string before;
  bool had = false;
  display_named(const std::string& display, const std::string& wayland = "") {
    if (const char* d = std::getenv("DISPLAY")) had = true, before = d;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  }
  ~display_named() {
    if (had) setenv("DISPLAY", before.c_str(), 1);
    else unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A server that takes the connection and never answers counts as none after the time limit,
// and a screen the server does not have is refused; each says why.
TEST(DisplayServers, ASilentServerOrAMissingScreenIsNotTaken) {
  silent_x_server silent;
  ASSERT_FALSE(silent.display().empty());
  // The look at a screen it does not have leaves the server without clients, and a server that
  // resets then drops the next look's connection.
  own_xvfb server({"-noreset"});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  // A server that answers is given the program's own limit: a busy machine may keep it waiting
  // longer than the silent one is given.
  struct row {
    std::string display;
    int limit_ms;
    bool answers;
    std::string refusal;
  } rows[] = {
      {silent.display(), 300, false, "its X server did not answer within 1 second"},
      {server.display() + ".3", display_answer_limit_ms, false, "its X server has no screen 3"},
      {server.display() + ".0", display_answer_limit_ms, true, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.display);
    display_named named(r.display);
    const auto began = std::chrono::steady_clock::now();
    const display_servers servers(r.limit_ms);
    if (!r.answers) {
      EXPECT_LT(seconds_since(began), 3.0);
    }
    EXPECT_EQ(servers.x_answers(), r.answers);
    EXPECT_EQ(servers.refusal(), r.refusal);
    EXPECT_FALSE(servers.stopped());
  }
}

// A stop signal ends the look at once, however long the server is given.
TEST(DisplayServers, AStopSignalEndsTheLook) {
  silent_x_server silent;
  ASSERT_FALSE(silent.display().empty());
  display_named named(silent.display());
  platform_catch_stop_signals();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGINT);
  });
  const auto began = std::chrono::steady_clock::now();
  const display_servers servers(60000);
  stopper.join();
  EXPECT_LT(seconds_since(began), 10.0);
  EXPECT_TRUE(servers.stopped());
  EXPECT_FALSE(servers.any_answers());
  EXPECT_EQ(servers.refusal(), "");
  platform_release_stop_signals();
}

}  // namespace
