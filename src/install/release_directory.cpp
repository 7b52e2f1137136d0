#include "install/release_directory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "files/mapped_file.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "runtime/background_job.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// A run of characters of the mapped file; nothing is copied until a field is kept.
using text_span = std::string_view;

// A cursor over one line of the record part.
struct line_reader {
  const char* p;
  const char* end;

  void skip_blanks() {
    while (p < end && is_blank(*p)) ++p;
  }
  // The characters up to the next blank, tab, line end or the end.
  text_span word() {
    skip_blanks();
    const char* s = p;
    while (p < end && !is_blank(*p) && !is_line_end(*p)) ++p;
    return text_span(s, static_cast<size_t>(p - s));
  }
  // The rest of the line after leading blanks, trailing blanks kept.
  text_span rest() {
    skip_blanks();
    const char* s = p;
    while (p < end && !is_line_end(*p)) ++p;
    return text_span(s, static_cast<size_t>(p - s));
  }
  bool keyword(const char* k) {
    size_t n = std::strlen(k);
    if (static_cast<size_t>(end - p) <= n || std::memcmp(p, k, n) != 0 || !is_blank(p[n]))
      return false;
    p += n;
    return true;
  }
  // Whether the line really ends where rest() stopped. Lines end at a CR alone too (text from
  // systems that end lines so), but one inside a name would cut the name short without a word:
  // after it must come a line end, the end of the text, or the next record. (A text holding a
  // NUL never comes this far: it is refused whole.)
  bool ends_cleanly() const {
    if (p == end || *p == '\n') return true;
    if (*p == '\r' && p + 1 < end && p[1] == '\n') return true;
    line_reader after{p + 1, end};
    after.skip_blanks();
    if (after.p == end || is_line_end(*after.p)) return true;
    return after.keyword("DIR") || after.keyword("DISK") || after.keyword("FILE");
  }
  // The line from start up to its line feed, whatever it holds: what a refusal quotes.
  text_span whole_line(const char* start) const {
    const char* q = start;
    while (q < end && *q != '\n') ++q;
    return text_span(start, static_cast<size_t>(q - start));
  }
  void next_line() {
    while (p < end && *p != '\r' && *p != '\n') ++p;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
};

// A decimal integer with an optional sign that fits in 32 bits. Damaged numbers would feed the
// disk-space check and the progress with garbage, so they make the record malformed.
bool parse_int(text_span text, int32_t* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 10) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

bool is_signature(text_span s) {
  if (s == "GONE") return true;
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool is_safe_path(std::string_view path) {
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  return true;
}

// What the records of a directory make: the model, the cells offered and the two has_ flags,
// or the reason they were refused. Built apart from the program's model, so that it can be
// built on a thread of its own and put in place at once.
struct directory_contents {
  std::vector<file_history_struct> model;
  int32_t offered[sector_lon_bands][sector_lat_bands] = {};
  int32_t has_scenery = 0, has_sim = 0;
  std::string warning;  // the log line of a refusal
};

// A read stopped from outside (the user left the search), by parse_records.
constexpr int directory_read_stopped = -1;

std::string refusal_line(const char* what, text_span text) {
  return "WARNING: the release directory is damaged or unsafe (" + std::string(what) + "): \"" +
         log_text(std::string(text)) + "\"; it is not used.\n";
}

int refuse(directory_contents& out, const char* what, text_span text) {
  out.warning = refusal_line(what, text);
  out.model.clear();
  return directory_read_refused;
}

// The line of text around at, up to a few dozen bytes each side: what a refusal quotes.
text_span around(const char* begin, const char* end, const char* at) {
  const char* from = at - begin > 40 ? at - 40 : begin;
  const char* to = end - at > 40 ? at + 40 : end;
  return text_span(from, static_cast<size_t>(to - from));
}

// Cells offered and the two has_ flags from the newest versions.
void tally_offered(directory_contents& out) {
  int scenery = 0, sim = 0;
  for (const file_history_struct& h : out.model) {
    const file_version_struct& v = h.back();
    if (v.is_global) {
      out.offered[v.sector_lon][v.sector_lat] = 1;
      ++scenery;
    } else {
      ++sim;
    }
  }
  out.has_scenery = scenery > 0;
  out.has_sim = sim > 0;
}

// The records from begin to end into out; 3, 4, or stopped when stop became true. Touches
// nothing but out.
int parse_records(const char* begin, const char* end, directory_contents& out,
                  const std::atomic<bool>* stop) {
  // A NUL is no line end and no character of a name: where one stands, a name would be cut short
  // or the record after it taken for part of a line. The whole directory is refused instead, so
  // that no record is ever dropped and no name read other than it is written.
  if (const void* nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin)))
    return refuse(out, "a NUL byte", around(begin, end, static_cast<const char*>(nul)));
  line_reader in{begin, end};
  std::string folder;
  int32_t disk = 0;
  std::vector<file_history_struct>& model = out.model;
  unsigned lines = 0;

