#include "files/zip_archive.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/file_ops.h"
#include "files/held_folder.h"
#include "files/paths.h"
#include "files/zip64_entries.h"
#include "runtime/log_text.h"
#include "runtime/md5.h"
#include "runtime/shell_services.h"

namespace {

const char* const kFile = "files/zip_archive.cpp";
// Streaming buffer: bounded memory per entry, and small enough to stay in cache between the
// inflate that fills it and the write that copies it out (a 1 MiB one ran 40% slower).
const size_t kChunk = 1 << 16;
const size_t kMaxLinkText = 4096;     // PATH_MAX: a longer link text is no link we can make


const unsigned char kAppleDoubleHeader[24] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};

// minizip's own stdio functions for writing, except that the archive is opened close-on-exec:
// a program we start must not inherit it.
voidpf ZCALLBACK open_cloexec(voidpf, const void* filename, int mode) {
  const char* how = nullptr;
  if (mode & ZLIB_FILEFUNC_MODE_EXISTING) how = "r+be";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE) how = "wbe";
  return filename && how ? std::fopen(static_cast<const char*>(filename), how) : nullptr;
}

zlib_filefunc64_def file_functions() {
  zlib_filefunc64_def def;
  fill_fopen64_filefunc(&def);
  def.zopen64_file = open_cloexec;
  return def;
}

// The reader minizip gets: positioned reads through a 64 KiB window. minizip seeks before
// every chunk it reads and between its headers; on stdio each of those seeks costs a system
// call, which for an archive of many small files is more than the inflating itself. Our own
// zip64 reader reads the same file through it: the central record it reads is the one minizip
// has just read into the window.
struct window_reader final : archive_bytes {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t start = 0;  // file offset of buf[0]
  size_t have = 0;
  int error = 0;
  char buf[1 << 16];

  size_t read(void* out, size_t size);
  // minizip seeks before each read of its own, so a read elsewhere between its reads is free to
  // move pos; it is put back all the same.
  size_t read_at(uint64_t offset, void* out, size_t size) override {
    const uint64_t was = pos;
    pos = offset;
    const size_t got = read(out, size);
    pos = was;
    return got;
  }
};

// opaque, when given, is where the reader an open makes is noted: the unpack reads its zip64
// entries through it.
voidpf ZCALLBACK reader_open(voidpf opaque, const void* filename, int mode) {
  if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
    return nullptr;
  int fd = open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* r = new window_reader;
  r->fd = fd;
  if (opaque) *static_cast<window_reader**>(opaque) = r;
  return r;
}

uLong ZCALLBACK reader_read(voidpf, voidpf stream, void* out, uLong size) {
  return static_cast<uLong>(static_cast<window_reader*>(stream)->read(out, size));
}

size_t window_reader::read(void* out, size_t size) {
  char* dst = static_cast<char*>(out);
  size_t done = 0;
  while (done < size) {
    if (pos >= start && pos < start + have) {
      size_t off = static_cast<size_t>(pos - start);
      size_t n = std::min<size_t>(have - off, size - done);
      std::memcpy(dst + done, buf + off, n);
      done += n;
      pos += n;
      continue;
    }
    ssize_t got;
    if (size - done >= sizeof buf) {
      got = pread(fd, dst + done, size - done, static_cast<off_t>(pos));
      if (got > 0) {
        done += static_cast<size_t>(got);
        pos += static_cast<uint64_t>(got);
        continue;
      }
    } else {
      got = pread(fd, buf, sizeof buf, static_cast<off_t>(pos));
      if (got > 0) {
        start = pos;
        have = static_cast<size_t>(got);
        continue;
      }
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    break;
  }
  return done;
}

uLong ZCALLBACK reader_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK reader_tell(voidpf, voidpf stream) {
  return static_cast<window_reader*>(stream)->pos;
}

long ZCALLBACK reader_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* r = static_cast<window_reader*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = r->pos;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    struct stat st;
    if (fstat(r->fd, &st) != 0) return -1;
    base = static_cast<uint64_t>(st.st_size);
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  r->pos = base + offset;
  return 0;
}

int ZCALLBACK reader_close(voidpf, voidpf stream) {
  auto* r = static_cast<window_reader*>(stream);
  int rc = close(r->fd);
  delete r;
  return rc;
}

int ZCALLBACK reader_error(voidpf, voidpf stream) { return static_cast<window_reader*>(stream)->error; }

