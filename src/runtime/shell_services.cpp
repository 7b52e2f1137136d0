#include "runtime/shell_services.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "runtime/conversions.h"
#include "runtime/log_text.h"

// Constructed before the program's other static objects, so that anything set up at load time
// can already log.
std::ofstream xer __attribute__((init_priority(200)));
int app_done = 0;
std::string app_path;
std::string diagnostics_folder;
int g_case_sensitive = 0;

namespace {
shell_hooks hooks;
thread_local std::ostream* captured_log = nullptr;

// Set on one thread and read by every thread that raises an alert.
struct fatal_alert_undo {
  std::mutex lock;
  void (*undo)() = nullptr;
  std::thread::id owner;
};
fatal_alert_undo fatal_undo;

// Runs the undo on its owner's thread and clears it first, so that a fatal alert raised by the
// undo itself cannot run it again.
void undo_before_fatal_alert() {
  void (*undo)() = nullptr;
  {
    std::lock_guard<std::mutex> hold(fatal_undo.lock);
    if (fatal_undo.owner != std::this_thread::get_id()) return;
    undo = fatal_undo.undo;
    fatal_undo.undo = nullptr;
  }
  if (undo) undo();
}
}  // namespace

std::ostream& thread_log() { return captured_log ? *captured_log : xer; }

thread_log_capture::thread_log_capture(std::ostream* buffer) : previous_(captured_log) {
  captured_log = buffer;
}

thread_log_capture::~thread_log_capture() { captured_log = previous_; }

void install_shell_hooks(const shell_hooks& installed) { hooks = installed; }

void set_fatal_alert_undo(void (*undo)()) {
  std::lock_guard<std::mutex> hold(fatal_undo.lock);
  fatal_undo.undo = undo;
  fatal_undo.owner = std::this_thread::get_id();
}

void undo_unfinished_work_now() {
  void (*undo)() = nullptr;
  {
    std::lock_guard<std::mutex> hold(fatal_undo.lock);
    undo = fatal_undo.undo;
    fatal_undo.undo = nullptr;
  }
  if (undo) undo();
}

std::string raised_at(const char* file, int line) {
  return "(" + std::string(file ? file : "") + " line " + int_text(line) + ")";
}

void __MACIBM_alert(int screen, std::string line1, std::string line2, std::string line3,
                    std::string line4, int type, const char* file, int line) {
  if (type == t_exit) undo_before_fatal_alert();
  if (hooks.alert) {
    hooks.alert(screen, std::move(line1), std::move(line2), std::move(line3), std::move(line4), type,
                file, line);
    return;
  }
  // No shell yet (or none in this program): the report still reaches someone.
  std::string where = raised_at(file, line);
  for (const std::string* l : {&line1, &line2, &line3, &line4, &where}) {
    xer << log_text(*l) << "\n";
    std::fprintf(stderr, "%s\n", l->c_str());
  }
  xer.flush();
  if (type == t_exit) {
    std::fflush(nullptr);
    _exit(1);
  }
}

void MACIBM_finishup(int save) {
  if (hooks.finishup) hooks.finishup(save);
  else xer.close();
}

std::string UTL_translate_string(const std::string& english) {
  return hooks.translate ? hooks.translate(english) : english;
}

std::string fill_placeholders(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '%' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == ':') {
      const size_t close = text.find('%', i + 3);
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (close != std::string::npos && n < values.size()) {
        out += values[n];
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

void go_to_URL(std::string url) {
  if (hooks.open_url) hooks.open_url(std::move(url));
}
