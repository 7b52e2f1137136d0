#include "wizard/wizard_driver.h"

#include <cmath>

#include "install/installer_state.h"
#include "platform/event_wait.h"
#include "platform/stop_signals.h"
#include "runtime/log_text.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "wizard/page_calls.h"
#include "wizard/server_list.h"

wizard_func g_wizard = nullptr;

namespace {

// The language table's button edges, an icon a row.
struct icon_edges {
  float cuts[8][language_count];
};
constexpr icon_edges edges_by_icon() {
  icon_edges e{};
  for (int k = 0; k < 8; ++k)
    for (int l = 0; l < language_count; ++l) e.cuts[k][l] = language_table[l].button_edges[k];
  return e;
}
constexpr icon_edges icon_edges_of_languages = edges_by_icon();

}  // namespace

const float (&btn_cuts)[8][language_count] = icon_edges_of_languages.cuts;

namespace {

// What the driver keeps from frame to frame: the last frame's screen, its cancel hook and its
// title, and whether the log has named it; the screen before the current one and its title; the
// flow's quit question, whether the window asked to close while one was set (asked in the next
// frame) and whether it is open; the work of this frame's page while the frame is rendered.
struct driver_state {
  wizard_func last = nullptr;
  void (*last_cancel)() = nullptr;
  std::string last_title;
  bool logged = false;
  wizard_func came_from = nullptr;
  std::string came_from_title;
  int (*quit_question)(bool ask) = nullptr;
  bool quit_requested = false;
  bool asking_quit = false;
  void (*frame_work)() = nullptr;
};
driver_state driver;

// Colours of the palette.
enum { col_white = 103, col_text = 12, col_step_now = 65, col_step = 45, col_beta = 69 };

int language_column() { return language_row_of(mnw.language) ? mnw.language : 0; }

void draw_string(int colour, float x, float y, const std::string& text, float width, int bold, int align) {
  const page_calls& c = current_page_calls();
  if (c.draw_string) c.draw_string(colour, x, y, text, width, bold, align);
}

void set_white() {
  const page_calls& c = current_page_calls();
  if (c.set_colour) c.set_colour(col_white, 1, 1, 1);
}

void quad(int texture, float alpha, const float corners[4][4], int alpha_mode) {
  const page_calls& c = current_page_calls();
  if (c.quad_2d) c.quad_2d(texture, col_white, alpha, corners, 1, alpha_mode);
}

bool mouse_inside(float left, float bottom, float right, float top) {
  return mnw.mouse_x >= left && mnw.mouse_x <= right && mnw.mouse_y >= bottom && mnw.mouse_y <= top;
}

void draw_background() {
  set_white();
  const float w = mnw.screen_w, h = mnw.screen_h;
  const float corners[4][4] = {
      {0, 0, 0, 0}, {0, h, 0, h / 1024}, {w, h, w / 1024, h / 1024}, {w, 0, w / 1024, 0}};
  quad(background_texture, 1, corners, 4);
}

void draw_steps() {
  const page_calls& c = current_page_calls();
  if (c.frame2) {
    c.frame2(20, 10, 50, 190, 453, "");
    c.frame2(20, 210, 50, 580, 453, "");
  }
  const size_t n = step_names.size();
  for (size_t i = 0; i < n; ++i) {
    const bool now = i < step_funcs.size() && step_funcs[i] == g_wizard;
    draw_string(now ? col_step_now : col_step, 30, 480 - 20.0f * i, step_names[i], 170, now ? 1 : 0, -1);
  }
  if (stg.get_beta)
    draw_string(col_beta, 30, 480 - 20.0f * n,
                UTL_translate_string("You have chosen to download Skyrill 9 betas.  If you do not want "
                                     "this, choose options and uncheck the beta option."),
                160, 0, -1);
}

void draw_progress(const wizard_screen& page) {
  // The line stands without a bar too: a fetch still connecting has no share done yet, and the
  // line is what says the page is at work.
  if (!page.progress_text.empty()) draw_string(col_text, 242, 120, page.progress_text, 520, 0, -1);
  // Not a number fails the comparison and hides the bar, as a negative value does.
  if (!(page.progress >= 0)) return;
  const float length = std::fmin(520.0f, 520.0f * (0.96f * page.progress + 0.04f));
  const page_calls& c = current_page_calls();
  if (c.frame1) {
    c.frame1(4, 500 - mnw.origin_x, 155 - mnw.origin_y, 520, 0);
    c.frame1(5, 240 + length / 2 - mnw.origin_x, 155 - mnw.origin_y, length, 0);
  }
}

void draw_servers() {
  const int count = stg.server_count;
  const page_calls& c = current_page_calls();
  for (int k = 0; k < count && k < max_servers; ++k) {
    const float y = 40.0f * count + 38 - 40.0f * k;
    if (c.is_int) c.is_int(30, y, &stg.server_pick, k, "");
    const std::string& desc = server_desc[k];
    const size_t bar = desc.find('|');
    draw_string(col_step, 50, y, bar == std::string::npos ? std::string() : desc.substr(bar + 1), 130, 0, -1);
  }
}

}  // namespace

float interface_icon_width(int icon) {
  const int col = language_column();
  return btn_cuts[icon + 1][col] - btn_cuts[icon][col];
}

