// What a test of the user's umask needs: the umask set for a guard's lifetime, every folder
// below a root with its permission bits, and the bits of each folder made inside a held folder
// (the install steps' staging folder and its stage folders), which are gone once the step ends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "files/extract_output.h"
#include "files/held_folder.h"

// The process's umask for the guard's lifetime; the program reads it afresh on both sides.
class umask_for_test {
 public:
  explicit umask_for_test(mode_t mask) : old_(umask(mask)) { reread_umask_for_tests(); }
  ~umask_for_test() {
    umask(old_);
    reread_umask_for_tests();
  }
  umask_for_test(const umask_for_test&) = delete;
  umask_for_test& operator=(const umask_for_test&) = delete;

 private:
  mode_t old_;
};

inline std::string umask_shown(mode_t mask) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "umask %04o", static_cast<unsigned>(mask));
  return shown;
}

// A umask and the bits of a folder the program makes for the user under it.
struct folder_umask_row {
  mode_t mask;
  mode_t folder;
};
// The umasks a whole flow runs under: the usual one, one that lets the group write, and one that
// keeps every other account out.
inline const folder_umask_row folder_umask_rows[] = {{022, 0755}, {002, 0775}, {077, 0700}};
// Umasks that would take the owner's own bits too. A whole flow cannot run under them for an
// account other than root (the files it writes for itself would be closed to it), so the makes
// themselves are tried under them.
inline const folder_umask_row owner_taking_umask_rows[] = {{0277, 0700}, {0777, 0700}};

using folder_bits = std::map<std::string, mode_t>;

// Every folder below root and root itself (paths ending "/"), with its permission bits; a link
// is not followed. Empty when root is no folder.
inline folder_bits folder_modes(const std::string& root) {
  namespace fs = std::filesystem;
  folder_bits out;
  std::error_code ec;
  auto bits = [](const fs::file_status& s) { return static_cast<mode_t>(s.permissions()) & 07777; };
  const fs::file_status top = fs::symlink_status(root, ec);
  if (ec || !fs::is_directory(top)) return out;
  out[root.back() == '/' ? root : root + "/"] = bits(top);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status s = it->symlink_status(ec);
    if (!ec && fs::is_directory(s)) out[it->path().string() + "/"] = bits(s);
  }
  return out;
}

// The folders of after that before does not hold.
inline folder_bits folders_made(const folder_bits& before, const folder_bits& after) {
  folder_bits made;
  for (const auto& [path, mode] : after)
    if (!before.count(path)) made[path] = mode;
  return made;
}

// The folders whose bits are not want, a line each ("path 0755"); empty when there is none.
inline std::string folders_without(const folder_bits& folders, mode_t want) {
  std::string out;
  for (const auto& [path, mode] : folders)
    if (mode != want) {
      char bits[8];
      std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(mode));
      out += path + " " + bits + "\n";
    }
  return out;
}

// While it lives, notes each folder made inside a held folder with the bits it was made with,
// on whichever thread makes it.
class held_folders_made {
 public:
  held_folders_made() {
    reset();
    made_inside_for_tests = note;
  }
  ~held_folders_made() {
    made_inside_for_tests = nullptr;
    reset();
  }
  held_folders_made(const held_folders_made&) = delete;
  held_folders_made& operator=(const held_folders_made&) = delete;

  folder_bits folders() const {
    std::lock_guard<std::mutex> g(lock());
    return noted();
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static folder_bits& noted() {
    static folder_bits f;
    return f;
  }
  static void reset() {
    std::lock_guard<std::mutex> g(lock());
    noted().clear();
  }
  static void note(const std::string& folder) {
    struct stat st;
    const mode_t bits = lstat(folder.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    std::lock_guard<std::mutex> g(lock());
    noted()[folder] = bits;
  }
};
