#include "files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/folder_listing.h"
#include "files/paths.h"
#include "files/regular_file.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/volumes.h"
#include "runtime/log_text.h"
#include "runtime/md5.h"
#include "runtime/shell_services.h"

thread_local const char* sErrFile = "";
thread_local int sErrLine = 0;

namespace {

const char* const kFile = "files/file_ops.cpp";

std::string full(std::string path) {
  set_path_to_full(path);
  return path;
}

// Writes all of buf, retrying short writes; false with errno set on failure.
bool write_all(int fd, const char* buf, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, buf, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    buf += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int read_link(const std::string& path, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<size_t>(n));
      return 0;
    }
    buf.resize(buf.size() * 2);  // the text may have been cut: try again with more room
  }
}

}  // namespace

const char* const launch_bundle_executable = "Skyrill";

namespace {

// Copies the bytes of in to out, at most max_bytes of them, gives out in's permission bits and
// closes both; 0, err_longer_than_listed when in holds more than max_bytes (the bytes past them
// never written), or the first failure's errno.
int copy_and_close(int in, int out, uint64_t max_bytes) {
  int result = 0;
  std::vector<char> buf(65536);
  uint64_t left = max_bytes;
  for (;;) {
    // One byte past the bound is asked for, never written: it tells a source that is longer.
    const size_t want = left < buf.size() ? static_cast<size_t>(left) + 1 : buf.size();
    ssize_t got = read(in, buf.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = errno;
      break;
    }
    if (got == 0) break;
    if (static_cast<uint64_t>(got) > left) {
      result = err_longer_than_listed;
      break;
    }
    left -= static_cast<uint64_t>(got);
    if (!write_all(out, buf.data(), static_cast<size_t>(got))) {
      result = errno;
      break;
    }
  }
  struct stat st;
  if (fstat(in, &st) == 0) fchmod(out, st.st_mode & 0777);
  close(in);
  // A full disk or a network file system may report the failure only here.
  if (close(out) != 0 && result == 0) result = errno;
  return result;
}

// Each failed open gives its own errno: a file the user may not read (EACCES) or a scratched
// disc (EIO) is not reported as a missing file.
int copy_to(const std::string& source, const std::string& destination, int create_flags, uint64_t max_bytes) {
  std::string from = full(source), to = full(destination);
  int in = -1;
  struct stat st;
  if (const int code = open_regular_file_for_reading(from, &in, &st)) return code;
  // A source that says it is longer than it may be is refused before anything is made.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(in);
    return err_longer_than_listed;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | create_flags, 0644);
  if (out < 0) {
    const int err = errno;
    close(in);
    return err;
  }
  return copy_and_close(in, out, max_bytes);
}

}  // namespace

int copy_file(const std::string& source, const std::string& destination) {
  return copy_to(source, destination, O_TRUNC, no_size_bound);
}

int copy_file_new(const std::string& source, const std::string& destination, uint64_t max_bytes) {
  return copy_to(source, destination, O_EXCL | O_NOFOLLOW, max_bytes);
}

