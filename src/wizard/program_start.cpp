#include "wizard/program_start.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_ops.h"
#include "files/paths.h"
#include "files/preferences.h"
#include "graphics/draw_2d.h"
#include "graphics/text_draw.h"
#include "graphics/texture_manager.h"
#include "install/disc_drive.h"
#include "install/disc_pipeline.h"
#include "install/download_scheduler.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/modified_file_question.h"
#include "install/release_builder_display.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/window.h"
#include "runtime/constants.h"
#include "runtime/log_text.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/abort_question.h"
#include "shell/about_box.h"
#include "shell/file_question.h"
#include "shell/language_table.h"
#include "shell/placeholders.h"
#include "shell/shell_globals.h"
#include "shell/startup.h"
#include "shell/widgets.h"
#include "shell/translation.h"
#include "shell/value_widgets.h"
#include "wizard/demo_flow.h"
#include "wizard/disc_screens.h"
#include "wizard/install_registry.h"
#include "wizard/licence_screen.h"
#include "wizard/page_calls.h"
#include "wizard/preferences_screen.h"
#include "wizard/server_list.h"
#include "wizard/web_update_flow.h"
#include "wizard/wizard_driver.h"

std::string disc_path_for_relaunch() { return install_disc_holding(platform_bundle_path()); }

bool bundle_is_on_disc(const std::string& bundle, const std::string& disc) {
  if (disc.empty() || bundle.empty()) return false;
  std::string b = bundle;
  if (b.back() != '/') b += '/';
  std::string d = disc;
  if (d.back() != '/') d += '/';
  return b.compare(0, d.size(), d) == 0;
}

void relaunch_from_disc_copy() {
  const std::string disc = disc_path_for_relaunch();
  const std::string bundle = platform_bundle_path();
  if (!bundle_is_on_disc(bundle, disc)) return;
  std::string temp;
  if (!platform_temp_folder(&temp)) return;
  const std::string name = bundle.substr(bundle.rfind('/') + 1);
  const std::string copy = temp + name + "/";
  // The temporary folder is this run's own (mkdtemp, 0700): nothing stale can be there.
  if (copy_file_recursive(bundle + "/", copy) != 0) return;
  std::string exe = platform_executable_path();
  exe = copy + exe.substr(exe.rfind('/') + 1);
  platform_keep_temp_folder();
  pid_t pid = 0;
  // posix_spawn reports a failed exec (a temporary folder mounted noexec, say) as its result.
  if (platform_spawn({exe}, false, &pid) != 0) {
    platform_remove_temp_folder();
    return;
  }
  std::exit(1);
}

void tidy_temporary_folders() {
  platform_adopt_launch_folder();
  platform_remove_stale_temp_folders();
}

namespace {
// The page calls align -1 left, 0 centred, 1 right; the text call 0 left, 1 centred, 2 right.
int text_alignment(int page_align) { return page_align < 0 ? 0 : page_align == 0 ? 1 : 2; }
void draw_text(int colour, float x, float y, const std::string& text, float width) {
  OGL_string(colour, x, y, text, width, font_regular, text_alignment(-1));
}
void draw_string(int colour, float x, float y, const std::string& text, float width, int bold, int align) {
  OGL_string(colour, x, y, text, width, bold ? font_bold : font_regular, text_alignment(align));
}
void set_colour(int entry, float red, float green, float blue) { colr.assign(entry, red, green, blue); }
void quad_2d(int texture, int colour, float alpha, const float c[4][4], int units, int alpha_mode) {
  OGL_2dquad(texture, colour, alpha, c[0][0], c[0][1], c[0][2], c[0][3], c[1][0], c[1][1], c[1][2], c[1][3],
             c[2][0], c[2][1], c[2][2], c[2][3], c[3][0], c[3][1], c[3][2], c[3][3], units, alpha_mode);
}
// Bundled pictures the program cannot run without: a missing one is a fatal alert.
int load_texture(int reference, int flags, const std::string& name) {
  return tman.load_texture(4, reference, flags, 100, name);
}
// A check box without a label (the radio look of style 1): 1 in the frame it was clicked.
int check_box(float x, float y, int ticked) {
  int value = ticked ? 1 : 0;
  return BTN_bool(x, y, &value, "", 1);
}
int push_button(float x, float y, float width, const std::string& label) {
  return BTN_action(x, y, width, 0, 1, label, "-");
}
}  // namespace

