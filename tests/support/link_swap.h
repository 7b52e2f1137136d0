// The user's folder that a link, put in place of a folder the installer works in, leads to: a
// few files where the installer's work would land were the link followed, and a watch of every
// change made in it (an entry made, written, moved or deleted), so that a test can say that
// nothing appeared there or went from it, not even for a moment.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace link_swap {

// "<folder> aside", beside it (folder ends "/"; so does the result).
inline std::string aside_of(const std::string& folder) {
  return folder.substr(0, folder.size() - 1) + " aside/";
}

// Moves folder aside (aside_of) and puts a link to target at its name; false when either failed.
inline bool swap_for_link(const std::string& folder, const std::string& target) {
  const std::string name = folder.substr(0, folder.size() - 1);
  const std::string aside = aside_of(folder);
  return rename(name.c_str(), aside.substr(0, aside.size() - 1).c_str()) == 0 &&
         symlink(target.c_str(), name.c_str()) == 0;
}

// Every real folder directly inside folder whose name begins with prefix ("" takes any).
inline std::vector<std::string> folders_in(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string leaf = e.path().filename().string();
    if (e.is_directory() && !e.is_symlink() && leaf.compare(0, prefix.size(), prefix) == 0)
      out.push_back(folder + leaf + "/");
  }
  return out;
}

// What a test has a swap put in place of the staging folder (each swapped folder moved aside):
// a link to the user's folder at its name, a link at the name of each folder inside it whose name
// begins with inner_prefix, or a folder of the user's with a file in it at its name.
enum class swap_kind { staging_link, inner_links, staging_folder };
struct planned_swap {
  swap_kind kind = swap_kind::staging_link;
  std::string staging, target, inner_prefix;
  std::atomic<int> unpacks{0};
  std::atomic<bool> swapped{false};
  std::atomic<int> folders_swapped{0};
  // The swap once unpacks are held (swap_once_unpacks_held): how many must have begun, and the
  // gate they wait at.
  int hold_unpacks = 1;
  int arrived = 0;
  bool released = false, gate_timed_out = false;
  std::mutex gate;
  std::condition_variable opened;
};
inline planned_swap& planned() {
  static planned_swap p;
  return p;
}
inline void plan(swap_kind kind, const std::string& staging, const std::string& target,
                 const std::string& inner_prefix = "") {
  planned_swap& p = planned();
  p.kind = kind;
  p.staging = staging;
  p.target = target;
  p.inner_prefix = inner_prefix;
  p.unpacks = 0;
  p.swapped = false;
  p.folders_swapped = 0;
  std::lock_guard<std::mutex> g(p.gate);
  p.hold_unpacks = 1;
  p.arrived = 0;
  p.released = p.gate_timed_out = false;
}
// Makes the planned swap now; planned().swapped says whether it was made (every folder of it),
// folders_swapped how many folders it moved aside.
inline void swap_now() {
  planned_swap& p = planned();
  switch (p.kind) {
    case swap_kind::staging_link:
      p.swapped = swap_for_link(p.staging, p.target);
      p.folders_swapped = p.swapped ? 1 : 0;
      break;
    case swap_kind::inner_links: {
      bool all = true;
      int count = 0;
      for (const std::string& folder : folders_in(p.staging, p.inner_prefix)) {
        const bool done = swap_for_link(folder, p.target);
        all = all && done;
        count += done;
      }
      p.folders_swapped = count;
      p.swapped = all && count > 0;
      break;
    }
    case swap_kind::staging_folder: {
      const std::string aside = aside_of(p.staging);
      p.swapped = rename(p.staging.substr(0, p.staging.size() - 1).c_str(), aside.substr(0, aside.size() - 1).c_str()) == 0;
      make_folders(p.staging);
      write_whole_file(p.staging + "mine.txt", "the user's own\n");
      break;
    }
  }
}
// For the install engine's hook as an unpack begins: the planned swap, as the first unpack begins.
inline void swap_at_first_unpack(const std::string&) {
  if (planned().unpacks++ == 0) swap_now();
}

