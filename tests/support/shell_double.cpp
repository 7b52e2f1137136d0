/*
 * Replaces the lower layers' shell hooks with recorders for tests: alerts, finish calls and opened
 * URLs are appended to process-wide logs under one mutex, and the accessors return copies. A
 * static object installs the hooks and opens a temporary log file before main runs, and it removes
 * that file at exit. reset clears the logs, the test's alert action and its translation between
 * tests.
 */
#include "support/shell_double.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "runtime/error_report.h"
#include "runtime/shell_services.h"
#include "runtime/thread_layer.h"

namespace {
// Guards the three logs; alert_action and translation are plain pointers set without it.
std::mutex lock;
std::vector<recorded_alert> alert_log;
std::vector<int> finish_log;
std::vector<std::string> url_log;
std::string log_path;
void (*alert_action)(const recorded_alert&) = nullptr;
// Set during static initialization, on the thread that later runs main; it is defined before
// open_at_start in this file, so it is set before the hooks are installed.
const std::thread::id main_id = std::this_thread::get_id();

void record_alert(int screen, std::string l1, std::string l2, std::string l3, std::string l4,
                  int type, const char* file, int line);
void record_finishup(int save);
// The identity unless a test sets a translation.
std::string (*translation)(const std::string& english) = nullptr;
std::string translate(const std::string& english) { return translation ? translation(english) : english; }
void record_url(std::string url);

// Installed before any test runs; the double is linked into every test program whole.
struct opener {
  // Runs during static construction, so every test starts with the recorders installed and xer
  // open on a temporary file.
  opener() {
    shell_double::install();
    shell_double::reopen_log();
  }
  ~opener() {
    if (!log_path.empty()) unlink(log_path.c_str());
  }
} open_at_start;
void record_alert(int screen, std::string l1, std::string l2, std::string l3, std::string l4,
                  int type, const char* file, int line) {
  recorded_alert a;
  a.screen = screen;
  a.lines[0] = l1;
  a.lines[1] = l2;
  a.lines[2] = l3;
  a.lines[3] = l4;
  a.type = type;
  a.file = file ? file : "";
  a.line = line;
  // Compared with the thread that ran static initialization.
  a.on_main_thread = std::this_thread::get_id() == main_id;
  {
    std::lock_guard<std::mutex> g(lock);
    alert_log.push_back(a);
  }
  // Called after the lock is released, so the action may itself call alerts().
  if (alert_action) alert_action(a);
  // Off the main thread the real alert posts the report to the main thread, and a fatal one
  // ends the calling thread there; tests of the thread layer rely on the same routing.
  if (THREAD_is_inited() && !THREAD_is_main_thread())
    THREAD_send_exception(exce_class(l1, l2, l3, l4, file, line, type));
}

void record_finishup(int save) {
  std::lock_guard<std::mutex> g(lock);
  finish_log.push_back(save);
}

void record_url(std::string url) {
  std::lock_guard<std::mutex> g(lock);
  url_log.push_back(url);
}

}  // namespace

namespace shell_double {
void install() {
  shell_hooks hooks;
  hooks.alert = record_alert;
  hooks.finishup = record_finishup;
  hooks.translate = translate;
  hooks.open_url = record_url;
  install_shell_hooks(hooks);
}
std::vector<recorded_alert> alerts() {
  std::lock_guard<std::mutex> g(lock);
  return alert_log;
}
std::vector<int> finishups() {
  std::lock_guard<std::mutex> g(lock);
  return finish_log;
}
std::vector<std::string> urls() {
  std::lock_guard<std::mutex> g(lock);
  return url_log;
}
void set_alert_action(void (*action)(const recorded_alert& alert)) { alert_action = action; }
void set_translation(std::string (*translate)(const std::string& english)) { translation = translate; }
void reset() {
  std::lock_guard<std::mutex> g(lock);
  alert_action = nullptr;
  translation = nullptr;
  alert_log.clear();
  finish_log.clear();
  url_log.clear();
  // reset also sets app_done back to 0.
  app_done = 0;
}
std::string reopen_log() {
  if (xer.is_open()) xer.close();
  // The previous log file is removed before a new one is made, so the process keeps at most one
  // such file.
  if (!log_path.empty()) unlink(log_path.c_str());
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sky_test_log_XXXXXX";
  // mkstemp creates a file with a unique name; the descriptor is closed at once, and the path is
  // reopened through xer.
  int fd = mkstemp(templ.data());
  if (fd >= 0) close(fd);
  log_path = templ;
  xer.open(log_path, std::ios::out | std::ios::trunc);
  return log_path;
}
std::string log_text() {
  // Flushes first, so writes still buffered in xer show up in the file read back.
  xer.flush();
  std::ifstream in(log_path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace shell_double
