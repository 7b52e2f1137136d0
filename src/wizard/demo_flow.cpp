#include "wizard/demo_flow.h"

#include <unistd.h>

#include "files/file_ops.h"
#include "files/paths.h"
#include "install/disc_pipeline.h"
#include "install/download_scheduler.h"
#include "install/file_decisions.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "runtime/shell_services.h"
#include "shell/value_widgets.h"
#include "wizard/disk_space_report.h"
#include "wizard/install_registry.h"
#include "wizard/licence_screen.h"
#include "wizard/new_copy_destination.h"
#include "wizard/page_calls.h"
#include "wizard/partial_copy.h"
#include "wizard/web_update_flow.h"

int accept_eula_demo = 0;
int demo_install_is_running = 0;

namespace {

// What the flow keeps between frames: the install step's smoothed overall progress; the
// destination page's choice (the user's desktop folder, "" when there is none, and the folder
// that will hold the new copy, each ending "/", the new copy's folder name as typed, and whether
// the choice changed since the page last sized the copy). The folder the running install created
// (dest_dir_path when it began), the only one Cancel may delete, is the partial copy's record.
struct demo_flow_state {
  float totl_inst_rat = 0;
  std::string desktop_f;
  std::string parent_dir;
  std::string install_folder;
  bool destination_changed = false;
};
demo_flow_state demo;

std::string tr(const char* english) { return UTL_translate_string(english); }
std::string sub(const std::string& text, const std::vector<std::string>& values) { return page_sub(text, values); }

std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void push_steps() {
  set_wizard_steps({
      {"Welcome", demo_start},
      {"License", demo_eula},
      {"Check Servers", demo_get_updates},
      {"Pick Destination", demo_pick_dest},
      {"Install", demo_run_patch},
      {"Finish", demo_done},
  });
}

// Stops the install and deletes the partial copy: only the folder this install created, and
// only while its name still leads to that very folder (not to a link or another folder put in
// its place); links inside it are removed, never followed. The folders the install made above
// it go too while they are left empty.
void delete_partial_copy() {
  wizard_set_quit_question(nullptr);
  reset_download_work();
  partial_copy_delete(dest_dir_path);
  demo_install_is_running = 0;
}

// Whether the user wants the running install cancelled and its partial copy deleted: only the
// Cancel button says so (Continue, Return or the question's close box go on with the install).
bool user_cancels_install() {
  return abort_alert(tr("Are you sure you want to cancel the installation?  This will delete the partially installed "
                        "copy of the Skyrill 9 demo."),
                     "Cancel", tr("the demo installation and delete partial installation."), "Continue",
                     tr("the demo installation process."), "wizard/demo_flow.cpp", __LINE__) == 1;
}

// Quit or the window's close while the install writes the new copy: Back's question, and on
// Cancel the same deletion before the program ends. A stop from outside deletes without asking.
int ask_before_quit(bool ask) {
  if (!demo_install_is_running) return 1;
  if (ask && !user_cancels_install()) return 0;
  delete_partial_copy();
  return 1;
}

// The install step has ended: the copy is there (complete, or as far as a local failure let
// it come, which the finish page says) and from now on an installation of the user's.
void install_finished() {
  wizard_set_quit_question(nullptr);
  reset_download_work();
  demo_install_is_running = 0;
  partial_copy_forget();
  register_new_skyrill();
}

// The scan of the folder still to be made (every file missing), everything wanted, the sizes.
void size_new_copy() {
  checksum_directory_kill();
  int cursor = 0;
  float progress = 0;
  while (!checksum_directory(cursor, progress)) usleep(200);
  set_install_filter(1, 1);
  scenery_take_all();
  recalc_disk_sizes();
}

}  // namespace

void demo_set_destination(const std::string& parent, const std::string& name) {
  demo.parent_dir = parent;
  demo.install_folder = name;
  demo.destination_changed = true;
}

void demo_flow_reset() {
  wizard_set_quit_question(nullptr);
  accept_eula_demo = 0;
  demo_install_is_running = 0;
  demo = {};
  partial_copy_forget();
}

int demo_start(int first, wizard_screen& page) {
  if (first) {
    accept_eula_demo = 0;
    web_update_stop_search();
    locate_all_skyrills();
    push_steps();
    reset_download_work();
  }
  page.title = tr("Welcome");
  page.allow_prefs = 1;
  page.text = tr("I will guide you through the process of installing the web demo of Skyrill 9.");
  if (!all_nimbrels.empty())
    page.text += tr("\n\nWarning: you already have Skyrill 9 installed on this computer.  Are you sure you want "
                    "to install a new demo copy of Skyrill 9?");
  return 0;
}

int demo_eula(int first, wizard_screen& page) {
  return eula_screen(first, page, accept_eula_demo, demo_licence);
}

