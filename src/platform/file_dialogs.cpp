/*
 * Picks zenity, or kdialog when zenity is missing, and builds its argument vector for an open,
 * save or folder dialog. It runs the tool through platform_run, with the window calls stored by
 * platform_set_dialog_idle around and during it, then turns the tool's printed answer into an
 * absolute path. No display variable, no tool, a failed start, a nonzero exit or a relative answer
 * all give 0.
 */
#include "platform/file_dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/before_wait.h"
#include "platform/process.h"

namespace {

platform_dialog_window_calls dialog_window;

// Looks only at whether a display variable is set and not empty, not at whether its server
// answers.
bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Drops the line end and trailing '/' of a tool's answer, keeping "/" itself.
std::string tidy_answer(std::string s) {
  // Keeps only the first line, then cuts trailing slashes: "/tmp//\n" becomes "/tmp", and "/\n"
  // stays "/".
  auto nl = s.find('\n');
  if (nl != std::string::npos) s.erase(nl);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool platform_file_dialog_available() {
  return has_display() && (!platform_find_program("zenity").empty() || !platform_find_program("kdialog").empty());
}

void platform_set_dialog_idle(const platform_dialog_window_calls& calls) { dialog_window = calls; }

int platform_file_dialog(int kind, const std::string& title, const std::string& start,
                         const std::string& file_name, std::string& chosen) {
  if (kind < 0 || kind > 2 || !has_display()) return 0;
  std::string folder = start;
  // The trailing slash lets folder + file_name join as a path: "/home/a" and "x.txt" give
  // "/home/a/x.txt".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::vector<std::string> argv;
  if (!platform_find_program("zenity").empty()) {
    argv = {"zenity", "--file-selection", "--title=" + title};
    if (kind == platform_dialog_folder) argv.push_back("--directory");
    if (kind == platform_dialog_save) argv.push_back("--save");
    if (kind == platform_dialog_save) argv.push_back("--filename=" + folder + file_name);
    else if (!folder.empty()) argv.push_back("--filename=" + folder);
  } else if (!platform_find_program("kdialog").empty()) {
    const char* op = kind == platform_dialog_folder ? "--getexistingdirectory"
                     : kind == platform_dialog_save ? "--getsavefilename"
                                                    : "--getopenfilename";
    argv = {"kdialog", "--title", title, op,
            kind == platform_dialog_save ? folder + file_name : (folder.empty() ? "." : folder)};
  } else {
    return 0;
  }
  std::string out;
  int status = -1;
  platform_before_wait();
  if (dialog_window.opening) dialog_window.opening();
  const int started = platform_run(argv, &out, &status, dialog_window.idle);
  if (dialog_window.closed) dialog_window.closed();
  // A failed start and a nonzero exit both count as cancelled.
  if (started != 0 || status != 0) return 0;
  std::string path = tidy_answer(out);
  if (path.empty() || path[0] != '/') return 0;
  if (kind == platform_dialog_save) {
    // The callers want the folder to save into, not the file named in the dialog.
    auto slash = path.rfind('/');
    // Cuts the file name at the last slash: "/home/a/x.txt" gives "/home/a", and "/x.txt" gives
    // "/".
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  chosen = path;
  return 1;
}
