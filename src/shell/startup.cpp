#include "shell/startup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "files/preferences.h"
#include "files/scenery_library.h"
#include "graphics/image_desc.h"
#include "graphics/image_files.h"
#include "graphics/maker_contacts.h"
#include "graphics/text_draw.h"
#include "graphics/value_scale.h"
#include "platform/before_wait.h"
#include "platform/file_dialogs.h"
#include "platform/folders.h"
#include "platform/stop_signals.h"
#include "platform/window.h"
#include "platform/window_events.h"
#include "runtime/command_line.h"
#include "runtime/frame_clock.h"
#include "runtime/log_text.h"
#include "runtime/random_table.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "runtime/stack_dump.h"
#include "runtime/thread_layer.h"
#include "shell/about_box.h"
#include "shell/alerts.h"
#include "shell/dialog_window.h"
#include "shell/display.h"
#include "shell/display_preferences.h"
#include "shell/event_proc.h"
#include "shell/file_browser.h"
#include "files/folder_listing.h"
#include "shell/frame_input.h"
#include "shell/frame_parts.h"
#include "shell/key_binding_window.h"
#include "shell/log.h"
#include "shell/menus.h"
#include "shell/shell_globals.h"
#include "shell/translation.h"
#include "shell/value_widgets.h"
#include "shell/widgets.h"

int g_mon_x_res_now = 0, g_mon_y_res_now = 0;

namespace {

shell_display* display = shell_window_display();

// What MACIBM_setres keeps from its first call.
struct first_display {
  bool taken = false;
  int width = 0, height = 0, depth = 0;
  int change_depth = 0;
};

// What start-up keeps: the display's mode at the first MACIBM_setres, and how many progress
// lines came without a fraction of their own.
struct startup_state {
  first_display first;
  int show_init_calls = 0;
};
startup_state start;


int samples_for_level(int level) {
  return level > 3 ? 16 : level > 2 ? 8 : level > 1 ? 4 : level > 0 ? 2 : 0;
}
int level_for_samples(int samples) {
  return samples >= 16 ? 4 : samples >= 8 ? 3 : samples >= 4 ? 2 : samples >= 2 ? 1 : 0;
}

void fill_random_table() {
  std::srand(1);
  for (float& r : randrat) r = static_cast<float>(std::rand() * (1.0 / 2147483648.0) * 0.9999);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned seed = static_cast<unsigned>(now.tv_sec * 1000000 + now.tv_nsec / 1000);
  std::srand(seed);
  for (unsigned i = 0; i < seed % 1000; ++i) (void)std::rand();
}

}  // namespace

shell_display* shell_display_in_use() { return display; }
void shell_set_display(shell_display* d) { display = d ? d : shell_window_display(); }

void shell_startup_reset() { start = {}; }

void shell_reset_records() {
  shell_startup_reset();
  shell_event_proc_reset();
  shell_frame_tick_reset();
  shell_alerts_reset();
  BTN_focus_reset();
  BTN_enterstring_reset();
  BTN_number_fields_reset();
  BTN_chars_reset();
  file_browser_reset();
  keys_wind_state_now() = {};
  about_state() = {};
}

bool MACIBM_fps_test() { return cmdline.has_option("--fps_test") != 0; }

std::string MACIBM_app_folder() { return platform_app_folder(); }

