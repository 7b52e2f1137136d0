// Scratch space for fuzz targets whose code under test reads from disk. Each process has its own
// folder "<pid>/" inside "<target>.scratch/", next to the target's program in the build folder,
// removed when the fuzzer exits. A run that halts (a crash, a timeout, the memory limit) exits
// without that, so each start first removes the folders of processes that are gone.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fuzz_scratch {

inline void remove_tree(const std::string& path) {
  nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) { std::remove(p); return 0; }, 16,
       FTW_DEPTH | FTW_PHYS);
}

// Removes the folders left in base by processes that no longer run; a folder whose process
// still runs (another job of the same target) is kept.
inline void remove_stale(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) remove_tree(base + e->d_name);
  }
  closedir(dir);
}

// The process's own scratch folder, with a trailing slash: made empty on first use.
inline const std::string& folder() {
  static const std::string made = [] {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) std::abort();
    std::string base = std::string(exe, static_cast<size_t>(n)) + ".scratch/";
    if (mkdir(base.c_str(), 0755) != 0 && errno != EEXIST) std::abort();
    remove_stale(base);
    std::string own = base + std::to_string(getpid());
    remove_tree(own);  // left by an earlier process of the same id
    if (mkdir(own.c_str(), 0700) != 0) std::abort();
    char real[PATH_MAX];
    if (!realpath(own.c_str(), real)) std::abort();
    return std::string(real) + "/";
  }();
  static const bool cleanup = std::atexit([] { remove_tree(folder()); }) == 0;
  (void)cleanup;
  return made;
}

// The scratch file that write() fills.
inline const std::string& path() {
  static const std::string file = folder() + "input";
  return file;
}

// Writes prefix then the input bytes over the scratch file and returns its path.
inline const std::string& write(const uint8_t* data, size_t size, const char* prefix = "") {
  const std::string& p = path();
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << prefix;
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return p;
}

}  // namespace fuzz_scratch
