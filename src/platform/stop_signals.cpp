#include "platform/stop_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>

namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so plain lock-free atomics and a descriptor made before any signal is
// caught; no record with a reset of its own: the catch itself starts it anew.
std::atomic<int> caught{0};
std::atomic<int> descriptor{-1};
std::atomic<pid_t> owner{0};

// The watch: whether main() set it, where the main thread is, a count of its moves (each move
// starts the grace period anew), a descriptor the main thread wakes the watch with at each move,
// and the emergency end. Plain atomics and a descriptor never closed: the watch may still wait on
// them while the process exits.
struct stop_watch {
  std::atomic<bool> on{false};
  std::atomic<main_thread_place> place{main_thread_place::display};
  std::atomic<unsigned> moves{0};
  std::atomic<int> wake{-1};
  std::atomic<void (*)(int)> emergency{nullptr};
};
stop_watch watch;

void on_stop_signal(int signal_number) {
  // A child that a library forked and that has not started its program yet (SDL's own alert box
  // draws in such a child) shares these handlers; it is not the program, and ends as it would
  // have without them.
  if (getpid() != owner.load()) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  const int saved_errno = errno;
  int none = 0;
  caught.compare_exchange_strong(none, signal_number);
  const uint64_t one = 1;
  const int fd = descriptor.load();
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
  errno = saved_errno;
}

void forget() {
  caught.store(0);
  uint64_t count = 0;
  const int fd = descriptor.load();
  if (fd >= 0) (void)!read(fd, &count, sizeof count);
}

// Waits for the main thread's next move, or the timeout (-1: none).
void wait_for_a_move(int timeout_ms) {
  const int fd = watch.wake.load();
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) > 0) {
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
  }
}

// The emergency end, then the signal's default action, which ends the process with the status
// the signal gives (128 + its number to a shell). raise() sends it to this thread, which must not
// hold it back.
[[noreturn]] void end_by_signal(int signal_number) {
  if (void (*emergency)(int) = watch.emergency.load()) emergency(signal_number);
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// The watch's thread: waits for a stop, then for the main thread to finish, for as long as it is
// at display-free work and for the grace period wherever else it is.
void run_watch() {
  const int stop = descriptor.load();
  pollfd p{stop, POLLIN, 0};
  while (poll(&p, 1, -1) <= 0 || !(p.revents & POLLIN)) {
  }
  // The descriptor stays readable: every other wait looks at it too.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_grace_ms);
  unsigned seen = watch.moves.load();
  for (;;) {
    const main_thread_place place = watch.place.load();
    if (place == main_thread_place::finished) return;
    const auto now = std::chrono::steady_clock::now();
    if (const unsigned moves = watch.moves.load(); moves != seen) {
      seen = moves;
      deadline = now + std::chrono::milliseconds(stop_grace_ms);
    }
    int timeout = -1;
    if (place == main_thread_place::display || place == main_thread_place::disc) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      if (left <= 0) break;
      timeout = static_cast<int>(std::min<int64_t>(left, stop_grace_ms));
    }
    wait_for_a_move(timeout);
  }
  const int signal_number = caught.load();
  end_by_signal(signal_number ? signal_number : SIGTERM);
}

void install_handlers() {
  if (descriptor.load() < 0) descriptor.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  owner.store(getpid());
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int s : stop_signals) sigaddset(&action.sa_mask, s);
  // Whatever was waiting goes on waiting: the waits that must end look at the descriptor.
  action.sa_flags = SA_RESTART;
  for (int s : stop_signals) sigaction(s, &action, nullptr);
}

}  // namespace

void platform_catch_stop_signals() {
  if (!watch.on.load()) forget();
  install_handlers();
}

void platform_watch_stop_signals() {
  if (watch.on.exchange(true)) return;
  watch.wake.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  install_handlers();
  // Without a thread to spare the program goes on unwatched, as it did before the watch.
  try {
    std::thread(run_watch).detach();
  } catch (const std::system_error&) {
  }
}

main_thread_place platform_stop_watch_place(main_thread_place place) {
  const main_thread_place was = watch.place.exchange(place);
  if (was != place) {
    ++watch.moves;
    const uint64_t one = 1;
    const int fd = watch.wake.load();
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
  }
  return was;
}

main_thread_place platform_main_thread_place() { return watch.place.load(); }

void platform_set_stop_emergency(void (*emergency)(int signal_number)) { watch.emergency.store(emergency); }

void platform_release_stop_signals() {
  for (int s : stop_signals) signal(s, SIG_DFL);
  forget();
}

int platform_stop_signal() { return caught.load(); }

int platform_stop_descriptor() { return descriptor.load(); }

const char* platform_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: {
      static thread_local char name[24];
      std::snprintf(name, sizeof name, "signal %d", signal_number);
      return name;
    }
  }
}