void install_engine_hooks() {
  set_modified_file_question(shell_select_alert);
  set_abort_alert(shell_abort_question);
  set_builder_display(shell_builder_draw_progress, shell_builder_poll_key_q);
}

void install_shell_page_calls() {
  page_calls c = current_page_calls();
  c.translate_plural = UTL_translate_plural;
  c.string_sub = string_sub_list;
  c.draw_text = draw_text;
  c.draw_string = draw_string;
  c.text_width = str_dx;
  c.set_colour = set_colour;
  c.quad_2d = quad_2d;
  c.load_texture = load_texture;
  c.check_box = check_box;
  c.push_button = push_button;
  c.text_field = [](float x, float y, std::string* text, int max_length, const std::string& label, float width) {
    return BTN_enterstring(x, y, text, max_length, label, width, 1);
  };
  c.frame1 = BTN_frame1;
  c.frame2 = BTN_frame2;
  c.action = BTN_action;
  c.is_int = BTN_is_int;
  c.open_prefs = handle_prefs;
  install_page_calls(c);
}

wizard_func wizard_first_screen = net_start;

void wizard_reset_records() {
  // Work an earlier start left running apart from the frames (the search's unpacking, reading
  // and scan, the disc pipeline, the download's unpacks) reads the records cleared below: it
  // ends first, as leaving its page ends it, with the staging folder it used in the installation.
  web_update_stop_search();
  install_files_kill();
  // Leaving the download (its transfers, their archives in the temporary folder, the staging
  // folder) needs both folders of that start; the first start has neither.
  if (!dest_dir_path.empty() && !temp_path.empty()) leave_web_install();
  download_scheduler_reset();
  wizard_globals_reset();
  install_model_reset();
  wizard_driver_reset();
  wizard_steps_reset();
  web_update_flow_reset();
  demo_flow_reset();
  disc_install_flow_reset();
  scenery_flow_reset();
  repair_flow_reset();
  licence_screen_reset();
  reset_server_list();
}

void wizard_before_shell() { stls.texts[602] = "OK"; }

void wizard_startup(int argc, char** argv) {
  wizard_reset_records();
  const language_row* row = language_row_of(mnw.language);
  const std::string atlas = std::string("RESOURCE:elements_") + (row ? row : &language_table[0])->name + ".png";
  // Textures need the window's context; without a window (the release builder) there is none.
  if (window_is_open() && current_page_calls().load_texture)
    current_page_calls().load_texture(button_atlas_texture, 1282, atlas);

  std::string dirs[5];
  static const int kinds[5] = {os_dir_this_app, os_dir_desktop, os_dir_default_apps, os_dir_temp, os_dir_prefs};
  for (int i = 0; i < 5; ++i) get_OS_abs_path(kinds[i], dirs[i]);
  xer << "os_dir_this_app\t\t=" << log_text(dirs[0]) << "\n"
      << "os_dir_desktop\t\t=" << log_text(dirs[1]) << "\n"
      << "os_dir_default_apps\t=" << log_text(dirs[2]) << "\n"
      << "os_dir_temp\t\t\t=" << log_text(dirs[3]) << "\n"
      << "os_dir_prefs\t\t\t=" << log_text(dirs[4]) << "\n\n";
  xer.flush();

  temp_path = dirs[3];
  install_name = no_install_name;
  reset_installer_state();
  // This program fetches the Linux files of the release (and those of every platform).
  stg.download_os = 3;
  bind_installer_preferences();
  bind_update_host_preference();
  pref.IO_set(11, 0);
  // The about box checks for a newer release on the host the update check uses.
  about_update_host = update_host;

  if (argc > 2 && std::strcmp(argv[1], "-path") == 0) cmd_line_path = accept_command_line_path(argv[2]);
  locate_all_skyrills();
  g_wizard = wizard_first_screen;
}
