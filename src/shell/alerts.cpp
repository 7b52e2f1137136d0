#include "shell/alerts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/stop_signals.h"
#include "runtime/error_report.h"
#include "runtime/log_text.h"
#include "runtime/memory/memory_report.h"
#include "runtime/shell_services.h"
#include "runtime/stack_dump.h"
#include "runtime/thread_layer.h"
#include "runtime/shell_records.h"
#include "shell/event_proc.h"
#include "shell/frame_parts.h"
#include "shell/shell_globals.h"
#include "shell/startup.h"
#include "shell/text_fit.h"

int ogl_inited = 0;

const char* const alert_mem_stats_reason =
    "This is the dump_mem_stats call from the following code: if(type==t_exit || type == t_alert "
    "|| recursive_error)";

namespace {

// What the alert keeps across calls: 1 while one is being handled on the main thread, so that
// another raised meanwhile is known as recursive.
struct alert_state {
  int in_alert = 0;
};
alert_state alerts;

// Ends the process after a fatal alert. Worker threads may still be running, so the static
// destructors are not run under them: the log is closed by the finish call and stdio flushed.
[[noreturn]] void end_process() {
  std::fflush(nullptr);
  _exit(1);
}

// The lines may carry text from outside (a path, a server's words): the screen shows them as they
// are, the log escaped, so that each stays one line of the log.
void log_lines(const std::string& l1, const std::string& l2, const std::string& l3,
               const std::string& l4, const std::string& where) {
  xer << log_text(l1) << "\n" << log_text(l2) << "\n" << log_text(l3) << "\n" << log_text(l4) << "\n" << where
      << "\n";
  xer.flush();
}

// One text of an alert laid out: its lines and the y of its first line.
struct alert_text {
  float top = 0;
  std::vector<std::string> lines;
};

// The four lines of an alert inside the alert's panel, each centred and no wider than 0.9 of
// the screen. A line that needs one row stands at its own height (205, 165, 125, 85); a longer
// one takes the rows below it and moves the lines after it down, a blank row apart. The first
// line stands in the panel's top strip (198 to 221) like a heading; when it needs more rows it
// starts under the strip. When the lines would reach the bottom (the panel's edge, or the
// location line of a fatal alert) the longest gives up rows first, cut with "…".
std::vector<alert_text> layout_alert_lines(const std::string (&lines)[4], float width, float lowest) {
  float wanted[4] = {205, 165, 125, 85};
  std::vector<alert_text> laid(4);
  int rows[4];
  for (int i = 0; i < 4; ++i) {
    laid[i].lines = lines[i].empty() ? std::vector<std::string>() : fit_lines(lines[i], width, frame_parts.str_dx);
    rows[i] = static_cast<int>(laid[i].lines.size());
  }
  for (;;) {
    wanted[0] = rows[0] > 1 ? 185 : 205;
    float below = 1e9f;  // the highest the next line may stand
    float bottom = wanted[0];
    for (int i = 0; i < 4; ++i) {
      if (!rows[i]) continue;
      laid[i].top = std::min(wanted[i], below);
      bottom = laid[i].top - text_line_step * static_cast<float>(rows[i] - 1);
      below = bottom - 2 * text_line_step;
    }
    int longest = -1;
    for (int i = 0; i < 4; ++i)
      if (rows[i] > 1 && (longest < 0 || rows[i] >= rows[longest])) longest = i;
    if (bottom >= lowest || longest < 0) break;
    --rows[longest];
  }
  for (int i = 0; i < 4; ++i)
    if (rows[i] && rows[i] < static_cast<int>(laid[i].lines.size()))
      laid[i].lines = fit_lines(lines[i], width, rows[i], frame_parts.str_dx);
  return laid;
}

void draw_lines(int colour, float x, float top, const std::vector<std::string>& lines, int align) {
  if (!frame_parts.draw_string) return;
  for (size_t k = 0; k < lines.size(); ++k)
    frame_parts.draw_string(colour, x, top - text_line_step * static_cast<float>(k), lines[k], 9999, align);
}

// Accept is the button's label for the language chooser; the others take text slot 602 ("OK").
void in_window_alert(int screen, const std::string (&lines)[4], const std::string& where,
                     int type) {
  // Whatever the frame that raised the alert left behind, the alert draws from a known state.
  if (frame_parts.reset_gl_state) frame_parts.reset_gl_state();
  const float saved_x = mnw.mouse_x, saved_y = mnw.mouse_y;
  const int quitting_before = app_done;
  MACIBM_startwind(994);
  // The panel's bottom edge is at 35; a fatal alert's location line stands at 45.
  const float width = 0.9f * mnw.screen_w;
  const std::vector<alert_text> laid = layout_alert_lines(lines, width, type == t_exit ? 65 : 45);
  const std::vector<std::string> location = fit_lines(where, width, 1, frame_parts.str_dx);
  while (mnw.topwi == 994) {
    if (frame_parts.plot_back_col) frame_parts.plot_back_col();
    if (frame_parts.fillwin) frame_parts.fillwin(1, 21);
    float next_x = 0, next_y = 0;
    if (frame_parts.subwin) frame_parts.subwin(0, 13, -1, 35, -1, -1, "", &next_x, &next_y);
    std::string label = stls.texts[602];
    const float mid = mnw.screen_w / 2;
    if (type == t_alert || type == t_exit) {
      for (const alert_text& text : laid) draw_lines(43, mid, text.top, text.lines, 1);
      if (type == t_exit) draw_lines(43, mid, 45, location, 1);
    } else {
      const std::vector<int> offered =
          frame_parts.languages ? frame_parts.languages() : std::vector<int>();
      float y = 180;
      for (int language : offered) {
        const std::string button =
            frame_parts.language_button ? frame_parts.language_button(language) : std::string();
        if (frame_parts.is_int) frame_parts.is_int(mid - 25, y, &mnw.language, language, button);
        y -= 20;
      }
      stls.title = "Language/";
      label = "Accept";
    }
    const int clicked =
        frame_parts.action ? frame_parts.action(mid, 18, 0, 0, 1, label, "-") : 0;
    // The window's close box or the system's quit request during the alert accepts it: the
    // program is on its way out.
    const bool quit_requested = shell_asked_to_end(quitting_before);
    if (clicked || return_hit || quit_requested) {
      return_hit = 0;
      if (type == t_exit) break;
      MACIBM_startwind(screen);
      mnw.mouse_x = saved_x;
      mnw.mouse_y = saved_y;
    }
    if (mnw.topwi == 994) MACIBM_event_proc();
  }
}

}  // namespace

