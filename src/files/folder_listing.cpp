/*
 * Lists folder items for the in-window browser, the tree operations and the clean-up, and wraps
 * the native dialogs, the stop alert and byte swaps. read_folder reads one folder with opendir and
 * gives each item a folder flag; opensave_getitems passes each item through opensave_takeit, which
 * sets a file's type from its extension and decides if it stays, then sort_together orders names
 * and flags as pairs. list_folder_for_tree keeps every item, dot-names included, and sorts them
 * the same way. GetFilePathFromUser tries the native dialog first and uses the
 * in_window_file_dialog hook only when no native dialog can run.
 */
#include "files/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "files/paths.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"

namespace {

const char* const kFile = "files/folder_listing.cpp";

struct filter_row {
  int type;
  const char* ext;
};
// Types by the upper-cased last four characters of a name. Panel images (12) take the image
// extensions too, which is why 12 never appears here.
const filter_row kFilters[] = {
    {2, ".BMP"}, {2, ".PNG"}, {3, ".ACF"}, {4, ".AFL"}, {5, ".WPN"}, {6, ".WAV"},
    {7, ".OBJ"}, {8, ".FDR"}, {9, ".SIT"}, {10, ".SMO"}, {11, ".FMS"}, {13, ".TRA"},
    {14, ".CAR"}, {15, ".SPA"}, {16, ".REG"}, {17, ".DSF"}, {18, ".HGT"}, {19, ".TXT"},
};

// ASCII-only case mapping: any byte outside A–Z or a–z, UTF-8 bytes included, passes unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

// Byte order after lower-casing, bytes taken as signed: UTF-8 names sort before ASCII.
bool name_less(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    signed char x = static_cast<signed char>(lower(a[i]));
    signed char y = static_cast<signed char>(lower(b[i]));
    // Bytes of 0x80 and up are negative here, so a lead byte 0xC3 (-61) sorts before 'a' (97).
    // When one name is the start of the other, the shorter comes first: "ab" before "abc".
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void sort_together(std::vector<std::string>& names, std::vector<int>& flags) {
  // Sorts a list of indexes so names and flags move together; std::sort is not stable, so names
  // equal apart from case may come out in either order.
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t i, size_t j) { return name_less(names[i], names[j]); });
  std::vector<std::string> n2;
  std::vector<int> f2;
  n2.reserve(order.size());
  f2.reserve(order.size());
  for (size_t i : order) {
    n2.push_back(std::move(names[i]));
    f2.push_back(flags[i]);
  }
  names.swap(n2);
  flags.swap(f2);
}

// Reads the folder's items with their folder flag (links are never folders here).
int read_folder(const std::string& folder, bool with_dot_names, std::vector<std::string>& names,
                std::vector<int>& flags) {
  // folder must end with '/' because the lstat below joins folder and name directly.
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return -errno;
  // Cleared so that a nonzero errno after the loop means readdir failed rather than reached the
  // end; the failure comes back as minus the errno.
  errno = 0;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (!std::strcmp(n, ".") || !std::strcmp(n, "..")) continue;
    if (n[0] == '.' && !with_dot_names) continue;
    int flag;
    if (e->d_type == DT_DIR) {
      flag = 1;
    } else if (e->d_type != DT_UNKNOWN) {
      flag = 0;
    } else {
      struct stat st;
      // lstat does not follow links, so a link to a folder gets flag 0.
      flag = lstat((folder + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    }
    names.emplace_back(n);
    flags.push_back(flag);
  }
  int err = errno;
  closedir(d);
  return err ? -err : static_cast<int>(names.size());
}

}  // namespace

int opensave_takeit(const std::string& folder, const std::string& name, int type, int& flag) {
  // A folder stays a folder whatever its name ends in: "manual.txt/" taken for a text file
  // would be offered for opening, and never walked into by the scans that list it.
  if (flag != 1 && name.size() >= 4) {
    // For example "Plane.acf" gives ".ACF" and flag 3; an unknown extension leaves the flag as it
    // was.
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = upper(c);
    for (const auto& f : kFilters)
      if (ext == f.ext) flag = f.type;
  }
  if (type == 12) {
    std::string path = folder + name;
    // Only the first 32 characters, "Resources/bitmaps/cockpit/-panel", are compared, ignoring
    // case, so anything under cockpit whose name starts "-panel" is left out. The test uses folder
    // as the caller passed it, not the full path.
    if (starts_with_nocase(path, std::string("Resources/bitmaps/cockpit/-panels-/").substr(0, 32)))
      return 0;
    if (path.size() >= 6) {
      // Three characters from six before the end: "panel-1.png" gives "-1.", which is refused.
      std::string tail = path.substr(path.size() - 6, 3);
      for (const char* bad : {"-1.", "-2.", "-3.", "-4."})
        if (starts_with_nocase(tail, bad)) return 0;
    }
  }
  if (name.empty() || name[0] == '.') return 0;
  // Folders always stay, type 0 keeps every file, and type 12 also keeps images (flag 2).
  return flag == 1 || flag == type || type == 0 || (type == 12 && flag == 2);
}

