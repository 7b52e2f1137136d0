/*
 * Runs one function on a one-thread worker pool. start waits out any earlier work, builds the pool
 * and enqueues a function_task. finished polls or waits for the retired task, copies its error
 * message into escaped_ and retires the pool, while wait drains every retired task. For tests,
 * start can wrap the work so it first blocks on a shared gate, which is listed globally by weak
 * pointer and opened by let_held_work_go_for_tests or by the owner's own wait.
 */
#include "runtime/background_job.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/event_wait.h"
#include "runtime/worker_pool.h"

// The gate that holds one piece of work before it begins (tests only).
struct background_job_hold {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;

  void pass() {
    std::unique_lock<std::mutex> lock(m);
    // The predicate makes a let_go that came before pass, or a spurious wake, behave correctly.
    cv.wait(lock, [this] { return open; });
  }
  void let_go() {
    {
      std::lock_guard<std::mutex> lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

namespace {

std::atomic<bool> holding{false};
std::mutex held_mutex;
// Weak pointers let a retired job's gate die while still listed; let_held_work_go_for_tests skips
// expired entries.
std::vector<std::weak_ptr<background_job_hold>> held;  // under held_mutex

class function_task : public UTL_work_task {
 public:
  explicit function_task(std::function<void()> work) : work_(std::move(work)) {}
  void do_it() override { work_(); }
  int check_error(std::string& message) override {
    message = escaped;
    return escaped.empty() ? 0 : 1;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

background_job::~background_job() { wait(); }

void background_job::start(std::function<void()> work) {
  // A busy job blocks here until its previous work ends, then drops that work's message.
  wait();
  escaped_.clear();
  if (holding.load(std::memory_order_relaxed)) {
    hold_ = std::make_shared<background_job_hold>();
    {
      std::lock_guard<std::mutex> lock(held_mutex);
      held.push_back(hold_);
    }
    // The lambda owns a reference to the gate, so it stays alive after retire resets hold_.
    work = [hold = hold_, work = std::move(work)] {
      hold->pass();
      work();
    };
  }
  pool_ = new UTL_worker_threads(1, 1);
  pool_->wake_owner(UTL_worker_threads::wake::each_task);
  pool_->enqueue_task(new function_task(std::move(work)));
}

void background_job::hold_new_work_for_tests(bool hold) {
  holding = hold;
  if (!hold) let_held_work_go_for_tests();
}

void background_job::let_held_work_go_for_tests() {
  std::vector<std::weak_ptr<background_job_hold>> going;
  {
    std::lock_guard<std::mutex> lock(held_mutex);
    // Taken under the lock and released outside it, so a gate's notify never runs while held_mutex
    // is held.
    going.swap(held);
  }
  for (const std::weak_ptr<background_job_hold>& h : going)
    if (std::shared_ptr<background_job_hold> hold = h.lock()) hold->let_go();
}

bool background_job::finished(int wait_ms) {
  if (!pool_) return false;
  // A positive wait_ms waits up to that many milliseconds; zero or less only polls.
  UTL_work_task* done = wait_ms > 0 ? pool_->wait_retired_tasks_for(wait_ms) : pool_->check_retired_tasks();
  if (done) {
    done->check_error(escaped_);
    delete done;
    retire();
    return true;
  }
  platform_watch_wakes();
  return false;
}

void background_job::wait() {
  if (!pool_) return;
  // The owner waits for the end, so work held for a test must begin.
  if (hold_) hold_->let_go();
  // Drains until the pool has no retired task left; the last task's message is what remains in
  // escaped_.
  while (UTL_work_task* done = pool_->wait_retired_tasks()) {
    done->check_error(escaped_);
    delete done;
  }
  retire();
}

void background_job::retire() {
  delete pool_;
  pool_ = nullptr;
  hold_.reset();
}
