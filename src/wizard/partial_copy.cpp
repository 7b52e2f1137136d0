#include "wizard/partial_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "files/file_ops.h"
#include "install/folder_cleanup.h"
#include "install/wizard_globals.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "shell/log.h"

namespace {

// A fixed buffer and fixed records rather than strings: the stop watch may read them while the
// process exits and its static objects are destroyed.
struct partial_copy_record {
  std::mutex lock;
  char folder[4096] = "";
  new_copy_folders made;
};
partial_copy_record record;

struct taken_copy {
  std::string folder;
  new_copy_folders made;
};

taken_copy take_copy() {
  std::lock_guard<std::mutex> hold(record.lock);
  taken_copy copy{record.folder, record.made};
  record.folder[0] = '\0';
  record.made = new_copy_folders{};
  return copy;
}

// Whether the name leads to the very folder the install made: not to a link put in its place
// (whatever it leads to), nor to another folder made there since.
bool still_the_copy(const std::string& path, const taken_copy& copy) {
  return copy.made.copy.known() && identity_of_folder(path) == copy.made.copy;
}

std::string deleted_line(const std::string& folder, int code) {
  return code ? "WARNING: could not delete the partial copy " + log_text(folder) + ": " + std::to_string(code)
              : "Deleted the partial copy " + log_text(folder);
}

std::string not_the_copy_line(const std::string& folder) {
  return "WARNING: " + log_text(folder) + " is no longer the partial copy this run made; what is there stays";
}

}  // namespace

bool partial_copy_make() {
  new_copy_folders made;
  if (make_new_copy_folder(&made) != 0) return false;
  std::lock_guard<std::mutex> hold(record.lock);
  std::snprintf(record.folder, sizeof record.folder, "%s", dest_dir_path.c_str());
  record.made = made;
  return true;
}

std::string partial_copy_folder() {
  std::lock_guard<std::mutex> hold(record.lock);
  return record.folder;
}

void partial_copy_forget() { take_copy(); }

std::atomic<void (*)(const std::string& aside)> partial_copy_moved_aside_for_tests{nullptr};
std::atomic<void (*)(const std::string& folder)> partial_copy_looked_for_tests{nullptr};

void partial_copy_delete(const std::string& destination) {
  const taken_copy copy = take_copy();
  if (copy.folder.empty() || copy.folder != destination) return;
  // The delete checks the folder's identity again as it opens it: a folder put at the name
  // between the two is left as it is (ESTALE).
  int code = ESTALE;
  if (still_the_copy(copy.folder, copy)) {
    if (auto looked = partial_copy_looked_for_tests.load()) looked(copy.folder);
    code = recursive_delete_folder_if(copy.folder, copy.made.copy);
  }
  xer << (code == ESTALE ? not_the_copy_line(copy.folder) : deleted_line(copy.folder, code)) << "\n";
  xer.flush();
  if (code == 0) remove_new_copy_folders_above(copy.folder, copy.made);
}

void partial_copy_delete_now() {
  const taken_copy copy = take_copy();
  if (copy.folder.empty()) return;
  const std::string& folder = copy.folder;
  if (!still_the_copy(folder, copy)) {
    shell_log_line_now(not_the_copy_line(folder));
    return;
  }
  if (auto looked = partial_copy_looked_for_tests.load()) looked(folder);
  const std::string path = folder.substr(0, folder.size() - 1);
  const size_t slash = path.rfind('/');
  std::string aside = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".deleting-XXXXXX";
  // A folder renamed onto the empty one mkdtemp made takes its place.
  bool moved = false;
  if (mkdtemp(&aside[0])) {
    moved = rename(path.c_str(), aside.c_str()) == 0;
    if (!moved) rmdir(aside.c_str());
  }
  if (auto aside_now = partial_copy_moved_aside_for_tests.load(); aside_now && moved) aside_now(aside + "/");
  // What was moved aside is deleted only while it is the folder made: one that took the name
  // between the check and the move goes back under its name, as does what cannot be deleted;
  // never over what has the name by then, which stays, the log saying where the other went.
  const int code = recursive_delete_folder_if(moved ? aside + "/" : folder, copy.made.copy);
  if (code && moved && renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    const int why = errno;
    shell_log_line_now("WARNING: " + log_text(folder) +
                       " was moved aside to be deleted and cannot go back under its name (error " + std::to_string(why) +
                       "); it is now " + log_text(aside) + "/");
  }
  shell_log_line_now(code == ESTALE ? not_the_copy_line(folder) : deleted_line(folder, code));
  if (code == 0) remove_new_copy_folders_above(folder, copy.made);
}

void wizard_stop_held() { partial_copy_delete_now(); }
