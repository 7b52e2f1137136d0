#include "platform/stop_signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so plain lock-free atomics and a descriptor made before any signal is
// caught; no record with a reset of its own: the catch itself starts it anew.
std::atomic<int> caught{0};
std::atomic<int> descriptor{-1};
std::atomic<pid_t> owner{0};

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

}  // namespace

void platform_catch_stop_signals() {
  if (descriptor.load() < 0) descriptor.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  owner.store(getpid());
  forget();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int s : stop_signals) sigaddset(&action.sa_mask, s);
  // Whatever was waiting goes on waiting: the waits that must end look at the descriptor.
  action.sa_flags = SA_RESTART;
  for (int s : stop_signals) sigaction(s, &action, nullptr);
}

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
