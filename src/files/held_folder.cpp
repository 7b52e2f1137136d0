#include "files/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/folders.h"
#include "runtime/log_text.h"

namespace {

std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The name each held folder was held by, keyed by its path through the descriptor. A descriptor's
// path is unique while it is open: an entry goes before its descriptor is closed, so a number the
// system hands out again never meets an old name. Never destroyed: held folders that are globals
// of their own let go during the program's exit.
struct held_names {
  std::mutex lock;
  std::map<std::string, std::string> by_path;
};
held_names& names() {
  static held_names* table = new held_names;
  return *table;
}

}  // namespace

std::string shown_path(const std::string& path) {
  held_names& n = names();
  std::lock_guard<std::mutex> guard(n.lock);
  // No held path is the start of another (each ends with its descriptor's number and "/"), so
  // the one that starts path, if any, is the last key not after it.
  auto at = n.by_path.upper_bound(path);
  if (at == n.by_path.begin()) return log_text(path);
  --at;
  if (path.compare(0, at->first.size(), at->first) != 0) return log_text(path);
  return log_text(at->second + path.substr(at->first.size()));
}

held_folder::held_folder(held_folder&& other) noexcept { *this = std::move(other); }

held_folder& held_folder::operator=(held_folder&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
    name_ = std::exchange(other.name_, {});
    identity_ = std::exchange(other.identity_, {});
  }
  return *this;
}

int held_folder::adopt(int fd, const std::string& name) {
  release();
  const folder_identity identity = identity_of_open_folder(fd);
  if (!identity.known()) {
    close(fd);
    return ENOTDIR;
  }
  std::string path = platform_path_of_open_folder(fd);
  if (path.empty()) {
    // Without a path through the descriptor the work could only go by name, which is what a
    // held folder is for not doing.
    close(fd);
    return ENOTSUP;
  }
  fd_ = fd;
  path_ = std::move(path);
  name_ = with_slash(name);
  identity_ = identity;
  held_names& n = names();
  std::lock_guard<std::mutex> guard(n.lock);
  n.by_path[path_] = name_;
  return 0;
}

int held_folder::hold(const std::string& path) {
  // A way to the folder, not an open for reading: making, holding and removing inside it need
  // only the rights to write and search it, and emptying it opens it for reading when it lists.
  const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  return adopt(fd, path);
}

int held_folder::hold_inside(const std::string& name, held_folder* inner) const {
  if (fd_ < 0) return EBADF;
  const int fd = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ENOTDIR : errno;
  return inner->adopt(fd, name_ + name);
}

std::atomic<void (*)(const std::string& folder)> made_inside_for_tests{nullptr};

int held_folder::make_inside(const std::string& name, held_folder* made) const {
  if (fd_ < 0) return EBADF;
  if (const int err = make_folder_at(fd_, name)) return err;
  if (auto made_now = made_inside_for_tests.load()) made_now(name_ + name + "/");
  // The make gives no descriptor, so something else may take the name before the hold. The hold
  // refuses a link or a file there. The folder just made holds nothing, so a folder that holds
  // anything is someone else's: it is let go untouched, and refused as a link is. An empty folder
  // put there cannot be told from the one made, and is held and worked in as that one.
  if (const int err = hold_inside(name, made)) return err;
  std::vector<std::string> inside;
  if (const int err = names_in_folder_at(made->fd_, inside)) {
    made->release();
    return err;
  }
  if (!inside.empty()) {
    made->release();
    return ENOTDIR;
  }
  return 0;
}

int held_folder::share(held_folder* copy) const {
  if (fd_ < 0) return EBADF;
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  return copy->adopt(fd, name_);
}

void held_folder::release() {
  if (fd_ >= 0) {
    {
      held_names& n = names();
      std::lock_guard<std::mutex> guard(n.lock);
      n.by_path.erase(path_);
    }
    close(fd_);
  }
  fd_ = -1;
  path_.clear();
  name_.clear();
  identity_ = {};
}

int held_folder::empty() const {
  if (fd_ < 0) return EBADF;
  return delete_folder_contents(fd_, name_);
}

int held_folder::remove_inside(const std::string& name) const {
  if (fd_ < 0) return EBADF;
  const int err = delete_entry_at(fd_, name, name_);
  return err == ENOENT ? 0 : err;
}

bool held_folder::has_inside(const std::string& name, const held_folder& other) const {
  return fd_ >= 0 && other.held() && identity_of_folder_at(fd_, name) == other.identity_;
}

int held_folder::remove_held_inside(const std::string& name, held_folder& inner, bool empty_first) const {
  int err = empty_first ? inner.empty() : 0;
  if (!err) {
    if (!has_inside(name, inner))
      err = ESTALE;
    else if (unlinkat(fd_, name.c_str(), AT_REMOVEDIR) != 0)  // only an empty folder goes here
      err = errno;
  }
  inner.release();
  return err;
}
