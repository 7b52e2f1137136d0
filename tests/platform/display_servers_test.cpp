#include "platform/display_servers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Where no server takes the connection, the reason says why as the socket itself told it: no
// socket file, a socket that nothing listens on (tried again until the limit), nothing listening
// at the TCP port, a host that is not known, or a name that is no display's.
TEST(DisplayServers, AServerThatCannotBeReachedSaysWhy) {
  silent_x_server stale(false);
  ASSERT_FALSE(stale.display().empty());
  ASSERT_NE(access("/tmp/.X11-unix/X4711", F_OK), 0) << "a server at :4711 here";
  const std::string stale_socket = "/tmp/.X11-unix/X" + stale.display().substr(1);
  struct row {
    std::string display;
    int limit_ms;
    std::string refusal;  // whole, or its start where it ends in the resolver's words
    bool starts = false;
  } rows[] = {
      {":4711", display_answer_limit_ms, "its X server at /tmp/.X11-unix/X4711 cannot be reached: no such file or directory"},
      {"unix:4711.0", display_answer_limit_ms,
       "its X server at /tmp/.X11-unix/X4711 cannot be reached: no such file or directory"},
      {stale.display(), 300, "its X server at " + stale_socket + " cannot be reached: connection refused"},
      {"localhost:4711", 300, "its X server at localhost port 10711 cannot be reached: connection refused"},
      {"tcp/localhost:4711", 300, "its X server at localhost port 10711 cannot be reached: connection refused"},
      {"skyrill-no-such-host.invalid:0", display_answer_limit_ms,
       "its X server's host skyrill-no-such-host.invalid cannot be found: ", true},
      {"garbage", display_answer_limit_ms, "it names no display"},
      {":1.x", display_answer_limit_ms, "it names no display"},
      {"ipx/somewhere:0", display_answer_limit_ms, "it names no display"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.display);
    display_named named(r.display);
    const display_servers servers(r.limit_ms);
    EXPECT_FALSE(servers.x_answers());
    if (r.starts) {
      EXPECT_EQ(servers.refusal().substr(0, r.refusal.size()), r.refusal);
      EXPECT_GT(servers.refusal().size(), r.refusal.size());
    } else {
      EXPECT_EQ(servers.refusal(), r.refusal);
    }
    EXPECT_FALSE(servers.stopped());
  }
}

// Copies what either side sends to the other until one of them closes or `end` turns readable.
void relay(int client, int server, int end) {
  char buffer[4096];
  for (;;) {
    pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {end, POLLIN, 0}};
    if (poll(p, 3, -1) < 0 || p[2].revents) return;
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n <= 0 || send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }
}

// Hands a client's connection on to the X server of display (":N") and relays between them until
// one side closes or `end` turns readable; false where that server could not be reached.
bool hand_on(int client, const std::string& display, int end) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", display.c_str() + 1);
  const int x = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool reached = connect(x, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (reached) relay(client, x, end);
  close(x);
  return reached;
}

// The look at display, given limit_ms, ends with a server's connection; then the test's peer
// thread, which hands connections on until end[0] turns readable, is ended.
void look_takes_the_server(const std::string& display, int limit_ms, int end[2], std::thread& peer) {
  {
    display_named named(display);
    const display_servers servers(limit_ms);
    EXPECT_TRUE(servers.x_answers()) << servers.refusal();
    EXPECT_EQ(servers.refusal(), "");
    EXPECT_FALSE(servers.stopped());
  }
  EXPECT_EQ(write(end[1], "x", 1), 1);
  peer.join();
  close(end[0]);
  close(end[1]);
}

// A server that drops a connection unanswered, as one that resets when its last client leaves
// drops those that come meanwhile, is tried again. The display's socket is played by the test:
// it holds the look's first connection until the client library has sent its set-up, closes it,
// and hands every later one on to a real server; the look then ends with that server's
// connection.
TEST(DisplayServers, AConnectionDroppedUnansweredIsTriedAgain) {
  own_xvfb server({"-noreset"});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  silent_x_server front;
  ASSERT_FALSE(front.display().empty());
  int end[2];
  ASSERT_EQ(pipe2(end, O_CLOEXEC), 0);
  int dropped = 0, handed_on = 0;
  std::thread peer([&] {
    for (;;) {
      pollfd p[2] = {{front.listener(), POLLIN, 0}, {end[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[1].revents) return;
      const int client = accept4(front.listener(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (dropped == 0) {
        char first;
        if (read(client, &first, 1) == 1) ++dropped;
        close(client);
        continue;
      }
      if (hand_on(client, server.display(), end[0])) ++handed_on;
      close(client);
    }
  });
  look_takes_the_server(front.display(), 60000, end, peer);
  EXPECT_EQ(dropped, 1);
  EXPECT_GE(handed_on, 1);
}

// A server still starting has bound its socket and does not listen yet: every connection is
// refused until it does. The look tries again, and takes the server once it listens, within the
// program's own limit. The display's socket is played by the test: it refuses for a second, then
// listens and hands every connection on to a real server.
TEST(DisplayServers, ASocketThatRefusesUntilItListensIsTriedAgain) {
  own_xvfb server({"-noreset"});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  silent_x_server front(false);
  ASSERT_FALSE(front.display().empty());
  int end[2];
  ASSERT_EQ(pipe2(end, O_CLOEXEC), 0);
  int handed_on = 0;
  std::thread peer([&] {
    pollfd wait{end[0], POLLIN, 0};
    if (poll(&wait, 1, 1000) != 0 || listen(front.listener(), 8) != 0) return;
    for (;;) {
      pollfd p[2] = {{front.listener(), POLLIN, 0}, {end[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[1].revents) return;
      const int client = accept4(front.listener(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (hand_on(client, server.display(), end[0])) ++handed_on;
      close(client);
    }
  });
  look_takes_the_server(front.display(), display_answer_limit_ms, end, peer);
  EXPECT_GE(handed_on, 1);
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
