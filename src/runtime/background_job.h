// One piece of work on a thread of its own while the frames go on: the owner (the main thread)
// starts it, polls it once a frame and reads what it made once it has ended. Its end wakes the
// frame's wait, so the owner acts on it at once. The work touches only data the owner leaves
// alone until the job has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>

class UTL_worker_threads;
struct background_job_hold;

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

  // For tests: while held, work started waits before it begins until its owner waits for it (as
  // a stop does) or the hold is let go, so that a test can act while the work is surely under
  // way, however fast the work or slow the machine. Holding again holds only work started after.
  static void hold_new_work_for_tests(bool hold);
  // For tests: lets the work held so far begin; work started afterwards is held while the hold
  // stays on.
  static void let_held_work_go_for_tests();

 private:
  void retire();

  UTL_worker_threads* pool_ = nullptr;
  std::shared_ptr<background_job_hold> hold_;  // set only for work started while held
  std::string escaped_;
};
