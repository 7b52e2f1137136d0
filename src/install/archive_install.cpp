#include "install/archive_install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/file_ops.h"
#include "files/paths.h"
#include "files/seven_zip.h"
#include "files/zip_archive.h"
#include "install/installation_scan.h"
#include "install/wizard_globals.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Starts writing the checked file to disk before it replaces an installed one. ext4 writes a
// file out when a rename replaces another with it, so that a crash cannot leave an empty file in
// place of the old one; done inside the rename, that write holds the file system's rename lock,
// and every other worker's move waits for it. Started here, the rename finds nothing left to
// write. Only advice: the rename is as safe whatever this does.
void start_writeback_before_replacing(const std::string& staged, const std::string& destination) {
  struct stat st;
  if (lstat(destination.c_str(), &st) != 0) return;  // nothing replaced, nothing forced out
  int fd = open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  close(fd);
}

const char* const staging_leaf = ".installer staging/";

// The lock this run's install step holds: the installation folder opened with an exclusive
// flock on it (-1: none), and that folder.
struct staging_lock_state {
  int fd = -1;
  std::string installation;
};
staging_lock_state staging_lock;

// The staging folder the step works in, held from when it is made or taken (make_staging_folder),
// and the installation folder it was made in, held to make and remove it by.
struct held_staging_state {
  held_folder installation;
  held_folder folder;
};
held_staging_state held_staging;

// The staging folder's own name in the installation folder.
const std::string staging_name(staging_leaf, std::string(staging_leaf).size() - 1);

