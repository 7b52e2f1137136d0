// Watches the unpacks of one file for the largest file in the folder it is unpacked in: the
// staged file as it grows, before it is checked and moved into place. Installed as the extract
// writer's hook (replace_writer_wrote_for_tests), it runs on the unpacking threads after each
// piece written.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace staged_size_watch {

inline std::string& leaf() {
  static std::string watched;
  return watched;
}
inline std::atomic<uint64_t>& largest() {
  static std::atomic<uint64_t> seen{0};
  return seen;
}

// Watches the unpacks of the file named watched_leaf from now on; the largest seen is 0.
inline void watch(const std::string& watched_leaf) {
  leaf() = watched_leaf;
  largest() = 0;
}

// The hook: after a piece of target is written, notes the largest regular file beside it.
inline void note(const std::string& target) {
  const size_t slash = target.rfind('/');
  if (slash == std::string::npos || target.compare(slash + 1, std::string::npos, leaf()) != 0) return;
  DIR* d = opendir(target.substr(0, slash + 1).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    uint64_t size = static_cast<uint64_t>(st.st_size), was = largest().load();
    while (size > was && !largest().compare_exchange_weak(was, size)) {
    }
  }
  closedir(d);
}

}  // namespace staged_size_watch
