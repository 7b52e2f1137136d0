// A share of one frame for main-thread work that is cut into slices: a loop over a model of a
// hundred thousand files counts each item against the budget and stops when it is spent, and
// the next frame's call goes on where it stopped. The frames in between draw the page and
// answer Quit.
#pragma once

#include <atomic>
#include <chrono>

class slice_budget {
 public:
  // Spent seconds from now; 0 or less is never spent (the whole job in one call).
  explicit slice_budget(double seconds);

  // Counts one item done; true once the time is up. At least one item is done per slice, so
  // every call makes progress. The clock is read every few items only: an item is small.
  bool spent();
  // Whether the time is up, read now; counts nothing.
  bool over() const;
  // The whole milliseconds left, for a wait within the slice: 0 once the time is up or in the
  // smallest slices of the tests, and a day when the budget has no end.
  int milliseconds_left() const;

 private:
  std::chrono::steady_clock::time_point end_;
  bool unlimited_;
  int items_ = 0;
};

// For tests: when above 0, every budget is spent after this many items, whatever the time, and
// leaves no time to wait, so a job is run in the smallest slices.
extern std::atomic<int> slice_items_for_tests;
