// Regular files whose data does not come until the test lets it: a small file system served by
// the test itself (FUSE) and mounted on a folder, as a network volume that stopped answering
// looks to a program. A program that reads one of its files waits inside the read, however it
// opened the file, until the test lets the reads of that file through or a signal interrupts
// the read (which then fails with EINTR, as a pipe's does). Only root can mount it;
// mounted() is false where it cannot be mounted, and the test then has nothing to hold with.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

class stalled_files {
 public:
  // Mounts on folder (ending with "/", made when missing) a file system of the named files, each
  // holding content; reads of every file wait until let through.
  stalled_files(const std::string& folder, const std::vector<std::string>& names,
                const std::string& content = "held\n")
      : folder_(folder), names_(names), content_(content), released_(names.size(), false) {
    make_folders(folder);
    if (geteuid() != 0) return;
    device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) return;
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
    if (mount("stalled", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      close(device_);
      device_ = -1;
      return;
    }
    mounted_ = true;
    server_ = std::thread([this] { serve(); });
  }
  ~stalled_files() {
    if (!mounted_) return;
    umount2(folder_.c_str(), MNT_DETACH);
    stop_ = true;
    server_.join();
    close(device_);  // ends every read still waiting, with an error
  }
  stalled_files(const stalled_files&) = delete;
  stalled_files& operator=(const stalled_files&) = delete;

  bool mounted() const { return mounted_; }
  std::string path(const std::string& name) const { return folder_ + name; }

  // Lets the reads of the file through, those waiting and every later one.
  void release(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t i = index_of(name);
    if (i >= names_.size()) return;
    released_[i] = true;
    for (auto read = waiting_.begin(); read != waiting_.end();) {
      if (read->node == i + 2) {
        answer_read(*read);
        read = waiting_.erase(read);
      } else {
        ++read;
      }
    }
  }
  // Holds the later reads of every file again.
  void hold_again() {
    std::lock_guard<std::mutex> hold(lock_);
    std::fill(released_.begin(), released_.end(), false);
  }

 private:
  struct read_request {
    uint64_t unique, node, offset;
    uint32_t size;
  };

  size_t index_of(const std::string& name) const {
    return static_cast<size_t>(std::find(names_.begin(), names_.end(), name) - names_.begin());
  }

  void reply(uint64_t unique, int error, const void* data = nullptr, size_t size = 0) {
    fuse_out_header out{};
    out.len = static_cast<uint32_t>(sizeof out + size);
    out.error = -error;
    out.unique = unique;
    std::vector<char> message(sizeof out + size);
    std::memcpy(message.data(), &out, sizeof out);
    if (size) std::memcpy(message.data() + sizeof out, data, size);
    (void)!write(device_, message.data(), message.size());
  }

  void answer_read(const read_request& r) {
    const size_t from = std::min<size_t>(r.offset, content_.size());
    const size_t size = std::min<size_t>(r.size, content_.size() - from);
    reply(r.unique, 0, content_.data() + from, size);
  }

  fuse_attr attributes(uint64_t node) const {
    fuse_attr a{};
    a.ino = node;
    a.atime = a.mtime = a.ctime = static_cast<uint64_t>(std::time(nullptr));
    a.blksize = 4096;
    if (node == FUSE_ROOT_ID) {
      a.mode = S_IFDIR | 0755;
      a.nlink = 2;
    } else {
      a.mode = S_IFREG | 0644;
      a.nlink = 1;
      a.size = content_.size();
      a.blocks = 1;
    }
    return a;
  }

  void serve() {
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    while (!stop_) {
      pollfd p{device_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = read(device_, buffer.data(), buffer.size());
      if (got < static_cast<ssize_t>(sizeof(fuse_in_header))) {
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
        if (got < 0) return;
        continue;
      }
      fuse_in_header in;
      std::memcpy(&in, buffer.data(), sizeof in);
      const char* body = buffer.data() + sizeof in;
      std::lock_guard<std::mutex> hold(lock_);
      switch (in.opcode) {
        case FUSE_INIT: {
          fuse_init_in init;
          std::memcpy(&init, body, sizeof init);
          fuse_init_out out{};
          out.major = FUSE_KERNEL_VERSION;
          out.minor = FUSE_KERNEL_MINOR_VERSION;
          out.max_readahead = init.max_readahead;
          out.max_background = 16;
          out.congestion_threshold = 12;
          out.max_write = 65536;
          out.time_gran = 1;
          reply(in.unique, 0, &out, sizeof out);
          break;
        }
        case FUSE_LOOKUP: {
          const size_t i = index_of(body);
          if (in.nodeid != FUSE_ROOT_ID || i >= names_.size()) {
            reply(in.unique, ENOENT);
            break;
          }
          fuse_entry_out out{};
          out.nodeid = i + 2;
          out.attr = attributes(out.nodeid);
          reply(in.unique, 0, &out, sizeof out);
          break;
        }
        case FUSE_GETATTR: {
          fuse_attr_out out{};
          out.attr = attributes(in.nodeid);
          reply(in.unique, 0, &out, sizeof out);
          break;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
          fuse_open_out out{};
          reply(in.unique, 0, &out, sizeof out);
          break;
        }
        case FUSE_READ: {
          fuse_read_in r;
          std::memcpy(&r, body, sizeof r);
          const read_request request{in.unique, in.nodeid, r.offset, r.size};
          if (in.nodeid >= 2 && released_[in.nodeid - 2]) answer_read(request);
          else waiting_.push_back(request);
          break;
        }
        case FUSE_READDIR: {
          fuse_read_in r;
          std::memcpy(&r, body, sizeof r);
          std::vector<std::string> entries = {".", ".."};
          entries.insert(entries.end(), names_.begin(), names_.end());
          std::vector<char> out;
          for (size_t i = r.offset; i < entries.size(); ++i) {
            const size_t size = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + entries[i].size());
            if (out.size() + size > r.size) break;
            std::vector<char> entry(size, 0);
            fuse_dirent d{};
            d.ino = i < 2 ? FUSE_ROOT_ID : i;
            d.off = i + 1;
            d.namelen = static_cast<uint32_t>(entries[i].size());
            d.type = i < 2 ? DT_DIR : DT_REG;
            std::memcpy(entry.data(), &d, FUSE_NAME_OFFSET);
            std::memcpy(entry.data() + FUSE_NAME_OFFSET, entries[i].data(), entries[i].size());
            out.insert(out.end(), entry.begin(), entry.end());
          }
          reply(in.unique, 0, out.data(), out.size());
          break;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_ACCESS:
          reply(in.unique, 0);
          break;
        case FUSE_INTERRUPT: {
          // A signal ends the wait of a held read as it ends a pipe's: the read fails with EINTR
          // (and one that is taken up again waits again). A read the system has stopped
          // for good (its process ends) could otherwise never end.
          fuse_interrupt_in stop;
          std::memcpy(&stop, body, sizeof stop);
          const auto read = std::find_if(waiting_.begin(), waiting_.end(),
                                         [&](const read_request& r) { return r.unique == stop.unique; });
          if (read == waiting_.end()) {
            reply(in.unique, EAGAIN);  // not seen yet: the system sends it again
            break;
          }
          reply(read->unique, EINTR);
          waiting_.erase(read);
          break;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
          break;
        default:
          reply(in.unique, ENOSYS);
          break;
      }
    }
  }

  std::string folder_;
  std::vector<std::string> names_;
  std::string content_;
  std::vector<bool> released_;
  std::vector<read_request> waiting_;
  std::mutex lock_;
  int device_ = -1;
  bool mounted_ = false;
  std::atomic<bool> stop_{false};
  std::thread server_;
};
