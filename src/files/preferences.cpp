#include "files/preferences.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/house_writer.h"
#include "files/mapped_file.h"
#include "files/paths.h"
#include "runtime/command_line.h"
#include "runtime/conversions.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

pref_class pref;

namespace {

const int kPrefVersion = 9002;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool ends_line(char c) { return c == 0 || c == '\r' || c == '\n'; }

// atoi's reading without its undefined overflow: out-of-range text gives the nearest int.
int read_int(const std::string& text) {
  errno = 0;
  long v = strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Settings of the installer file that no higher layer has claimed.
struct own_settings {
  int stream_count = 0;
  int log_actions = 0;
  std::string proxy_host;
  std::string proxy_port_text;
  int proxy_port = 0;
  int get_beta = 0;
  std::string update_host;
} unbound;

pref_installer_fields bound;
std::string* bound_update_host = nullptr;
pref_display_io display_io = nullptr;

template <class T>
T* field(T* claimed, T* fallback) {
  return claimed ? claimed : fallback;
}

// A setting read back that would break the program is dropped to its "off" value, and said so
// in the log: a negative stream count would switch every download slot off and end the update
// with files unfetched.
void keep_in_range(int* value, int low, int high, const char* key) {
  if (*value == 0 || (*value >= low && *value <= high)) return;
  xer << "Preference " << key << " " << *value << " is out of range; using 0.\n";
  *value = 0;
}

// Blanks around a port are a slip of a hand-edited file or a quoted command line, not part of
// the port.
int port_named_by(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return prefs_parse_port(text.substr(first, last - first));
}

// The proxy port's number is written as any number, but read as its text is: a number that
// names no port ("abc", 70000) counts as not given, so that the setting stays as it was and a
// text that names a port gives the port instead. Read as other numbers are, "abc" would be
// 0, no proxy, and override that text.
bool proxy_number_io(scan_class& s, int* port) {
  if (s.mode == 1) return s.int_io(port, "_proxy_port_int") != 0;
  std::string text;
  if (!s.str_io(&text, "_proxy_port_int")) return false;
  const int named = port_named_by(text);
  if (named < 0) {
    xer << "Preference _proxy_port_int \"" << log_text(text) << "\" is no port; ignored.\n";
    return false;
  }
  *port = named;
  return true;
}

// The proxy port's text (as typed in the preferences) and its number (the port the client
// uses) name one port, whichever of them a start read from where. A start whose command line
// gives the text alone uses the port it names, and so does a start that found no number at all
// (a file written by hand or by another tool may keep the text alone); in every other case the
// number is the port in use, as it always was, and the text shows it. A text kept from an
// earlier run therefore never sends the client back to an old port once the preferences are
// opened and closed.
void agree_on_the_proxy_port(std::string* text, int* port, bool number_read) {
  const bool text_given = cmdline.has_option("--pref:_proxy_port");
  const bool number_given = cmdline.has_option("--pref:_proxy_port_int");
  const int typed = port_named_by(*text);
  if ((text_given && !number_given && typed >= 0) || (!number_read && typed > 0)) {
    *port = typed;
    *text = typed > 0 ? std::to_string(typed) : "";
    return;
  }
  if (!text->empty() && typed != *port)
    xer << "Preference _proxy_port \"" << log_text(*text) << "\" is not the port in use; showing _proxy_port_int "
        << *port << ".\n";
  *text = *port > 0 ? std::to_string(*port) : "";
}

}  // namespace

int prefs_parse_port(const std::string& text) {
  // A port is written in digits alone; str_to_int would take a sign too ("+80").
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  const int value = str_to_int(text);
  return value <= 65535 ? value : -1;
}

scan_class::scan_class(const std::string& path, int m) : mode(m) {
  if (mode == 1) {
    ouf_open(path, xmap_text, kPrefVersion, "no-copyright-string");
    return;
  }
  static const int versions[] = {kPrefVersion, 0};
  xmap_class map(path);
  if (!map.check_file(xmap_text, versions, nullptr, nullptr)) return;
  const char* p = map.cursor;
  const char* end = map.end;
  while (p < end) {
    while (p < end && is_blank(*p)) ++p;
    const char* key = p;
    while (p < end && !is_blank(*p) && !ends_line(*p)) ++p;
    const char* key_end = p;
    while (p < end && is_blank(*p)) ++p;
    const char* value = p;
    while (p < end && !ends_line(*p)) ++p;
    values[std::string(key, key_end)] = std::string(value, p);
    while (p < end && (is_blank(*p) || ends_line(*p))) ++p;
  }
}

scan_class::~scan_class() {
  if (mode == 1) ouf.close();
}

bool scan_class::find(const std::string& key, std::string* value) const {
  const std::string option = "--pref:" + key;
  if (cmdline.has_option(option.c_str())) {
    *value = cmdline.get_option(option.c_str());
    return true;
  }
  auto it = values.find(key);
  if (it == values.end()) return false;
  *value = it->second;
  return true;
}

int scan_class::int_io(int* value, const std::string& key) {
  if (mode == 1) {
    ouf << key << " " << *value << "\n";
    return 0;
  }
  std::string text;
  if (!find(key, &text)) return 0;
  *value = read_int(text);
  return 1;
}

int scan_class::str_io(std::string* value, const std::string& key) {
  if (mode == 1) {
    std::string clean;
    for (char c : *value)
      if (!ends_line(c)) clean += c;
    if (!clean.empty()) ouf << key << " " << clean << "\n";
    return 0;
  }
  return find(key, value) ? 1 : 0;
}

void pref_bind_installer_fields(const pref_installer_fields& fields) { bound = fields; }

void pref_bind_update_host(std::string* host) { bound_update_host = host; }

void pref_bind_display_io(pref_display_io io) { display_io = io; }

std::string installer_pref_path() {
  std::string folder = "Resources/preferences/Set Skyrill.prf";
  const std::string unresolved = folder;
  get_OS_abs_path(os_dir_prefs, folder);
  if (folder == unresolved) {
    // Without a preferences folder the file stays with the program rather than landing under
    // a name made of both texts.
    const std::string fallback = "Resources/preferences/Skyrill Installer.prf";
    xer << "No preferences folder; using " << fallback << "\n";
    return fallback;
  }
  return folder + "Skyrill Installer.prf";
}

void pref_class::IO_set(int which, int mode) {
  std::string path;
  if (which == 10) path = "Resources/preferences/Res Nimbrel.prf";
  else if (which == 11) path = installer_pref_path();
  else path = "Resources/preferences/Cal Skyrill.prf";

  scan_class s(path, mode);
  if (which == 11) {
    int* stream_count = field(bound.stream_count, &unbound.stream_count);
    int* proxy_port = field(bound.proxy_port, &unbound.proxy_port);
    std::string* proxy_port_text = field(bound.proxy_port_text, &unbound.proxy_port_text);
    s.int_io(stream_count, "_stream_count");
    s.int_io(field(bound.log_actions, &unbound.log_actions), "_log_actions");
    s.str_io(field(bound.proxy_host, &unbound.proxy_host), "_proxy_host");
    s.str_io(proxy_port_text, "_proxy_port");
    const bool proxy_port_read = proxy_number_io(s, proxy_port);
    s.int_io(field(bound.get_beta, &unbound.get_beta), "_get_beta");
    s.str_io(field(bound_update_host, &unbound.update_host), "_update_host");
    if (mode == 0) {
      keep_in_range(stream_count, 1, INT_MAX, "_stream_count");
      agree_on_the_proxy_port(proxy_port_text, proxy_port, proxy_port_read);
    }
  } else if (which == 10) {
    if (display_io) display_io(s, mode);
  }
}

int pref_class::IO_sta(int, int, std::string) { return 0; }