void shell_install_hooks() {
  shell_hooks hooks;
  hooks.alert = shell_alert;
  hooks.finishup = shell_finishup;
  hooks.translate = translate_lookup;
  hooks.open_url = shell_go_to_URL;
  install_shell_hooks(hooks);
  // Whatever waits for a person (a page, a question, an alert, a dialog) waits with the log in
  // its file: the lines of the failure it asks about outlive a kill while it is up.
  platform_set_before_wait([] { xer.flush(); });
  xtim_set_frame_hook(shell_frame_tick);
  in_window_file_dialog = shell_in_window_file_dialog;
  platform_dialog_window_calls dialog_window;
  dialog_window.opening = shell_dialog_opening;
  dialog_window.idle = shell_dialog_idle;
  dialog_window.closed = shell_dialog_closed;
  platform_set_dialog_idle(dialog_window);
  graphics_widget_hooks widgets;
  widgets.expand_label = BTN_expand_label;
  widgets.frame1 = BTN_frame1;
  widgets.draw_label = [](float x, float y, int type, std::string text, int lit) {
    BTN_util_draw_label(x, y, type, text, lit);
  };
  install_graphics_widget_hooks(widgets);
  shell_bind_display_preferences();
  set_colr_scale_drawer(OGL_plot_value_scale);
  set_scenery_bitmap_loader(TEX_load_one_channel);
}

std::string MACIBM_drop_last_component(const std::string& path) {
  std::string p = path;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

void MACIBM_set_app_path(std::string& out, int flag) {
  // There is no bundle: the running executable stands for it, so its folder is the folder
  // that holds the application.
  std::string path = flag ? platform_bundle_path() : platform_executable_path();
  if (path.size() > 2047) path.resize(2047);
  out = flag ? path : MACIBM_drop_last_component(path);
}

void MACIBM_init_without_window(int argc, char** argv) {
  shell_reset_records();
  shell_install_hooks();
  UTL_debug_init();
  // Before SDL's events, whose own handlers would take the stop signals otherwise. The program's
  // main() has caught them already, and what it caught is kept.
  platform_catch_stop_signals();
  platform_set_stop_emergency(shell_stop_held);
  window_set_display_lost(shell_display_lost);
  window_init_events();
  window_flush_events();
  window_arrow_cursor();

  // The header's folder line stays empty: relative paths resolve against the current folder,
  // which becomes the application's.
  MACIBM_set_app_path(app_path, 0);
  const std::string folder = app_path;
  app_path.clear();
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    // The current folder stays as it was.
  }
  diagnostics_folder = MACIBM_diagnostics_folder(folder);
  MACIBM_open_log(diagnostics_folder);
  xer << "Log folder: '" << log_text(diagnostics_folder) << "'\n";
  xer.flush();

  // The sine and cosine tables of the graphics layer are filled when the program loads.
  fill_random_table();

  // Every option is echoed to the log; the printing options end the program here, before any
  // thread starts.
  cmdline.init_unix(argc, argv);
  THREAD_init();

  mnw.req_width = 800;
  mnw.req_height = 600;
  mnw.req_depth = 32;
  mnw.tex_res = 5;
  mnw.aa_level_wanted = 0;
  mnw.language = -1;
  if (frame_parts.default_language) mnw.language = frame_parts.default_language();
}

