// A folder tree deeper than a process may hold descriptors open under the usual limit of 1,024,
// and, being made through descriptors, deeper than a path can name if asked: for the tree delete,
// which must reach the bottom of any tree without following a link. Files and links lie at
// several depths, and deep down a link leads to a folder of the user's outside the tree.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_tree.h"

namespace deep_tree {

// The soft limit of open descriptors lowered to the usual 1,024 for the guard's lifetime.
class usual_descriptor_limit {
 public:
  usual_descriptor_limit() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(1024, saved_.rlim_max);
    lowered_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~usual_descriptor_limit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  usual_descriptor_limit(const usual_descriptor_limit&) = delete;
  usual_descriptor_limit& operator=(const usual_descriptor_limit&) = delete;
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// Makes levels folders all named name, a chain below folder (ending "/"), each made relative to
// the one above, so the chain may go deeper than a path can name. at_level(fd, level) is called
// with each level's folder open, from 1 down. True once every level is made.
template <typename AtLevel>
bool make_chain(const std::string& folder, int levels, const std::string& name, AtLevel at_level) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; fd >= 0 && level <= levels; ++level) {
    const int next = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(fd);
    fd = next;
    if (fd >= 0) at_level(fd, level);
  }
  if (fd < 0) return false;
  close(fd);
  return true;
}

inline bool make_chain(const std::string& folder, int levels, const std::string& name) {
  return make_chain(folder, levels, name, [](int, int) {});
}

// tree/ in a scratch folder: a chain of folders all named name, depth levels deep, each made
// relative to the one above. Every hundredth level holds a file, a link to it and a link to
// nowhere; ten levels above the bottom a link leads to outside/, the user's folder beside the
// tree, and the bottom holds a file and a link back up the tree. What the tree delete leaves is
// taken away by rm, which reaches any depth.
struct chain {
  temp_tree t;
  std::string root = t.path() + "tree/";
  std::string outside = t.path() + "outside/";
  int depth;
  std::string name;
  bool made = false;  // every level

  chain(int levels, const std::string& folder_name) : depth(levels), name(folder_name) {
    t.write("outside/precious.txt", "keep me");
    t.write("outside/inner/mine.txt", "mine");
    make_folders(root);
    made = make_chain(root, depth, name, [&](int fd, int level) {
      if (level % 100 == 0) {
        write_at(fd, "file", "level " + std::to_string(level));
        symlinkat("file", fd, "to file");
        symlinkat("nowhere", fd, "to nowhere");
      }
      if (level == depth - 10) symlinkat(outside.c_str(), fd, "to outside");
      if (level == depth) {
        write_at(fd, "bottom", "the bottom");
        symlinkat("../../..", fd, "up");
      }
    });
  }
  ~chain() { run_process({"rm", "-rf", "--", t.path()}); }
  chain(const chain&) = delete;
  chain& operator=(const chain&) = delete;

  // The path of the folder levels below the tree's own.
  std::string below(int levels) const {
    std::string path = root;
    for (int i = 0; i < levels; ++i) path += name + "/";
    return path;
  }
  bool past_path_max() const { return below(depth).size() >= PATH_MAX; }

  void expect_outside_untouched() const {
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(outside))
      entries.push_back(e.path().string().substr(outside.size()) + (e.is_directory() ? "/" : ""));
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"inner/", "inner/mine.txt", "precious.txt"}));
    EXPECT_EQ(read_whole_file(outside + "precious.txt"), "keep me");
    EXPECT_EQ(read_whole_file(outside + "inner/mine.txt"), "mine");
  }

 private:
  static void write_at(int fd, const char* name, const std::string& text) {
    const int file = openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file < 0) return;
    if (write(file, text.data(), text.size()) < 0) {
      // The tree's contents matter only as entries to delete.
    }
    close(file);
  }
};

}  // namespace deep_tree