// For the same hook, where unpacks run on several workers at once: each unpack that begins waits
// (its stage folder made and held) until planned().hold_unpacks have begun; the last of them makes
// the planned swap and lets them all go on. Every unpack that is running is then at a known point,
// and no other has made its folder yet. Unpacks that begin later go straight on. A gate that
// never fills lets them go after two minutes and says so (gate_timed_out).
inline void swap_once_unpacks_held(const std::string&) {
  planned_swap& p = planned();
  std::unique_lock<std::mutex> g(p.gate);
  ++p.unpacks;
  if (p.released) return;
  if (++p.arrived >= p.hold_unpacks) {
    swap_now();
    p.released = true;
    p.opened.notify_all();
    return;
  }
  if (!p.opened.wait_for(g, std::chrono::minutes(2), [&] { return p.released; })) {
    p.gate_timed_out = p.released = true;
    p.opened.notify_all();
  }
}

// For the hook as a folder is made inside a held one, before it is held: a link to the target put
// at the name of the first folder made whose name begins with inner_prefix (its folder moved aside).
inline void swap_made_folder_for_link(const std::string& folder) {
  planned_swap& p = planned();
  const std::string leaf = std::filesystem::path(folder.substr(0, folder.size() - 1)).filename().string();
  if (leaf.compare(0, p.inner_prefix.size(), p.inner_prefix) != 0 || p.unpacks++ != 0) return;
  p.swapped = swap_for_link(folder, p.target);
  p.folders_swapped = p.swapped ? 1 : 0;
}

class user_folder {
 public:
  // Files of the user's at the names the installer's work folders use inside its staging folder.
  explicit user_folder(const std::string& root) : root_(root) {
    for (const char* f : {"precious.txt", "0/mine.txt", "3/mine.txt", "unpack 1/mine.txt", "unpack 7/mine.txt",
                          "here/precious.txt"}) {
      const std::string path = root_ + f;
      make_folders(path.substr(0, path.rfind('/') + 1));
      write_whole_file(path, std::string("the user's ") + f + "\n");
    }
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    watch(root_);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_))
      if (e.is_directory() && !e.is_symlink()) watch(e.path().string() + "/");
    before_ = contents();
  }
  ~user_folder() {
    if (fd_ >= 0) close(fd_);
  }
  user_folder(const user_folder&) = delete;
  user_folder& operator=(const user_folder&) = delete;

  const std::string& root() const { return root_; }

  // Nothing changed in it since it was made: no change came, and every file reads as before.
  void expect_untouched() {
    EXPECT_EQ(changes(), std::vector<std::string>{});
    EXPECT_EQ(contents(), before_);
  }

 private:
  void watch(const std::string& folder) {
    const int wd = inotify_add_watch(fd_, folder.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                         IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW);
    EXPECT_GE(wd, 0) << folder;
    folders_[wd] = folder;
  }
  // What came since the last call, one "<folder><name> <event mask>" line each.
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        out.push_back(folders_[e->wd] + (e->len ? e->name : "") + " " + std::to_string(e->mask));
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return out;
  }
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> out;
    std::error_code gone;  // a folder deleted whole lists as empty
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_, gone))
      out[e.path().string()] = e.is_directory() ? "folder" : read_whole_file(e.path().string());
    return out;
  }

  std::string root_;
  int fd_ = -1;
  std::map<int, std::string> folders_;
  std::map<std::string, std::string> before_;
};

// A folder of the user's that a swap put in place of one of the installer's (user_folder's files
// in it, watched), for the test to take once the swap is made; nullptr until then.
inline std::atomic<user_folder*>& folder_put() {
  static std::atomic<user_folder*> folder{nullptr};
  return folder;
}

// For the hook as a folder is made inside a held one, before it is held: the first folder made
// whose name begins with inner_prefix moved aside, and a folder of the user's put at its name
// (folder_put).
inline void swap_made_folder_for_users_folder(const std::string& folder) {
  planned_swap& p = planned();
  const std::string leaf = std::filesystem::path(folder.substr(0, folder.size() - 1)).filename().string();
  if (leaf.compare(0, p.inner_prefix.size(), p.inner_prefix) != 0 || p.unpacks++ != 0) return;
  const std::string aside = aside_of(folder);
  p.swapped = rename(folder.substr(0, folder.size() - 1).c_str(), aside.substr(0, aside.size() - 1).c_str()) == 0;
  p.folders_swapped = p.swapped ? 1 : 0;
  delete folder_put().exchange(new user_folder(folder));
}

}  // namespace link_swap
