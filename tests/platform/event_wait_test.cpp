// The frame's event wait: woken by marked descriptors and by SDL's queue, never by a mark from
// an earlier frame. Real sockets; bounds on time are generous and only tell "at once" (well
// before a 10 s time-out) from "ran its time-out".
#include "platform/event_wait.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using wait_clock = std::chrono::steady_clock;

constexpr int long_wait_ms = 10000;  // a wait that must be woken, not run out
constexpr int short_wait_ms = 200;   // a wait that must run out
constexpr auto at_once = std::chrono::seconds(5);
constexpr auto ran_its_time = std::chrono::milliseconds(150);

struct timed_wait {
  bool woken;
  wait_clock::duration took;
};

timed_wait wait_for(int timeout_ms) {
  auto start = wait_clock::now();
  bool woken = platform_wait_for_events(timeout_ms);
  return {woken, wait_clock::now() - start};
}

// Runs act on another thread once the next wait is under way, past the wakes asked for before
// it: "during the wait" holds however late the waiting thread gets there on a busy machine.
class during_the_next_wait {
 public:
  explicit during_the_next_wait(std::function<void()> act) {
    {
      std::lock_guard<std::mutex> g(lock);
      begun = cancelled = false;
    }
    platform_wait_begun_for_tests = [] {
      {
        std::lock_guard<std::mutex> g(lock);
        begun = true;
      }
      changed.notify_all();
    };
    thread_ = std::thread([act = std::move(act)] {
      std::unique_lock<std::mutex> g(lock);
      changed.wait(g, [] { return begun || cancelled; });
      if (cancelled) return;
      g.unlock();
      act();
    });
  }
  // Waits for act; a wait that never began (it returned before sleeping) fails the test.
  void join() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> g(lock);
      if (!begun) {
        cancelled = true;
        ADD_FAILURE() << "the wait never began";
      }
    }
    changed.notify_all();
    thread_.join();
    platform_wait_begun_for_tests = nullptr;
  }
  ~during_the_next_wait() { join(); }

 private:
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool begun = false, cancelled = false;
  std::thread thread_;
};

// A connected pair of stream sockets; `near` is the one the wait watches.
struct socket_pair {
  int near = -1, far = -1;
  socket_pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      near = fds[0];
      far = fds[1];
    }
  }
  ~socket_pair() {
    if (near >= 0) close(near);
    if (far >= 0) close(far);
  }
  void send_from_far() { ASSERT_EQ(write(far, "x", 1), 1); }
  void close_far() {
    close(far);
    far = -1;
  }
  // Writes from `near` until the system takes no more, so it stops being writable.
  void fill_near() {
    fcntl(near, F_SETFL, fcntl(near, F_GETFL) | O_NONBLOCK);
    char block[4096] = {};
    while (write(near, block, sizeof block) > 0) {
    }
  }
};

// Each case runs without SDL and with SDL's event subsystem up, where the wait also watches
// SDL's queue and so has to look at the descriptors in slices.
class EventWait : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
  }
  void TearDown() override {
    if (GetParam()) SDL_Quit();
  }
};

INSTANTIATE_TEST_SUITE_P(, EventWait, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithSdlEvents" : "WithoutSdl";
                         });

TEST_P(EventWait, WakesForAReadyDescriptorOnly) {
  enum setup_t { nothing, far_sends, far_closes, near_full };
  struct row {
    const char* name;
    setup_t setup;
    bool read, write;  // what the wait watches on `near`
    bool wakes;
  };
  const row rows[] = {
      {"readable", far_sends, true, false, true},
      {"writable", nothing, false, true, true},
      {"peer hung up, watched for reading", far_closes, true, false, true},
      {"peer hung up, watched for writing", far_closes, false, true, true},
      {"reading and writing, only writable", nothing, true, true, true},
      {"nothing to read", nothing, true, false, false},
      {"send buffer full", near_full, false, true, false},
      {"nothing watched although readable", far_sends, false, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    socket_pair pair;
    ASSERT_GE(pair.near, 0);
    if (r.setup == far_sends) pair.send_from_far();
    if (r.setup == far_closes) pair.close_far();
    if (r.setup == near_full) pair.fill_near();
    if (r.read) platform_watch_descriptor(pair.near, false);
    if (r.write) platform_watch_descriptor(pair.near, true);

    timed_wait w = wait_for(r.wakes ? long_wait_ms : short_wait_ms);
    EXPECT_EQ(w.woken, r.wakes);
    EXPECT_LT(w.took, at_once);
    if (!r.wakes) {
      EXPECT_GE(w.took, ran_its_time);
    }
  }
}

TEST_P(EventWait, DataArrivingDuringTheWaitWakesIt) {
  socket_pair pair;
  ASSERT_GE(pair.near, 0);
  platform_watch_descriptor(pair.near, false);
  during_the_next_wait sender([&] { pair.send_from_far(); });
  timed_wait w = wait_for(long_wait_ms);
  sender.join();
  EXPECT_TRUE(w.woken);
  EXPECT_LT(w.took, at_once);
}

// A descriptor nobody marks again, such as a transfer's that is no longer polled, must not keep
// waking frames.
TEST_P(EventWait, MarksLastForOneWaitOnly) {
  socket_pair pair;
  ASSERT_GE(pair.near, 0);
  pair.send_from_far();
  platform_watch_descriptor(pair.near, false);
  EXPECT_TRUE(wait_for(long_wait_ms).woken);

  timed_wait w = wait_for(short_wait_ms);
  EXPECT_FALSE(w.woken);
  EXPECT_GE(w.took, ran_its_time);

  // A wait that ran out forgets its marks as well.
  socket_pair quiet;
  ASSERT_GE(quiet.near, 0);
  platform_watch_descriptor(quiet.near, false);
  EXPECT_FALSE(wait_for(short_wait_ms).woken);
  quiet.send_from_far();
  w = wait_for(short_wait_ms);
  EXPECT_FALSE(w.woken);
  EXPECT_GE(w.took, ran_its_time);
}

// Wakes: one asked for before a wait ends it at once, whether or not anything is watched; wakes
// asked for together end one wait only. One asked for on another thread during a wait ends that
// wait when the wakes are watched; when they are not, the wait runs its time and then reports it.
TEST_P(EventWait, WakesEndOneWait) {
  platform_wake_wait();
  platform_wake_wait();
  timed_wait w = wait_for(long_wait_ms);
  EXPECT_TRUE(w.woken);
  EXPECT_LT(w.took, at_once);
  w = wait_for(short_wait_ms);
  EXPECT_FALSE(w.woken);
  EXPECT_GE(w.took, ran_its_time);

  for (bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "wakes watched" : "wakes not watched");
    if (watched) platform_watch_wakes();
    during_the_next_wait waker(platform_wake_wait);
    w = wait_for(watched ? long_wait_ms : 400);
    waker.join();
    EXPECT_TRUE(w.woken);
    EXPECT_LT(w.took, at_once);
    if (!watched) {
      EXPECT_GE(w.took, std::chrono::milliseconds(350));
    }
    w = wait_for(short_wait_ms);
    EXPECT_FALSE(w.woken);
    EXPECT_GE(w.took, ran_its_time);
  }
}