  while (in.p < in.end) {
    if (stop && (++lines & 1023) == 0 && stop->load(std::memory_order_relaxed)) return directory_read_stopped;
    in.skip_blanks();
    if (in.keyword("DIR")) {
      const char* line = in.p;
      folder = in.rest();
      if (!in.ends_cleanly()) return refuse(out, "a NUL or CR inside a DIR name", in.whole_line(line));
    } else if (in.keyword("DISK")) {
      text_span w = in.word();
      // A disc number outside the set would be asked for as a disc no set has, and its
      // successor (the number shown) could overflow.
      if (!parse_int(w, &disk) || disk < 0 || disk > last_disc_number) return refuse(out, "DISK number", w);
    } else if (in.keyword("FILE")) {
      const char* line = in.p;
      text_span fields[5];
      for (text_span& f : fields) f = in.word();
      text_span sig = in.word();
      text_span name = in.rest();
      if (!in.ends_cleanly()) return refuse(out, "a NUL or CR inside a FILE name", in.whole_line(line));
      text_span text(line, static_cast<size_t>(in.p - line));
      int32_t ignored, platform, version, zip_kb, unz_kb;
      if (!parse_int(fields[0], &ignored) || !parse_int(fields[1], &platform) ||
          !parse_int(fields[2], &version) || !parse_int(fields[3], &zip_kb) ||
          !parse_int(fields[4], &unz_kb) || zip_kb < 0 || unz_kb < 0) {
        return refuse(out, "FILE numbers", text);
      }
      if (!is_signature(sig)) return refuse(out, "FILE signature", text);
      // A line cut short leaves the folder as the path: nothing that could be fetched or
      // deleted, and a sign of a damaged file rather than a reason to end the program.
      if (name.empty()) return refuse(out, "FILE without a name", text);
      if (name.find("900 red terrain") != text_span::npos ||
          name.find("Earth Orbit Textures") != text_span::npos) {
        in.next_line();
        continue;
      }
      file_version_struct v;
      v.platform = platform < 0 ? 0 : platform > 6 ? 6 : platform;
      v.version = version;
      v.zip_size = static_cast<float>(zip_kb);
      v.unz_size = static_cast<float>(unz_kb);
      v.sig_want = sig;
      v.path.reserve(folder.size() + name.size());
      v.path = folder;
      v.path += name;
      // Later steps join the path to the installation folder to read, write and delete: a
      // mirror must not reach outside it.
      if (!is_safe_path(v.path)) return refuse(out, "unsafe path", v.path);
      v.disk = disk;
      if (is_global_scenery_f(v.path.c_str())) {
        int lon = 0, lat = 0;
        if (find_sector(&lon, &lat, v.path)) {
          v.is_global = 1;
          v.sector_lat = lat;
          v.sector_lon = lon;
        }
      }
      // Only consecutive records of one path share a history.
      if (model.empty() || v.path != model.back().back().path) model.emplace_back();
      model.back().push_back(std::move(v));
    }
    in.next_line();
  }
  tally_offered(out);
  return directory_read_ok;
}

// Puts what a read made in place: the model and the cells on success, the refusal in the log.
int take_contents(directory_contents& in, int result) {
  if (result == directory_read_ok) {
    sim_info.swap(in.model);
    std::memcpy(stg.sector_offered, in.offered, sizeof(stg.sector_offered));
    stg.has_scenery = in.has_scenery;
    stg.has_sim = in.has_sim;
  } else {
    xer << in.warning;
    xer.flush();
    sim_info.clear();
  }
  return result;
}

// The version a house text header gives, read as the header check reads it: the letter line, then
// the number with its sign; 0 when there is none.
int header_version(const char* p, const char* end) {
  auto white = [](char c) { return is_blank(c) || is_line_end(c); };
  if (p == end) return 0;
  ++p;
  while (p < end && !is_line_end(*p)) ++p;
  while (p < end && white(*p)) ++p;
  int sign = 1;
  if (p < end && *p == '-') sign = -1, ++p;
  if (p < end && *p == '+') sign = 1, ++p;
  int version = 0, digits = 0;
  for (; p < end && !white(*p); ++p) {
    if (*p < '0' || *p > '9' || ++digits > 9) return 0;
    version = version * 10 + (*p - '0');
  }
  return sign * version;
}

