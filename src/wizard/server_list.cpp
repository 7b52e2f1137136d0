#include "wizard/server_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "files/file_ops.h"
#include "files/mapped_file.h"
#include "files/preferences.h"
#include "files/size_bound.h"
#include "install/download_scheduler.h"
#include "install/installer_state.h"
#include "install/newer_program_alerts.h"
#include "install/web_update.h"
#include "net/http_client.h"
#include "platform/utf8.h"
#include "runtime/constants.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

std::string server_desc[max_servers];
const char* const default_update_host = "update.skyrill.example";
std::string update_host_setting;
std::string server_list_remote_path = "/serverlist9.txt";
server_list_state server_list;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A byte no request line or page line may hold.
bool is_control(char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; }
bool is_white(char c) { return is_blank(c) || c == '\r' || c == '\n' || c == '\0'; }

std::string trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && is_blank(text[a])) ++a;
  while (b > a && is_blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// Whether the bytes begin like a house text header (a letter line, then a line that starts with
// a number), whatever its version and keyword. A reply without one is not a server list at all.
bool looks_like_house_header(const char* p, const char* end) {
  if (p == end || (*p != 'I' && *p != 'A')) return false;
  while (p < end && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  while (p < end && is_white(*p)) ++p;
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9') ++p, ++digits;
  return digits > 0 && digits <= 9 && (p == end || is_white(*p));
}

// The "INS_VERSION" number: an optional sign and one to nine decimal digits, nothing else.
bool strict_int(const std::string& text, long* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size() || text.size() - i > 9) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

// A host name as the HTTP client takes it: no trailing "/" (the client refuses one with a fatal
// alert) and nothing that cannot be part of a host. "" when it is unusable.
std::string usable_host(std::string host) {
  host = trimmed(host);
  while (!host.empty() && host.back() == '/') host.pop_back();
  for (char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == 0x7f) return "";
  return host;
}

// The list's lines, one at a time. A line ends at a LF, or at the end of the text; a CR just
// before either belongs to the line end. A NUL or any other CR inside a line damages it: the
// text after one is not a line of its own, and the text before it is not the line's whole
// field, as a line cut short by the end of the file is not.
class list_lines {
 public:
  list_lines(const char* begin, const char* end) : p_(begin), end_(end) {}
  bool at_end() const { return p_ >= end_; }
  // The next line, whatever it holds.
  void next(std::string* text, bool* damaged) {
    const char* start = p_;
    const char* stop = static_cast<const char*>(std::memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
    if (!stop) stop = end_;
    p_ = stop < end_ ? stop + 1 : end_;
    if (stop > start && stop[-1] == '\r') --stop;
    text->assign(start, stop);
    *damaged = text->find_first_of(std::string("\r\0", 2)) != std::string::npos;
  }
  // The next line that holds more than blanks and tabs: "" with the end of the text before one.
  void next_filled(std::string* text, bool* damaged) {
    text->clear();
    *damaged = false;
    while (!at_end()) {
      next(text, damaged);
      if (*damaged || !trimmed(*text).empty()) return;
    }
  }

 private:
  const char* p_;
  const char* end_;
};

// The word of text that starts at *at after blanks and tabs, up to the next blank, tab, CR or
// NUL; *at moves past it.
std::string next_word(const std::string& text, size_t* at) {
  size_t a = *at;
  while (a < text.size() && is_blank(text[a])) ++a;
  size_t b = a;
  while (b < text.size() && !is_white(text[b])) ++b;
  *at = b;
  return text.substr(a, b - a);
}

// A release name is a folder on the mirrors, joined into every request path and shown on the
// pages: one folder name, in UTF-8, with nothing that climbs, or splits a path or a line.
bool usable_release_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      std::any_of(name.begin(), name.end(), is_control))
    return false;
  const char* const end = name.data() + name.size();
  for (const char* p = name.data(); p < end;) {
    unsigned code = 0;
    const int length = utf8_well_formed_length(p, end, &code);
    if (length == 0 || utf8_breaks_lines(code)) return false;
    p += length;
  }
  return true;
}

void read_records(xmap_class& map, int get_beta, std::string* release_name, server_list_contents* out) {
  // The header check stops at the first non-blank byte after its keyword line, which a NUL or
  // a lone CR can put inside that line: the records start with the whole line it stopped in.
  const char* start = map.cursor;
  while (start > map.begin && start[-1] != '\n') --start;
  list_lines lines(start, map.end);
  std::string line;
  bool damaged = false;
  while (!lines.at_end()) {
    lines.next(&line, &damaged);
    size_t at = 0;
    const std::string word = next_word(line, &at);
    const std::string rest = trimmed(line.substr(at));
    if (word == "BETA" || word == "FINAL") {
      if ((word == "BETA") != (get_beta != 0)) continue;
      if (damaged || !usable_release_name(rest)) {
        xer << "WARNING: the server list's release name \"" << log_text(rest) << "\" is "
            << (damaged ? "on a damaged line" : "not a folder name") << "; passed over.\n";
        out->release_refused = true;
        continue;
      }
      *release_name = rest;
      out->release_named = true;
    } else if (word == "INS_VERSION") {
      size_t at = 0;
      const std::string number = next_word(rest, &at);
      const std::string page = next_word(rest, &at);
      long version = 0;
      if (damaged || !strict_int(number, &version)) {
        xer << "WARNING: the server list's INS_VERSION \"" << log_text(number) << "\" is "
            << (damaged ? "on a damaged line" : "not a number") << "; passed over.\n";
      } else if (version > newest_known_installer) {
        out->newer_installer = true;
        out->installer_page = page;
        return;
      }
    } else if (word == "ENDOFLIST" && !damaged) {
      out->ended = true;
      return;
    } else if (word == "SERVER") {
      server_record r;
      bool path_damaged = false, desc_damaged = false;
      lines.next_filled(&r.path, &path_damaged);
      lines.next_filled(&r.desc, &desc_damaged);
      r.host = usable_host(rest);
      r.path = trimmed(r.path);
      r.desc = trimmed(r.desc);
      // A record cut short by the end of the file or by a damaged line, or with a host no
      // request can go to, has no mirror to offer.
      if (damaged || path_damaged || desc_damaged || r.host.empty() || r.path.empty() ||
          std::any_of(r.path.begin(), r.path.end(), is_control)) {
        xer << "WARNING: a SERVER record of the server list is incomplete or names no usable host; "
               "it is passed over.\n";
        continue;
      }
      // Request paths start at the server's root.
      if (r.path[0] != '/') r.path.insert(0, "/");
      r.path += *release_name + "/";
      if (out->servers.size() < max_servers) out->servers.push_back(r);
    }
  }
}

// The mirror picks use the standard generator; every client seeded alike would pick the same
// mirror, so its seed comes from the system's random source, once.
void seed_mirror_choice() {
  static bool seeded = false;
  if (seeded) return;
  seeded = true;
  std::random_device source;
  std::srand(source());
}

double uniform_draw() { return std::rand() * (1.0 / 2147483648.0); }

// How the list's transfer ended, for the log: the cause the search page shows, in English.
std::string transfer_problem(const http_outcome& f) {
  switch (f.kind) {
    case http_outcome::no_host: return "no address for " + f.contacted;
    case http_outcome::no_connection: return "no connection to " + f.contacted + " port " + std::to_string(f.port);
    case http_outcome::http_error:
      return "the answer " + std::to_string(f.status_code) + (f.status_text.empty() ? "" : " " + f.status_text);
    case http_outcome::cut_off: return "the connection broke";
    case http_outcome::refused_request: return "the request holds a control character, so it is not sent";
    case http_outcome::refused_reply: return "an answer in a form this updater does not read";
    case http_outcome::stalled: return "no answer in time";
    case http_outcome::local_file: return "the list could not be written here";
    case http_outcome::too_large: return "an answer larger than any list";
    default: return "no answer";
  }
}

void fetch_failed(const std::string& why) {
  server_list.problem = why;
  server_list.failure = http.last_outcome[server_list_http_slot];
  server_list.retry.failed();
  // Sending it again would only be refused again: the search page says why, and Back and Quit
  // remain.
  if (server_list.failure.kind == http_outcome::refused_request) {
    xer << "WARNING: the server list from " << log_text(update_host()) << " could not be asked for ("
        << log_text(why) << ").\n";
    server_list.phase = server_list_phase::unaskable;
    stg.dir_stage = dir_stage_failed;
    return;
  }
  server_list.phase = server_list_phase::waiting;
  xer << "WARNING: the server list from " << log_text(update_host()) << " could not be had ("
      << log_text(why) << "); trying again.\n";
}

// Whether the list leads to a release: its release line was usable, or it had none and an
// earlier list's (or disc's) name stands. The name the program starts with names none.
bool names_a_release(const server_list_contents& list, const std::string& name) {
  return (list.release_named || !list.release_refused) && !name.empty() && name != no_install_name;
}

void take_list(const server_list_contents& list) {
  const int n = static_cast<int>(list.servers.size());
  for (int k = 0; k < n; ++k) {
    server_name[k] = list.servers[k].host;
    server_path[k] = list.servers[k].path;
    server_desc[k] = list.servers[k].desc;
  }
  stg.server_count = n;
  server_list.retry.succeeded();
  if (n == 0) {
    // Nothing to fetch from: the search page shows its failure text, and Back and Quit remain.
    xer << "WARNING: the server list names no update server.\n";
    server_list.phase = server_list_phase::no_mirrors;
    stg.dir_stage = dir_stage_failed;
    return;
  }
  seed_mirror_choice();
  stg.server_pick = biased_mirror_pick(n, uniform_draw());
  server_list.phase = server_list_phase::read;
  web_update_begin();
}

void server_list_step() {
  if (server_list.phase == server_list_phase::newer_program || server_list.phase == server_list_phase::unaskable)
    return;
  if (server_list.phase == server_list_phase::waiting) {
    if (!server_list.retry.due()) return;
    server_list.phase = server_list_phase::fetching;
  }
  const std::string local = temp_path + "serverlist9.txt";
  int r = http.net_check(server_list_http_slot, update_host(), server_list_remote_path, local, server_list_size_bound);
  if (r == transfer_running) return;
  if (r != transfer_finished) {
    fetch_failed(transfer_problem(http.last_outcome[server_list_http_slot]));
    return;
  }
  server_list_contents list;
  std::string name = install_name;
  server_list_result result = read_server_list_file(local, stg.get_beta, &name, &list);
  if (result == server_list_not_a_list) {
    delete_file(local);
    fetch_failed("the reply is not a server list");
    return;
  }
  if (result == server_list_newer) {
    server_list.phase = server_list_phase::newer_program;
    new_format(local);
    return;
  }
  delete_file(local);
  install_name = name;
  if (list.newer_installer) {
    server_list.phase = server_list_phase::newer_program;
    new_installer(list.installer_page);
    return;
  }
  if (!names_a_release(list, name)) {
    // Every request would name a folder no mirror has, or could not be sent at all: the search
    // page says so at once, rather than asking the mirrors until the user gives up.
    xer << "WARNING: the server list names no release this installer can use; no update server is asked.\n";
    server_list.retry.succeeded();
    server_list.phase = server_list_phase::no_release;
    stg.server_count = 0;
    stg.dir_stage = dir_stage_failed;
    return;
  }
  take_list(list);
}

}  // namespace

