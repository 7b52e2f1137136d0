#include "install/folder_cleanup.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "files/error_codes.h"
#include "files/file_ops.h"
#include "files/folder_listing.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/wizard_globals.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "runtime/slice_budget.h"

int failed_deletes = 0;

namespace {

// Working folders every installation has, parents first.
const char* const working_folders[] = {"Output",         "Output/FMS plans", "Output/logbooks",
                                       "Output/movies",  "Output/situations", "Resources",
                                       "Resources/preferences"};

const char* const plugin_frameworks[] = {"Resources/plugins/OSTREL.framework/",
                                         "Resources/plugins/OstrelKit.framework/"};

// mkdir leaves an existing entry alone, so a folder link that leads nowhere (or round in a
// loop) would read as made, and the files meant for it would fail one by one or be written
// somewhere the scan never looked. Such a folder is reported instead. *made (when asked) says
// whether this call made the folder.
int make_one(const std::string& folder, bool* made = nullptr) {
  int code = make_folder(folder);
  if (made) *made = code == 0;
  if (show_make_dir_err(code)) return code;
  std::string entry = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
  struct stat st;
  if (lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(entry.c_str(), &st) != 0)
    return errno == ELOOP ? ELOOP : ENOENT;
  return 0;
}

// Makes every folder above path (which has no "/" at its end) that is not there yet; 0, or the
// code of the first that could not be made, after its alert. The folders it made are added to
// *made (when asked), the highest first.
int make_folders_above(const std::string& path, std::vector<std::string>* made = nullptr) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string folder = path.substr(0, i);
    bool made_here = false;
    const int code = make_one(folder, &made_here);
    if (made_here && made) made->push_back(folder);
    if (code) {
      make_dir_error(folder, code);
      return code;
    }
  }
  return 0;
}

// The folder that holds path (no "/" at the end of either); "" at the top.
std::string folder_holding(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

bool exists_no_follow(const std::string& path) {
  std::string target;
  return is_sim_link(path, &target) || file_exists(path) || dir_exists(path);
}

// A framework entry that must be a link but is a real folder is moved aside. An earlier run's
// "_Current" would make the rename fail, and the link unpacked later could then not replace the
// folder; it is moved to a free numbered name first so nothing of the user's is deleted.
void move_aside(const std::string& folder, const std::string& name) {
  std::string path = folder + name;
  if (is_sim_link(path, nullptr)) return;
  std::string aside = "_" + name;
  if (exists_no_follow(folder + aside)) {
    for (int n = 2; n < 1000; ++n) {
      std::string numbered = aside + " " + std::to_string(n);
      if (!exists_no_follow(folder + numbered)) {
        rename_file(folder, aside, numbered);
        break;
      }
    }
  }
  rename_file(folder, name, aside);
}

void add_folders_of(const std::string& local, std::set<std::string>& folders) {
  std::string folder;
  get_path_with_path(folder, local);
  while (folder.size() > dest_dir_path.size()) {
    folders.insert(folder);
    std::string shorter = folder.substr(0, folder.size() - 1);
    get_path_with_path(folder, shorter);
  }
}

}  // namespace

void get_path_with_path(std::string& out, const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    out = path.size() == 1 && path[0] == '/' ? "/" : "";
    return;
  }
  out = p.substr(0, slash + 1);
}

void make_dir_error(const std::string& folder, int code) {
  __MACIBM_alert(0,
                 UTL_translate_string("I am unable to install or update Skyrill. An error occurred "
                                      "while creating new folders. Make sure you are installing to "
                                      "a directory that you have access to!"),
                 UTL_translate_string("Error: ") + UTL_translate_string(error_str(code)),
                 UTL_translate_string("Install Location: ") + dest_dir_path,
                 UTL_translate_string("Install Path:") + folder, t_alert, "Zuzazuziv-e/utils",
                 __LINE__);
}

namespace {

// One run of make_dirs, in slices.
struct folder_run {
  enum class phase { installation, collecting, making, working, done };
  phase now = phase::done;
  size_t h = 0;
  std::set<std::string> folders;
  std::set<std::string>::const_iterator next;
};
folder_run folder_work;

}  // namespace

void start_make_dirs() {
  folder_work.now = folder_run::phase::installation;
  folder_work.h = 0;
  folder_work.folders.clear();
}

