/*
 * Finds the discs in the drive and the mounts that hold paths by reading the kernel's mountinfo
 * text, gives a file system's size and free space, and ejects a disc. A test drive, named by
 * SKYRILL_DVD_DRIVE or by platform_set_test_drive, takes the place of the mount table: a plain
 * folder, or a changer of disk_<n> subfolders whose eject moves to the next one. The list of discs
 * is cached and read again only when the mount table has changed. The mountinfo and sysfs roots,
 * the test drive and the cache each have their own lock, and platform_reset_volumes drops all
 * three back to their start.
 */
#include "platform/volumes.h"

#include <poll.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/process.h"

namespace {

// The test drive. Main thread in practice; guarded anyway, as the roots are.
struct test_drive_state {
  // Set once the drive has been filled, by the environment or by a call, so a later look-up does
  // not read the environment over a drive set by a call.
  bool read_environment = false;
  std::string folder;  // "" = no test drive
  // Decided when the drive is set: a disk_0 subfolder makes the folder a changer.
  bool changer = false;
  int slot = 0;        // changer: the disk_<slot> in the drive
  bool empty = false;  // plain folder: ejected
};

// The discs of the mount table, read again only when it changed.
struct mount_cache_state {
  // False forces the next look-up to read the table again.
  bool valid = false;
  std::string source;          // the mountinfo file the cache was read from
  // Only for a source under /proc/; a plain file is watched through the stat fields below instead.
  int fd = -1;                 // /proc mountinfo kept open for poll()
  struct timespec mtime = {0, 0};
  off_t size = -1;
  ino_t inode = 0;
  std::vector<std::string> discs;  // mount points, ending "/"
};

// Everything the look-ups keep; each part has its own lock, since a disc look-up may run on a
// worker while the frame asks for the drive.
struct volume_state {
  std::string mountinfo_path = "/proc/self/mountinfo";  // roots_lock
  std::string sysfs_root = "/sys";                      // roots_lock
  test_drive_state drive;                               // drive_lock
  mount_cache_state mount_cache;                        // cache_lock
};
// platform_discs_in_drive releases drive_lock before it takes cache_lock; platform_reset_volumes
// takes all three at once through scoped_lock.
std::mutex roots_lock, drive_lock, cache_lock;
volume_state volumes;

// Returns a copy, so the caller opens the file without holding the lock.
std::string roots_mountinfo() {
  std::lock_guard<std::mutex> g(roots_lock);
  return volumes.mountinfo_path;
}
std::string roots_sysfs() {
  std::lock_guard<std::mutex> g(roots_lock);
  return volumes.sysfs_root;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded: "\040" gives 4*8 = 32, a blank.
    // Any other backslash is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() &&
        s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A line reads "id parent major:minor root point options [optional...] - type source ...": for "36
// 35 8:0 / /mnt/a rw - ext4 /dev/sda1 rw", major 8, minor 0, point "/mnt/a", type "ext4", source
// "/dev/sda1".
bool parse_line(const std::string& line, platform_mount& m) {
  std::istringstream in(line);
  std::string id, parent, devno, root, point, options, field;
  if (!(in >> id >> parent >> devno >> root >> point >> options)) return false;
  // Optional fields run up to a lone "-".
  while (in >> field && field != "-") {
  }
  // A line with no "-" is cut short and is skipped.
  if (field != "-") return false;
  std::string type, source;
  if (!(in >> type >> source)) return false;
  auto colon = devno.find(':');
  if (colon == std::string::npos) return false;
  // strtoul stops at the colon, so this reads the major alone.
  m.major = static_cast<unsigned>(std::strtoul(devno.c_str(), nullptr, 10));
  m.minor = static_cast<unsigned>(std::strtoul(devno.c_str() + colon + 1, nullptr, 10));
  m.mount_point = unescape(point);
  m.fs_type = type;
  m.source = unescape(source);
  return true;
}

// The nearest existing ancestor of path (path itself when it exists), absolute.
std::string nearest_existing(std::string path) {
  // Lets statvfs and realpath work for a path not yet created: "/x/y" missing walks to "/x", then
  // "/"; a relative "a/b" ends at ".".
  if (path.empty()) path = ".";
  while (true) {
    if (access(path.c_str(), F_OK) == 0) return path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

// Matches whole components only: "/mnt/cd" is under "/mnt", "/mntx" is not; "/" holds every path.
bool under(const std::string& path, const std::string& point) {
  if (point == "/") return true;
  return path.compare(0, point.size(), point) == 0 &&
         (path.size() == point.size() || path[point.size()] == '/');
}


std::string with_slash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the drive without a lock; its callers hold drive_lock. Folder "/t/" and slot 2 give
// "/t/disk_2/".
std::string changer_disc(int slot) { return volumes.drive.folder + "disk_" + std::to_string(slot) + "/"; }

void set_drive_locked(const std::string& folder) {
  test_drive_state& drive = volumes.drive;
  drive.read_environment = true;
  // An empty folder stays "", which means no test drive.
  drive.folder = with_slash(folder);
  drive.changer = !drive.folder.empty() && is_folder(drive.folder + "disk_0/");
  drive.slot = 0;
  drive.empty = false;
}

// The environment is read once, at the first look-up after start or reset.
void read_environment_locked() {
  if (volumes.drive.read_environment) return;
  const char* env = std::getenv("SKYRILL_DVD_DRIVE");
  set_drive_locked(env ? env : "");
}

// "" when no test drive is set, else the disc in it (or "-" for an empty drive).
std::string test_drive_disc_locked() {
  read_environment_locked();
  const test_drive_state& drive = volumes.drive;
  if (drive.folder.empty()) return "";
  if (drive.changer) return changer_disc(drive.slot);
  return drive.empty ? "-" : drive.folder;
}


bool under_removable_root(const std::string& point) {
  for (const char* root : {"/media/", "/run/media/", "/mnt/"})
    if (point.compare(0, std::strlen(root), root) == 0) return true;
  return false;
}

// Called under cache_lock. The mountinfo descriptor reports POLLPRI after a mount or unmount;
// poll's -1 on an error is nonzero too, so an error also reads the table again.
bool mount_table_changed(const std::string& source) {
  const mount_cache_state& mount_cache = volumes.mount_cache;
  if (!mount_cache.valid || mount_cache.source != source) return true;
  if (mount_cache.fd >= 0) {
    struct pollfd p = {mount_cache.fd, POLLPRI, 0};
    return poll(&p, 1, 0) != 0;
  }
  // A source that cannot be stat'ed counts as changed every time.
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return true;
  return st.st_size != mount_cache.size || st.st_ino != mount_cache.inode ||
         st.st_mtim.tv_sec != mount_cache.mtime.tv_sec || st.st_mtim.tv_nsec != mount_cache.mtime.tv_nsec;
}

void reread_mount_table(const std::string& source) {
  mount_cache_state& mount_cache = volumes.mount_cache;
  if (mount_cache.fd >= 0) close(mount_cache.fd);
  // Cleared first, so a source that cannot be read leaves an empty list.
  mount_cache = mount_cache_state{};
  mount_cache.source = source;
  // The kernel flags a change on a descriptor opened before it; the text is read through it
  // so that the flag is cleared by this read.
  if (source.compare(0, 6, "/proc/") == 0) mount_cache.fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // The stat is taken before the read, so a change made during the read differs at the next check.
  if (mount_cache.fd < 0 && stat(source.c_str(), &st) == 0) {
    mount_cache.mtime = st.st_mtim;
    mount_cache.size = st.st_size;
    mount_cache.inode = st.st_ino;
  }
  std::string text;
  if (mount_cache.fd >= 0) {
    char buf[8192];
    for (;;) {
      ssize_t n = read(mount_cache.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
  } else {
    std::ifstream in(source);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    platform_mount m;
    if (!parse_line(line, m)) continue;
    // The same filter as platform_disc_holding: an optical mount, or one under a removable-media
    // root.
    if (!platform_mount_is_optical(m) && !under_removable_root(m.mount_point)) continue;
    mount_cache.discs.push_back(with_slash(m.mount_point));
  }
  mount_cache.valid = true;
}

bool holds_marker(const std::string& root, const std::vector<std::string>& markers) {
  for (const std::string& name : markers)
    if (!name.empty() && access((root + name).c_str(), F_OK) == 0) return true;
  return false;
}

}  // namespace

// Returns 0 or the errno of statvfs. f_bavail counts what an unprivileged user may still write,
// less than f_bfree when blocks are reserved.
int platform_free_space(const std::string& path, uint64_t* total, uint64_t* free_bytes) {
  struct statvfs s;
  if (statvfs(nearest_existing(path).c_str(), &s) != 0) return errno;
  if (total) *total = static_cast<uint64_t>(s.f_blocks) * s.f_frsize;
  if (free_bytes) *free_bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return 0;
}

bool platform_find_mount(const std::string& path, platform_mount& out) {
  char real[PATH_MAX];
  // realpath resolves links so the path compares with mount points in their real form.
  if (!realpath(nearest_existing(path).c_str(), real)) return false;
  std::string abs = real;
  std::ifstream in(roots_mountinfo());
  if (!in) return false;
  std::string line;
  bool found = false;
  size_t best = 0;
  // Later lines win on equal length: a mount stacked over another hides it.
  while (std::getline(in, line)) {
    platform_mount m;
    if (!parse_line(line, m) || !under(abs, m.mount_point)) continue;
    // The longest mount point that holds the path wins; ">=" lets a later line win a tie.
    if (!found || m.mount_point.size() >= best) {
      out = m;
      best = m.mount_point.size();
      found = true;
    }
  }
  return found;
}

// Network file systems are ruled out first, then known disc file systems, an "sr" device name, and
// last the sysfs device type, where 5 is the SCSI peripheral type of a CD/DVD drive.
int platform_mount_is_optical(const platform_mount& m) {
  static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "afs"};
  for (const char* n : network)
    if (m.fs_type == n) return 0;
  if (m.fs_type == "iso9660" || m.fs_type == "udf") return 1;
  std::string dev = m.source;
  auto slash = dev.rfind('/');
  if (slash != std::string::npos) dev = dev.substr(slash + 1);
  if (dev.compare(0, 2, "sr") == 0) return 1;
  // Without a block device there is no sysfs entry to read.
  if (m.major == 0) return 0;  // virtual file systems have no block device
  std::ifstream type(roots_sysfs() + "/dev/block/" + std::to_string(m.major) + ":" +
                     std::to_string(m.minor) + "/device/type");
  int t = -1;
  if (type >> t && t == 5) return 1;
  return 0;
}

int platform_eject(const std::string& path) {
  {
    std::lock_guard<std::mutex> g(drive_lock);
    const std::string disc = test_drive_disc_locked();
    if (!disc.empty()) {
      // The path must start with the disc in the drive; an empty drive has nothing to eject.
      if (disc == "-" || path.compare(0, disc.size(), disc) != 0) return ENODEV;
      test_drive_state& drive = volumes.drive;
      // A changer at slot 1 with no disk_2 goes back to slot 0.
      if (drive.changer) drive.slot = is_folder(changer_disc(drive.slot + 1)) ? drive.slot + 1 : 0;
      else drive.empty = true;
      return 0;
    }
  }
  platform_mount m;
  // Only a source given as an absolute device path is handed to eject.
  if (!platform_find_mount(path, m) || m.source.empty() || m.source[0] != '/') return ENODEV;
  int status = 0;
  int rc = platform_run({"eject", m.source}, nullptr, &status);
  if (rc != 0) return rc;
  // A run that fails passes its code on; eject's own nonzero exit is reported as EBUSY.
  return status == 0 ? 0 : EBUSY;
}

void platform_set_volume_roots(const std::string& mountinfo, const std::string& sysfs) {
  std::lock_guard<std::mutex> g(roots_lock);
  // Empty strings bring back the system's own roots.
  volumes.mountinfo_path = mountinfo.empty() ? "/proc/self/mountinfo" : mountinfo;
  volumes.sysfs_root = sysfs.empty() ? "/sys" : sysfs;
}

std::vector<std::string> platform_discs_in_drive() {
  {
    std::lock_guard<std::mutex> g(drive_lock);
    const std::string disc = test_drive_disc_locked();
    // A test drive, even an empty one, never consults the mount table.
    if (disc == "-") return {};
    if (!disc.empty()) return {disc};
  }
  const std::string source = roots_mountinfo();
  std::lock_guard<std::mutex> g(cache_lock);
  if (mount_table_changed(source)) reread_mount_table(source);
  return volumes.mount_cache.discs;
}

std::string platform_find_disc(const std::vector<std::string>& markers) {
  // The first disc, in mount-table order, that holds any of the markers.
  for (const std::string& root : platform_discs_in_drive())
    if (holds_marker(root, markers)) return root;
  return "";
}

std::string platform_disc_holding(const std::string& path, const std::vector<std::string>& markers) {
  char real[PATH_MAX];
  // The path must exist, since realpath needs it.
  if (path.empty() || !realpath(path.c_str(), real)) return "";
  {
    std::lock_guard<std::mutex> g(drive_lock);
    const std::string disc = test_drive_disc_locked();
    if (!disc.empty()) {
      // The drive's folder may be named through a link; the path is compared in its real form.
      char disc_real[PATH_MAX];
      if (disc == "-" || !realpath(disc.c_str(), disc_real) || !under(real, disc_real)) return "";
      return holds_marker(disc, markers) ? disc : "";
    }
  }
  platform_mount m;
  if (!platform_find_mount(real, m)) return "";
  if (!platform_mount_is_optical(m) && !under_removable_root(m.mount_point)) return "";
  const std::string root = with_slash(m.mount_point);
  return holds_marker(root, markers) ? root : "";
}

void platform_set_test_drive(const std::string& folder) {
  std::lock_guard<std::mutex> g(drive_lock);
  set_drive_locked(folder);
}

std::string platform_test_drive_disc() {
  std::lock_guard<std::mutex> g(drive_lock);
  const std::string disc = test_drive_disc_locked();
  // An empty drive reads as no disc here.
  return disc == "-" ? "" : disc;
}

void platform_reset_volumes() {
  std::scoped_lock g(roots_lock, drive_lock, cache_lock);
  // Closed first: assigning the fresh state would drop the descriptor without closing it. The
  // environment is read again at the next look-up.
  if (volumes.mount_cache.fd >= 0) close(volumes.mount_cache.fd);
  volumes = {};
}
