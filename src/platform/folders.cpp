#include "platform/folders.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>

#include <fstream>
#include <mutex>
#include <vector>

namespace {

// What the folders of this run keep: the executable path a test put in place, the run's
// temporary folder and the one it took over. Each part has its lock (exe_lock, temp_lock).
struct folder_state {
  std::string exe_override;
  // The start folder a test put in place.
  std::string start_override;
  // The temporary folder of this run and the process that made it; removal happens only in
  // that process, so a forked child that exits never takes its parent's folder along.
  std::string temp_folder;
  pid_t temp_owner = 0;
  bool temp_keep = false;
  // The descriptor that holds the lock of the folder's lock file for as long as the run lives.
  int temp_lock_fd = -1;
  // The private folder of the run that started this one, which holds this program's copy.
  std::string adopted_folder;
  pid_t adopted_owner = 0;
};
std::mutex exe_lock, temp_lock;
folder_state folders;

std::string read_link(const char* path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink(path, buf.data(), buf.size());
    if (n < 0) return "";
    // A full buffer may mean a cut name: grow until the text fits with room to spare.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string working_folder() {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return "";
  std::string folder = with_slash(cwd);
  free(cwd);
  return folder;
}

// Read as the program is loaded, before its start-up moves to the application's folder.
const std::string folder_at_load = working_folder();

// $HOME, else the password database's home of the real user.
bool home_folder(std::string* out) {
  const char* home = getenv("HOME");
  if (home && *home == '/') {
    *out = with_slash(home);
    return true;
  }
  std::vector<char> buf(16384);
  passwd pw;
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir && result->pw_dir[0] == '/') {
    *out = with_slash(result->pw_dir);
    return true;
  }
  return false;
}

std::string config_home() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return with_slash(xdg);
  std::string home;
  if (!home_folder(&home)) return "";
  return home + ".config/";
}

// One value of user-dirs.dirs: a double-quoted text that is either absolute or starts with
// "$HOME/"; a backslash quotes the next byte. "" when the line holds anything else.
std::string user_dir_value(const std::string& quoted, const std::string& home) {
  if (quoted.size() < 2 || quoted[0] != '"') return "";
  std::string text;
  size_t i = 1;
  for (; i < quoted.size() && quoted[i] != '"'; ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    text += quoted[i];
  }
  if (i == quoted.size()) return "";
  if (text.compare(0, 6, "$HOME/") == 0) return home + text.substr(6);
  if (text == "$HOME") return home;
  if (!text.empty() && text[0] == '/') return text;
  return "";
}

std::string xdg_desktop(const std::string& home) {
  std::string config = config_home();
  if (config.empty()) return "";
  std::ifstream in(config + "user-dirs.dirs");
  std::string line, found;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    found = user_dir_value(value, home);  // the last assignment wins, as in the shell
  }
  return found;
}

// Each run's folder holds this file, locked (flock) by the run for its whole life: the lock goes
// with the process however it ends, so a folder whose lock is free belongs to no live run.
const char* const run_lock_name = "run.lock";
// mkdtemp's template: the prefix and six letters or digits.
const char* const temp_prefix = "skyrill-";
constexpr size_t temp_name_length = 14;

int remove_entry(const char* path, const struct stat*, int, FTW*) {
  remove(path);
  return 0;
}

