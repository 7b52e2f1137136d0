// Runs a piece of a test as a user whom the files' permission bits bind. Root reads and writes
// whatever the bits say, so a test of what a folder's missing read right does must drop it: as
// root the work runs in a child process as the user "nobody" (uid and gid 65534), the tree it
// works on given to that user first; as anyone else it runs in this process as it is.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace other_user {

constexpr uid_t nobody = 65534;

// Gives folder and everything in it (links as themselves) to the user the work runs as, and lets
// that user search the test's own folders between own_root and it, so that only the bits the
// test sets bind it. False when a folder above own_root is closed to other users (a TMPDIR in a
// private home, say): the test cannot be made there without opening a folder not its own.
inline bool give_tree(const std::string& own_root, const std::string& folder) {
  if (geteuid() != 0) return true;
  namespace fs = std::filesystem;
  const fs::path top = fs::path(folder.substr(0, folder.size() - 1));
  const fs::path root = fs::path(own_root.substr(0, own_root.size() - 1));
  lchown(top.c_str(), nobody, nobody);
  for (const auto& e : fs::recursive_directory_iterator(top)) lchown(e.path().c_str(), nobody, nobody);
  for (fs::path up = top.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
    struct stat st;
    if (stat(up.c_str(), &st) != 0) return false;
    const bool own = up.string().compare(0, root.string().size(), root.string()) == 0;
    if (own) chmod(up.c_str(), (st.st_mode & 07777) | 0111);
    else if (!(st.st_mode & S_IXOTH)) return false;
  }
  return true;
}

// work's result (0 to 255) as the user the permission bits bind; -1 when the child could not
// become that user or ended otherwise.
inline int run_bound_by_permissions(const std::function<int()>& work) {
  if (geteuid() != 0) return work();
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(255);
    _exit(work() & 0xff);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace other_user