bool make_dirs_step(slice_budget& budget, int* result) {
  using phase = folder_run::phase;
  folder_run& run = folder_work;
  *result = 0;
  for (;;) {
    switch (run.now) {
      case phase::installation: {
        std::string dest = dest_dir_path.substr(0, dest_dir_path.size() - 1);
        int code = make_folders_above(dest);
        if (code == 0) {
          code = make_one(dest);
          if (code) make_dir_error(dest, code);
        }
        if (code) {
          run.now = phase::done;
          *result = code;
          return true;
        }
        run.now = phase::collecting;
        if (budget.spent()) return false;
        break;
      }
      case phase::collecting:
        while (run.h < sim_info.size()) {
          const size_t h = run.h++;
          const file_version_struct& v = sim_info[h].back();
          if (v.do_install && want_this_f(static_cast<int>(h), static_cast<int>(sim_info[h].size() - 1))) {
            std::string inside = v.path;
            trim_dest_folder(inside);
            for (size_t slash = inside.rfind('/'); slash != std::string::npos && slash > 0;
                 slash = inside.rfind('/', slash - 1)) {
              run.folders.insert(inside.substr(0, slash + 1));
            }
          }
          if (budget.spent()) return false;
        }
        run.now = phase::making;
        run.next = run.folders.begin();
        break;
      case phase::making:
        while (run.next != run.folders.end()) {
          const std::string folder = dest_dir_path + *run.next++;
          if (int code = make_one(folder)) {
            make_dir_error(folder, code);
            run.now = phase::done;
            *result = code;
            return true;
          }
          if (budget.spent()) return false;
        }
        run.now = phase::working;
        break;
      case phase::working:
        for (const char* w : working_folders) {
          if (int code = make_one(dest_dir_path + w)) make_dir_error(dest_dir_path + w, code);
        }
        for (const char* f : plugin_frameworks) {
          move_aside(dest_dir_path + f + "Versions/", "Current");
          move_aside(dest_dir_path + f, "Resources");
        }
        run.now = phase::done;
        run.folders.clear();
        return true;
      case phase::done: return true;
    }
  }
}

std::atomic<void (*)(const std::string& folder)> new_copy_folder_about_to_be_made_for_tests{nullptr};

int make_new_copy_folder(new_copy_folders* made) {
  *made = new_copy_folders{};
  const std::string folder = dest_dir_path.substr(0, dest_dir_path.size() - 1);
  std::vector<std::string> above;
  int code = make_folders_above(folder, &above);
  if (code == 0) {
    if (auto about_to = new_copy_folder_about_to_be_made_for_tests.load()) about_to(dest_dir_path);
    // mkdir makes the folder or fails, whatever is at the name (a link to nowhere too): a folder
    // that appeared there since the name was found free is never taken for the new copy's.
    code = make_folder(folder);
    if (code == EEXIST)
      xer << "WARNING: " << log_text(dest_dir_path) << " appeared before the install started; not installing into it\n";
    else if (code != 0)
      make_dir_error(folder, code);
  }
  if (code != 0) {
    // Nothing of this start stays behind: the folders it made above go while they are empty (a
    // name taken meanwhile keeps its folder, and every folder above it).
    for (auto it = above.rbegin(); it != above.rend(); ++it)
      if (delete_file(*it + "/") != 0) break;
    return code;
  }
  made->copy = identity_of_folder(folder);
  // The folders made that lead straight down to the copy, its parent first.
  std::string up = folder_holding(folder);
  for (auto it = above.rbegin(); it != above.rend() && *it == up && made->above < new_copy_folders::most_above; ++it) {
    made->above_folders[made->above++] = identity_of_folder(up);
    up = folder_holding(up);
  }
  return 0;
}

void remove_new_copy_folders_above(const std::string& copy_folder, const new_copy_folders& made) {
  std::string folder = copy_folder.substr(0, copy_folder.size() - 1);
  for (int i = 0; i < made.above && i < new_copy_folders::most_above; ++i) {
    folder = folder_holding(folder);
    const folder_identity& identity = made.above_folders[i];
    // rmdir removes only an empty folder, and the identity keeps it to the one this run made.
    if (folder.empty() || !identity.known() || !(identity_of_folder(folder) == identity) ||
        delete_file(folder + "/") != 0)
      return;
  }
}

int make_dirs() {
  start_make_dirs();
  slice_budget whole(0);
  int code = 0;
  while (!make_dirs_step(whole, &code)) {
  }
  return code;
}

int delete_installed_file(int history, std::set<std::string>& folders, const char* log_prefix) {
  return note_installed_file_delete(history, delete_file(local_path_of(sim_info[history].back())), folders,
                                    log_prefix);
}

int note_installed_file_delete(int history, int code, std::set<std::string>& folders, const char* log_prefix) {
  file_version_struct& v = sim_info[history].back();
  std::string local = local_path_of(v);
  stg.current_action = 0;
  if (code == ENOENT) code = 0;
  if (stg.log_actions)
    xer << log_prefix << "DELETING  file " << log_text(local) << ", with result=" << code << ".\n";
  add_folders_of(local, folders);
  if (code == 0) {
    v.is_current = 0;
    v.sig_have = "NONE";
  } else {
    // The file is still there: the model must keep saying so.
    ++failed_deletes;
    xer << "WARNING: could not delete " << log_text(local) << ": " << error_str(code) << "\n";
    xer.flush();
  }
  return code;
}

void remove_emptied_folders(const std::set<std::string>& folders) {
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    std::vector<std::string> names;
    std::vector<int> flags;
    if (opensave_getitems(*it, 0, names, flags) != 0) continue;
    int code = delete_file(*it);
    if (stg.log_actions)
      thread_log() << "cleanup: DELETING  file " << log_text(*it) << ", with result=" << code << ".\n";
  }
}

void delete_files() {
  std::set<std::string> folders;
  for (size_t h = 0; h < sim_info.size(); ++h) {
    if (!sim_info[h].back().do_delete) continue;
    delete_installed_file(static_cast<int>(h), folders, "");
  }
  remove_emptied_folders(folders);
}