// A stretch makes the next wait last at least that long, and only the next: a wake (watched) still
// ends it at once.
TEST_P(EventWait, AStretchLengthensTheNextWaitOnly) {
  platform_stretch_next_wait(300);
  timed_wait w = wait_for(10);
  EXPECT_FALSE(w.woken);
  EXPECT_GE(w.took, std::chrono::milliseconds(250));
  w = wait_for(10);
  EXPECT_LT(w.took, std::chrono::milliseconds(250));

  platform_stretch_next_wait(long_wait_ms);
  platform_watch_wakes();
  during_the_next_wait waker(platform_wake_wait);
  w = wait_for(10);
  waker.join();
  EXPECT_TRUE(w.woken);
  EXPECT_LT(w.took, at_once);
}

// The reset forgets what the next wait was told: a wake asked for and a ready descriptor marked
// for it no longer end it.
TEST_P(EventWait, ResetForgetsTheWakeAndTheMarks) {
  socket_pair pair;
  ASSERT_GE(pair.near, 0);
  pair.send_from_far();
  platform_watch_descriptor(pair.near, false);
  platform_wake_wait();
  platform_reset_event_wait();
  timed_wait w = wait_for(short_wait_ms);
  EXPECT_FALSE(w.woken);
}

// SDL's queue: an event that is waiting, or one that arrives during the wait, wakes it, with or
// without a descriptor being watched, and the frame's drain that follows takes it, also when an
// earlier drain stopped early (as a window event makes it) and left SDL's end-of-poll marker
// queued ahead of the event, and when a wake was already waiting and the wait returned at once.
TEST(EventWaitSdl, PendingEventWakesTheWaitAndStaysQueued) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  const Uint32 type = SDL_RegisterEvents(1);
  ASSERT_NE(type, static_cast<Uint32>(-1));
  struct row {
    const char* name;
    bool watch_quiet_socket;
    bool pushed_during_the_wait;  // else before it
    bool earlier_drain_stopped_early;
    bool woken_before_the_wait;  // the wait returns at once for the wake
  };
  const row rows[] = {
      {"queued before, nothing watched", false, false, false, false},
      {"queued before, a quiet socket watched", true, false, false, false},
      {"pushed during the wait, nothing watched", false, true, false, false},
      {"pushed during the wait, a quiet socket watched", true, true, false, false},
      {"queued behind a drain that stopped early, nothing watched", false, false, true, false},
      {"queued behind a drain that stopped early, a quiet socket watched", true, false, true, false},
      {"pushed behind a drain that stopped early, nothing watched", false, true, true, false},
      {"queued behind a drain that stopped early, a wake already waiting", false, false, true, true},
      {"queued behind a drain that stopped early, a wake waiting, a socket watched", true, false, true, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    socket_pair pair;
    ASSERT_GE(pair.near, 0);
    SDL_Event event{};
    event.type = type;
    event.user.code = 7;
    if (r.earlier_drain_stopped_early) {
      SDL_Event first = event, got{};
      first.user.code = 1;
      ASSERT_EQ(SDL_PushEvent(&first), 1);
      ASSERT_EQ(SDL_PollEvent(&got), 1);  // and no further: the marker stays queued
      ASSERT_EQ(got.user.code, 1);
    }
    if (r.watch_quiet_socket) platform_watch_descriptor(pair.near, false);
    std::optional<during_the_next_wait> pusher;
    if (r.pushed_during_the_wait) {
      pusher.emplace([&] { SDL_PushEvent(&event); });
    } else {
      ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    if (r.woken_before_the_wait) platform_wake_wait();
    timed_wait w = wait_for(long_wait_ms);
    if (pusher) pusher->join();
    EXPECT_TRUE(w.woken);
    EXPECT_LT(w.took, at_once);

    SDL_Event got{};
    ASSERT_EQ(SDL_PollEvent(&got), 1);
    EXPECT_EQ(got.type, type);
    EXPECT_EQ(got.user.code, 7);
    while (SDL_PollEvent(&got)) {
    }
  }
  SDL_Quit();
}

}  // namespace