// opened, when given, is where reader_open notes the reader it makes.
zlib_filefunc64_def reader_functions(window_reader** opened = nullptr) {
  zlib_filefunc64_def def;
  def.zopen64_file = reader_open;
  def.zread_file = reader_read;
  def.zwrite_file = reader_write;
  def.ztell64_file = reader_tell;
  def.zseek64_file = reader_seek;
  def.zclose_file = reader_close;
  def.zerror_file = reader_error;
  def.opaque = opened;
  return def;
}

std::string full(std::string path) {
  set_path_to_full(path);
  return path;
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// minizip gives ZIP_ERRNO (UNZ_ERRNO, the same -1) for a read, write, seek or close of the archive
// file that failed, and leaves the reason in errno: the caller gets the reason, which the error
// table can name (a full disk). errno is cleared first so that an older one is never taken for it.
// zlib's own code for memory it could not get is passed on as the errno that says so.
template <typename Call>
int zip_call(Call call) {
  errno = 0;
  const int code = call();
  if (code == Z_MEM_ERROR) return ENOMEM;
  if (code != ZIP_ERRNO) return code;
  return errno ? errno : EIO;
}

// Notes the failure's site, and its reason where its code alone does not say it.
#define ZIP_FAILURE(why) (SKY_FAILURE_SITE(kFile), unpack_failure_reason = (why))

// The line that follows each line of a failure's code: why, in words.
void log_reason(int code) { thread_log() << "Reason: " << log_text(unpack_failure_words(code)) << ".\n"; }

void log_entry_failure(const char* what, int code, const std::string& target) {
  thread_log() << what << code << ". file = " << sErrFile << " line = " << sErrLine << ". inFile="
               << shown_path(target) << ".\n";
  log_reason(code);
}

// The stop flag of the unpack under way on this thread (unpack_limits::stop), read before each
// piece an entry's data gives.
thread_local const std::atomic<bool>* unpack_stop = nullptr;

bool stop_asked() { return unpack_stop && unpack_stop->load(std::memory_order_relaxed); }

// The archive an unpack reads: minizip's handle and, beside it, the same file through the window
// minizip reads it by, for the zip64 entries we read ourselves (files/zip64_entries.h).
struct open_archive {
  unzFile zip = nullptr;
  window_reader* file = nullptr;  // null for a handle opened elsewhere
  bool own = false;               // the current entry is a zip64 one, read by our reader
  zip64_entry entry;              // its record, when it is
  std::vector<unsigned char> in;  // the compressed pieces our reader reads
};

// The current entry's data, through minizip or our own reader. open and read note why they
// failed (unpack_failure_reason); close answers as minizip's unzCloseCurrentFile.
class entry_data {
 public:
  entry_data(open_archive& archive, const unz_file_info64& info) : archive_(archive), info_(info) {}
  // 0, or -1.
  int open() {
    if (archive_.own) {
      own_.emplace(*archive_.file, archive_.entry, archive_.in);
      return own_->open() == 0 ? 0 : failed(own_->why());
    }
    if (unzOpenCurrentFile(archive_.zip) == UNZ_OK) return 0;
    if (info_.compression_method != 0 && info_.compression_method != Z_DEFLATED)
      return failed("the entry's method is neither stored nor deflated");
    return failed("the entry's local header is not where its central record says, or does not match it");
  }
  // The count of bytes read into out, 0 at the data's end, or -1.
  int read(void* out, size_t size) {
    if (own_) {
      const long got = own_->read(out, size);
      return got < 0 ? failed(own_->why()) : static_cast<int>(got);
    }
    const int got = unzReadCurrentFile(archive_.zip, out, static_cast<unsigned>(size));
    if (got >= 0) return got;
    if (got == Z_DATA_ERROR) return failed("the deflated data cannot be decoded");
    if (got == UNZ_ERRNO) {
      // A read of the archive that gave less than minizip asked: an error, or the file's end.
      const int error = archive_.file ? archive_.file->error : 0;
      return failed(error ? "the archive could not be read: " + error_str(error)
                          : std::string("the entry's data breaks off at the archive's end"));
    }
    return failed("minizip cannot read the entry's data (its error " + std::to_string(got) + ")");
  }
  int close() { return own_ ? own_->close() : unzCloseCurrentFile(archive_.zip); }

 private:
  static int failed(std::string why) {
    unpack_failure_reason = std::move(why);
    return -1;
  }

  open_archive& archive_;
  const unz_file_info64& info_;
  std::optional<zip64_entry_data> own_;
};

// Streams the current entry into sink(data, size) -> 0 or a code. Data shorter than the
// entry's recorded size or undecodable is 20002; a CRC mismatch gives minizip's code; a stop
// asked for gives ECANCELED.
template <typename Sink>
int read_entry(open_archive& archive, const unz_file_info64& info, std::vector<char>& buf, Sink sink) {
  entry_data data(archive, info);
  if (data.open() != 0) {
    SKY_FAILURE_SITE(kFile);
    return err_zip_read;
  }
  uint64_t total = 0;
  int result = 0;
  for (;;) {
    if (stop_asked()) {
      result = ECANCELED;
      SKY_FAILURE_SITE(kFile);
      break;
    }
    int got = data.read(buf.data(), buf.size());
    if (got < 0) {
      result = err_zip_read;
      SKY_FAILURE_SITE(kFile);
      break;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if ((result = sink(buf.data(), static_cast<size_t>(got))) != 0) break;
  }
  if (!result && total != info.uncompressed_size) {
    result = err_zip_read;
    ZIP_FAILURE("the entry's data gives " + std::to_string(total) + " bytes, its record " +
                std::to_string(info.uncompressed_size));
  }
  int closed = data.close();
  if (!result && closed != UNZ_OK) {
    result = closed;  // UNZ_CRCERROR: the bytes are not the ones that were packed
    ZIP_FAILURE(closed == UNZ_CRCERROR
                    ? std::string("the data does not match its CRC")
                    : "minizip could not close the entry (its error " + std::to_string(closed) + ")");
  }
  return result;
}

// Reads the start of the current entry's data into *head, as long as want(*head) asks for more
// than it holds (and the entry has more), and no more of it: the rest is never inflated. 20002
// when the data cannot be decoded; ECANCELED when a stop is asked for.
template <typename Want>
int read_entry_head(open_archive& archive, const unz_file_info64& info, Want want, std::vector<unsigned char>* head) {
  head->clear();
  entry_data data(archive, info);
  if (data.open() != 0) {
    SKY_FAILURE_SITE(kFile);
    return err_zip_read;
  }
  int result = 0;
  unsigned char piece[1 << 12];
  for (uint64_t wanted; head->size() < (wanted = want(*head));) {
    if (stop_asked()) {
      result = ECANCELED;
      break;
    }
    const uint64_t room = wanted - head->size();
    const int got = data.read(piece, static_cast<size_t>(std::min<uint64_t>(room, sizeof piece)));
    if (got < 0) {
      result = err_zip_read;
      break;
    }
    if (got == 0) break;
    head->insert(head->end(), piece, piece + got);
  }
  // Closing part way is no failure: the CRC is only known once all of the data is read.
  data.close();
  if (result) SKY_FAILURE_SITE(kFile);
  return result;
}

std::string entry_name(unzFile zip, unz_file_info64& info, int& err) {
  err = unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (err != UNZ_OK) return std::string();
  // The name's length comes from the entry itself, so no name is ever cut.
  std::vector<char> name(info.size_filename + 1, '\0');
  err = unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr,
                                0, nullptr, 0);
  return std::string(name.data(), info.size_filename);
}

// Whether minizip lost the entry's sizes: a 32-bit size field that defers to the zip64 extra field.
bool sizes_lost(const unz_file_info64& info) {
  return info.compressed_size == 0xFFFFFFFFu || info.uncompressed_size == 0xFFFFFFFFu;
}

// The current entry's information and name, with the true sizes of a zip64 entry, which is then
// read by our own reader. UNZ_OK or a minizip code; *refused, when our reader refused the entry's
// central record (err UNZ_BADZIPFILE), says why, and is null otherwise.
std::string entry_info(open_archive& archive, unz_file_info64& info, int& err, const char** refused) {
  archive.own = false;
  *refused = nullptr;
  std::string name = entry_name(archive.zip, info, err);
  if (err != UNZ_OK) return name;
  central_record record = central_record::elsewhere;
  const char* why = "its sizes are in a zip64 extra field, and its central record cannot be read";
  if (archive.file)
    record = read_central_record(*archive.file, unzGetOffset64(archive.zip), name, &archive.entry, &why);
  if (record == central_record::damaged || (record == central_record::elsewhere && sizes_lost(info))) {
    err = UNZ_BADZIPFILE;
    *refused = why;
  } else if (record == central_record::zip64) {
    archive.own = true;
    info.compressed_size = archive.entry.compressed_size;
    info.uncompressed_size = archive.entry.uncompressed_size;
  }
  return name;
}

int unix_mode(const unz_file_info64& info) { return static_cast<int>(info.external_fa >> 16); }

bool is_link_entry(const unz_file_info64& info) { return (unix_mode(info) & 0xF000) == 0xA000; }

// Whether the entry is an executable comes from the upper attribute bits whichever system made
// the entry: some writers on DOS and Windows store a Unix mode there too. An entry with only DOS
// attributes (upper bits 0) carries no mode and is a plain file. The rest of the mode is the
// user's (unpacked_file_mode).
mode_t entry_mode(const unz_file_info64& info) { return unpacked_file_mode((unix_mode(info) & 0111) != 0); }

// With signature given, the file's MD5 is taken from the bytes as they are written, so that a
// caller checking the file never has to read it back.
int write_file_entry(open_archive& archive, const std::string& target, const unz_file_info64& info,
                     std::vector<char>& buf, std::string* signature) {
  replace_writer out;
  int err = out.open(target);
  if (err) {
    SKY_FAILURE_SITE(kFile);
    return err;
  }
  MD5Context digest;
  if (signature) MD5Init(&digest);
  err = read_entry(archive, info, buf, [&](const char* data, size_t size) {
    int rc = out.write(data, size);
    if (rc) SKY_FAILURE_SITE(kFile);
    else if (signature) MD5UpdateWide(&digest, data, size);
    return rc;
  });
  if (err) return err;  // out's destructor drops the partial file; the old one stays
  if (signature) {
    MD5Final(&digest);
    *signature = MD5_hex(digest.digest);
  }
  time_t when = 0;
  const time_t* times = nullptr;
  if (info.external_fa != 0) {
    tm t{};
    t.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    t.tm_min = static_cast<int>(info.tmu_date.tm_min);
    t.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    t.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    t.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    t.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    t.tm_isdst = -1;
    {
      // mktime reads the time zone afresh on every call; archives are unpacked on several
      // threads at once, so the calls take turns.
      static std::mutex zone_lock;
      std::lock_guard<std::mutex> hold(zone_lock);
      when = mktime(&t);
    }
    if (when == static_cast<time_t>(-1)) {
      // mktime's one failure: the date lies beyond what time_t holds.
      ZIP_FAILURE("the entry's date is no time this system can set");
      return EOVERFLOW;
    }
    times = &when;
  }
  err = out.commit(entry_mode(info), times);
  if (err) SKY_FAILURE_SITE(kFile);
  return err;
}

int symlink_entry(open_archive& archive, const std::string& target, const std::string& relative,
                  const unz_file_info64& info, archive_link_guard* guard,
                  std::string* signature = nullptr) {
  if (info.uncompressed_size > kMaxLinkText) {
    // The archive's own fault, not a name of ours: it reads as a damaged entry.
    thread_log() << "Zip entry refused: link " << log_text(relative) << " is longer than any path ("
                 << info.uncompressed_size << " bytes).\n";
    ZIP_FAILURE("the link's text is longer than any path");
    return err_zip_read;
  }
  std::vector<char> buf(kMaxLinkText + 1);
  std::string text;
  int err = read_entry(archive, info, buf, [&](const char* data, size_t size) {
    text.append(data, size);
    return 0;
  });
  if (err) return err;
  // A link out of the folder would let the simulator, or a later archive, reach anywhere.
  if (text.find('\0') != std::string::npos ||
      !archive_link_guard::target_stays_inside(relative, text)) {
    thread_log() << "Zip entry refused: link " << log_text(relative) << " points outside the folder ("
                 << log_text(text) << ").\n";
    ZIP_FAILURE("the link leads outside the folder");
    return err_zip_read;
  }
  if (const int made = replace_with_symlink(target, text)) {
    ZIP_FAILURE("the link could not be made: " + error_str(made));
    // The system's code goes back, so that a full disk or a read-only folder reads as one. A text
    // the system refuses as longer than any path is the archive's, not the disk's.
    unpack_failure_is_archives = made == ENAMETOOLONG && text.size() >= PATH_MAX;
    return made;
  }
  if (guard) guard->note_link(relative);
  if (signature) {
    // A link is signed by its text, as the scan signs an installed link.
    MD5Context digest;
    MD5Init(&digest);
    MD5UpdateWide(&digest, text.data(), text.size());
    MD5Final(&digest);
    *signature = MD5_hex(digest.digest);
  }
  return 0;
}

// The file a side entry belongs to: "._" is taken off the start of the leaf only.
std::string side_entry_file(const std::string& path) {
  auto slash = path.rfind('/');
  size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  if (path.compare(leaf, 2, "._") != 0 || path.size() == leaf + 2) return std::string();
  return path.substr(0, leaf) + path.substr(leaf + 2);
}

// The entries a release file's archive may hold, each once: the file itself at the top, and in
// an archive made on a Mac its side entry and the "__MACOSX/" folder that holds it. With no file
// named, every entry is admitted.
class release_file_entries {
 public:
  explicit release_file_entries(const std::string& file)
      : file_(file), side_("__MACOSX/._" + file) {}
  bool admits(const std::string& entry, bool is_folder) {
    if (file_.empty()) return true;
    if (is_folder) return entry == "__MACOSX/" && !std::exchange(seen_side_folder_, true);
    if (entry == file_) return !std::exchange(seen_file_, true);
    if (entry == side_) return !std::exchange(seen_side_, true);
    return false;
  }

 private:
  const std::string file_, side_;
  bool seen_file_ = false, seen_side_ = false, seen_side_folder_ = false;
};

// A side entry's descriptor count, from its first 26 bytes: 0, or 32768 and more, mean none.
unsigned descriptor_count(const std::vector<unsigned char>& head) {
  const unsigned count = (unsigned(head[24]) << 8) | head[25];
  return count >= 32768 ? 0 : count;
}

bool has_apple_double_header(const std::vector<unsigned char>& head) {
  return head.size() >= 24 && std::memcmp(head.data(), kAppleDoubleHeader, 24) == 0;
}

int check_side_entry(open_archive& archive, const std::string& target, const unz_file_info64& info) {
  // Only the header and the descriptors are read: nothing of a side entry is kept on Linux, and
  // its data may be as large as its recorded size says, which a damaged or hostile archive makes
  // anything. The descriptors are checked against that recorded size.
  const uint64_t size = info.uncompressed_size;
  std::vector<unsigned char> head;
  int err = read_entry_head(archive, info, [size](const std::vector<unsigned char>& h) {
    if (h.size() < 26 || !has_apple_double_header(h)) return std::min<uint64_t>(size, 26);
    return std::min<uint64_t>(size, 26 + 12ull * descriptor_count(h));
  }, &head);
  auto damaged = [&err](int code, const char* why) {
    err = code;
    unpack_failure_reason = why;
  };
  // What the entry holds must be there: fewer bytes than it records, up to the descriptors, is a
  // damaged entry.
  if (!err && head.size() < std::min<uint64_t>(size, 26))
    damaged(err_zip_read, "the side entry's data ends inside its header");
  if (!err && !has_apple_double_header(head)) damaged(err_fork_header, "the side entry has no AppleDouble header");
  if (!err && head.size() >= 26) {
    const unsigned count = descriptor_count(head);
    // Every descriptor, and every block it names, must lie inside the entry.
    const char* const past = "the side entry's descriptors reach past its end";
    if (26 + 12ull * count > size || 26 + 12ull * count > head.size()) {
      damaged(err_fork_header, past);
    } else {
      for (unsigned i = 0; i < count && !err; ++i) {
        const unsigned char* d = head.data() + 26 + 12 * i;
        uint32_t id = be32(d), offset = be32(d + 4), length = be32(d + 8);
        if ((id == 9 || id == 2) && uint64_t(offset) + length > size) damaged(err_fork_header, past);
      }
    }
  }
  if (err) {
    SKY_FAILURE_SITE(kFile);
    if (err != ECANCELED) log_entry_failure("Unzip RF failed with error ", err, target);
    return err;
  }
  std::string file = side_entry_file(target);
  struct stat st;
  if (file.empty() || lstat(file.c_str(), &st) != 0) return 0;
  thread_log() << "Side entry of " << shown_path(file)
      << " checked; its Finder information and resource fork are not kept on Linux.\n";
  return 0;
}

// A handle opened elsewhere has no window of ours beside it, so an entry whose sizes minizip
// lost cannot be read whole there: it is refused as a damaged entry is.
int lost_sizes_refused(const unz_file_info64& info, const char* what, const std::string& target) {
  if (!sizes_lost(info)) return 0;
  ZIP_FAILURE("its sizes are in a zip64 extra field, which only a whole unpack reads");
  log_entry_failure(what, err_zip_read, target);
  return err_zip_read;
}

}  // namespace

