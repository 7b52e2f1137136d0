#include "install/disc_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sstream>
#include <vector>

#include "files/error_codes.h"
#include "files/file_ops.h"
#include "files/mapped_file.h"
#include "files/regular_file.h"
#include "files/size_bound.h"
#include "files/zip_archive.h"
#include "install/disc_pipeline.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/newer_program_alerts.h"
#include "install/release_directory.h"
#include "install/wizard_globals.h"
#include "platform/stop_signals.h"
#include "platform/volumes.h"
#include "runtime/background_job.h"
#include "runtime/constants.h"
#include "runtime/frame_clock.h"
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
  missing,     // there is none
  unreadable,  // it cannot be opened or read, or is no file (the code says why)
  empty,       // it holds nothing
  not_taken,   // it is no identity this installer takes
  unsafe,      // it names a release that is no folder name (the name has it)
  named,       // the name is the release it names
};

struct identity_read {
  disc_identity kind = disc_identity::missing;
  std::string name;
  int code = 0;  // why it is unreadable
};

// An identity file is a few lines; more than this is no identity.
constexpr off_t largest_identity = 1 << 20;

// Reads the identity file in root. Only a regular file is read, and its open never waits (a FIFO
// or a device at its name is refused at once).
identity_read identity_at(const std::string& root) {
  identity_read r;
  int fd = -1;
  struct stat st;
  const int code = open_regular_file_for_reading(root + identity_file, &fd, &st);
  if (code == ENOENT) return r;
  r.kind = disc_identity::unreadable;
  r.code = code;
  if (code) return r;
  std::string text;
  if (st.st_size > largest_identity) {
    close(fd);
    r.kind = disc_identity::not_taken;
    return r;
  }
  text.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r.code = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (r.code) return r;
  text.resize(got);
  if (text.empty()) {
    r.kind = disc_identity::empty;
    return r;
  }
  if (!parse_disc_identity(text.data(), text.data() + text.size(), &r.name)) {
    r.kind = disc_identity::not_taken;
    return r;
  }
  r.kind = is_safe_release_name(r.name) ? disc_identity::named : disc_identity::unsafe;
  return r;
}

// What a file or folder on the disc is, as far as its name tells without opening it: enough to
// see whether what is on the drive changed since it was last looked at.
std::string stat_mark(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "error " + std::to_string(errno);
  std::ostringstream out;
  out << st.st_dev << ' ' << st.st_ino << ' ' << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
      << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
  return out.str();
}

// One read of a disc's own files, off the main thread: the identity file unless the release is
// known, then the directory archive unpacked into the temporary folder. It touches nothing of the
// program's but its own fields and that folder's "directory.txt".
struct disc_read {
  // Asked.
  std::string root;     // the disc, ending "/"
  std::string release;  // "" when the identity file is to be read
  std::string temp;     // the temporary folder, ending "/"
  std::string identity_mark, directory_mark;  // the files as they were when the read began
  // Found.
  bool identity_read_now = false;
  identity_read identity;
  bool release_folder_missing = false;  // the identity names a release the disc holds no folder of
  bool directory_not_regular = false;   // the archive's "directory.txt" is a link or a folder
  bool directory_read_now = false;
  int directory_code = 0;
  std::ostringstream log;  // the read's own log lines, written by the main thread
};