int copy_file_recursive(const std::string& source, const std::string& destination) {
  std::string from = full(source);
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    // A link is copied as a link: following it would copy a folder's bytes (EISDIR) or
    // duplicate a whole tree that lives elsewhere.
    std::string target;
    if (int rc = read_link(from, target)) return rc;
    std::string to = full(destination);
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    struct stat old;
    if (lstat(to.c_str(), &old) == 0 && !S_ISDIR(old.st_mode)) unlink(to.c_str());
    return symlink(target.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (!S_ISDIR(st.st_mode)) return copy_file(source, destination);
  std::string src = source, dst = destination;
  if (src.empty() || src.back() != '/') src += '/';
  if (dst.empty() || dst.back() != '/') dst += '/';
  make_folder(dst);
  std::vector<std::string> names;
  std::vector<int> flags;
  int n = list_folder_for_tree(full(src), names, flags);
  if (n < 0) return -n;
  for (int i = 0; i < n; ++i)
    if (int rc = copy_file_recursive(src + names[i], dst + names[i])) return rc;
  return 0;
}

int rename_file(const std::string& folder, const std::string& old_name, const std::string& new_name) {
  if (rename(full(folder + old_name).c_str(), full(folder + new_name).c_str()) == 0) return 0;
  int err = errno;
  SKY_FAILURE_SITE(kFile);
  return err;
}

int delete_file(const std::string& path) {
  if (path.empty()) return 2;
  std::string p = full(path);
  int rc;
  if (p.back() == '/') {
    p.pop_back();
    rc = rmdir(p.empty() ? "/" : p.c_str());
  } else {
    rc = unlink(p.c_str());
  }
  if (rc == 0) return 0;
  int err = errno;
  SKY_FAILURE_SITE(kFile);
  return err;
}

namespace {

// The folder a path names with ".", "..", doubled slashes and links resolved; "" when it does
// not resolve (nothing is there to delete).
std::string resolved_folder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/";
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return "";
  std::string out = real;
  free(real);
  return out;
}

// The root folder and the user's home folder are never a tree to delete, however a path
// spells them.
bool holds_everything(const std::string& full_path) {
  const std::string folder = resolved_folder(full_path);
  if (folder.empty()) return false;
  if (folder == "/") return true;
  std::string home;
  return platform_home_folder(&home) && resolved_folder(home) == folder;
}

// Opens the real folder name inside parent_fd: a link there is never followed, and neither it
// nor a file is opened (ENOTDIR); nor does a FIFO put there hold the open.
int open_folder_at(int parent_fd, const std::string& name) {
  const int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
  return fd;
}

int failed(int code) {
  SKY_FAILURE_SITE(kFile);
  return code;
}

}  // namespace

std::atomic<void (*)(const std::string& folder)> tree_folder_opened_for_tests{nullptr};