int unzip_resource_fork(unzFile zip, std::string target, const unz_file_info64& info) {
  clear_unpack_failure();
  if (int err = lost_sizes_refused(info, "Unzip RF failed with error ", target)) return err;
  open_archive archive;
  archive.zip = zip;
  return check_side_entry(archive, target, info);
}

int unzip_symlink(unzFile zip, std::string target, const unz_file_info64& info) {
  clear_unpack_failure();
  if (int err = lost_sizes_refused(info, "Zip to symlink failed with error ", target)) return err;
  open_archive archive;
  archive.zip = zip;
  int err = symlink_entry(archive, target, leaf_of(target), info, nullptr);
  if (err) log_entry_failure("Zip to symlink failed with error ", err, target);
  return err;
}

int zip_entry_names(const std::string& archive, std::vector<std::string>* names) {
  names->clear();
  std::string zip_path = full(archive);
  zlib_filefunc64_def io = reader_functions();
  unzFile zip = unzOpen2_64(zip_path.c_str(), &io);
  if (!zip) return err_zip_open;
  int result = 0;
  int err = zip_call([&] { return unzGoToFirstFile(zip); });
  for (; err == UNZ_OK; err = zip_call([&] { return unzGoToNextFile(zip); })) {
    unz_file_info64 info;
    int info_err = 0;
    std::string entry = entry_name(zip, info, info_err);
    if (info_err != UNZ_OK) {
      result = err_zip_read;
      break;
    }
    names->push_back(entry);
  }
  // A central directory that breaks off part way is a damaged archive, not a shorter list: the
  // caller would install and sign only the entries read so far.
  if (!result && err != UNZ_OK && err != UNZ_END_OF_LIST_OF_FILE) result = err_zip_read;
  unzClose(zip);
  if (result) names->clear();
  return result;
}

