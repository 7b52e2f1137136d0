/*
 * Keeps the call in an atomic pointer, so setting and running it never see a torn value; null runs
 * nothing.
 */
#include "platform/before_wait.h"

#include <atomic>

namespace {
std::atomic<void (*)()> before_wait{nullptr};
}  // namespace

void platform_set_before_wait(void (*call)()) { before_wait.store(call); }

void platform_before_wait() {
  if (void (*call)() = before_wait.load()) call();
}