void remove_tree(const std::string& folder) { nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

std::string temp_base() {
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp == '/' ? with_slash(tmp) : "/tmp/";
}

bool is_temp_name(const std::string& name) {
  if (name.size() != temp_name_length || name.compare(0, std::strlen(temp_prefix), temp_prefix) != 0) return false;
  for (size_t i = std::strlen(temp_prefix); i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Locks the new folder's lock file before its name appears: a run that looks for left-over
// folders never finds the name unlocked while this run lives. -1 when it cannot be made; the
// folder then simply is never taken for a left-over.
int lock_new_folder(const std::string& folder) {
  const std::string aside = folder + run_lock_name + ".new";
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  const std::string pid = std::to_string(getpid()) + "\n";
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, pid.data(), pid.size()) < 0 ||
      rename(aside.c_str(), (folder + run_lock_name).c_str()) != 0) {
    unlink(aside.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

void remove_temp_locked() {
  const bool own = folders.temp_owner == getpid();
  if (!folders.temp_folder.empty() && own && !folders.temp_keep) remove_tree(folders.temp_folder);
  // Let go of the lock only once the folder is gone (or handed on), so no other run starts
  // removing it under this one.
  if (folders.temp_lock_fd >= 0 && own) close(folders.temp_lock_fd);
  folders.temp_lock_fd = -1;
  folders.temp_folder.clear();
}

void remove_adopted_locked() {
  if (!folders.adopted_folder.empty() && folders.adopted_owner == getpid())
    remove_tree(folders.adopted_folder);
  folders.adopted_folder.clear();
}

void remove_temp_at_exit() {
  std::lock_guard<std::mutex> g(temp_lock);
  remove_temp_locked();
  remove_adopted_locked();
}

void hook_exit_locked() {
  // Once for the process, whatever becomes of the folders.
  static const bool hooked = (atexit(remove_temp_at_exit), true);
  (void)hooked;
}

}  // namespace

std::string platform_executable_path() {
  {
    std::lock_guard<std::mutex> g(exe_lock);
    if (!folders.exe_override.empty()) return folders.exe_override;
  }
  return read_link("/proc/self/exe");
}

void platform_set_executable_path(const std::string& path) {
  std::lock_guard<std::mutex> g(exe_lock);
  folders.exe_override = path;
}

std::string platform_start_folder() {
  {
    std::lock_guard<std::mutex> g(exe_lock);
    if (!folders.start_override.empty()) return folders.start_override;
  }
  return folder_at_load;
}

void platform_set_start_folder(const std::string& folder) {
  std::lock_guard<std::mutex> g(exe_lock);
  folders.start_override = folder.empty() ? folder : with_slash(folder);
}

void platform_split_executable_path(const std::string& executable, std::string* folder,
                                    std::string* bundle) {
  size_t slash = executable.rfind('/');
  if (slash == std::string::npos) {
    *folder = "";
    *bundle = "";
    return;
  }
  *folder = executable.substr(0, slash + 1);
  *bundle = slash == 0 ? "/" : executable.substr(0, slash);
}

std::string platform_app_folder() {
  std::string folder, bundle;
  platform_split_executable_path(platform_executable_path(), &folder, &bundle);
  return folder;
}

std::string platform_bundle_path() {
  std::string folder, bundle;
  platform_split_executable_path(platform_executable_path(), &folder, &bundle);
  return bundle;
}

std::string platform_resource_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return "";
  std::string folder = platform_app_folder();
  if (folder.empty()) return "";
  std::string path = folder + "Resources/" + name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
  return path;
}

bool platform_home_folder(std::string* out) { return home_folder(out); }

bool platform_user_desktop_folder(std::string* out) {
  std::string home;
  if (!home_folder(&home)) return false;
  std::string desktop = xdg_desktop(home);
  if (!desktop.empty() && is_folder(desktop)) {
    *out = with_slash(desktop);
    return true;
  }
  if (is_folder(home + "Desktop")) {
    *out = home + "Desktop/";
    return true;
  }
  return false;
}

bool platform_desktop_folder(std::string* out) {
  if (platform_user_desktop_folder(out)) return true;
  return home_folder(out);
}

bool platform_prefs_folder(std::string* out) {
  std::string folder = config_home();
  if (folder.empty() || platform_make_folders(folder, 0700) != 0) return false;
  *out = folder;
  return true;
}

bool platform_temp_folder(std::string* out) {
  std::lock_guard<std::mutex> g(temp_lock);
  if (folders.temp_folder.empty() || folders.temp_owner != getpid()) {
    std::string templ = temp_base() + temp_prefix + "XXXXXX";
    if (!mkdtemp(templ.data())) return false;  // mkdtemp makes it 0700, owned by us
    folders.temp_folder = templ + "/";
    folders.temp_owner = getpid();
    folders.temp_keep = false;
    // A forked child shares its parent's lock descriptor; this folder gets its own.
    folders.temp_lock_fd = lock_new_folder(folders.temp_folder);
    hook_exit_locked();
  }
  *out = folders.temp_folder;
  return true;
}

void platform_remove_temp_folder() {
  std::lock_guard<std::mutex> g(temp_lock);
  if (folders.temp_owner == getpid()) folders.temp_keep = false;
  remove_temp_locked();
}

void platform_keep_temp_folder() {
  std::lock_guard<std::mutex> g(temp_lock);
  folders.temp_keep = true;
  // The next program started inherits the lock: the folder stays a live run's while it runs.
  if (folders.temp_lock_fd >= 0) fcntl(folders.temp_lock_fd, F_SETFD, 0);
}

bool platform_adopt_launch_folder() {
  const std::string exe = platform_executable_path();
  // The executable's path has no links in it; the temporary root is compared in the same form.
  char real[PATH_MAX];
  if (!realpath(temp_base().c_str(), real)) return false;
  const std::string base = with_slash(real);
  if (exe.compare(0, base.size(), base) != 0) return false;
  const size_t slash = exe.find('/', base.size());
  if (slash == std::string::npos) return false;
  const std::string name = exe.substr(base.size(), slash - base.size());
  struct stat st;
  if (!is_temp_name(name) || lstat((base + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid())
    return false;
  std::lock_guard<std::mutex> g(temp_lock);
  folders.adopted_folder = base + name + "/";
  folders.adopted_owner = getpid();
  hook_exit_locked();
  return true;
}

void platform_end_temp_folders() {
  std::lock_guard<std::mutex> g(temp_lock);
  if (folders.temp_owner == getpid()) folders.temp_keep = false;
  remove_temp_locked();
  remove_adopted_locked();
}

int platform_remove_stale_temp_folders() {
  std::string own, adopted;
  {
    std::lock_guard<std::mutex> g(temp_lock);
    own = folders.temp_folder;
    adopted = folders.adopted_folder;
  }
  const std::string base = temp_base();
  DIR* d = opendir(base.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (is_temp_name(e->d_name)) names.push_back(e->d_name);
  closedir(d);
  int removed = 0;
  for (const std::string& name : names) {
    const std::string folder = base + name + "/";
    if (folder == own || folder == adopted) continue;
    struct stat st;
    if (lstat((base + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    int fd = open((folder + run_lock_name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;  // no lock file: being made, or kept by a program that locks none
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      remove_tree(folder);
      ++removed;
    }
    close(fd);
  }
  return removed;
}

int platform_make_folders(const std::string& path, unsigned mode) {
  if (path.empty()) return ENOENT;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
  }
  return is_folder(path) ? 0 : ENOTDIR;
}

void platform_reset_folders() {
  std::scoped_lock g(exe_lock, temp_lock);
  remove_temp_locked();
  remove_adopted_locked();
  folders = {};
}

std::string platform_path_of_open_folder(int fd) {
  if (fd < 0) return "";
  const std::string path = "/proc/self/fd/" + std::to_string(fd) + "/";
  struct stat by_fd, by_path;
  if (fstat(fd, &by_fd) != 0 || stat(path.c_str(), &by_path) != 0) return "";
  if (by_fd.st_dev != by_path.st_dev || by_fd.st_ino != by_path.st_ino) return "";
  return path;
}