void bind_update_host_preference() { pref_bind_update_host(&update_host_setting); }

std::string update_host() {
  std::string host = usable_host(update_host_setting);
  return host.empty() ? default_update_host : host;
}

server_list_result read_server_list_file(const std::string& path, int get_beta,
                                         std::string* release_name, server_list_contents* out) {
  *out = server_list_contents{};
  xmap_class map(path);
  if (!map.mapped() || !looks_like_house_header(map.begin, map.end)) return server_list_not_a_list;
  static const int versions[] = {server_list_version, 0};
  if (map.check_file(xmap_text, versions, "SERVERS", nullptr) != server_list_version) return server_list_newer;
  read_records(map, get_beta, release_name, out);
  return server_list_read;
}

void reset_server_list() {
  server_list = server_list_state{};
  stg.server_count = -1;
  for (std::string& desc : server_desc) desc.clear();
}

void UTL_download_directory() {
  if (stg.server_count < 0) {
    server_list_step();
    return;
  }
  if (stg.server_count == 0) {
    stg.dir_stage = dir_stage_failed;
    return;
  }
  // The search page asks for a fresh fetch (stage 0) or a fresh read of the directory it has
  // (stage 1, when the user came back to it); the engine's stages follow.
  if (stg.dir_stage == dir_stage_fetch && web_update.stage != web_update_stage::fetch_directory) web_update_begin();
  if (stg.dir_stage == dir_stage_read && web_update.stage != web_update_stage::read_directory)
    web_update_read_directory_again();
  if (stg.dir_stage == dir_stage_fetch || stg.dir_stage == dir_stage_read) web_update_directory_step();
}
