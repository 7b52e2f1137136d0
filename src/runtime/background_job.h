// One piece of work on a thread of its own while the frames go on: the owner (the main thread)
// starts it, polls it once a frame and reads what it made once it has ended. Its end wakes the
// frame's wait, so the owner acts on it at once. The work touches only data the owner leaves
// alone until the job has ended.
#pragma once

#include <functional>
#include <string>

class UTL_worker_threads;

class background_job {
 public:
  background_job() = default;
  // Waits for work under way.
  ~background_job();
  background_job(const background_job&) = delete;
  background_job& operator=(const background_job&) = delete;

  // Starts work; the job must be idle.
  void start(std::function<void()> work);
  // True once the work started last has ended; the job is then idle again and what the work
  // wrote is the owner's. False while it runs (the frame's wait is then woken by its end) and
  // when nothing runs. Waits up to wait_ms milliseconds for the end: short work then ends in
  // the step that started it, without costing a frame.
  bool finished(int wait_ms = 0);
  // Waits for work under way to end; nothing when idle.
  void wait();
  bool running() const { return pool_ != nullptr; }
  // Why the last work ended early: the message of an exception that escaped it, else "".
  const std::string& escaped() const { return escaped_; }

 private:
  void retire();

  UTL_worker_threads* pool_ = nullptr;
  std::string escaped_;
};
