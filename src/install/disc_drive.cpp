#include "install/disc_drive.h"

#include <vector>

#include "files/error_codes.h"
#include "files/file_ops.h"
#include "files/mapped_file.h"
#include "files/size_bound.h"
#include "files/zip_archive.h"
#include "install/disc_pipeline.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/newer_program_alerts.h"
#include "install/release_directory.h"
#include "install/wizard_globals.h"
#include "platform/volumes.h"
#include "runtime/constants.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

dvd_scan_failure dvd_scan_error;

namespace {

const char* const identity_file = "dvd_version.txt";

bool name_known() { return !install_name.empty() && install_name != no_install_name; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// The disc in the drive: the first disc holds the identity file; the others, as the release
// builder writes them, only the release folder.
std::string find_disc() {
  std::vector<std::string> markers = {identity_file};
  if (name_known()) markers.push_back(install_name + "/");
  return platform_find_disc(markers);
}

// What the identity file in a disc's root says.
enum class disc_identity {
  missing,    // there is none, or it cannot be read
  not_taken,  // it is empty or no identity
  unsafe,     // it names a release that is no folder name (*name has it)
  named,      // *name is the release it names
};

disc_identity identity_at(const std::string& root, std::string* name) {
  xmap_class file(root + identity_file);
  if (!file.mapped()) return disc_identity::missing;
  if (file.size() == 0 || !parse_disc_identity(file.begin, file.end, name)) return disc_identity::not_taken;
  return is_safe_release_name(*name) ? disc_identity::named : disc_identity::unsafe;
}

void read_identity() {
  std::string name;
  switch (identity_at(dvd_path, &name)) {
    case disc_identity::missing:
    case disc_identity::not_taken: return;
    case disc_identity::unsafe:
      xer << "WARNING: the disc names its release \"" << log_text(name)
          << "\", which is no folder name; not an install disc\n";
      return;
    case disc_identity::named:
      stg.server_count = 0;  // the disc flows use no update server
      install_name = name;
      return;
  }
}

dvd_scan_status read_directory_from_disc() {
  const std::string archive = dvd_path + install_name + "/directory.txt.zip";
  dvd_scan_error = dvd_scan_failure{};
  dvd_scan_error.archive = archive;
  if (!dir_exists(dvd_path + install_name)) {
    // The identity names a release whose folder the disc does not hold: a disc of another
    // release than this installer reads. It is looked at afresh next time, whatever disc is in.
    xer << "WARNING: DVD scan: " << log_text(dvd_path) << " names its release " << log_text(install_name)
        << " but holds no folder of that name\n";
    dvd_scan_error.other_release = install_name;
    install_name = no_install_name;
    dvd_path.clear();
    return dvd_directory_unreadable;
  }
  std::vector<std::string> names;
  int code = zip_entry_names(archive, &names);
  if (code == 0 && (names.size() != 1 || names[0] != "directory.txt")) code = err_zip_read;
  // A directory left from an earlier read must not be taken should this unpack fail half way.
  delete_file(temp_path + "directory.txt");
  if (code == 0) code = zip_to_file(archive, temp_path, nullptr, 0, unlisted_size_bound);
  if (code != 0) {
    xer << "WARNING: DVD scan: cannot extract " << log_text(archive) << " to " << log_text(temp_path) << ": "
        << error_str(code) << "\n";
    dvd_scan_error.code = code;
    return dvd_directory_unreadable;
  }
  int r = read_directory(temp_path + "directory.txt", "");
  if (r == directory_read_ok && sim_info.empty()) {
    // A release of no file is no disc set's: nothing on the disc could be read as a record.
    xer << "WARNING: the release directory on the disc lists no file\n";
    r = directory_read_refused;
  }
  if (r == directory_read_ok) {
    stg.dir_stage = dir_stage_ready;
    return dvd_ready;
  }
  if (r == directory_read_failed) {
    stg.dir_stage = dir_stage_failed;
    new_format(archive);
    return dvd_directory_newer;
  }
  xer << "WARNING: DVD scan: the release directory on the disc is refused\n";
  return dvd_directory_unreadable;
}

// The disc of this set, numbered from 0, whose files root holds: the first archive the directory
// puts on each disc is looked for. -1 when root holds none of them.
int disc_number_at(const std::string& root) {
  std::vector<bool> tried;
  for (size_t i = 0; i < sim_info.size(); ++i) {
    if (sim_info[i].empty()) continue;
    const file_version_struct& v = sim_info[i].back();
    if (v.disk < 0 || v.sig_want == "GONE") continue;
    const size_t disk = static_cast<size_t>(v.disk);
    if (disk >= tried.size()) tried.resize(disk + 1);
    if (tried[disk]) continue;
    tried[disk] = true;
    std::string archive = root + install_name + "/" + v.path + suffix_for_file(static_cast<int>(i));
    zip_stands_in(archive);
    if (file_exists(archive)) return v.disk;
  }
  return -1;
}

// Why the folder root is not the disc that holds in_release (the archive's path under the disc's
// root), disc `wanted` of this set.
std::string why_not_the_disc(const std::string& root, int wanted, const std::string& in_release) {
  if (!dir_exists(root)) return "there is no such folder";
  if (!dir_exists(root + install_name)) {
    std::string name;
    switch (identity_at(root, &name)) {
      case disc_identity::missing:
        return std::string("it holds neither ") + identity_file + " nor a folder " + install_name + "/";
      case disc_identity::not_taken:
      case disc_identity::unsafe: return std::string("its ") + identity_file + " is no disc identity this installer takes";
      case disc_identity::named:
        if (name != install_name) return std::string("its ") + identity_file + " names another release, " + name;
        return "it holds no folder " + install_name + "/";
    }
  }
  const int disk = disc_number_at(root);
  if (disk >= 0 && disk != wanted) return "it is DVD number " + std::to_string(disk + 1);
  return "it holds no " + in_release;
}

// One line for each folder that the look for disc `wanted` read, saying why it was not taken.
void log_disc_refused(int wanted, const std::string& in_release) {
  const std::string disc = "DVD number " + std::to_string(wanted + 1) + " of " + log_text(install_name);
  const std::vector<std::string> roots = dvd_path.empty() ? platform_discs_in_drive() : std::vector<std::string>{dvd_path};
  if (roots.empty()) xer << "WARNING: DVD check: no disc is in the drive, which should hold " << disc << "\n";
  for (const std::string& root : roots)
    xer << "WARNING: DVD check: " << log_text(root) << " is not " << disc << ": "
        << log_text(why_not_the_disc(root, wanted, in_release)) << "\n";
}

}  // namespace

bool parse_disc_identity(const char* begin, const char* end, std::string* name) {
  xmap_class scratch;
  scratch.begin = scratch.cursor = begin;
  scratch.end = end;
  static const int versions[] = {900, 0};
  const bool accepted = scratch.check_file(xmap_text, versions, "DVD", nullptr) == 900;
  const char* p = scratch.cursor;
  scratch.begin = scratch.cursor = scratch.end = nullptr;  // not ours to unmap
  if (!accepted) return false;
  bool found = false;
  while (p < end) {
    while (p < end && is_blank(*p)) ++p;
    const char* word = p;
    if (end - p >= 7 && std::string(p, 7) == "VERSION" && (end - p == 7 || is_blank(p[7]) || is_line_end(p[7]))) {
      p = word + 7;
      while (p < end && is_blank(*p)) ++p;
      const char* from = p;
      while (p < end && !is_line_end(*p)) ++p;
      const char* to = p;
      // A blank typed after the name would name a folder that is not on the disc.
      while (to > from && is_blank(to[-1])) --to;
      *name = std::string(from, to);
      found = !name->empty();
    } else {
      while (p < end && !is_line_end(*p)) ++p;
    }
    while (p < end && (is_line_end(*p) || is_blank(*p))) ++p;
  }
  return found;
}

bool is_safe_release_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Longer names make no folder on Linux file systems: the install would fail at its first one.
  if (name.size() > longest_folder_name) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

std::string install_disc_holding(const std::string& path) { return platform_disc_holding(path, {identity_file}); }

dvd_scan_status UTIL_scan_dvd() {
  if (dvd_path.empty()) dvd_path = find_disc();
  if (dvd_path.empty()) return dvd_no_disc;
  if (!name_known()) read_identity();
  if (!name_known()) {
    // Another disc may go in; look again next time.
    dvd_path.clear();
    return dvd_not_install_disc;
  }
  if (stg.dir_stage == dir_stage_ready) return dvd_ready;
  if (stg.dir_stage == dir_stage_failed) return dvd_directory_newer;
  return read_directory_from_disc();
}

int UTIL_verify_disk() {
  dvd_path = find_disc();
  if (want_file_disk < 0 || want_file_disk >= static_cast<int>(sim_info.size())) return 0;
  const file_version_struct& e = newest_version(want_file_disk);
  const std::string in_release = install_name + "/" + e.path + suffix_for_file(want_file_disk);
  if (!dvd_path.empty()) {
    std::string archive = dvd_path + in_release;
    zip_stands_in(archive);
    if (file_exists(archive)) {
      current_disk = e.disk;
      return 1;
    }
  }
  log_disc_refused(e.disk, in_release);
  return 0;
}

int UTIL_switch_disk(int eject) {
  if (eject && !dvd_path.empty()) {
    if (int code = eject_dvd(dvd_path))
      xer << "WARNING: could not eject " << log_text(dvd_path) << ": " << error_str(code) << "\n";
    dvd_path.clear();
  }
  if (want_file_disk < 0 || want_file_disk >= static_cast<int>(sim_info.size())) return 0;
  return newest_version(want_file_disk).disk;
}

void dvd_forget_disc() {
  dvd_path.clear();
  install_name = no_install_name;
  stg.dir_stage = dir_stage_fetch;
  dvd_scan_error = dvd_scan_failure{};
}