// The part of a read before the records: an earlier scan drained, the sums and the model
// emptied (the old model moved to old_model when given), the file mapped and its header
// checked. 0 when the records are to be read from map's cursor, else directory_read_failed or
// directory_read_refused (logged).
int open_directory(const std::string& path, xmap_class& map, std::vector<file_history_struct>* old_model) {
  // Tasks of an earlier scan write into the model's elements; they must be gone before the model
  // is rebuilt.
  checksum_directory_kill();
  deleted_files.clear();
  stg.download_total = 0;
  stg.install_total = 0;
  stg.install_count = 0;
  stg.delete_count = 0;
  if (old_model) *old_model = std::move(sim_info);
  sim_info.clear();

  if (!map.retry(path)) {
    __MACIBM_alert(0, "I tried to read a directory file that does not exist!", "The file is:", path,
                   "", t_exit, "Zuzazuziv-e/utils", __LINE__);
    return directory_read_failed;
  }
  static const int versions[] = {840, 900, 0};
  if (map.check_file(xmap_text, versions, "INSTALLER", nullptr) == 0) {
    // Only a directory's header of a later version is a newer format; anything else (an empty
    // file, a web page, zeros, another kind of file) is damage, and the caller hears which.
    const int version = header_version(map.begin, map.end);
    const int only[] = {version, 0};
    if (version > versions[1] && map.check_file(xmap_text, only, "INSTALLER", nullptr) == version) {
      xer << "WARNING: the release directory " << log_text(path) << " is of version " << version
          << ", newer than this program reads; it is not used.\n";
      xer.flush();
      return directory_read_failed;
    }
    xer << refusal_line("no release directory's header", around(map.begin, map.end, map.begin));
    xer.flush();
    return directory_read_refused;
  }
  if (std::memchr(map.begin, '\0', static_cast<size_t>(map.cursor - map.begin))) {
    xer << refusal_line("a NUL byte", around(map.begin, map.end, map.begin));
    xer.flush();
    return directory_read_refused;
  }
  return 0;
}

// A read on its own thread: everything it works on is here, and the main thread leaves it
// alone until the job has ended.
struct background_read {
  std::unique_ptr<xmap_class> map = std::make_unique<xmap_class>();
  std::vector<file_history_struct> old_model;  // freed on the job's thread
  directory_contents contents;
  std::atomic<bool> stop{false};
  int result = 0;
};
std::unique_ptr<background_read> reading;
// Declared after what its work uses, so that it is destroyed (and waited for) first.
background_job read_job;

}  // namespace

bool is_safe_release_path(const std::string& path) { return is_safe_path(path); }

int read_directory_records(const char* begin, const char* end) {
  directory_contents contents;
  return take_contents(contents, parse_records(begin, end, contents, nullptr));
}

int read_directory(const std::string& path, const std::string&) {
  cancel_directory_read();
  xmap_class map;
  if (int failed = open_directory(path, map, nullptr)) return failed;
  return read_directory_records(map.cursor, map.end);
}

int read_directory_step(const std::string& path, const std::string&, int wait_ms) {
  if (!reading) {
    auto r = std::make_unique<background_read>();
    if (int failed = open_directory(path, *r->map, &r->old_model)) return failed;
    reading = std::move(r);
    background_read* job = reading.get();
    read_job.start([job] {
      job->old_model = {};
      job->result = parse_records(job->map->cursor, job->map->end, job->contents, &job->stop);
      job->map.reset();  // unmapped here too: the main thread only takes the model
    });
  }
  if (!read_job.finished(wait_ms)) return directory_read_pending;
  std::unique_ptr<background_read> done = std::move(reading);
  if (!read_job.escaped().empty()) {
    // Nothing of a read that died half way is used; it counts as a damaged directory.
    done->contents.warning = "WARNING: reading the release directory failed: " + log_text(read_job.escaped()) + "\n";
    done->result = directory_read_refused;
  }
  return take_contents(done->contents, done->result);
}

void cancel_directory_read() {
  if (!reading) return;
  reading->stop = true;
  read_job.wait();
  reading.reset();
  sim_info.clear();
}

bool directory_read_running() { return reading != nullptr; }
