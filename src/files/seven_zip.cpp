#include "files/seven_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/held_folder.h"
#include "files/paths.h"
#include "files/size_bound.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

namespace {

struct archive_closer {
  archive* a = nullptr;
  int fd = -1;
  archive_closer() = default;
  archive_closer(const archive_closer&) = delete;
  archive_closer& operator=(const archive_closer&) = delete;
  ~archive_closer() {
    if (a) archive_read_free(a);
    if (fd >= 0) close(fd);
  }
};

// libarchive converts the archive's UTF-16 names to and from the locale's character set, and
// the program keeps the "C" locale, where every non-ASCII name would fail. This thread alone is
// switched to UTF-8 for the call. The UTF-8 locale is made once and kept: the release builder's
// workers read and write 7z archives on every processor at once, and glibc's loading and
// unloading of a locale's data is not theirs to do side by side.
locale_t utf8_locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return utf8;
}

struct utf8_names {
  locale_t utf8 = utf8_locale();
  locale_t old = utf8 ? uselocale(utf8) : static_cast<locale_t>(nullptr);
  ~utf8_names() {
    if (utf8) uselocale(old);
  }
};

// libarchive's own words for its last failure.
std::string reader_words(archive* a) {
  const char* words = archive_error_string(a);
  return words ? words : "no reason given";
}

// Fails with code, its reason noted.
int failed(int code, std::string why) {
  unpack_failure_reason = std::move(why);
  return code;
}

// Opens the 7z archive at path (made full) for reading into *guard. The archive is opened here so
// that a missing one reports its errno; the 7z reader seeks (the header sits at the end), which
// libarchive offers on a descriptor. 0, errno, ENOMEM, or 20001 when it is no 7z archive.
int open_7z_reader(const std::string& path, archive_closer* guard) {
  guard->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (guard->fd < 0) return errno;
  guard->a = archive_read_new();
  if (!guard->a) return ENOMEM;
  archive_read_support_format_7zip(guard->a);
  if (archive_read_open_fd(guard->a, guard->fd, 1 << 16) == ARCHIVE_OK) return 0;
  return failed(err_zip_open, "it is no 7z archive: " + reader_words(guard->a));
}

// Writes the current item to target, at most room bytes: an item whose data would pass that is
// dropped the moment it would (*past_room set, 20002), none of the piece that passes it written.
// *wrote: the item's bytes. Of the item's mode only whether it is executable is taken.
int write_item(archive* a, archive_entry* e, const std::string& target, std::vector<char>& buf,
               const std::atomic<bool>* stop, uint64_t room, uint64_t* wrote, bool* past_room) {
  replace_writer out;
  if (int err = out.open(target)) return err;  // a missing subfolder gives 2, as always
  for (;;) {
    // A stop drops the item half written: out's destructor removes it.
    if (stop && stop->load(std::memory_order_relaxed)) return ECANCELED;
    la_ssize_t got = archive_read_data(a, buf.data(), buf.size());
    // The decoder's own codes would read as errno texts.
    if (got < 0) return failed(err_zip_read, "the item's data cannot be decoded: " + reader_words(a));
    if (got == 0) break;
    if (static_cast<uint64_t>(got) > room - *wrote) {
      *past_room = true;
      return err_zip_read;
    }
    if (const int err = out.write(buf.data(), static_cast<size_t>(got))) return failed(err_zip_write, error_str(err));
    *wrote += static_cast<uint64_t>(got);
  }
  const int err = out.commit(unpacked_file_mode((archive_entry_perm(e) & 0111) != 0), nullptr);
  return err ? failed(err_zip_write, error_str(err)) : 0;
}

}  // namespace

std::atomic<int64_t (*)(int64_t stated)> seven_zip_stated_size_for_tests{nullptr};

namespace {

// p7z_to_file with the archive and the folder made full; logs nothing but its refusals.
int unpack_7z(const std::string& path, const std::string& out, std::string* name, int rename,
              const unpack_limits& limits) {
  const uint64_t max_bytes = limits.max_bytes;
  const std::string rename_to = rename && name ? *name : std::string();
  archive_closer guard;
  if (int err = open_7z_reader(path, &guard)) return err;
  std::vector<char> buf(1 << 16);  // small enough to stay in cache between decode and write
  uint64_t written = 0;  // by the items so far, against max_bytes
  bool seen_file = false;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(guard.a, &e);
    if (rc == ARCHIVE_EOF) return 0;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return failed(err_zip_read, "its headers cannot be read: " + reader_words(guard.a));
    const char* item = archive_entry_pathname_utf8(e);
    std::string relative = item ? item : "";
    if (!limits.only_file.empty() &&
        (archive_entry_filetype(e) == AE_IFDIR || relative != limits.only_file || std::exchange(seen_file, true))) {
      // A release file's archive holds its one file and nothing else, a folder item included.
      thread_log() << "7z item refused: " << log_text(relative) << " is not " << log_text(limits.only_file)
                   << ", all that " << shown_path(path) << " may hold.\n";
      return failed(err_zip_read, "the archive holds more than the file");
    }
    if (archive_entry_filetype(e) == AE_IFDIR) continue;
    if (!archive_name_is_safe(relative)) {
      thread_log() << "7z item refused: " << log_text(relative) << " would be written outside " << shown_path(out)
                   << ".\n";
      return failed(err_zip_read, "an item would be written outside the folder");
    }
    // The size the archive's header states refuses an item past the bound before any of it is
    // written; an item of no stated size counts as larger than any bound. libarchive's 7z reader
    // states every item's size (0 for one without data) and stops the item's data there, but the
    // bytes are counted as they are written all the same, so that the bound never rests on what
    // a header says.
    int64_t stated = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
    if (auto stand_in = seven_zip_stated_size_for_tests.load()) stated = stand_in(stated);
    const uint64_t size = stated < 0 ? no_size_bound : static_cast<uint64_t>(stated);
    bool past_bound = max_bytes != no_size_bound && size > max_bytes - written;
    int err = 0;
    std::string target = out + (rename_to.empty() ? relative : rename_to);
    if (!past_bound) {
      uint64_t wrote = 0;
      err = write_item(guard.a, e, target, buf, limits.stop, max_bytes - written, &wrote, &past_bound);
      written += wrote;
    }
    if (past_bound) {
      thread_log() << "7z item refused: " << log_text(relative) << " would unpack " << shown_path(path)
                   << " past its bound of " << max_bytes << " bytes.\n";
      return failed(err_zip_read, "the items would unpack past the bound of " + std::to_string(max_bytes) + " bytes");
    }
    if (err) return err;
    if (name) *name = target;
  }
}

}  // namespace