void MACIBM_init(int argc, char** argv) {
  MACIBM_init_without_window(argc, argv);
  // Without a display SDL falls back to an off-screen driver, and the program would run where
  // nobody can see it until it is killed: say so where the user started it, and end.
  // A display named where no server answers, or whose server refuses the connection, ends the
  // same way, and so does one whose server answered where SDL's video does not start on it.
  display_problem unreachable;
  if (display == shell_window_display() &&
      (!window_display_named() || !window_display_reachable(&unreachable))) {
    // Asked to stop while the server had not answered yet: nothing to say but in the log.
    if (unreachable.stopped) shell_end_stopped_at_start();
    const char* slash = argc > 0 && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    const std::string name = slash ? slash + 1 : (argc > 0 && argv[0] ? argv[0] : "This program");
    std::string problem;
    if (unreachable.names.empty())
      problem = name + " needs a display to show its window, and neither DISPLAY nor WAYLAND_DISPLAY is set. "
                       "Start it from a graphical session.";
    else if (!unreachable.video.empty())
      problem = name + " could not open its window on the display named by " + unreachable.names +
                ": SDL's video did not start (" + unreachable.video + ").";
    else
      problem = name + " needs a display to show its window, and the display named by " + unreachable.names +
                " cannot be opened" + (unreachable.refusal.empty() ? "" : " (" + unreachable.refusal + ")") +
                ". Start it from a graphical session.";
    std::fprintf(stderr, "%s\n", problem.c_str());
    xer << log_text(problem) << "\n";
    MACIBM_finishup(0);
    std::fflush(nullptr);
    _exit(1);
  }
  // A stop that came while the server answered (or before the look began) ends the start as one
  // that came during the look.
  if (platform_stop_signal()) shell_end_stopped_at_start();
  MACIBM_setres(1);
  if (!MACIBM_make_context(0))
    __MACIBM_alert(0,
                   "I could not set up the graphics for Skyrill! I hope your monitor is at 1024x768 "
                   "or higher! It must be!",
                   "You do not meet the system requirements or you do not have OpenGL drivers or "
                   "you entered a bad resolution in Skyrill!",
                   "You need at least 256 meg of RAM, 16 meg of VRAM, and OpenGl drivers for your "
                   "3-D accelerator card!",
                   "If you reset the resolution, you can try launching Skyrill again, since I am "
                   "resetting Skyrill to default resolution now.",
                   t_exit, "hl_init", 1586);

  if (frame_parts.pix_specs) frame_parts.pix_specs(0);
  if (frame_parts.init_extensions) frame_parts.init_extensions();
  THREAD_make_workers();

  if (frame_parts.load_texture) {
    frame_parts.load_texture(396, 0x502, "RESOURCE:map.png");
    frame_parts.load_texture(397, 0x501, "RESOURCE:background.png");
    frame_parts.load_texture(392, 0x702, "RESOURCE:interface.png");
  }
  MACIBM_take_interface_palette();

  MACIBM_clear_menus(1);
  MACIBM_startwind(-1);
  if (frame_parts.pix_specs) frame_parts.pix_specs(0);
  ogl_inited = 1;

  MACIBM_pick_language();
  MACIBM_setupforlang();
  MACIBM_show_init("Will init plugins.", nullptr);
  MACIBM_show_init("Starting application.", nullptr);
}

void MACIBM_pick_language() {
  const std::vector<int> offered =
      frame_parts.languages ? frame_parts.languages() : std::vector<int>{0};
  if (std::find(offered.begin(), offered.end(), mnw.language) == offered.end())
    mnw.language = offered.size() == 1 ? offered[0] : -1;
  if (mnw.language < 0) {
    mnw.language = 0;
    // Said before the chooser waits for the user, so that whoever reads the log (a script that
    // drives the installer, say) knows what the window waits for.
    xer << "Language chooser: neither --lang= nor the locale names an offered language.\n";
    xer.flush();
    __MACIBM_alert(-1, "-", "-", "-", "-", t_lang, "hl_init", 1669);
  }
}