int interface_rect(float x, float y, int icon, int align, int* width, int enabled, int look) {
  const int col = language_column();
  const float u0 = btn_cuts[icon][col], u1 = btn_cuts[icon + 1][col];
  const float w = u1 - u0;
  if (width) *width = static_cast<int>(w);
  const float left = align == 0 ? x - w / 2 : align == 1 ? x : x - w;
  const float right = left + w, bottom = y, top = y + 22;
  set_white();
  float t0 = 0.359375f, t1 = 0.53125f;  // the normal band
  const bool over = mouse_inside(left, bottom, right, top);
  if (enabled && over) {
    if (mnw.mouse_held) t0 = 0.1796875f, t1 = 0.3515625f;
    else t0 = 0.0f, t1 = 0.171875f;
  }
  const float corners[4][4] = {{left, bottom, u0 / 1024, t0},
                               {left, top, u0 / 1024, t1},
                               {right, top, u1 / 1024, t1},
                               {right, bottom, u1 / 1024, t0}};
  quad(button_atlas_texture, look == 2 ? 0.5f : 1.0f, corners, 5);
  return mnw.mouse_down && over ? 1 : 0;
}

int wizard_from_steps(int, wizard_screen&) { return 0; }

int wizard_quit(int, wizard_screen&) {
  app_done = 1;
  return 1;
}

namespace {

// Quit pressed or the window closed: the flow's question first, when it has one; then the
// page's work stops and the main loop ends.
void quit_now_or_ask() {
  if (driver.quit_question) {
    driver.asking_quit = true;
    const int go = driver.quit_question(true);
    driver.asking_quit = false;
    if (!go) return;
  }
  wizard_cancel_work();
  app_done = 1;
}

}  // namespace

void wizard_set_quit_question(int (*question)(bool ask)) { driver.quit_question = question; }

int wizard_may_quit() {
  if (!driver.quit_question) return 1;
  if (!driver.asking_quit) driver.quit_requested = true;
  platform_wake_wait();
  return 0;
}

void wizard_cancel_work() {
  void (*cancel)() = driver.last_cancel;
  driver.last_cancel = nullptr;
  if (cancel) cancel();
}

void wizard_stop_work() {
  if (int (*question)(bool) = driver.quit_question) question(false);
  wizard_cancel_work();
}

void wizard_while_frame_renders() {
  if (driver.frame_work && !app_done) driver.frame_work();
}

void APP_handlemenu(int) {}
void function_key(int) {}

wizard_func wizard_came_from() { return driver.came_from; }
const std::string& wizard_came_from_title() { return driver.came_from_title; }

void wizard_driver_reset() { driver = {}; }

void APP_update() {
  driver.frame_work = nullptr;
  if (driver.quit_requested) {
    driver.quit_requested = false;
    quit_now_or_ask();
    if (app_done) return;
  }
  draw_background();
  draw_steps();
  if (!g_wizard) {
    wizard_cancel_work();
    app_done = 1;
    return;
  }
  wizard_screen page;
  const wizard_func shown = g_wizard;
  const int first = shown != driver.last ? 1 : 0;
  if (first) {
    driver.came_from = driver.last;
    driver.came_from_title = driver.last_title;
    driver.logged = false;
  }
  const int result = shown(first, page);
  if (page.go_back == wizard_from_steps) page.go_back = wizard_step_before(shown);
  if (page.go_next == wizard_from_steps) page.go_next = wizard_step_after(shown);
  driver.last_title = page.title;
  // The log names a page once, in the first frame that shows it with its title. A page whose
  // first frame sends the user on before it shows anything has none (an install step refused
  // because another installer holds the copy goes back to the page before it). A stop signal
  // that ended a question this first frame asked (the modified-file question of an install page)
  // ended the page before it was ever shown or did its work. wizard_quit is the finish page's
  // Quit, which ends the program: no page is shown.
  if (!driver.logged && !page.title.empty() && shown != wizard_quit && !(app_done && platform_stop_signal())) {
    driver.logged = true;
    xer << "Wizard page: " << log_text(page.title) << "\n";
    xer.flush();
  }
  driver.last = shown;
  driver.last_cancel = page.on_cancel;

  draw_string(col_text, 500, 480, page.title, 540, 1, 0);
  draw_string(col_text, 230, 440, page.text, 540, 0, -1);

  const page_calls& c = current_page_calls();
  for (size_t j = 0; j < page.choices.size(); ++j) {
    if (c.action && c.action(500, 350 - 25.0f * j, 250, 0, 1, page.choices[j], "-") &&
        j < page.choice_funcs.size())
      g_wizard = page.choice_funcs[j];
  }
  draw_progress(page);
  if (page.show_servers && stg.server_count > 0) draw_servers();

  int w = 0;
  if (page.go_next != wizard_quit) {
    if (interface_rect(30, 12, 0, 1, &w, 1, 0)) quit_now_or_ask();
  } else {
    w = static_cast<int>(interface_icon_width(0));
  }
  if (interface_rect(w + 40.0f, 12, 6, 1, &w, page.allow_prefs, page.allow_prefs ? 0 : 2) && page.allow_prefs &&
      c.open_prefs)
    c.open_prefs();
  const bool quits = page.go_next == wizard_quit;
  if (interface_rect(770, 12, quits ? 0 : 2, -1, &w, page.go_next != nullptr, page.go_next ? 0 : 2) && page.go_next)
    g_wizard = page.go_next;
  if (interface_rect(760.0f - w, 12, 1, -1, nullptr, page.go_back != nullptr, page.go_back ? 0 : 2) && page.go_back)
    g_wizard = page.go_back;
  if (result && page.go_next) g_wizard = page.go_next;
  // A new page is drawn at once, not after the frame's wait.
  if (g_wizard != shown) platform_wake_wait();
  else driver.frame_work = page.while_drawn;
  // The finish page's quit ran through g_wizard = wizard_quit: its cancel runs at the loop's end.
}
