// Another program takes a new copy's name at the last moment: just before the install makes the
// copy's folder (the hook the folder maker calls then), after every check of the name. What it
// puts there, and what the test expects of it afterwards: untouched, and not emptied by a Cancel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "install/folder_cleanup.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace name_taken_meanwhile {

enum class what { folder_with_a_file, link_to_nowhere };

struct taking {
  what kind = what::folder_with_a_file;
  std::string folder;  // where it was put (ending "/"), once the hook has run
};
inline taking& now() {
  static taking t;
  return t;
}

inline std::string link_target(const std::string& folder) { return folder.substr(0, folder.size() - 1) + " (gone)"; }

inline void take(const std::string& folder) {
  now().folder = folder;
  const std::string name = folder.substr(0, folder.size() - 1);
  if (now().kind == what::folder_with_a_file) {
    make_folders(folder);
    write_whole_file(folder + "mine.txt", "the user's own\n");
  } else {
    EXPECT_EQ(symlink(link_target(folder).c_str(), name.c_str()), 0);
  }
}

// While it lives, the install's folder maker finds the name taken as `kind` says.
struct armed {
  explicit armed(what kind) {
    now() = taking{};
    now().kind = kind;
    new_copy_folder_about_to_be_made_for_tests = take;
  }
  ~armed() { new_copy_folder_about_to_be_made_for_tests = nullptr; }
  armed(const armed&) = delete;
  armed& operator=(const armed&) = delete;
};

inline const char* name_of(what kind) {
  return kind == what::folder_with_a_file ? "a folder with a file" : "a link to nowhere";
}

// What was put there is there as it was put: the folder holds its one file and nothing else (no
// folder of the install's), the link still leads nowhere.
inline void expect_untouched(const std::string& folder) {
  ASSERT_EQ(now().folder, folder) << "nothing was put at the name at the last moment";
  if (now().kind == what::folder_with_a_file) {
    EXPECT_EQ(read_whole_file(folder + "mine.txt"), "the user's own\n");
    EXPECT_EQ(run_process({"ls", "-A", folder}).out, "mine.txt\n");
  } else {
    char target[4096];
    const ssize_t n = readlink(folder.substr(0, folder.size() - 1).c_str(), target, sizeof target);
    EXPECT_EQ(n > 0 ? std::string(target, static_cast<size_t>(n)) : "", link_target(folder));
    EXPECT_FALSE(path_exists(link_target(folder)));
  }
}

}  // namespace name_taken_meanwhile