int p7z_to_file(const std::string& archive_path, const std::string& folder, std::string* name,
                int rename, const unpack_limits& limits) {
  clear_unpack_failure();
  utf8_names in_utf8;
  std::string path = archive_path, out = folder;
  set_path_to_full(path);
  set_path_to_full(out);
  const int result = unpack_7z(path, out, name, rename, limits);
  // A stop asked for is logged by the caller that asked for it; nothing failed.
  if (result && result != ECANCELED) {
    thread_log() << "7z extraction failed with error " << result << ". archive=" << shown_path(path)
                 << ", out_dir=" << shown_path(folder) << ".\n"
                 << "Reason: " << log_text(unpack_failure_words(result)) << ".\n";
  }
  return result;
}

int p7z_item_names(const std::string& archive_path, std::vector<std::string>* names) {
  names->clear();
  utf8_names in_utf8;
  std::string path = archive_path;
  set_path_to_full(path);
  archive_closer guard;
  if (int err = open_7z_reader(path, &guard)) return err;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(guard.a, &e);
    if (rc == ARCHIVE_EOF) return 0;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      names->clear();
      return err_zip_read;
    }
    const char* item = archive_entry_pathname_utf8(e);
    names->push_back(std::string(item ? item : "") + (archive_entry_filetype(e) == AE_IFDIR ? "/" : ""));
  }
}

namespace {

struct writer_free {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The code of a failed libarchive call: its errno when it has one (a full disk), else ours.
int write_failure(archive* a) {
  const int code = archive_errno(a);
  return code > 0 ? code : err_zip_create;
}

// LZMA, the coder every 7z reader has, at the level of the 7z program's own default; the last
// block is not padded, so the archive ends where its data does.
int open_7z(archive* a, int out) {
  if (archive_write_set_format_7zip(a) != ARCHIVE_OK ||
      archive_write_set_format_option(a, "7zip", "compression", "lzma1") != ARCHIVE_OK ||
      archive_write_set_format_option(a, "7zip", "compression-level", "6") != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK)
    return err_zip_create;
  return archive_write_open_fd(a, out) == ARCHIVE_OK ? 0 : write_failure(a);
}

int write_7z(archive* a, int in, const struct stat& st, const std::string& leaf) {
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
  if (!e) return ENOMEM;
  archive_entry_set_pathname_utf8(e.get(), leaf.c_str());
  archive_entry_set_filetype(e.get(), AE_IFREG);
  archive_entry_set_perm(e.get(), st.st_mode & 07777);
  archive_entry_set_size(e.get(), st.st_size);
  archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (archive_write_header(a, e.get()) != ARCHIVE_OK) return write_failure(a);
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t got = read(in, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return err_file_open;
    if (got == 0) break;
    if (archive_write_data(a, buf.data(), static_cast<size_t>(got)) != got) return write_failure(a);
  }
  // The packed data and the header reach the archive here, where a full disk shows.
  return archive_write_close(a) == ARCHIVE_OK ? 0 : write_failure(a);
}

}  // namespace

int file_to_7z(const std::string& source, const std::string& archive_path) {
  utf8_names in_utf8;
  std::string src = source, dst = archive_path;
  set_path_to_full(src);
  set_path_to_full(dst);
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return err_file_open;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return err_file_open;
  }
  std::string temp = dst + ".XXXXXX";
  const int out = mkostemp(&temp[0], O_CLOEXEC);
  if (out < 0) {
    close(in);
    return err_zip_create;
  }
  fchmod(out, default_file_mode());  // mkostemp makes 0600; an archive is no secret
  int result = 0;
  {
    std::unique_ptr<archive, writer_free> a(archive_write_new());
    if (!a) result = ENOMEM;
    else if (!(result = open_7z(a.get(), out))) result = write_7z(a.get(), in, st, leaf_of(src));
  }
  close(in);
  if (close(out) != 0 && result == 0) result = errno;
  if (result == 0 && rename(temp.c_str(), dst.c_str()) != 0) result = errno;
  if (result) unlink(temp.c_str());
  return result;
}