int opensave_getitems(const std::string& folder, int type, std::vector<std::string>& names,
                      std::vector<int>& flags) {
  names.clear();
  flags.clear();
  if (type == 20) return 0;
  if (type == 21) {
    // Registry names are sorted case-sensitively, unlike the folder listings; a name ending '/' is
    // shown as a folder without its slash.
    cmnd.get_cmds_in_path(folder, names);
    std::sort(names.begin(), names.end());
    flags.assign(names.size(), 21);
    for (size_t i = 0; i < names.size(); ++i) {
      if (!names[i].empty() && names[i].back() == '/') {
        names[i].pop_back();
        flags[i] = 1;
      }
    }
    return static_cast<int>(names.size());
  }
  std::string path = folder;
  set_path_to_full(path);
  // "/" and one-character paths pass; any other path without a trailing '/' raises the alert and
  // gives -1.
  if (path.size() > 1 && path.back() != '/') {
    __MACIBM_alert(0, "Working path does not appear to be a directory!",
                   "This is not consistent with my labelling practices!",
                   "I need to end all paths with the directory indicator!", path, t_exit, kFile,
                   __LINE__);
    return -1;
  }
  std::vector<std::string> all;
  std::vector<int> all_flags;
  // A folder we cannot read must not look empty: the clean-up would take it for one.
  if (const int read = read_folder(path, false, all, all_flags); read < 0) {
    errno = -read;
    return -1;
  }
  for (size_t i = 0; i < all.size(); ++i) {
    int flag = all_flags[i];
    if (opensave_takeit(folder, all[i], type, flag)) {
      names.push_back(all[i]);
      flags.push_back(flag);
    }
  }
  sort_together(names, flags);
  return static_cast<int>(names.size());
}

int list_folder_for_tree(const std::string& folder, std::vector<std::string>& names,
                         std::vector<int>& flags) {
  names.clear();
  flags.clear();
  int n = read_folder(folder, true, names, flags);
  if (n < 0) {
    // Cleared again so a failed read never leaves a partial list behind.
    names.clear();
    flags.clear();
    return n;
  }
  sort_together(names, flags);
  return n;
}

int (*in_window_file_dialog)(int kind, const std::string& message, const std::string& action,
                             const std::string& start_folder, std::string& io_path) = nullptr;

int GetFilePathFromUser(int kind, const std::string& message, const std::string& action,
                        int /*pref_key*/, const std::string& start_folder, std::string& io_path) {
  std::string start;
  struct stat st;
  // A start folder that stat cannot reach is replaced by "".
  if (!start_folder.empty() && stat(start_folder.c_str(), &st) == 0) start = start_folder;
  // When the native dialog is unavailable and no hook is set, the native call is still tried.
  if (!platform_file_dialog_available() && in_window_file_dialog)
    return in_window_file_dialog(kind, message, action, start, io_path);
  std::string chosen;
  // Only the save dialog (kind 1) starts with io_path as the proposed name.
  std::string file_name = kind == 1 ? io_path : std::string();
  if (!platform_file_dialog(kind, message, start, file_name, chosen)) return 0;
  io_path = chosen;
  return 1;
}

void DoUserAlert(const char* text) { platform_alert_box(text ? text : "", ""); }

int16_t EndianFlipShort(int16_t* value) {
  uint16_t v = static_cast<uint16_t>(*value);
  // Swaps the two bytes: 0x1234 becomes 0x3412.
  v = static_cast<uint16_t>((v >> 8) | (v << 8));
  *value = static_cast<int16_t>(v);
  return *value;
}

int32_t EndianFlipLong(int32_t* value) {
  uint32_t v = static_cast<uint32_t>(*value);
  // Reverses all four bytes: 0x11223344 becomes 0x44332211.
  v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  *value = static_cast<int32_t>(v);
  return *value;
}