// Not passed on: the simulator the finish page starts must not keep an installer's lock.
int open_installation(const std::string& folder) { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void give_up_staging_lock() {
  if (staging_lock.fd >= 0) close(staging_lock.fd);
  staging_lock = {};
  held_staging = {};
}

// flock without waiting: 0, or errno (EWOULDBLOCK while another open of the folder holds a
// lock that this one conflicts with, this process's own included).
int lock_now(int fd, int how) {
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void installation_busy_alert(const std::string& installation) {
  xer << "Another installer's install step holds " << log_text(installation) << "; this install step is refused.\n";
  __MACIBM_alert(0, UTL_translate_string("Another installer is updating this copy of Skyrill 9:"), installation,
                 UTL_translate_string("Please wait until it has finished, then try again."), "", t_alert,
                 "Zuzazuziv-e/utils", __LINE__);
}

// What stands at the staging folder's name, seen as itself: a link there is never followed. Only
// a real folder is ever the installer's; a link (to a folder elsewhere, or to nowhere) or a file
// is somebody else's.
enum class staging_entry { none, folder, other };
staging_entry staging_entry_at(const std::string& folder) {
  struct stat st;
  if (lstat(folder.substr(0, folder.size() - 1).c_str(), &st) != 0) return staging_entry::none;
  return S_ISDIR(st.st_mode) ? staging_entry::folder : staging_entry::other;
}

// The staging folder an earlier run left goes (the caller holds the installation); the log says
// it went only once it has.
bool remove_left_folder(const std::string& folder) {
  const int code = recursive_delete_folder(folder);
  if (code == 0)
    xer << "Removed the staging folder an earlier run left: " << log_text(folder) << "\n";
  else
    xer << "WARNING: could not remove the staging folder an earlier run left: " << log_text(folder) << ": "
        << error_str(code) << "\n";
  return code == 0;
}

std::string not_a_folder_line(const std::string& folder) {
  return "WARNING: " + log_text(folder.substr(0, folder.size() - 1)) +
         " is not a folder but a link or a file; the installer neither works through it nor removes it";
}

// Something not the installer's has the staging folder's name. Working through a link would
// write outside the installation, and removing it would take away what the user put there: the
// step is refused and the alert says what stands in the way.
void not_a_folder_alert(const std::string& folder) {
  xer << not_a_folder_line(folder) << "; this install step is refused.\n";
  __MACIBM_alert(0,
                 UTL_translate_string("Something that is not a folder has the name of the installer's work folder:"),
                 folder.substr(0, folder.size() - 1),
                 UTL_translate_string("The installer works only in a folder of its own there. Please move it "
                                      "away or delete it, then try again."),
                 "", t_alert, "Zuzazuziv-e/utils", __LINE__);
}

}  // namespace

std::string staging_folder() { return dest_dir_path + staging_leaf; }

bool hold_staging_folder() {
  if (staging_lock.fd >= 0 && staging_lock.installation == dest_dir_path) return true;
  give_up_staging_lock();
  if (dest_dir_path.empty()) return true;
  const int fd = open_installation(dest_dir_path);
  if (fd < 0) return true;
  const int code = lock_now(fd, LOCK_EX);
  if (code == EWOULDBLOCK) {
    close(fd);
    installation_busy_alert(dest_dir_path);
    return false;
  }
  if (code != 0) {
    close(fd);
    return true;
  }
  staging_lock.fd = fd;
  staging_lock.installation = dest_dir_path;
  // What a killed run left: no other run's install step can be using it now.
  const std::string folder = staging_folder();
  switch (staging_entry_at(folder)) {
    case staging_entry::none: break;
    case staging_entry::folder: remove_left_folder(folder); break;
    case staging_entry::other:
      give_up_staging_lock();
      not_a_folder_alert(folder);
      return false;
  }
  return true;
}

int make_staging_folder() {
  held_staging_state& s = held_staging;
  if (s.installation.name() != dest_dir_path) {
    s = {};
    if (const int code = s.installation.hold(dest_dir_path)) return code;
  }
  if (s.folder.held()) return s.installation.has_inside(staging_name, s.folder) ? 0 : ENOTDIR;
  // Made here, or a real folder already there taken; a link or a file there is refused.
  int code = s.installation.make_inside(staging_name, &s.folder);
  if (code == EEXIST) code = s.installation.hold_inside(staging_name, &s.folder);
  return code;
}

const held_folder& held_staging_folder() { return held_staging.folder; }

int remove_held_staging_folder() {
  held_staging_state& s = held_staging;
  if (!s.folder.held()) return 0;
  const std::string folder = s.folder.name();
  // Whatever can go goes: something that cannot (a volume mounted on a folder an earlier run
  // left) stays alone in the staging folder, which stays for it.
  std::vector<std::string> names;
  const int fd = open(s.folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    names_in_folder_at(fd, names);
    close(fd);
  }
  for (const std::string& name : names) s.folder.remove_inside(name);
  const int code = s.installation.remove_held_inside(staging_name, s.folder);
  if (code == ESTALE)
    thread_log() << "WARNING: " << log_text(folder.substr(0, folder.size() - 1))
                 << " no longer leads to the staging folder this install step worked in; what is there now "
                    "stays, and the step's own folder was emptied where it was moved to.\n";
  else if (code != 0)
    thread_log() << "WARNING: could not remove the staging folder " << log_text(folder) << ": " << error_str(code) << "\n";
  return code;
}

void let_go_staging_folder() {
  held_staging_state& s = held_staging;
  if (s.folder.held()) s.installation.remove_held_inside(staging_name, s.folder, false);
  s = {};
}

void leave_staging_folder() {
  // Only the folder the step held goes, through its descriptor: nothing put at its name since.
  if (staging_lock.fd >= 0) remove_held_staging_folder();
  give_up_staging_lock();
}

bool remove_left_staging_folder() {
  if (dest_dir_path.empty()) return false;
  const std::string folder = staging_folder();
  const staging_entry entry = staging_entry_at(folder);
  if (entry == staging_entry::none) return false;
  const int fd = open_installation(dest_dir_path);
  if (fd < 0) return false;
  bool removed = false;
  if (lock_now(fd, LOCK_EX) != 0)
    xer << "The staging folder " << log_text(folder) << " is in use by a running install; it stays.\n";
  else if (entry == staging_entry::folder)
    removed = remove_left_folder(folder);
  else
    xer << not_a_folder_line(folder) << "; it stays.\n";
  close(fd);
  return removed;
}

int move_into_place(const std::string& staged, const std::string& destination) {
  if (rename(staged.c_str(), destination.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  struct stat st;
  if (lstat(staged.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    std::string text;
    is_sim_link(staged, &text);
    return replace_with_symlink(destination, text);
  }
  int fd = open(staged.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  replace_writer out;
  int code = out.open(destination);
  std::vector<char> buffer(1 << 20);
  while (code == 0) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) code = errno;
    if (n <= 0) break;
    code = out.write(buffer.data(), static_cast<size_t>(n));
  }
  close(fd);
  if (code == 0) code = out.commit(st.st_mode & 07777, &st.st_mtime);
  return code;
}

std::atomic<void (*)(const std::string& destination)> unpack_starting_for_tests{nullptr};

int make_stage_folder(const held_folder& staging, const std::string& base, held_folder* stage, std::string* name) {
  // Enough names for every stage folder of a run to have been left unremovable several times
  // over; past them something keeps putting folders there, and the step says so.
  constexpr int names_to_try = 64;
  int code = 0;
  for (int n = 0; n < names_to_try; ++n) {
    *name = n == 0 ? base : base + "-" + std::to_string(n);
    // What an earlier run left goes first: the folder is made afresh, empty.
    const int removed = staging.remove_inside(*name);
    code = staging.make_inside(*name, stage);
    if (code != EEXIST) return code;
    thread_log() << "WARNING: could not remove " << log_text(staging.name() + *name) << "/, left by an earlier run: "
                 << error_str(removed) << "; it stays, and the unpack takes another folder.\n";
  }
  return code;
}

unpack_result install_from_archive(const std::string& archive, const std::string& destination,
                                   const std::string& signature, unpack_limits limits,
                                   const held_folder& stage, bool keep_archive_on_failure) {
  unpack_result r;
  std::map<std::string, std::string> written;
  const bool seven = ends_with(archive, ".7z");
  if (auto starting = unpack_starting_for_tests.load()) starting(destination);
  // A file's archive holds the file alone, as the builder makes it: whatever else an archive
  // holds is refused before it is written, so that only the installation's own disk can make an
  // unpack fail for a local reason.
  limits.only_file = leaf_of(destination);
  // The unpack goes through the held folder's own path, never through its name.
  const std::string into = stage.path();
  if (into.empty())
    r.code = EBADF;
  else
    r.code = seven ? p7z_to_file(archive, into, nullptr, 0, limits) : zip_to_file_signed(archive, into, &written, limits);
  if (r.code != 0 && !into.empty()) {
    r.reason = unpack_failure_reason;
    r.archives_fault = unpack_failure_is_archives;
  }
  const std::string staged = into + leaf_of(destination);
  if (r.code == 0) {
    auto found = written.find(staged);
    std::string have = seven ? path_signature(staged) : found == written.end() ? "NONE" : found->second;
    if (have == "NONE") {
      thread_log() << "WARNING: " << shown_path(archive) << " does not hold " << log_text(leaf_of(destination)) << "\n";
      r.code = err_wrong_content;
    } else if (!signature.empty() && have != signature) {
      thread_log() << "WARNING: " << log_text(destination) << " unpacked with MD5 " << have
                   << ", the release lists " << log_text(signature) << "\n";
      r.code = err_wrong_content;
    }
  }
  if (r.code == 0) {
    start_writeback_before_replacing(staged, destination);
    r.code = move_into_place(staged, destination);
  }
  if (r.code == 0 && destination.find("Contents/MacOS/") != std::string::npos)
    r.chmod_code = make_file_executable(destination);
  if (r.code == 0 || !keep_archive_on_failure) delete_file(archive);
  // What the archive held besides the file (or the file itself after a failure) is removed; an
  // archive of one file leaves the folder empty and nothing more is done.
  for (const auto& entry : written) unlink(entry.first.c_str());
  if (seven || r.code != 0) stage.empty();
  return r;
}