int names_in_folder_at(int fd, std::vector<std::string>& names) {
  const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return errno;
  DIR* folder = fdopendir(own);
  if (!folder) {
    const int err = errno;
    close(own);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (!entry) {
      err = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    names.push_back(name);
  }
  closedir(folder);
  return err;
}

namespace {

// Whether the tree walk keeps the folder at depth level held while it works at depth (deeper):
// up to 3 levels above, every level; at a distance from 2^k up to 2^(k+1) above, only the levels
// whose depth is a multiple of 2^(k-1), two levels an octave of distance. A level kept stays kept
// as the walk climbs towards it, and what the walk holds grows only with log2 of the depth.
bool kept_above(size_t level, size_t depth) {
  const size_t distance = depth - level;
  size_t step = 1;
  while (step * 4 <= distance) step *= 2;
  return level % step == 0;
}

// The tree delete's walk below a folder held open. A tree may be deeper than the process may hold
// descriptors (the usual limit is 1,024), deeper than a path can name and deeper than a stack
// can hold a frame a level for. So the walk goes level by level through descriptors, without
// recursion, and holds only the folder it started in, the folder it works in and the levels
// above that kept_above keeps: about twice log2 of the depth (20 at 1,000 levels, 40 at a
// million). When it climbs back to a level it let go, it opens the levels down to it again from
// the nearest one it holds, name by name, each relative to the one before and without following a
// link; that costs from 2 to 6 opens more a level on the whole, at depths from a thousand to a
// million.
class tree_walk {
 public:
  // The walk starts in the folder open at top_fd (left open; shown names it, ending "/") and
  // removes the entries named there.
  tree_walk(int top_fd, std::vector<std::string> names, const std::string& shown) : shown_(shown) {
    levels_.emplace_back();
    levels_[0].fd = top_fd;
    levels_[0].names = std::move(names);
    levels_[0].shown_size = shown_.size();
    held_.push_back(0);
  }
  ~tree_walk() {
    for (size_t level : held_)
      if (level > 0) close(levels_[level].fd);
  }
  tree_walk(const tree_walk&) = delete;
  tree_walk& operator=(const tree_walk&) = delete;

  // 0, or the first failure's errno.
  int run() {
    for (;;) {
      level& here = levels_.back();
      if (here.next < here.names.size()) {
        if (int err = remove_entry(std::move(here.names[here.next++]))) return err;
      } else if (levels_.size() == 1) {
        return 0;
      } else if (int err = climb()) {
        return err;
      }
    }
  }

 private:
  struct level {
    std::string name;                // in the level above
    folder_identity identity;        // as the walk first opened it
    int fd = -1;                     // -1 while let go
    std::vector<std::string> names;  // listed once, when first opened
    size_t next = 0;                 // the next of names to remove
    size_t shown_size = 0;           // of shown_ while this level is the one worked in
  };

  size_t depth() const { return levels_.size() - 1; }
  int fd_here() const { return levels_.back().fd; }

  // Removes name in the level worked in: a file or a link by its entry, a real folder by going
  // down into it.
  int remove_entry(std::string name) {
    const int fd = open_folder_at(fd_here(), name);
    if (fd < 0) {
      if (errno != ENOTDIR) return failed(errno);
      // A file or a link, whatever stood here when the folder was listed: removed as itself.
      return unlinkat(fd_here(), name.c_str(), 0) == 0 ? 0 : failed(errno);
    }
    level below;
    below.identity = identity_of_open_folder(fd);
    below.fd = fd;
    shown_ += name;
    shown_ += '/';
    below.shown_size = shown_.size();
    below.name = std::move(name);
    levels_.push_back(std::move(below));
    held_.push_back(depth());
    let_go_above();
    if (auto opened = tree_folder_opened_for_tests.load()) opened(shown_);
    if (int err = names_in_folder_at(fd, levels_.back().names)) return failed(err);
    return 0;
  }

  void let_go_above() {
    const size_t now = depth();
    size_t kept = 0;
    for (size_t i = 0; i < held_.size(); ++i) {
      const size_t level = held_[i];
      if (level == 0 || level == now || kept_above(level, now))
        held_[kept++] = level;
      else
        close(std::exchange(levels_[level].fd, -1));
    }
    held_.resize(kept);
  }

  // The level worked in is empty: back up to the level above, then its name goes while it is
  // still a folder.
  int climb() {
    const std::string name = std::move(levels_.back().name);
    close(levels_.back().fd);
    held_.pop_back();
    levels_.pop_back();
    shown_.resize(levels_.back().shown_size);
    const size_t above = depth();
    if (int err = reach_level_worked_in()) return err;
    // A link or a file had taken the name of a level on the way up there and went as itself: the
    // walk goes on above it, and what that level held is out of its reach.
    if (depth() != above) return 0;
    if (unlinkat(fd_here(), name.c_str(), AT_REMOVEDIR) == 0) return 0;
    // The emptied folder was moved away and a link or a file put at its name: being inside the
    // tree, it goes as itself.
    if (errno == ENOTDIR) return unlinkat(fd_here(), name.c_str(), 0) == 0 ? 0 : failed(errno);
    return failed(errno);
  }

  // Opens the level worked in again, when the walk let it go, from the nearest level it holds.
  // Each folder on the way must be the one the walk first opened there: another folder put at the
  // name since is left with everything in it, ENOTEMPTY as for a folder put at the name of one the
  // walk has emptied (ESTALE would tell the callers that the top was not the folder they meant). A
  // link or a file put there goes as itself, and the walk goes on in the level above it.
  int reach_level_worked_in() {
    const size_t target = depth();
    if (levels_[target].fd >= 0) return 0;
    const size_t from = held_.back();
    for (size_t at = from + 1; at <= target; ++at) {
      const int above_fd = levels_[at - 1].fd;
      const int fd = open_folder_at(above_fd, levels_[at].name);
      if (fd < 0) {
        if (errno != ENOTDIR) return failed(errno);
        const std::string name = levels_[at].name;
        levels_.resize(at);
        shown_.resize(levels_.back().shown_size);
        return unlinkat(above_fd, name.c_str(), 0) == 0 ? 0 : failed(errno);
      }
      if (!(identity_of_open_folder(fd) == levels_[at].identity)) {
        close(fd);
        return failed(ENOTEMPTY);
      }
      levels_[at].fd = fd;
      if (at - 1 > from && !kept_above(at - 1, target)) {
        close(std::exchange(levels_[at - 1].fd, -1));
        held_.pop_back();
      }
      held_.push_back(at);
    }
    return 0;
  }

  std::vector<level> levels_;  // from the folder the walk started in down to the one worked in
  std::vector<size_t> held_;   // the levels open, shallowest first: 0 and the one worked in always
  std::string shown_;          // the level worked in, for the test hook
};

}  // namespace

int delete_folder_contents(int folder_fd, const std::string& shown) {
  if (auto opened = tree_folder_opened_for_tests.load()) opened(shown);
  std::vector<std::string> names;
  if (int err = names_in_folder_at(folder_fd, names)) return failed(err);
  return tree_walk(folder_fd, std::move(names), shown).run();
}

int delete_entry_at(int parent_fd, const std::string& name, const std::string& parent_shown) {
  return tree_walk(parent_fd, {name}, parent_shown).run();
}

namespace {

// The folder of a path and its last name: "a/b/c/" gives "a/b/" and "c" ("/" for a name at the
// root, "" for a name without a folder).
void split_folder_path(const std::string& path, std::string* parent, std::string* leaf) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  *parent = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  *leaf = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Only a way to the folder's name: the delete lists the folder itself and removes its name, for
// which the right to write to the parent and search it is enough, not the right to read it.
int open_parent(const std::string& parent) {
  return open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder at path is opened once, without following a link, and emptied through that open;
// then its name is removed while it is still a folder (and, when expected is given, still the
// folder expected). The way up to it is the caller's path.
int delete_tree(const std::string& path, const folder_identity* expected) {
  std::string parent, leaf;
  split_folder_path(full(path), &parent, &leaf);
  const int parent_fd = open_parent(parent);
  if (parent_fd < 0) return failed(errno);
  const int fd = open_folder_at(parent_fd, leaf);
  if (fd < 0) {
    const int err = errno;
    close(parent_fd);
    return failed(err);
  }
  int err = 0;
  if (expected && !(identity_of_open_folder(fd) == *expected)) err = ESTALE;
  if (!err) err = delete_folder_contents(fd, parent + leaf + "/");
  close(fd);
  if (!err && expected && !(identity_of_folder_at(parent_fd, leaf) == *expected)) err = ESTALE;
  // Only an empty folder is ever removed here: a link or a file now at the name stays.
  if (!err && unlinkat(parent_fd, leaf.c_str(), AT_REMOVEDIR) != 0) err = errno;
  close(parent_fd);
  return err ? failed(err) : 0;
}

// The checks every tree delete makes first: EINVAL, EPERM, or 0 to go on.
int refuse_tree(const std::string& path) {
  // An empty path names the current folder, which is the program's own while it runs.
  if (path.empty()) return failed(EINVAL);
  if (path.size() > 1 && path.back() != '/') {
    __MACIBM_alert(0, "Working path does not appear to be a directory!",
                   "This is not consistent with my labelling practices!",
                   "I need to end all paths with the directory indicator!", path, t_exit, kFile,
                   __LINE__);
    return EINVAL;
  }
  if (holds_everything(full(path))) return failed(EPERM);
  return 0;
}

}  // namespace

int recursive_delete_folder(const std::string& path) {
  if (int err = refuse_tree(path)) return err;
  return delete_tree(path, nullptr);
}

namespace {

folder_identity identity_of_folder_stat(int err, const struct stat& st) {
  folder_identity id;
  if (err != 0 || !S_ISDIR(st.st_mode)) return id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  return id;
}

}  // namespace

folder_identity identity_of_folder(const std::string& path) {
  std::string p = full(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return identity_of_folder_at(AT_FDCWD, p);
}

folder_identity identity_of_folder_at(int dir_fd, const std::string& name) {
  struct stat st;
  return identity_of_folder_stat(fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), st);
}

folder_identity identity_of_open_folder(int fd) {
  struct stat st;
  return identity_of_folder_stat(fstat(fd, &st), st);
}

int recursive_delete_folder_if(const std::string& path, const folder_identity& identity) {
  if (int err = refuse_tree(path)) return err;
  return delete_tree(path, &identity);
}

int make_folder_at(int dir_fd, const std::string& name) {
  const mode_t mode = made_folder_mode();
  if (mkdirat(dir_fd, name.c_str(), mode) != 0) return errno;
  // The make takes the umask off the mode. Where the umask takes some of the owner's own bits too,
  // they are given back to the folder just made, never through a link put at its name since.
  if ((process_umask() & 0700) != 0 && fchmodat(dir_fd, name.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  return 0;
}

int make_folder(const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  const int err = make_folder_at(AT_FDCWD, full(p));
  if (err) SKY_FAILURE_SITE(kFile);
  return err;
}

int dir_exists(const std::string& path) {
  std::string p = path;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  return stat(full(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int file_exists(const std::string& path) {
  std::string p = full(path);
  struct stat st;
  if (stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : 1;
  return lstat(p.c_str(), &st) == 0 ? 1 : 0;  // a dangling link is still there
}

int64_t APL_file_size(const std::string& path) {
  struct stat st;
  if (stat(full(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int make_file_executable(const std::string& path) {
  // An executable as the program makes any: 0777 less the user's umask, the owner able to run it.
  return chmod(full(path).c_str(), unpacked_file_mode(true) | S_IXUSR) == 0 ? 0 : errno;
}

int is_sim_link(const std::string& path, std::string* target) {
  std::string p = full(path);
  struct stat st;
  if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  if (target) {
    std::string text;
    if (read_link(p, text) == 0) *target = text;
  }
  return 1;
}

int calc_file_md5(const std::string& path, std::string& digest) {
  std::string p = path;
  if (UTL_path_is_resource(p)) {
    p = UTL_resource_get_file(p);
  } else {
    // The same misuse check as the mapped reader's, which the digest once went through.
    if (p.find('\\') != std::string::npos) {
      __MACIBM_alert(0, "OOPS!", "I got a bad dirchar! I only want '/'!", "The path in question is:",
                     p, t_exit, kFile, __LINE__);
      return 20006;
    }
    p = full(p);
  }
  if (p.empty()) return 20006;
  struct stat st;
  if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::string text;
    if (read_link(p, text) != 0) return 20006;
    MD5Context ctx;
    MD5Init(&ctx);
    MD5UpdateWide(&ctx, text.data(), text.size());
    MD5Final(&ctx);
    digest = MD5_hex(ctx.digest);
    return 0;
  }
  return md5_of_regular_file(p, &digest) ? 0 : 20006;
}

bool md5_of_regular_file(const std::string& path, std::string* digest) {
  // Not blocking on open: a FIFO planted under a file's name must not stop the caller.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  MD5Context ctx;
  MD5Init(&ctx);
  // One buffer a thread, kept: a scan of many thousands of small files would otherwise spend a
  // tenth of its time allocating it.
  static thread_local std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    MD5UpdateWide(&ctx, buffer.data(), static_cast<size_t>(n));
  }
  close(fd);
  MD5Final(&ctx);
  *digest = MD5_hex(ctx.digest);
  return true;
}

int get_free_space(const std::string& path, uint64_t* total, uint64_t* free_bytes) {
  return platform_free_space(full(path), total, free_bytes);
}

int eject_dvd(const std::string& path) { return platform_eject(path); }

int APL_is_dvd_disk(const std::string& path) {
  platform_mount m;
  if (!platform_find_mount(full(path), m)) return 0;
  return platform_mount_is_optical(m);
}

int launch_app(const std::string& app, const std::string& folder, int finish) {
  std::string path = app;
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  path = absolute_path(full(path));
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    path += std::string("/") + launch_bundle_executable;
  xer << "Launching: " << log_text(path) << " with " << log_text(folder) << "\n";
  std::vector<std::string> argv{path};
  if (!folder.empty()) argv.insert(argv.end(), {"-path", folder});
  // The new program must not inherit the log, sockets or mapped files.
  platform_close_on_exec_all();
  pid_t pid = 0;
  if (int rc = platform_spawn(argv, false, &pid)) {
    xer << "Launch failed with error " << rc << "\n";
    xer.flush();
    return rc;
  }
  // The program runs from here on: whoever reads the log (scripts/run, say) learns it here,
  // whatever becomes of the new process later.
  xer << "Launched: " << log_text(path) << " (process " << pid << ")\n";
  if (finish) MACIBM_finishup(1);
  xer.flush();
  std::fflush(nullptr);
  // _exit skips the exit handlers that remove the private temporary folders (the partial
  // downloads in it, the copy a disc relaunch runs from): they go now.
  platform_end_temp_folders();
  // Our globals' destructors may race with threads still running; the program has started.
  _exit(1);
}
