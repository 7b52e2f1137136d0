#include "runtime/background_job.h"

#include <utility>

#include "platform/event_wait.h"
#include "runtime/worker_pool.h"

namespace {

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
  wait();
  escaped_.clear();
  pool_ = new UTL_worker_threads(1, 1);
  pool_->wake_owner(UTL_worker_threads::wake::each_task);
  pool_->enqueue_task(new function_task(std::move(work)));
}

bool background_job::finished(int wait_ms) {
  if (!pool_) return false;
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
  while (UTL_work_task* done = pool_->wait_retired_tasks()) {
    done->check_error(escaped_);
    delete done;
  }
  retire();
}

void background_job::retire() {
  delete pool_;
  pool_ = nullptr;
}
