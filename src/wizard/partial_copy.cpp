#include "wizard/partial_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/file_ops.h"
#include "install/folder_cleanup.h"
#include "install/wizard_globals.h"
#include "runtime/shell_services.h"
#include "shell/log.h"

namespace {

// A fixed buffer rather than a string: the stop watch may read it while the process exits and
// its static objects are destroyed.
struct partial_copy_record {
  std::mutex lock;
  char folder[4096] = "";
};
partial_copy_record record;

std::string take_folder() {
  std::lock_guard<std::mutex> hold(record.lock);
  std::string folder = record.folder;
  record.folder[0] = '\0';
  return folder;
}

bool is_real_folder(const std::string& folder) {
  struct stat st;
  return lstat(folder.substr(0, folder.size() - 1).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string deleted_line(const std::string& folder, int code) {
  return code ? "WARNING: could not delete the partial copy " + folder + ": " + std::to_string(code)
              : "Deleted the partial copy " + folder;
}

}  // namespace

void partial_copy_made(const std::string& folder) {
  std::lock_guard<std::mutex> hold(record.lock);
  std::snprintf(record.folder, sizeof record.folder, "%s", folder.c_str());
}

bool partial_copy_make() {
  if (make_new_copy_folder() != 0) return false;
  partial_copy_made(dest_dir_path);
  return true;
}

std::string partial_copy_folder() {
  std::lock_guard<std::mutex> hold(record.lock);
  return record.folder;
}

void partial_copy_forget() { take_folder(); }

void partial_copy_delete(const std::string& destination) {
  const std::string folder = take_folder();
  if (folder.empty() || folder != destination || !is_real_folder(folder)) return;
  xer << deleted_line(folder, recursive_delete_folder(folder)) << "\n";
  xer.flush();
}

void partial_copy_delete_now() {
  const std::string folder = take_folder();
  if (folder.empty() || !is_real_folder(folder)) return;
  const std::string path = folder.substr(0, folder.size() - 1);
  const size_t slash = path.rfind('/');
  std::string aside = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".deleting-XXXXXX";
  // A folder renamed onto the empty one mkdtemp made takes its place.
  bool moved = false;
  if (mkdtemp(&aside[0])) {
    moved = rename(path.c_str(), aside.c_str()) == 0;
    if (!moved) rmdir(aside.c_str());
  }
  const int code = recursive_delete_folder(moved ? aside + "/" : folder);
  if (code && moved) rename(aside.c_str(), path.c_str());
  shell_log_line_now(deleted_line(folder, code));
}

void wizard_stop_held() { partial_copy_delete_now(); }