namespace {

// Makes the folder of a folder entry, with the user's bits (make_folder): nothing of the entry's
// mode is taken. A folder already there (17, or -48) is left as it is. 0 or the code.
int make_entry_folder(const std::string& path) {
  const int rc = make_folder(path);
  if (rc == EEXIST || rc == -48) return 0;
  return rc;
}

int unzip_into(const std::string& archive, const std::string& folder, std::string* name, int rename,
               std::map<std::string, std::string>* signatures, const unpack_limits& limits) {
  const uint64_t max_bytes = limits.max_bytes;
  clear_unpack_failure();
  std::string zip_path = full(archive);
  std::string out = full(folder);
  open_archive opened;
  zlib_filefunc64_def io = reader_functions(&opened.file);
  unzFile zip = unzOpen2_64(zip_path.c_str(), &io);
  opened.zip = zip;
  if (!zip) {
    // The log names the archive as the user knows it (an archive in a held folder, by its name).
    const std::string shown = shown_path(zip_path);
    thread_log() << "OK I am about to report that I could not open a zip file for extraction!\n"
        << "That incoming file is " << shown << "\n"
        << "In c-form, it is " << shown.c_str() << "\n"
        << "The size is " << shown.size() << "\n";
    SKY_FAILURE_SITE(kFile);
    return err_zip_open;
  }
  const std::string rename_to = rename && name ? *name : std::string();
  archive_link_guard guard;
  release_file_entries only(limits.only_file);
  unpack_stop = limits.stop;
  std::vector<char> buf(kChunk);
  int result = 0;
  bool first = true;
  uint64_t written = 0;  // the bytes the entries record so far, against max_bytes
  bool reason_logged = false;
  int err = zip_call([&] { return unzGoToFirstFile(zip); });
  while (err == UNZ_OK) {
    unz_file_info64 info;
    int info_err = 0;
    const char* refused = nullptr;
    std::string entry = entry_info(opened, info, info_err, &refused);
    if (info_err != UNZ_OK) {
      // Handling an entry with stale sizes and attributes could write anything.
      if (refused) {
        thread_log() << "Zip entry refused: " << log_text(entry) << ": " << refused << ".\n";
        ZIP_FAILURE(refused);
      } else {
        thread_log() << "unzGetCurrentFileInfo err != UNZ_OK! err=" << info_err << "\n";
        ZIP_FAILURE("minizip cannot read the entry's central record");
      }
      result = err_zip_read;
      thread_log() << "UNZIP zip_to_file failed with err=" << result << "\n";
      break;
    }
    if (first && name) *name = entry;
    first = false;

    bool side = starts_with(entry, "__MACOSX");
    bool is_folder = !entry.empty() && entry.back() == '/';
    std::string relative = side ? entry.substr(std::min<size_t>(9, entry.size())) : entry;
    if (!rename_to.empty() && !is_folder && !side) relative = rename_to;
    if (!only.admits(entry, is_folder)) {
      // A release file's archive holds its one file: anything else, however harmless it looks,
      // could only fill the disk with names, folders or links that no byte bound sees.
      thread_log() << "Zip entry refused: " << log_text(entry) << " is not " << log_text(limits.only_file)
                   << " nor its side entry, all that " << shown_path(zip_path) << " may hold.\n";
      ZIP_FAILURE("the archive holds more than the file and its side entry");
      result = err_zip_read;
    } else if ((!side || !relative.empty()) &&
        (!archive_name_is_safe(relative) || guard.passes_through_link(relative))) {
      thread_log() << "Zip entry refused: " << log_text(entry) << " would be written outside " << shown_path(out)
                   << ".\n";
      ZIP_FAILURE("an entry would be written outside the folder");
      result = err_zip_read;
    } else if (!is_folder && info.uncompressed_size > max_bytes - written) {
      // Refused before a byte of it is written or read: a small archive can unpack to far more
      // than the disk holds, and a side entry's data is inflated as far as its header only, but
      // counts whole as well. The recorded size (a zip64 entry's true one) is what an entry
      // gives: minizip stops its data there, and our zip64 reader fails an entry that gives more.
      thread_log() << "Zip entry refused: " << log_text(entry) << " would unpack " << shown_path(zip_path)
                   << " past its bound of " << max_bytes << " bytes.\n";
      ZIP_FAILURE("the entries would unpack past the bound of " + std::to_string(max_bytes) + " bytes");
      result = err_zip_read;
    } else if (is_folder) {
      if (!side) result = make_entry_folder(folder + relative);
    } else if (side) {
      written += info.uncompressed_size;
      result = check_side_entry(opened, out + relative, info);
      reason_logged = result != 0;
    } else {
      // A stop ends the entry: that is no failure of the entry's, and is not logged as one.
      const bool link = is_link_entry(info);
      std::string sig;
      result = link ? symlink_entry(opened, out + relative, relative, info, &guard, signatures ? &sig : nullptr)
                    : write_file_entry(opened, out + relative, info, buf, signatures ? &sig : nullptr);
      if (result && result != ECANCELED) {
        log_entry_failure(link ? "Zip to symlink failed with error " : "Zip to file failed with error ", result,
                          out + relative);
        reason_logged = true;
      } else if (!result && signatures) {
        (*signatures)[out + relative] = sig;
      }
      written += info.uncompressed_size;
    }
    if (result) {
      if (result != ECANCELED) thread_log() << "UNZIP zip_to_file failed with err=" << result << "\n";
      break;
    }
    err = zip_call([&] { return unzGoToNextFile(zip); });
  }
  if (!result && err != UNZ_OK && err != UNZ_END_OF_LIST_OF_FILE) {
    // minizip found no central record where the one before said the next lies.
    if (err == UNZ_BADZIPFILE) ZIP_FAILURE("the archive's directory breaks off before the entries it counts");
    else SKY_FAILURE_SITE(kFile);
    result = err;
  }
  unzClose(zip);
  unpack_stop = nullptr;
  // A stop asked for is logged by the caller that asked for it; nothing failed.
  if (result && result != ECANCELED) {
    thread_log() << "Zip to file failed with error err = " << result << ". file = " << sErrFile
        << " line = " << sErrLine << ". zip_file=" << shown_path(zip_path) << ", out_dir=" << shown_path(folder)
        << ".\n";
    if (!reason_logged) log_reason(result);
  }
  return result;
}

}  // namespace

