// A FIFO where the program must never wait for one (a disc's file that is no file), and the
// guard that keeps a test from hanging when the program does wait: once its grace is over, the
// guard opens the FIFO for writing again and again, which lets a reader held in its open go on
// (it then reads an empty file), and notes that it had to.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class fifo_unblocker {
 public:
  // Makes the FIFO at path (made() tells whether it could).
  explicit fifo_unblocker(const std::string& path, double grace_seconds = 20)
      : path_(path), made_(mkfifo(path.c_str(), 0644) == 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_seconds);
    guard_ = std::thread([this, until] {
      std::unique_lock<std::mutex> lock(m_);
      if (cv_.wait_until(lock, until, [this] { return stop_; })) return;
      while (!cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; })) {
        const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        had_to_ = true;
        close(fd);
      }
    });
  }
  ~fifo_unblocker() { stop(); }
  fifo_unblocker(const fifo_unblocker&) = delete;
  fifo_unblocker& operator=(const fifo_unblocker&) = delete;

  bool made() const { return made_; }
  // Whether a reader was held in the FIFO's open past the grace.
  bool had_to_unblock() const { return had_to_; }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    if (guard_.joinable()) guard_.join();
  }

 private:
  std::string path_;
  bool made_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<bool> had_to_{false};
  std::thread guard_;
};