int demo_get_updates(int first, wizard_screen& page) {
  page.title = tr("Check Servers");
  // The page moves on by itself once the directory is ready.
  page.go_next = nullptr;
  page.on_cancel = web_update_stop_search;
  static const directory_page_texts texts = {"I am contacting %1:host% to find a demo server.",
                                             "I am downloading demo info from %1:server name%.",
                                             "I am processing information about the available demo.",
                                             "If you reach the internet through a proxy, go Back to the Welcome "
                                             "page and set it in Preferences.",
                                             "I reach the internet through the proxy set in Preferences: go Back "
                                             "to the Welcome page and check it there."};
  if (!search_directory_page(first, page, texts)) return 0;
  // The directory is ready; the destination page scans the new folder.
  page.go_back = nullptr;
  page.go_next = wizard_from_steps;
  return 1;
}

int demo_pick_dest(int first, wizard_screen& page) {
  if (first) {
    if (demo_install_is_running) {
      // Continue: back to the running install, the next step.
      if (!user_cancels_install()) return 1;
      delete_partial_copy();
    }
    checksum_directory_kill();
    reset_download_work();
    demo.desktop_f = user_desktop_path();
    demo.destination_changed = true;
  }
  if (demo.parent_dir.empty()) {
    get_OS_abs_path(os_dir_default_apps, demo.parent_dir);
    demo.parent_dir = with_slash(demo.parent_dir);
    demo.install_folder = sub(tr("%1:install name% Demo"), {"Skyrill 9"});
    demo.destination_changed = true;
  }
  bool changed = demo.destination_changed;
  demo.destination_changed = false;

  page.title = tr("Pick Install Destination.");
  // Back leads past the server check, which would only search again, to the licence.
  page.go_back = demo_eula;

  const std::string change_label = tr("Change Destination");
  const std::string name_label = tr("Install Name:");
  const float w = page_text_width(change_label) + 21;
  const float label_w = page_text_width(name_label);
  const float button_x = change_destination_button_x(w);
  if (page_push_button(button_x, 203, w, change_label)) {
    std::string picked = demo.parent_dir;
    if (choose_folder(tr("Pick a folder to install the Skyrill 9 demo into."), tr("Select"), picked) &&
        !picked.empty()) {
      demo.parent_dir = with_slash(picked);
      changed = true;
    }
  }
  const float x = button_x + w / 2 + 20 + label_w;
  if (BTN_enterstring(x, 200, &demo.install_folder, 256, "-" + name_label, 760 - x, 0)) changed = true;

  const new_copy_destination d = judge_new_copy_name(demo.parent_dir, demo.install_folder);
  dest_dir_path = d.folder;
  page.text = new_copy_destination_text(d, demo.parent_dir, demo.desktop_f);
  if (d.verdict != new_copy_verdict::usable) {
    page.go_next = nullptr;
    return 0;
  }
  if (changed) size_new_copy();
  if (!UTIL_disk_space(tr("You have enough free disk space to install the Skyrill 9 demo at this location."),
                       tr("You do not have enough free disk space to install the Skyrill 9 demo at this location.  "
                          "You can install to a different location, or save disk space by installing only some of "
                          "the global scenery.")))
    page.go_next = nullptr;
  return 0;
}

int demo_run_patch(int, wizard_screen& page) {
  const int starting = !demo_install_is_running;
  if (starting) {
    // A new copy goes only into a folder this run made, the only one a Cancel may delete. Taken
    // since the destination page found the name free, that page says so.
    if (!partial_copy_make()) {
      page.go_next = demo_pick_dest;
      return 1;
    }
    demo.totl_inst_rat = 0;
    // Decides every file (the destination page wanted them all), makes the folders, resets
    // the slots. A step that cannot begin (a folder could not be made) shows nothing (the page
    // has no title), and the folder made for it goes.
    if (!begin_web_install(1)) {
      leave_web_install();
      delete_partial_copy();
      page.go_next = demo_pick_dest;
      return 1;
    }
    demo_install_is_running = 1;
    // Registered once finished: a copy left half made must never be offered as an installation.
    wizard_set_quit_question(ask_before_quit);
  }
  page.title = tr("Installing");
  page.show_servers = 1;
  if (install_page_step(starting, page, demo.totl_inst_rat)) {
    install_finished();
    return 1;
  }
  page.go_next = nullptr;
  // Back, Quit and the window's close offer to cancel the install and delete the partial copy.
  // However else the program ends, the transfers stop and their archives go.
  page.on_cancel = leave_web_install;
  return 0;
}

int demo_done(int, wizard_screen& page) {
  page.go_back = nullptr;
  page.go_next = wizard_quit;
  page.title = tr("Finshed Web Demo Install");
  if (stg.install_problem) {
    page.text = tr("There were problem installing the Skyrill 9 web demo - it may not be usable.");
    return 0;
  }
  page.text = sub(tr("I have finished installing the Skyrill 9 web demo at: %1:file path%."), {dest_dir_path});
  page.choices.push_back(tr("Fly Skyrill 9 Now"));
  page.choice_funcs.push_back(dvd_do_run_sim);
  return 0;
}