void read_disc_files(disc_read& r) {
  thread_log_capture capture(&r.log);
  if (r.release.empty()) {
    r.identity_read_now = true;
    r.identity = identity_at(r.root);
    if (r.identity.kind != disc_identity::named) return;
    r.release = r.identity.name;
    if (!dir_exists(r.root + r.release)) {
      // The identity names a release whose folder the disc does not hold: a disc of another
      // release than this installer reads.
      r.release_folder_missing = true;
      return;
    }
    r.directory_mark = stat_mark(r.root + r.release + "/directory.txt.zip");
  }
  r.directory_read_now = true;
  const std::string archive = r.root + r.release + "/directory.txt.zip";
  // The archive is opened without waiting first: only a regular file is unpacked.
  int fd = -1;
  int code = open_regular_file_for_reading(archive, &fd);
  if (fd >= 0) close(fd);
  std::vector<std::string> names;
  if (code == 0) code = zip_entry_names(archive, &names);
  if (code == 0 && (names.size() != 1 || names[0] != "directory.txt")) code = err_zip_read;
  // A directory left from an earlier read must not be taken should this unpack fail half way.
  delete_file(r.temp + "directory.txt");
  if (code == 0) code = zip_to_file(archive, r.temp, nullptr, 0, unlisted_size_bound);
  // Only a regular file is read: a link would be followed to whatever it names, or to nothing.
  struct stat st;
  const std::string unpacked = r.temp + "directory.txt";
  if (code == 0 && (lstat(unpacked.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
    if (S_ISDIR(st.st_mode)) recursive_delete_folder(unpacked);
    else delete_file(unpacked);
    r.directory_not_regular = true;
  }
  r.directory_code = code;
}

// The start screen's reads of the disc and what the log last said of the drive, so that a
// refusal is logged once and again only when what is on the drive changes.
struct disc_scan_state {
  // A read under way off the main thread, with when it began; left behind (never waited for)
  // when the program ends or the disc is forgotten while the drive holds it.
  background_job* job = nullptr;
  disc_read* reading = nullptr;
  int64_t reading_since = 0;
  // The identity file last refused: no other read of it while it stays as it was.
  std::string refused_identity;
  // The last refusal of the directory logged, with the archive as it was then; and the archive
  // whose records were refused, not read again while it stays as it was.
  std::string logged_directory_refusal;
  std::string refused_records;
  // The last unreadable drive folder logged.
  std::string logged_drive;
  // The identity file, as it was, that named a release the disc holds no folder of: the same
  // disc is not read again while it stays so (dvd_scan_error still names the release).
  std::string other_release_identity;
};
disc_scan_state scan_state;

// The reads left behind, never deleted: their threads may still use them when the program ends.
struct left_read {
  background_job* job;
  left_read* next;
};
left_read* left_behind = nullptr;

// The reading leaves the main thread: the job that runs it is left to itself.
void leave_reading() {
  if (scan_state.job && scan_state.job->running()) {
    // Never waited for: a read held by the drive may never end. The job and its record stay
    // with the thread that runs it, noted among the reads left behind.
    left_behind = new left_read{scan_state.job, left_behind};
    scan_state.job = nullptr;
  } else {
    delete scan_state.reading;
  }
  scan_state.reading = nullptr;
  scan_state.reading_since = 0;
}

// The identity of root and its mark, as the look of the start screen reads them: once per state
// of the file.
std::string identity_mark_of(const std::string& root) { return root + " " + stat_mark(root + identity_file); }

// One line for a folder in the drive that cannot be read: it may hold the install disc the page
// asks for. Logged once while it stays so.
void log_unreadable_drive() {
  std::string lines;
  for (const std::string& root : platform_discs_in_drive()) {
    struct stat st;
    int code = 0;
    if (stat(root.c_str(), &st) != 0) code = errno == ENOENT ? 0 : errno;
    else if (access(root.c_str(), R_OK | X_OK) != 0) code = errno;
    if (code)
      lines += "WARNING: DVD scan: the disc folder " + log_text(root) + " cannot be read: " + error_str(code) + "\n";
  }
  if (lines != scan_state.logged_drive && !lines.empty()) xer << lines;
  scan_state.logged_drive = lines;
}

void log_identity_refused(const std::string& root, const identity_read& id) {
  const std::string file = log_text(root + identity_file);
  switch (id.kind) {
    case disc_identity::missing:
    case disc_identity::named: return;
    case disc_identity::unreadable:
      xer << "WARNING: DVD scan: " << file << " cannot be read: " << error_str(id.code) << "; not an install disc\n";
      return;
    case disc_identity::empty: xer << "WARNING: DVD scan: " << file << " is empty; not an install disc\n"; return;
    case disc_identity::not_taken:
      xer << "WARNING: DVD scan: " << file << " is no disc identity this installer takes; not an install disc\n";
      return;
    case disc_identity::unsafe:
      xer << "WARNING: the disc names its release \"" << log_text(id.name)
          << "\", which is no folder name; not an install disc\n";
      return;
  }
}

// The directory the read unpacked, read into the install model on the main thread; or the
// failure, logged once while the archive stays as it was and the failure the same.
dvd_scan_status read_directory_from_disc(disc_read& r) {
  const std::string archive = r.root + install_name + "/directory.txt.zip";
  dvd_scan_error = dvd_scan_failure{};
  dvd_scan_error.archive = archive;
  if (r.release_folder_missing) {
    xer << r.log.str() << "WARNING: DVD scan: " << log_text(r.root) << " names its release "
        << log_text(install_name) << " but holds no folder of that name\n";
    dvd_scan_error.other_release = install_name;
    // Not read again while the identity file stays as it is; another disc is read afresh.
    scan_state.other_release_identity = r.identity_mark;
    install_name = no_install_name;
    dvd_path.clear();
    return dvd_directory_unreadable;
  }
  if (r.directory_code != 0) {
    std::ostringstream block;
    block << r.log.str() << "WARNING: DVD scan: cannot extract " << log_text(archive) << " to "
          << log_text(r.temp) << ": " << error_str(r.directory_code) << "\n";
    const std::string refusal = r.directory_mark + "\n" + block.str();
    if (refusal != scan_state.logged_directory_refusal) xer << block.str();
    scan_state.logged_directory_refusal = refusal;
    dvd_scan_error.code = r.directory_code;
    return dvd_directory_unreadable;
  }
  xer << r.log.str();
  int result = directory_read_refused;
  if (r.directory_not_regular)
    xer << "WARNING: DVD scan: the directory.txt in " << log_text(archive) << " is no regular file\n";
  else
    result = read_directory(r.temp + "directory.txt", "");
  if (result == directory_read_ok && sim_info.empty()) {
    // A release of no file is no disc set's: nothing on the disc could be read as a record.
    xer << "WARNING: the release directory on the disc lists no file\n";
    result = directory_read_refused;
  }
  if (result == directory_read_ok) {
    stg.dir_stage = dir_stage_ready;
    return dvd_ready;
  }
  if (result == directory_read_failed) {
    stg.dir_stage = dir_stage_failed;
    new_format(archive);
    return dvd_directory_newer;
  }
  xer << "WARNING: DVD scan: the release directory on the disc is refused\n";
  // The same records would be refused again: they are read again once the archive changes.
  scan_state.refused_records = r.directory_mark;
  scan_state.logged_directory_refusal = r.directory_mark + "\nrefused";
  return dvd_directory_unreadable;
}

// What the read found, taken on the main thread.
dvd_scan_status take_read(disc_read& r) {
  if (r.identity_read_now) {
    if (r.identity.kind != disc_identity::named) {
      xer << r.log.str();
      log_identity_refused(r.root, r.identity);
      scan_state.refused_identity = r.identity_mark;
      // Another disc may go in; look again next time.
      dvd_path.clear();
      return dvd_not_install_disc;
    }
    scan_state.refused_identity.clear();
    scan_state.other_release_identity.clear();
    stg.server_count = 0;  // the disc flows use no update server
    install_name = r.identity.name;
  }
  return read_directory_from_disc(r);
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
    const identity_read id = identity_at(root);
    switch (id.kind) {
      case disc_identity::missing:
        return std::string("it holds neither ") + identity_file + " nor a folder " + install_name + "/";
      case disc_identity::unreadable:
        return std::string("its ") + identity_file + " cannot be read: " + error_str(id.code);
      case disc_identity::empty:
      case disc_identity::not_taken:
      case disc_identity::unsafe: return std::string("its ") + identity_file + " is no disc identity this installer takes";
      case disc_identity::named:
        if (id.name != install_name) return std::string("its ") + identity_file + " names another release, " + id.name;
        return "it holds no folder " + install_name + "/";
    }
  }
  const int disk = disc_number_at(root);
  if (disk >= 0 && disk != wanted) return "it is DVD number " + std::to_string(disk + 1);
  return "it holds no " + in_release;
}

// One line for each folder that the look for disc `wanted` read, saying why it was not taken.
void log_disc_refused(int wanted, const std::string& in_release) {
  const main_thread_place_mark at_the_disc(main_thread_place::disc);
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

namespace {

// The part of a look at the drive that opens no file on the disc: the disc found, and the states
// that need no read. True when the disc's own files are to be read (r then says which).
bool needs_read(dvd_scan_status& status, disc_read& r) {
  const main_thread_place_mark at_the_disc(main_thread_place::disc);
  if (dvd_path.empty()) dvd_path = find_disc();
  if (dvd_path.empty()) {
    log_unreadable_drive();
    status = dvd_no_disc;
    return false;
  }
  scan_state.logged_drive.clear();
  r.root = dvd_path;
  r.temp = temp_path;
  if (!name_known()) {
    // An identity file refused is not read again while it stays as it was.
    r.identity_mark = identity_mark_of(dvd_path);
    if (r.identity_mark == scan_state.refused_identity) {
      dvd_path.clear();
      status = dvd_not_install_disc;
      return false;
    }
    if (r.identity_mark == scan_state.other_release_identity) {
      dvd_path.clear();
      status = dvd_directory_unreadable;
      return false;
    }
    return true;
  }
  if (stg.dir_stage == dir_stage_ready) {
    status = dvd_ready;
    return false;
  }
  if (stg.dir_stage == dir_stage_failed) {
    status = dvd_directory_newer;
    return false;
  }
  r.release = install_name;
  r.directory_mark = stat_mark(dvd_path + install_name + "/directory.txt.zip");
  if (!scan_state.refused_records.empty() && r.directory_mark == scan_state.refused_records) {
    // dvd_scan_error still says why.
    status = dvd_directory_unreadable;
    return false;
  }
  return true;
}

}  // namespace

dvd_scan_status UTIL_scan_dvd() {
  // A read left to the background is not waited for: this look reads for itself.
  leave_reading();
  dvd_scan_status status = dvd_no_disc;
  disc_read r;
  if (!needs_read(status, r)) return status;
  read_disc_files(r);
  return take_read(r);
}

dvd_scan_status UTIL_scan_dvd_in_background() {
  bool started = false;
  if (!scan_state.reading) {
    dvd_scan_status status = dvd_no_disc;
    auto r = std::make_unique<disc_read>();
    if (!needs_read(status, *r)) return status;
    if (!scan_state.job) scan_state.job = new background_job;
    scan_state.reading = r.release();
    disc_read* read = scan_state.reading;
    scan_state.job->start([read] { read_disc_files(*read); });
    scan_state.reading_since = xtim_class::microsecs();
    started = true;
  }
  // The read of a disc that answers ends within the frame that started it.
  if (!scan_state.job->finished(started ? 250 : 0)) return dvd_reading;
  std::unique_ptr<disc_read> r(scan_state.reading);
  scan_state.reading = nullptr;
  scan_state.reading_since = 0;
  if (!scan_state.job->escaped().empty()) {
    // The read ended early (out of memory, say): the directory is not read; tried again later.
    xer << r->log.str() << "WARNING: DVD scan: the read of " << log_text(r->root)
        << " ended early: " << log_text(scan_state.job->escaped()) << "\n";
    dvd_scan_error = dvd_scan_failure{};
    dvd_scan_error.code = err_zip_read;
    return dvd_directory_unreadable;
  }
  return take_read(*r);
}

int64_t dvd_read_waiting_us() {
  return scan_state.reading ? std::max<int64_t>(1, xtim_class::microsecs() - scan_state.reading_since) : 0;
}

int UTIL_verify_disk() {
  const main_thread_place_mark at_the_disc(main_thread_place::disc);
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
  leave_reading();
  scan_state.refused_identity.clear();
  scan_state.logged_directory_refusal.clear();
  scan_state.refused_records.clear();
  scan_state.logged_drive.clear();
  scan_state.other_release_identity.clear();
  dvd_path.clear();
  install_name = no_install_name;
  stg.dir_stage = dir_stage_fetch;
  dvd_scan_error = dvd_scan_failure{};
}
