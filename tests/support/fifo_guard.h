// Keeps a test that may open a FIFO for reading from hanging for ever when the program waits for
// a writer that never comes. While a guard lives, after a generous wait (a guard, not a measure
// of speed), the FIFO is opened for writing and closed again, over and over: an open waiting for
// a writer goes on, and reads the end at once. A program that never waits is never helped so.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class fifo_guard {
 public:
  explicit fifo_guard(std::string fifo, int seconds = 60) : fifo_(std::move(fifo)) {
    helper_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (woken_.wait_for(lock, std::chrono::seconds(seconds), [this] { return ending_; })) return;
      while (!woken_.wait_for(lock, std::chrono::milliseconds(20), [this] { return ending_; })) {
        // ENXIO while nobody has the FIFO open for reading.
        const int writer = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
          released_ = true;
          close(writer);
        }
      }
    });
  }
  ~fifo_guard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    woken_.notify_all();
    helper_.join();
  }
  // Whether something waited on the FIFO for a writer and had to be let go.
  bool released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }

 private:
  std::string fifo_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool ending_ = false, released_ = false;
  std::thread helper_;
};