int zip_to_file(const std::string& archive, const std::string& folder, std::string* name,
                int rename, const unpack_limits& limits) {
  return unzip_into(archive, folder, name, rename, nullptr, limits);
}

int zip_to_file_signed(const std::string& archive, const std::string& folder,
                       std::map<std::string, std::string>* signatures, const unpack_limits& limits) {
  signatures->clear();
  return unzip_into(archive, folder, nullptr, 0, signatures, limits);
}

int file_to_zip(const std::string& source, const std::string& archive) {
  std::string src = full(source);
  std::string dst = full(archive);
  std::string leaf = leaf_of(src);
  int result = 0;
  struct stat st;
  int fd = -1;
  std::string link_text;
  bool is_link = false;
  if (lstat(src.c_str(), &st) != 0) {
    result = errno;
    SKY_FAILURE_SITE(kFile);
  } else if (S_ISLNK(st.st_mode)) {
    is_link = true;
    std::vector<char> text(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    ssize_t n = readlink(src.c_str(), text.data(), text.size());
    if (n < 0) {
      result = errno;
      SKY_FAILURE_SITE(kFile);
    } else {
      link_text.assign(text.data(), static_cast<size_t>(n));
    }
  } else {
    // Not blocking on open: a named pipe put in the file's place since the look above must not
    // hold the caller for a writer that may never come. Only a regular file is read.
    fd = open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      result = err_file_open;
      SKY_FAILURE_SITE(kFile);
    }
  }
  // The archive is made aside and renamed over any old one only when complete.
  std::string temp;
  zipFile zip = nullptr;
  if (!result) {
    std::string tmpl = dst + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int tfd = mkostemp(name.data(), O_CLOEXEC);
    if (tfd >= 0) {
      fchmod(tfd, default_file_mode());  // mkostemp makes 0600; an archive is no secret
      close(tfd);
      temp = name.data();
      zlib_filefunc64_def io = file_functions();
      zip = zipOpen2_64(temp.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    }
    if (!zip) {
      result = err_zip_create;
      SKY_FAILURE_SITE(kFile);
    }
  }
  if (!result) {
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    int method = Z_DEFLATED, level = Z_DEFAULT_COMPRESSION, zip64 = 0;
    if (is_link) {
      method = 0;
      level = 0;
      zi.external_fa = 0xA1ED0000u;
    } else {
      tm t{};
      time_t mtime = st.st_mtime;
      localtime_r(&mtime, &t);
      zi.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
      zi.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
      zi.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
      zi.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
      zi.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
      zi.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
      zi.external_fa = static_cast<uLong>(st.st_mode) << 16;
      zip64 = static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull ? 1 : 0;
    }
    // Host 3 (Unix) so that standard tools honour the mode and link bits we store.
    uLong made_by = (3u << 8) | (zip64 ? 45u : 20u);
    int err = zip_call([&] {
      return zipOpenNewFileInZip4_64(zip, leaf.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                     -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, made_by, 0, zip64);
    });
    if (err != ZIP_OK) {
      result = err;
      SKY_FAILURE_SITE(kFile);
    } else if (is_link) {
      err = zip_call([&] {
        return zipWriteInFileInZip(zip, link_text.data(), static_cast<unsigned>(link_text.size()));
      });
      if (err != ZIP_OK) {
        result = err;
        SKY_FAILURE_SITE(kFile);
      }
    } else {
      std::vector<char> buf(kChunk);
      for (;;) {
        ssize_t got = read(fd, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          result = err_file_open;
          SKY_FAILURE_SITE(kFile);
          break;
        }
        if (got == 0) break;
        err = zip_call([&] { return zipWriteInFileInZip(zip, buf.data(), static_cast<unsigned>(got)); });
        if (err != ZIP_OK) {
          result = err;
          SKY_FAILURE_SITE(kFile);
          break;
        }
      }
    }
    int closed = zip_call([&] { return zipCloseFileInZip(zip); });
    if (!result && closed != ZIP_OK) {
      result = closed;
      SKY_FAILURE_SITE(kFile);
    }
  }
  if (zip) {
    // zipClose writes the central directory and closes the file: a full disk can show here too.
    int closed = zip_call([&] { return zipClose(zip, nullptr); });
    if (!result && closed != ZIP_OK) {
      result = closed;
      SKY_FAILURE_SITE(kFile);
    }
  }
  if (fd >= 0) close(fd);
  if (!result && rename(temp.c_str(), dst.c_str()) != 0) {
    result = errno;
    SKY_FAILURE_SITE(kFile);
  }
  if (result) {
    if (!temp.empty()) unlink(temp.c_str());
    thread_log() << "file_to_zip failed with error " << result << ".\nfile = " << sErrFile
        << " line = " << sErrLine << "\n";
  }
  return result;
}