void shell_alerts_reset() { alerts = {}; }

void shell_alert(int screen, std::string l1, std::string l2, std::string l3, std::string l4,
                 int type, const char* file, int line) {
  if (THREAD_is_inited() && !THREAD_is_main_thread()) {
    // A worker never shows anything: the main thread shows the report in its next frame. A
    // fatal one ends this thread inside the call.
    THREAD_send_exception(exce_class(l1, l2, l3, l4, file, line, type));
    return;
  }
  const std::string where = raised_at(file, line);

  if (type == t_exit) {
    const std::string crawl_path = diagnostics_folder + "stack_crawl.txt";
    if (FILE* crawl = std::fopen(crawl_path.c_str(), "ae")) {
      UTL_dump_stack(crawl, nullptr, nullptr);
      std::fclose(crawl);
    }
  }

  if (MACIBM_fps_test()) {
    log_lines(l1, l2, l3, l4, where);
    if (type == t_exit) end_process();
    return;
  }

  const bool recursive = alerts.in_alert != 0;
  alerts.in_alert = 1;

  // The log gets "\n", the alert's four lines and where it was raised, and its file gets them,
  // before anything is shown: the alert may wait long for its button (or never get it: a kill,
  // a crash), and it may be the only word of a failure (the release builder has no window). The
  // memory report follows once the alert is answered. The language chooser writes nothing.
  const bool logged = type == t_alert || type == t_exit || recursive;
  if (logged) {
    xer << "\n";
    log_lines(l1, l2, l3, l4, where);
  }

  // The in-window alert comes with the window; until then every alert uses the native box.
  // The native box cuts texts too long for it at a character boundary: a too-long text is
  // never raised as an alert of its own from inside this one.
  if (!ogl_inited || recursive) {
    // Work that needs no display (a release build) shows its boxes on one all the same: a
    // server that stops answering may hold the box, and the stop watch's grace runs while it is up.
    const main_thread_place was = platform_stop_watch_place(main_thread_place::display);
    platform_alert_box(l1 + " " + l2, l3 + " " + l4);
    platform_stop_watch_place(was);
  } else if (!(l1.empty() && l2.empty() && l3.empty() && l4.empty())) {
    const std::string lines[4] = {l1, l2, l3, l4};
    in_window_alert(screen, lines, where, type);
  }

  if (logged) {
    dump_mem_stats(alert_mem_stats_reason);
    xer.flush();
  }
  if ((type == t_lang || type == t_alert) && !recursive) {
    alerts.in_alert = 0;
    return;
  }
  MACIBM_finishup(0);
  app_done = 1;
  end_process();
}

int MACIBM_nuke_alert(const std::string& text, int three_buttons) {
  const int quitting_before = app_done;
  MACIBM_startwind(995);
  // The message fills the screen's width down to just above the upper button (at 60).
  const fitted_block message = fit_block(stls.texts[610] + text + " " + stls.texts[611], mnw.screen_w - 40,
                                         mnw.screen_h - 40, mnw.screen_h - 40, 78, frame_parts.str_dx);
  for (;;) {
    if (mnw.topwi != 995) return 3;
    if (shell_asked_to_end(quitting_before)) {
      MACIBM_startwind(0);
      return 3;
    }
    if (frame_parts.plot_back_col) frame_parts.plot_back_col();
    if (frame_parts.fillwin) frame_parts.fillwin(1, 21);
    draw_lines(43, 20, message.top, message.lines, 0);
    auto width = [](const std::string& label) {
      return frame_parts.str_dx ? frame_parts.str_dx(label) : 0.0f;
    };
    auto button = [&](int slot, float x, float y) {
      return frame_parts.action && frame_parts.action(x, y, 0, 0, 1, stls.texts[slot], "-");
    };
    int chosen = 0;
    if (button(607, width(stls.texts[607]) / 2 + 20, 60)) chosen = 1;
    else if (button(608, width(stls.texts[607]) / 2 + 20, 25)) chosen = 2;
    else if (three_buttons &&
             button(609, mnw.screen_w - width(stls.texts[609]) / 2 - 20, 25))
      chosen = 3;
    if (chosen) {
      MACIBM_startwind(0);
      return chosen;
    }
    MACIBM_event_proc();
  }
}
