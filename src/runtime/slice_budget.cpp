/*
 * Implements the frame budget: the deadline is fixed at construction, spent() counts items and
 * reads the steady clock only on every sixteenth, and over() and milliseconds_left() read it at
 * once.
 */
#include "runtime/slice_budget.h"

std::atomic<int> slice_items_for_tests{0};

namespace {
// Items between two looks at the clock: a look costs about as much as a small item.
constexpr int items_per_clock_read = 16;
}  // namespace

slice_budget::slice_budget(double seconds)
    : end_(std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))),
      unlimited_(seconds <= 0) {}

bool slice_budget::spent() {
  ++items_;
  // A positive test count overrides the clock: with 3, the third call returns true.
  if (const int forced = slice_items_for_tests.load(std::memory_order_relaxed); forced > 0) return items_ >= forced;
  // Unlimited budgets never read the clock; others read it only on items 16, 32 and so on.
  if (unlimited_ || items_ % items_per_clock_read != 0) return false;
  return std::chrono::steady_clock::now() >= end_;
}

bool slice_budget::over() const {
  if (const int forced = slice_items_for_tests.load(std::memory_order_relaxed); forced > 0) return items_ >= forced;
  return !unlimited_ && std::chrono::steady_clock::now() >= end_;
}

int slice_budget::milliseconds_left() const {
  if (slice_items_for_tests.load(std::memory_order_relaxed) > 0) return 0;
  if (unlimited_) return 24 * 3600 * 1000;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