void MACIBM_take_interface_palette() {
  if (!frame_parts.scratch_pixel) return;
  static const struct {
    int entry, column, row;
  } swatches[] = {
      {34, 319, 155}, {35, 319, 147}, {36, 319, 139}, {37, 319, 131}, {38, 319, 123},
      {40, 319, 115}, {41, 319, 107}, {42, 319, 99},  {43, 319, 91},  {45, 319, 83},
      {46, 319, 75},  {47, 319, 67},  {44, 395, 115},
  };
  for (const auto& s : swatches) {
    unsigned char p[4];
    if (!frame_parts.scratch_pixel(s.column, s.row, p)) return;
    colr.assign(s.entry, p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
  }
  colr.assign(39, (colr.rgb[35][0] + colr.rgb[38][0]) / 2, (colr.rgb[35][1] + colr.rgb[38][1]) / 2,
              (colr.rgb[35][2] + colr.rgb[38][2]) / 2);
}

int MACIBM_setres(int set) {
  // A restore before any switch (the start ended before its window) has nothing to put back;
  // asking the display would start its video for nothing, and without a display the video's
  // drivers fill standard error with their own complaints.
  if (!set && !start.first.taken) return mnw.req_depth;
  mnw.draw_w = mnw.req_width;
  mnw.draw_h = mnw.req_height;
  mnw.depth = mnw.req_depth;
  int change = mnw.change_depth;

  int width = 0, height = 0, depth = 0;
  const bool known = display && display->desktop_mode(&width, &height, &depth);
  g_mon_x_res_now = width;
  g_mon_y_res_now = height;
  if (mnw.fit_to_screen) {
    mnw.req_width = mnw.draw_w = width - 40;
    mnw.req_height = mnw.draw_h = height - 60;
  }
  const bool first_call = !start.first.taken;
  if (first_call) {
    start.first.taken = true;
    start.first.width = width;
    start.first.height = height;
    start.first.depth = depth;
  }
  if (width < 1024 || height < 768) change = 1;
  if (first_call) start.first.change_depth = change;

  int target;
  if (set) {
    if (!change) return mnw.req_depth;
    target = mnw.req_depth;
  } else {
    target = start.first.depth;
    if (!start.first.change_depth) return target;
  }
  if (depth == target || !known) return target;
  // X11 cannot switch the depth of a running display: the program draws at the one it has.
  xer << "Display depth " << depth << " left alone; wanted " << target << "\n";
  xer.flush();
  return target;
}

int MACIBM_make_context(int index) {
  // One window only: the two-window mode is never on.
  if (index != 0 || !display) return 0;
  int width = 0, height = 0, depth = 0;
  display->desktop_mode(&width, &height, &depth);
  // Framed at (0, 40) when the size plus 20 is less than the display's, else frameless over it
  // (window_place also takes exactly 20 to spare as fitting).
  const bool windowed = mnw.req_width + 20 < width && mnw.req_height + 20 < height;
  std::string problem;
  if (!display->open_window(0, windowed ? 40 : 0, mnw.req_width, mnw.req_height, !windowed,
                            samples_for_level(mnw.aa_level_wanted), &problem)) {
    // The video library's reason may quote the environment: a video driver it was told to use.
    xer << "Window and OpenGL context: " << log_text(problem) << "\n";
    xer.flush();
    return 0;
  }
  mnw.windows[0] = display->window_handle();
  mnw.contexts[0] = display->context_handle();
  int w = 0, h = 0;
  display->drawable_size(&w, &h);
  if (w > 0 && h > 0) {
    mnw.draw_w = w;
    mnw.draw_h = h;
  }

  const shell_pixel_format f = display->pixel_format();
  mnw.aa_level_obtained = level_for_samples(f.samples);
  xer << "AGL_RGBA         : " << f.rgba << "\n";
  xer << "AGL_DOUBLEBUFFER : " << f.double_buffer << "\n";
  xer << "AGL_RED_SIZE     : " << f.red << "\n";
  xer << "AGL_GREEN_SIZE   : " << f.green << "\n";
  xer << "AGL_BLUE_SIZE    : " << f.blue << "\n";
  xer << "AGL_ALPHA_SIZE   : " << f.alpha << "\n";
  xer << "AGL_DEPTH_SIZE   : " << f.depth << "\n";
  const long vram = display->video_memory_mb();
  if (vram >= 0) xer << "VRAM             : " << vram << "\n";
  xer.flush();

  if (const int t = display->init_entry_points())
    __MACIBM_alert(0, "Could not open OpenGL framework", "", "Error=" + std::to_string(t), "",
                   t_exit, "hl_init", 736);
  if (cmdline.has_option("--use_threaded_ogl")) {
    // Linux has no multithreaded GL engine to switch on; the switch reports success.
    xer << "Enabling threaded OGL - got " << 0 << "\n";
  }
  // A software renderer is accepted: Mesa's llvmpipe draws this interface easily.
  display->starting_gl_state(mnw.aa_level_obtained > 0);
  return 1;
}

void MACIBM_nuke_context(int index) {
  if (index != 0 || !display) return;
  display->close_window();
  mnw.windows[0] = mnw.contexts[0] = nullptr;
}

void* MACIBM_make_context_loader() {
  void* context = display && mnw.windows[0] ? display->make_shared_context() : nullptr;
  if (!context) xer << "We could not create a context for our worker threads.\n";
  return context;
}

int MACIBM_set_context_loader(void* context) {
  return display && display->make_current(context) ? 1 : 0;
}

float MACIBM_show_init_fraction(const float* fraction) {
  const float f = fraction ? *fraction : start.show_init_calls++ / 100.0f;
  return std::clamp(f, 0.02f, 1.0f);
}

void MACIBM_show_init(const std::string& text, const float* fraction) {
  const float f = MACIBM_show_init_fraction(fraction);
  if (!plot_init_lights) return;
  const float left = mnw.side_margin;
  if (frame_parts.plot_back_col) frame_parts.plot_back_col();
  if (frame_parts.frame2) frame_parts.frame2(15, left + 10, 31, 460, 200, "");
  if (frame_parts.draw_string)
    frame_parts.draw_string(49, left + 22, 210, maker_web_address, 440, 0);
  // The bar runs from left + 8 to left + 1016.
  if (frame_parts.frame1) {
    frame_parts.frame1(4, left + 8 + 504, 15, 1008, 0);
    frame_parts.frame1(5, left + 8 + 504 * f, 15, 1008 * f, 0);
  }
  if (frame_parts.draw_string) frame_parts.draw_string(61, left + 22, 60, text, 440, 0);
  if (frame_parts.swap_buffers) frame_parts.swap_buffers();
}

std::string MACIBM_lang_text_path(int language) {
  std::string path = "Resources/text/" +
                     (frame_parts.language_folder ? frame_parts.language_folder(language) : "") +
                     "Installer.txt";
  path.insert(path.size() - 4, "2");
  return path;
}

void MACIBM_setupforlang() {
  if (mnw.language != 0) {
    if (frame_parts.translate_load)
      frame_parts.translate_load(mnw.language, MACIBM_lang_text_path(mnw.language));
  } else if (frame_parts.translate_clear) {
    frame_parts.translate_clear();
  }
}

void IBM_turnoff() {}

void MACIBM_finishup_shell(int save) {
  if (save) {
    // The key bindings are neither read nor written: there is no key-binding file.
    if (!MACIBM_fps_test()) pref.IO_set(11, 1);
    if (THREAD_is_inited()) THREAD_shutdown();
  }
  MACIBM_setres(0);
  MACIBM_nuke_context(0);
  xer.close();
  window_flush_events();
}

void shell_finishup(int save) { MACIBM_finishup_shell(save); }

void shell_end_stopped_at_start() {
  xer << "Stopped by " << platform_signal_name(platform_stop_signal()) << " before the window opened.\n";
  MACIBM_finishup(0);
  std::fflush(nullptr);
  _exit(1);
}

void shell_stop_held(int signal_number) {
  // The main thread is held where the watch last saw it: at the display, or at the disc.
  const char* holder = platform_main_thread_place() == main_thread_place::disc ? "disc" : "display";
  shell_log_line_now("Stopped by " + std::string(platform_signal_name(signal_number)) + " while the " + holder +
                     " held the program.");
  if (frame_parts.on_stop_held) frame_parts.on_stop_held();
  // The release builder's undo of a build that has not finished (held in its closing box).
  undo_unfinished_work_now();
  platform_remove_temp_folder();
}

void shell_display_lost(const char* display_name) {
  // The wizard's work stops first, as a Cancel stops it (a partial copy must not stay behind to
  // block the next install); the reason is the log's last line.
  if (frame_parts.on_stop) frame_parts.on_stop();
  const std::string line = "The connection to the display " + std::string(display_name) + " was lost.";
  std::fprintf(stderr, "%s\n", line.c_str());
  xer << log_text(line) << "\n";  // the display's name is the environment's
  // Neither the window nor its context can be taken down any more: the ending of a fatal alert,
  // less the finish call, which would.
  xer.close();
  platform_remove_temp_folder();
  std::fflush(nullptr);
  _exit(1);
}
