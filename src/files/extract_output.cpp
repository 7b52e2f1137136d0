/*
 * Checks and writers shared by the zip and 7z extractors. The name checks and archive_link_guard
 * work on slash-split components, skipping empty and "." parts the same way, so a name noted by
 * note_link matches the prefixes passes_through_link builds. The mode helpers take the umask from
 * process_umask, read once and cached. A replace_writer is used as open, then any number of
 * writes, then commit or abort, and holds at most one temporary file at a time.
 */
#include "files/extract_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "files/error_codes.h"

namespace {

// Splits at every slash and keeps empty parts: "a//b/" gives "a", "", "b", "", and "" gives a
// single empty part.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t slash = s.find('/', start);
    if (slash == std::string::npos) slash = s.size();
    parts.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Keeps the trailing slash ("x/y" gives "x/"), and gives "" for a bare name, so its temporary file
// goes in the current folder.
std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string temp_template(const std::string& target) {
  return folder_of(target) + ".sky-part-XXXXXX";
}

}  // namespace

// Only whole ".." components are refused: "a/../b" fails, while "a/..b" and "a/./b" pass.
bool archive_name_is_safe(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
  for (const auto& part : split(name))
    if (part == "..") return false;
  return true;
}

// The last part is never checked, so a name that is itself a noted link does not count; "a//./b/c"
// checks "a" and then "a/b".
bool archive_link_guard::passes_through_link(const std::string& name) const {
  if (links_.empty()) return false;
  std::string prefix;
  auto parts = split(name);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    prefix += parts[i];
    if (links_.count(prefix)) return true;
    prefix += '/';
  }
  return false;
}

// Stored in the same form passes_through_link builds: "./a//b/" is kept as "a/b".
void archive_link_guard::note_link(const std::string& name) {
  std::string clean;
  for (const auto& part : split(name)) {
    if (part.empty() || part == ".") continue;
    if (!clean.empty()) clean += '/';
    clean += part;
  }
  links_.insert(clean);
}

// Starts from the link's folder and walks the text: for link "d/l", "../x" pops "d" and ends at
// "x" (true), while "../../x" climbs above the top (false).
bool archive_link_guard::target_stays_inside(const std::string& link_name, const std::string& text) {
  if (text.empty() || text[0] == '/') return false;
  std::vector<std::string> where;
  auto parts = split(link_name);
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    if (!parts[i].empty() && parts[i] != ".") where.push_back(parts[i]);
  for (const auto& part : split(text)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (where.empty()) return false;
      where.pop_back();
    } else {
      where.push_back(part);
    }
  }
  return true;
}

namespace {

// The umask read, or -1 while it is to be read.
std::atomic<int> known_umask{-1};

}  // namespace

mode_t process_umask() {
  int mask = known_umask.load(std::memory_order_relaxed);
  if (mask >= 0) return static_cast<mode_t>(mask);
  // umask() cannot be read without setting it, which would race with other threads creating
  // files; the kernel shows it in our status instead.
  mask = 022;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string value;
      status >> value;
      // The value is octal text; only the permission bits are kept.
      mask = static_cast<int>(std::strtoul(value.c_str(), nullptr, 8) & 0777);
      break;
    }
  }
  known_umask.store(mask, std::memory_order_relaxed);
  return static_cast<mode_t>(mask);
}

void reread_umask_for_tests() { known_umask.store(-1, std::memory_order_relaxed); }

thread_local std::string unpack_failure_reason;
thread_local bool unpack_failure_is_archives = false;

void clear_unpack_failure() {
  unpack_failure_reason.clear();
  unpack_failure_is_archives = false;
}

std::string unpack_failure_words(int code) {
  return unpack_failure_reason.empty() ? error_str(code) : unpack_failure_reason;
}

mode_t default_file_mode() { return static_cast<mode_t>(0666 & ~process_umask()); }

mode_t unpacked_file_mode(bool executable) {
  // Example: with umask 077, an executable gets 0777 & ~077 = 0700, and a plain file gets 0600.
  return static_cast<mode_t>(((executable ? 0777 : 0666) & ~process_umask()) | 0600);
}

mode_t made_folder_mode() { return static_cast<mode_t>((0777 & ~process_umask()) | 0700); }

// Any earlier temporary file is dropped first. mkostemp fills in the XXXXXX in buf, so temp_ is
// taken from buf only after it succeeds.
int replace_writer::open(const std::string& target) {
  abort();
  target_ = target;
  std::string name = temp_template(target);
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  fd_ = mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  temp_ = buf.data();
  return 0;
}

std::atomic<void (*)(const std::string& target)> replace_writer_wrote_for_tests{nullptr};

int replace_writer::write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = ::write(fd_, p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += put;
    size -= static_cast<size_t>(put);
  }
  // The hook runs once a call, after all the bytes of that call are written.
  if (auto wrote = replace_writer_wrote_for_tests.load()) wrote(target_);
  return 0;
}

// The mode and times are set through the descriptor before close, and close is checked before the
// rename. On any failure the temporary file is unlinked and the target stays as it was. fd_ and
// temp_ end up cleared either way, so a later abort or the destructor does nothing.
int replace_writer::commit(mode_t mode, const time_t* mtime) {
  if (fd_ < 0) return EBADF;
  int err = 0;
  if (fchmod(fd_, mode) != 0) err = errno;
  if (!err && mtime) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = *mtime;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (futimens(fd_, times) != 0) err = errno;
  }
  // Delayed allocation can report a full disk only at close.
  if (close(fd_) != 0 && !err) err = errno;
  fd_ = -1;
  if (!err && rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    unlink(temp_.c_str());
  }
  temp_.clear();
  return err;
}

void replace_writer::abort() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

int replace_with_symlink(const std::string& target, const std::string& text) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temp_template(target);
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    // mkostemp only picks a free name; the link takes its place at once.
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    unlink(buf.data());
    if (symlink(text.c_str(), buf.data()) != 0) {
      // The name is free only between the unlink and the symlink. If it was taken meanwhile, a
      // fresh name is tried, up to 100 times before EEXIST.
      if (errno == EEXIST) continue;
      return errno;
    }
    if (rename(buf.data(), target.c_str()) != 0) {
      int err = errno;
      unlink(buf.data());
      return err;
    }
    return 0;
  }
  return EEXIST;
}
