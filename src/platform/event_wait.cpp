#include "platform/event_wait.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/before_wait.h"

namespace {

using wait_clock = std::chrono::steady_clock;

// What the frame's waits keep from one call to the next (main thread).
struct wait_state {
  std::vector<pollfd> watched;  // the descriptors marked for the next wait, one entry each
  int stretch_ms = 0;           // the least length of the next wait, in milliseconds
};
wait_state waits;

// A wake asked for and not yet taken by a wait, and the descriptor a wake makes readable, for a
// wait that watches the wakes. Any thread sets them, so they stay beside the record.
std::atomic<bool> wake_pending{false};

int wake_descriptor() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

// Takes a pending wake: true when there was one. The descriptor is read whatever the flag says,
// so a wake whose write came after the last take still counts once and never leaves the
// descriptor readable for every later wait.
bool take_wake() {
  const bool pending = wake_pending.exchange(false);
  uint64_t count = 0;
  const bool written = wake_descriptor() >= 0 && read(wake_descriptor(), &count, sizeof count) > 0;
  return pending || written;
}

// While a descriptor is watched, SDL's queue is looked at this often: SDL offers no way to wait
// on its events and our descriptors together.
constexpr int sdl_slice_ms = 1;

int remaining_ms(wait_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - wait_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One poll of the watched descriptors; true when one is ready. A failing poll (other than an
// interruption) drops the descriptors, so the rest of the wait still sleeps instead of spinning.
bool poll_watched(int timeout_ms) {
  int ready = poll(waits.watched.data(), static_cast<nfds_t>(waits.watched.size()), timeout_ms);
  if (ready > 0) return true;
  if (ready < 0 && errno != EINTR) waits.watched.clear();
  return false;
}

bool wait_for_descriptors(wait_clock::time_point deadline) {
  for (;;) {
    if (poll_watched(remaining_ms(deadline))) return true;
    if (wait_clock::now() >= deadline) return false;
  }
}

bool wait_for_descriptors_and_sdl(wait_clock::time_point deadline) {
  for (;;) {
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    if (poll_watched(std::min(remaining_ms(deadline), sdl_slice_ms))) return true;
    if (wait_clock::now() >= deadline) return false;
  }
}

// SDL ends a poll cycle at a marker event of its own, put at the queue's end when a poll or wait
// looks at the queue, and left there when a drain stops early (a window event ends the frame's).
// An event queued after the marker, by another thread or by a pump, wakes the wait, but the drain
// that follows stopped at the marker and the frame woken for the event saw nothing of it. Dropping
// the marker after the wait lets that drain begin a cycle of its own that takes all that is queued.
void drop_the_poll_marker() { SDL_FlushEvent(SDL_POLLSENTINEL); }

}  // namespace

std::atomic<void (*)()> platform_wait_begun_for_tests{nullptr};

void platform_watch_descriptor(int fd, bool for_writing) {
  if (fd < 0) return;
  short events = for_writing ? POLLOUT : POLLIN;
  for (pollfd& p : waits.watched)
    if (p.fd == fd) {
      p.events |= events;
      return;
    }
  waits.watched.push_back(pollfd{fd, events, 0});
}

void platform_wake_wait() {
  if (wake_pending.exchange(true)) return;
  const uint64_t one = 1;
  if (wake_descriptor() >= 0) (void)!write(wake_descriptor(), &one, sizeof one);
}

void platform_stretch_next_wait(int ms) { waits.stretch_ms = std::max(waits.stretch_ms, ms); }

void platform_watch_wakes() { platform_watch_descriptor(wake_descriptor(), false); }

namespace {

// The wait itself, once no wake was waiting: true when something woke it before the deadline.
bool sleep_until_woken(int timeout_ms) {
  if (void (*begun)() = platform_wait_begun_for_tests.load()) begun();
  auto deadline = wait_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return wait_for_descriptors(deadline);
  if (waits.watched.empty())
    // SDL's own wait sleeps on the display connection; a null event leaves the queue alone.
    return SDL_WaitEventTimeout(nullptr, std::max(timeout_ms, 0)) == 1;
  return wait_for_descriptors_and_sdl(deadline);
}

}  // namespace

bool platform_wait_for_events(int timeout_ms) {
  platform_before_wait();
  timeout_ms = std::max(timeout_ms, waits.stretch_ms);
  waits.stretch_ms = 0;
  // A wake already waiting ends the wait before it sleeps; the marker goes on that path too, or
  // an event queued behind it would wait for the frame after (sliced work wakes every frame).
  const bool woken = take_wake() || sleep_until_woken(timeout_ms);
  if (SDL_WasInit(SDL_INIT_EVENTS)) drop_the_poll_marker();
  waits.watched.clear();
  return take_wake() || woken;
}

void platform_reset_event_wait() {
  waits = {};
  take_wake();
}
