// The web-demo flow through the wizard driver, one frame at a time with the user's clicks
// injected into the window record, against the update host and two mirrors served by nginx, on
// the test display (the licence field and the name field are the shell's own widgets): licence,
// server check, destination, install into a new folder, finish; the destination name checks; and
// Back during the install, whose question deletes the partial copy only on its Cancel button.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "files/archive_fixtures.h"
#include "files/file_ops.h"
#include "install/disc_pipeline.h"
#include "install/download_scheduler.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "platform/folders.h"
#include "runtime/constants.h"
#include "runtime/frame_clock.h"
#include "runtime/shell_services.h"
#include "runtime/shell_records.h"
#include "shell/translation.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"
#include "support/graphics_fixture.h"
#include "support/modified_file_question_double.h"
#include "support/name_taken_meanwhile.h"
#include "support/nginx_server.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/release_fixture.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"
#include "support/wizard_flow_driver.h"
#include "../install/web_mirror_fixture.h"
#include "wizard/demo_flow.h"
#include "wizard/install_registry.h"
#include "wizard/licence_screen.h"
#include "wizard/page_calls.h"
#include "wizard/partial_copy.h"
#include "wizard/program_start.h"
#include "wizard/server_list.h"
#include "wizard/web_update_flow.h"
#include "wizard/wizard_driver.h"

namespace {

// What the last frame drew of the page.
struct page_seen {
  std::string title, text, report, progress_text;
  std::vector<std::string> choices;
};
page_seen seen;
std::string click_label;  // the push button that reports a click

void rec_string(int, float x, float y, const std::string& text, float, int, int) {
  if (x == 500 && y == 480) seen.title = text;
  else if (x == 230 && y == 440) seen.text = text;
  else if (x == 220 && y <= 130 && y > 50) seen.report += text + "\n";  // the disk report, a line a call
  else if (x == 242 && y == 120) seen.progress_text = text;
}
int rec_action(float, float, float, int, int, const std::string& label, const std::string&) {
  seen.choices.push_back(label);
  return label == click_label ? 1 : 0;
}
int rec_push(float, float, float, const std::string& label) { return label == click_label ? 1 : 0; }
using wizard_flow::subst;

// The folder dialog: answers with chosen_folder.
std::string chosen_folder;
int scripted_chooser(const std::string&, const std::string&, std::string& io_path) {
  if (chosen_folder.empty()) return 0;
  io_path = chosen_folder;
  return 1;
}

// The cancel question: the scripted answer, and what it was asked.
int question_answer = 3;
std::vector<std::string> question_asked;
int scripted_question(std::string question, const char* first_label, std::string first_text,
                      const char* second_label, std::string second_text, const char*, int) {
  question_asked = {question, first_label, first_text, second_label, second_text};
  return question_answer;
}

release_tree demo_release(int big_files = 0) {
  release_tree t;
  t["All/Resources/readme.txt"] = {"the demo\n"};
  t["All/Resources/data.dat"] = {std::string(5000, 'd')};
  t["All/Airfoils/a.afl"] = {"airfoil\n"};
  t["All/Instructions/manual.txt"] = {"manual\n"};
  t["All/Output/.keep"] = {""};
  t["All/Skyrill"] = {"#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n", 0755};
  for (int i = 0; i < big_files; ++i) t["All/Resources/slow/b" + std::to_string(i) + ".bin"] = {noise(6000000, i + 3)};
  return t;
}

// Bottom-bar points (English): Quit, Back, Next.
constexpr float quit_x = 50, back_x = 600, next_x = 700, bar_y = 20;

class DemoFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string problem;
    ASSERT_TRUE(open_test_window(800, 600, &problem)) << problem;
    start_test_graphics(800, 600);
    // The bundled resources (the licence texts) are the program's.
    platform_set_executable_path(SKY_BINARY_DIR "/src/skyrill-installer");
  }
  static void TearDownTestSuite() { close_test_window(); }

  void SetUp() override {
    // The program's start resets the records first and then sets what it sets: so does this.
    wizard_reset_records();
    wizard_flow::reset_web_flow_state();
    app_done = 0;
    shell_double::reset();
    question_double::reset();
    port = nginx_port();
    ASSERT_NE(port, 0);
    http.proxy_host = "127.0.0.1";
    http.proxy_port = port;
    name = nginx_test_folder();
    update_host_setting = nginx_hosts[0];
    server_list_remote_path = "/" + name + "/serverlist9.txt";
    remove_tree(nginx_root(nginx_hosts[0]) + name + "/");
    make_folders(nginx_root(nginx_hosts[0]) + name + "/");
    for (int m = 0; m < 2; ++m) {
      mirror[m] = nginx_root(nginx_hosts[1 + m]) + name + "/Demo/";
      remove_tree(nginx_root(nginx_hosts[1 + m]) + name + "/");
      make_folders(mirror[m]);
    }
    temp_path = work.path() + "tmp/";
    make_folders(temp_path);
    parent = work.path() + "Games/";
    make_folders(parent);
    make_folders(work.path() + "Desktop/");
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", work.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (work.path() + "config").c_str(), 1);
    dest_dir_path.clear();
    cmd_line_path.clear();
    fetch_retry_delay_scale = 0;

    page_calls c;
    c.draw_string = rec_string;
    c.draw_text = [](int colour, float x, float y, const std::string& t, float w) { rec_string(colour, x, y, t, w, 0, -1); };
    c.action = rec_action;
    c.push_button = rec_push;
    c.string_sub = subst;
    install_page_calls(c);
    set_folder_chooser(scripted_chooser);
    set_abort_alert(scripted_question);
    std::memset(&mnw, 0, sizeof mnw);
    mnw.screen_w = mnw.draw_w = 800;
    mnw.screen_h = mnw.draw_h = 600;
    mnw.pix_per_unit = 1;
    g_wizard = demo_start;
    click_label.clear();
    chosen_folder.clear();
    question_answer = 3;
    question_asked.clear();
  }
  void TearDown() override {
    wizard_cancel_work();
    checksum_directory_kill();
    leave_web_install();
    for (int s = 0; s < http_slot_count; ++s) http.cancel(s);
    install_page_calls(page_calls{});
    set_folder_chooser(nullptr);
    set_abort_alert(nullptr);
    fetch_retry_delay_scale = 1;
    update_host_setting.clear();
    server_list_remote_path = "/serverlist9.txt";
    app_done = 0;
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }

  void publish(const release_tree& release) {
    std::string text = directory_text(release, release, &newest);
    for (int m = 0; m < 2; ++m) {
      write_archives(release, mirror[m]);
      write_directory_archive(text, mirror[m]);
    }
    write_whole_file(nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt",
                     "I\n820 test list\nSERVERS\nFINAL Demo\nSERVER " + nginx_hosts[1] + "\n/" + name +
                         "/\nA|Mirror A\nSERVER " + nginx_hosts[2] + "\n/" + name + "/\nB|Mirror B\nENDOFLIST\n");
  }

  // One frame; a click at (x, y) when x >= 0.
  void frame(float x = -100, float y = -100) {
    seen = page_seen{};
    wizard_flow::frame(x, y, [] {
      mnw.mouse_held = mnw.mouse_down;
      BTN_begin_focus_ring();  // as the shell's frame does before the wizard's
    });
  }
  void next_click() { frame(next_x, bar_y); }
  void back_click() { frame(back_x, bar_y); }
  bool frames_until(const std::function<bool()>& done, double seconds = 60) {
    return wizard_flow::frames_until(done, [this] { frame(); }, seconds, 500);
  }

  // Welcome, licence accepted, servers checked: on the destination page.
  void to_destination_page() {
    frame();
    next_click();
    ASSERT_EQ(g_wizard, demo_eula);
    frame(licence_choice_x, licence_accept_y);
    next_click();
    ASSERT_EQ(g_wizard, demo_get_updates);
    ASSERT_TRUE(frames_until([] { return g_wizard != demo_get_updates; })) << seen.text;
    ASSERT_EQ(g_wizard, demo_pick_dest);
    frame();
  }
  // On the destination page: the copy goes into parent with the default name.
  void start_install_into_parent() {
    chosen_folder = parent.substr(0, parent.size() - 1);
    click_label = "Change Destination";
    frame();
    click_label.clear();
    frame();
    copy = parent + "Skyrill 9 Demo/";
    ASSERT_EQ(seen.text, "I will create the folder 'Skyrill 9 Demo' inside the folder '" + parent + "'.");
    ASSERT_EQ(dest_dir_path, copy);
    next_click();
    ASSERT_EQ(g_wizard, demo_run_patch);
  }
  void back_answered_to_go_on();
  void refused_where_a_folder_appeared(bool held);
  enum class copy_ending { cancel, step_cannot_begin, copy_cannot_be_made };
  void folders_above_the_copy_go(copy_ending how, bool gone_was_there, const std::string& volume_folder);
  void expect_installed() {
    for (const release_entry& e : newest)
      EXPECT_EQ(md5sum_of(copy + e.path.substr(e.path.find('/') + 1)), e.sig) << e.path;
  }

  temp_tree work;
  unsigned short port = 0;
  std::string name, parent, copy, old_home;
  std::string mirror[2];
  std::vector<release_entry> newest;
};

TEST_F(DemoFlow, InstallsANewCopyOnlyAfterTheLicenceIsAccepted) {
  publish(demo_release());
  frame();
  EXPECT_EQ(seen.title, "Welcome");
  EXPECT_EQ(seen.text, "I will guide you through the process of installing the web demo of Skyrill 9.");
  next_click();
  ASSERT_EQ(g_wizard, demo_eula);
  frame();
  EXPECT_EQ(seen.title, "End User License Agreement (EULA)");
  // Not accepted: Next does nothing; refusing keeps it so; accepting lets the user on.
  next_click();
  EXPECT_EQ(g_wizard, demo_eula);
  frame(licence_choice_x, licence_refuse_y);
  next_click();
  EXPECT_EQ(g_wizard, demo_eula);
  EXPECT_EQ(accept_eula_demo, 0);
  frame(licence_choice_x, licence_accept_y);
  EXPECT_EQ(accept_eula_demo, 1);
  frame(licence_choice_x, licence_refuse_y);
  EXPECT_EQ(accept_eula_demo, 0) << "changing one's mind withdraws the acceptance";
  next_click();
  EXPECT_EQ(g_wizard, demo_eula);
  frame(licence_choice_x, licence_accept_y);
  next_click();
  ASSERT_EQ(g_wizard, demo_get_updates);
  ASSERT_TRUE(frames_until([] { return g_wizard != demo_get_updates; })) << seen.text;
  ASSERT_EQ(g_wizard, demo_pick_dest);
  frame();
  EXPECT_EQ(seen.title, "Pick Install Destination.");

  start_install_into_parent();
  ASSERT_TRUE(frames_until([] { return g_wizard == demo_done; })) << seen.text;
  frame();
  EXPECT_EQ(seen.title, "Finshed Web Demo Install");
  EXPECT_EQ(seen.text, "I have finished installing the Skyrill 9 web demo at: " + copy + ".");
  ASSERT_EQ(seen.choices.size(), 1u);
  EXPECT_EQ(seen.choices[0], "Fly Skyrill 9 Now");
  expect_installed();
  EXPECT_FALSE(path_exists(copy + ".installer staging"));
  EXPECT_EQ(demo_install_is_running, 0);
  EXPECT_EQ(read_whole_file(registration_file_path()), copy + "\n");

  // Welcome again: the copy is registered now, and the licence must be accepted again.
  g_wizard = demo_start;
  frame();
  EXPECT_NE(seen.text.find("Warning: you already have Skyrill 9 installed on this computer."), std::string::npos);
  EXPECT_EQ(accept_eula_demo, 0);
}

// The licence's lines as the field draws them in a frame (it draws the visible ones, top first).
std::vector<std::string> licence_lines;
float record_text(int, float x, float, const std::string& text, float, int) {
  if (x == 236) licence_lines.push_back(text);
  return 0;
}

// The server check that cannot reach the update host says where the proxy is set. Back from it
// leads to the licence page, which has no Preferences: the page names the Welcome page, and
// Back twice reaches it. Through the proxy set there, the user is asked to check it; without
// one, told how to set one.
TEST_F(DemoFlow, AFailedServerCheckSendsTheUserToTheWelcomePageForTheProxy) {
  fetch_retry_delay_scale = 1000;  // the next try far off: the page shows the failure meanwhile
  http.proxy_port = 1;             // nothing listens
  auto search_fails = [this] {
    frame();
    next_click();
    frame(licence_choice_x, licence_accept_y);
    next_click();
    EXPECT_EQ(g_wizard, demo_get_updates);
    EXPECT_TRUE(frames_until([] { return server_list.retry.failures > 0; })) << seen.text;
    frame();
  };
  search_fails();
  EXPECT_NE(seen.text.find("I could not connect to the proxy 127.0.0.1 on port 1."), std::string::npos) << seen.text;
  EXPECT_NE(seen.text.find("I reach the internet through the proxy set in Preferences: go Back to the Welcome "
                           "page and check it there."),
            std::string::npos)
      << seen.text;
  back_click();
  EXPECT_EQ(g_wizard, demo_eula);
  frame();
  back_click();
  EXPECT_EQ(g_wizard, demo_start);

  // No proxy now, and the update host is this machine's port 80.
  http.proxy_host.clear();
  update_host_setting = "127.0.0.1";
  search_fails();
  EXPECT_NE(seen.text.find("If you reach the internet through a proxy, go Back to the Welcome page and set it in "
                           "Preferences."),
            std::string::npos)
      << seen.text;
  EXPECT_EQ(seen.text.find("check it"), std::string::npos) << seen.text;
}

TEST_F(DemoFlow, TheLicenceScrollsToItsLastLineAndNoFurther) {
  widget_drawing().text = record_text;
  g_wizard = demo_eula;
  auto lines = [this](int wheel) {
    licence_lines.clear();
    mnw.wheel = wheel;
    frame();
    return licence_lines;
  };
  std::vector<std::string> top = lines(0);
  ASSERT_GT(top.size(), 20u);
  EXPECT_EQ(top.front(), "SKYRILL 9 DEMO - END USER LICENSE AGREEMENT");
  // One notch down moves three lines; a long spin stops with the last line in view.
  EXPECT_EQ(lines(-1).front(), top[3]);
  std::vector<std::string> end = lines(-1000);
  EXPECT_EQ(end.back(), "Thank you for trying Skyrill 9, and happy flying!");
  EXPECT_EQ(lines(-5), end);
  EXPECT_EQ(lines(1000).front(), top.front());
  widget_drawing().text = widget_default_drawing().text;
}

int disc_licence_accepted = 0;
int disc_licence_page(int first, wizard_screen& page) {
  return eula_screen(first, page, disc_licence_accepted, full_licence);
}

// A guillemet keeps to the word it marks: neither French licence, laid out in its field, ends a
// line with « or begins one with ».
TEST_F(DemoFlow, FrenchGuillemetsStayOnTheLineOfTheirWord) {
  widget_drawing().text = record_text;
  mnw.language = lang_french;
  for (wizard_func page : {demo_eula, disc_licence_page}) {
    SCOPED_TRACE(page == demo_eula ? "demo licence" : "disc licence");
    g_wizard = page;
    // A page down at a time (a notch is three lines) until the last line stays.
    std::vector<std::string> all;
    for (int wheel = 0;; wheel = -9) {
      licence_lines.clear();
      mnw.wheel = wheel;
      frame();
      ASSERT_FALSE(licence_lines.empty());
      if (!all.empty() && licence_lines.back() == all.back()) break;
      all.insert(all.end(), licence_lines.begin(), licence_lines.end());
    }
    ASSERT_GT(all.size(), 27u) << "more than one page";
    int guillemets = 0;
    for (std::string line : all) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      EXPECT_FALSE(line.size() >= 2 && line.compare(line.size() - 2, 2, "«") == 0) << line;
      EXPECT_NE(line.rfind("»", 0), 0u) << line;
      guillemets += line.find("«") != std::string::npos;
    }
    EXPECT_GT(guillemets, 0);
  }
  widget_drawing().text = widget_default_drawing().text;
}

// The demo and the disc install show different licences, each in the user's language: the
// first line names the product and the language's own wording.
TEST_F(DemoFlow, EachFlowShowsItsOwnLicenceInEachLanguage) {
  struct row {
    const char* licence;
    int language;
    const char* first_line;
  } rows[] = {
      {demo_licence, lang_english, "SKYRILL 9 DEMO - END USER LICENSE AGREEMENT"},
      {demo_licence, lang_french, "DÉMO DE SKYRILL 9 - CONTRAT DE LICENCE UTILISATEUR FINAL"},
      {demo_licence, lang_german, "SKYRILL 9 DEMO - ENDBENUTZER-LIZENZVERTRAG"},
      {full_licence, lang_english, "SKYRILL 9 - END USER LICENSE AGREEMENT"},
      {full_licence, lang_french, "SKYRILL 9 - CONTRAT DE LICENCE UTILISATEUR FINAL"},
      {full_licence, lang_german, "SKYRILL 9 - ENDBENUTZER-LIZENZVERTRAG"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.licence) + " " + std::to_string(r.language));
    const std::string text = licence_text(r.licence, r.language);
    EXPECT_EQ(text.substr(0, text.find('\n')), r.first_line);
  }
}

TEST_F(DemoFlow, TheDestinationNameDecidesWhetherNextIsOn) {
  make_folders(parent + "Taken/");
  frame();  // the flow's welcome lists its steps
  const std::string desktop = work.path() + "Desktop/";
  // The folder the copy would go into: the parent itself while the name is refused.
  struct row {
    std::string parent, typed, text, dest;
  };
  const std::string refused = "cannot be the name of a folder.  Please pick another name for your Skyrill 9 installation.";
  std::string long_accents;  // 128 characters, 256 bytes
  for (int i = 0; i < 128; ++i) long_accents += "\xc3\xa9";
  const std::vector<row> rows = {
      {parent, "", "Please pick a name for your Skyrill 9 installation...", parent},
      {parent, "   ", "Please pick a name for your Skyrill 9 installation...", parent},
      {parent, "Taken", "The folder 'Taken' already exists inside the folder '" + parent +
                            "'.\n\nPlease change the install name or destination.", ""},
      {parent, "a/b", "'a/b' " + refused, parent},
      {parent, "..", "'..' " + refused, parent},
      {parent, " . ", "'.' " + refused, parent},
      {parent, "../x", "'../x' " + refused, parent},
      {parent, "a\\b", "'a\\b' " + refused, parent},
      {parent, "  My Demo ", "I will create the folder 'My Demo' inside the folder '" + parent + "'.",
       parent + "My Demo/"},
      // A folder name holds at most 255 bytes; the install would fail at its first folder.
      {parent, std::string(256, 'n'), "'" + std::string(256, 'n') + "' " + refused, parent},
      {parent, long_accents, "'" + long_accents + "' " + refused, parent},
      {parent, std::string(255, 'n'),
       "I will create the folder '" + std::string(255, 'n') + "' inside the folder '" + parent + "'.",
       parent + std::string(255, 'n') + "/"},
      {desktop, "Demo", "I will create the folder 'Demo' inside the folder '" + desktop +
                            "'.\n\n(The folder Demo will appear on your desktop.)", desktop + "Demo/"},
  };
  for (const row& r : rows) {
    const bool next_on = r.text.rfind("I will create", 0) == 0;
    g_wizard = demo_pick_dest;
    demo_set_destination(r.parent, r.typed);
    frame();
    EXPECT_NE(seen.text.find(r.text), std::string::npos) << "'" << r.typed << "': " << seen.text;
    if (!r.dest.empty()) {
      EXPECT_EQ(dest_dir_path, r.dest) << r.typed;
    }
    // Next with a refused name stays on the page.
    frame(next_x, bar_y);
    EXPECT_EQ(g_wizard, next_on ? demo_run_patch : demo_pick_dest) << r.typed;
  }
  EXPECT_TRUE(path_exists(parent + "Taken"));

  // Typed into the name field: a click gives it the keyboard, each edit is judged again.
  demo_set_destination(parent, "");
  g_wizard = demo_pick_dest;
  frame();
  frame(500, 204);
  for (char c : std::string("Mine")) BTN_dispatch_to_focus(c, 0, 0);
  frame();
  EXPECT_EQ(dest_dir_path, parent + "Mine/");
  EXPECT_EQ(seen.text, "I will create the folder 'Mine' inside the folder '" + parent + "'.");
  BTN_dispatch_to_focus('/', 0, 0);
  frame();
  EXPECT_NE(seen.text.find(refused), std::string::npos) << seen.text;
  BTN_unfocus_any();

  // The disk space is judged for the folder still to be made, on the volume of its parent: a
  // release larger than any disk leaves Next off.
  file_version_struct huge;
  huge.zip_size = 1e12f;
  huge.unz_size = 1e12f;
  huge.sig_want = "0123456789abcdef0123456789abcdef";
  huge.path = "All/Resources/huge.dat";
  sim_info = {{huge}};
  g_wizard = demo_pick_dest;
  demo_set_destination(parent, "Big");
  frame();
  EXPECT_NE(seen.report.find("You do not have enough free disk space to install the Skyrill 9 demo at this location."),
            std::string::npos) << seen.report;
  frame(next_x, bar_y);
  EXPECT_EQ(g_wizard, demo_pick_dest);
  sim_info.clear();
  demo_set_destination(parent, "Small");
  frame();
  EXPECT_NE(seen.report.find("You have enough free disk space to install the Skyrill 9 demo at this location."),
            std::string::npos) << seen.report;
  // The default: the desktop (the default-applications folder) and "Skyrill 9 Demo".
  demo_flow_reset();
  g_wizard = demo_pick_dest;
  wizard_driver_reset();
  frame();
  EXPECT_EQ(dest_dir_path, desktop + "Skyrill 9 Demo/");
  EXPECT_NE(seen.text.find("will appear on your desktop"), std::string::npos) << seen.text;
}

// The page says the new folder will appear on the desktop only when its parent is a desktop
// folder the user has. Without one the default parent is the home folder, which is no desktop.
TEST_F(DemoFlow, TheDesktopNoteNeedsARealDesktopFolder) {
  const std::string home = work.path(), desk = home + "Desktop/", bureau = home + "Bureau/";
  const std::string note = "\n\n(The folder Skyrill 9 Demo will appear on your desktop.)";
  struct row {
    const char* name;
    bool desktop_folder;  // $HOME/Desktop exists
    std::string user_dirs;  // user-dirs.dirs, "" for none
    std::string chosen;     // the folder picked with Change Destination, "" for the default
    std::string parent;
    bool note;
  } rows[] = {
      {"a Desktop folder in the home", true, "", "", desk, true},
      {"the desktop the user dirs name", false, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", "", bureau, true},
      {"no desktop folder: the home stands in", false, "", "", home, false},
      {"the user dirs name a desktop that is not there", false, "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n", "", home, false},
      {"the home picked by hand, a desktop folder beside", true, "", home, home, false},
      {"another folder", true, "", parent, parent, false},
  };
  make_folders(bureau);
  make_folders(home + "config/");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.desktop_folder) make_folders(desk);
    else remove_tree(desk);
    if (r.user_dirs.empty()) unlink((home + "config/user-dirs.dirs").c_str());
    else write_whole_file(home + "config/user-dirs.dirs", r.user_dirs);
    // The page as it opens: it looks for the desktop on its first frame.
    demo_flow_reset();
    wizard_driver_reset();
    g_wizard = demo_pick_dest;
    frame();
    if (!r.chosen.empty()) {
      chosen_folder = r.chosen;
      click_label = "Change Destination";
      frame();
      click_label.clear();
      frame();
    }
    EXPECT_EQ(dest_dir_path, r.parent + "Skyrill 9 Demo/");
    EXPECT_EQ(seen.text, "I will create the folder 'Skyrill 9 Demo' inside the folder '" + r.parent + "'." +
                             (r.note ? note : ""));
  }
}

// The install of a release of 48 MB begun, then Back answered with Return or the close box (3)
// and with Continue (0): each time the flow goes back to the install, which keeps its copy.
void DemoFlow::back_answered_to_go_on() {
  publish(demo_release(8));
  to_destination_page();
  start_install_into_parent();
  frame();  // the install begins writing
  ASSERT_EQ(demo_install_is_running, 1);
  ASSERT_TRUE(path_exists(copy));

  for (int answer : {3, 0}) {
    question_answer = answer;
    back_click();
    ASSERT_EQ(g_wizard, demo_pick_dest);
    frame();
    EXPECT_EQ(g_wizard, demo_run_patch) << answer;
    EXPECT_TRUE(path_exists(copy)) << answer;
    EXPECT_EQ(demo_install_is_running, 1);
    frame();
  }
  ASSERT_EQ(question_asked.size(), 5u);
  EXPECT_EQ(question_asked[0], "Are you sure you want to cancel the installation?  This will delete the partially "
                               "installed copy of the Skyrill 9 demo.");
  EXPECT_EQ(question_asked[1], "Cancel");
  EXPECT_EQ(question_asked[3], "Continue");
}

TEST_F(DemoFlow, BackDuringTheInstallAsksAndOnlyCancelDeletes) {
  ASSERT_NO_FATAL_FAILURE(back_answered_to_go_on());
  // The install goes on to its end after Continue (48 MB through nginx: a generous limit for a
  // machine under load).
  ASSERT_TRUE(frames_until([] { return g_wizard == demo_done; }, 240)) << seen.text << " / " << seen.progress_text;
  expect_installed();
}

// After those answers Back is answered Cancel, the question's first button: the install stops
// (its transfers end, nothing is left to ask at Quit), the partial copy goes with nothing beside
// it, as the log says, and the flow stays on the destination page, which offers the same
// destination again.
TEST_F(DemoFlow, BackDuringTheInstallAnsweredCancelAfterContinueDeletesThePartialCopy) {
  shell_double::reopen_log();
  make_folders(parent + "Other Game/");
  ASSERT_NO_FATAL_FAILURE(back_answered_to_go_on());
  ASSERT_EQ(g_wizard, demo_run_patch);
  ASSERT_EQ(demo_install_is_running, 1) << "the install ended before the Cancel";

  question_answer = 1;
  question_asked.clear();
  back_click();
  ASSERT_EQ(g_wizard, demo_pick_dest);
  frame();
  ASSERT_EQ(question_asked.size(), 5u);
  EXPECT_EQ(question_asked[1], "Cancel");
  EXPECT_EQ(g_wizard, demo_pick_dest);
  EXPECT_EQ(demo_install_is_running, 0);
  EXPECT_EQ(partial_copy_folder(), "");
  EXPECT_FALSE(path_exists(copy));
  EXPECT_EQ(run_process({"ls", "-A", parent}).out, "Other Game\n");
  for (int s = first_download_http_slot; s < http_slot_count; ++s) EXPECT_EQ(http.slots[s], nullptr) << s;
  EXPECT_EQ(wizard_may_quit(), 1) << "nothing is left to ask about";
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("Deleted the partial copy " + copy + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("WARNING: " + copy), std::string::npos) << log;

  frame();
  EXPECT_EQ(g_wizard, demo_pick_dest);
  EXPECT_EQ(seen.title, "Pick Install Destination.");
  EXPECT_EQ(seen.text, "I will create the folder 'Skyrill 9 Demo' inside the folder '" + parent + "'.");
  EXPECT_FALSE(path_exists(copy)) << "nothing wrote into the copy's name again";
}

// Quit and the window's close during the install ask Back's question: Cancel deletes the partial
// copy and ends the program, Continue (or the question closed) keeps installing. The copy is
// registered only once its install has finished, so the next start offers nothing half made.
TEST_F(DemoFlow, QuitOrCloseDuringTheInstallAsksAndCancelLeavesNothing) {
  publish(demo_release(8));
  to_destination_page();
  start_install_into_parent();
  frame();
  ASSERT_EQ(demo_install_is_running, 1);
  ASSERT_TRUE(path_exists(copy));
  EXPECT_FALSE(path_exists(registration_file_path())) << "a copy still being made is not registered";

  // The Quit button, then the window's close box (the shell asks the wizard first, and the
  // wizard asks the user at its next frame): going on keeps the program and the install running.
  for (int answer : {0, 3}) {
    question_answer = answer;
    question_asked.clear();
    frame(quit_x, bar_y);
    EXPECT_EQ(app_done, 0) << answer;
    EXPECT_EQ(wizard_may_quit(), 0) << "the close waits for the question";
    frame();
    EXPECT_EQ(app_done, 0) << answer;
    ASSERT_EQ(question_asked.size(), 5u);
    EXPECT_EQ(question_asked[0], "Are you sure you want to cancel the installation?  This will delete the partially "
                                 "installed copy of the Skyrill 9 demo.");
    EXPECT_EQ(question_asked[1], "Cancel");
    EXPECT_EQ(g_wizard, demo_run_patch);
    EXPECT_EQ(demo_install_is_running, 1);
    EXPECT_TRUE(path_exists(copy));
  }

  // The window closed, and Cancel: the partial copy goes, and the program ends.
  make_folders(parent + "Other Game/");
  question_answer = 1;
  EXPECT_EQ(wizard_may_quit(), 0);
  frame();
  EXPECT_EQ(app_done, 1);
  EXPECT_FALSE(path_exists(copy));
  EXPECT_TRUE(path_exists(parent + "Other Game"));
  EXPECT_EQ(demo_install_is_running, 0);
  for (int s = first_download_http_slot; s < http_slot_count; ++s) EXPECT_EQ(http.slots[s], nullptr) << s;
  EXPECT_EQ(wizard_may_quit(), 1) << "nothing is left to ask about";

  // The next start: nothing registered, no warning of an installed copy.
  app_done = 0;
  wizard_driver_reset();
  demo_flow_reset();
  g_wizard = demo_start;
  frame();
  EXPECT_EQ(seen.text, "I will guide you through the process of installing the web demo of Skyrill 9.");
}

// The destination's folder made meanwhile, after the destination page found the name free: by
// the user (nobody holds it), or by another installer, which holds it (its lock, on an open of the
// folder of its own, stands here as that installer's process holds it). The copy there lacks a
// folder of the release and holds a file that differs from it. The install page is refused before
// it decides, makes or deletes anything, and the flow is back on the destination page, which says
// that the name is taken; nothing was asked, made or deleted there, and the folder is not this
// run's to delete (a Cancel would). The log names the pages shown, not the refused install page.
void DemoFlow::refused_where_a_folder_appeared(bool held) {
  shell_double::reopen_log();
  publish(demo_release());
  to_destination_page();
  start_install_into_parent();
  release_tree theirs = demo_release();
  theirs.erase("All/Instructions/manual.txt");
  theirs["All/Resources/readme.txt"] = {"the other copy's own\n"};
  install_tree(theirs, copy);
  const int other = held ? open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (held) {
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  }
  // Every folder, and every file with its MD5.
  auto tree = [this] {
    return run_process({"sh", "-c", "find . -type d | sort; find . -type f -print0 | sort -z | xargs -0 -r md5sum"},
                       "", {}, copy)
        .out;
  };
  const std::string before = tree();
  frame();  // the install page's first frame is refused, and sends the user back
  EXPECT_EQ(g_wizard, demo_pick_dest);
  // The test display's drawing raises alerts of its own (about textures it lacks).
  for (const recorded_alert& a : shell_double::alerts())
    EXPECT_NE(a.lines[0].find("texture"), std::string::npos) << a.lines[0];
  EXPECT_TRUE(question_double::asked().empty()) << "the refused step decided the files";
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(demo_install_is_running, 0);
  EXPECT_EQ(partial_copy_folder(), "");
  frame();
  EXPECT_EQ(seen.title, "Pick Install Destination.");
  EXPECT_EQ(seen.text, "The folder 'Skyrill 9 Demo' already exists inside the folder '" + parent +
                           "'.\n\nPlease change the install name or destination.");
  if (held) close(other);
  const std::string log = shell_double::log_text();
  EXPECT_EQ(wizard_flow::pages_in_log(log),
            (std::vector<std::string>{"Welcome", "End User License Agreement (EULA)", "Check Servers",
                                      "Pick Install Destination.", "Pick Install Destination."}))
      << log;
  EXPECT_NE(log.find("WARNING: " + copy + " appeared before the install started"), std::string::npos) << log;
}

TEST_F(DemoFlow, AFolderTheUserMadeMeanwhileIsRefusedAndLeftAlone) { refused_where_a_folder_appeared(false); }
TEST_F(DemoFlow, AFolderAnotherInstallerTookMeanwhileIsRefusedAndLeftAlone) { refused_where_a_folder_appeared(true); }

// The name is taken at the last moment, after every check and just before the install makes the
// copy's folder: by a folder with a file of the user's in it, or by a link to nowhere. The
// install never goes into it and never records it as its partial copy: the flow is back on the
// destination page, which says that the name is taken, and neither a Cancel nor a stop that
// follows deletes or changes anything there.
TEST_F(DemoFlow, ANameTakenJustBeforeTheFolderIsMadeIsNeverInstalledInto) {
  publish(demo_release());
  for (auto kind : {name_taken_meanwhile::what::folder_with_a_file, name_taken_meanwhile::what::link_to_nowhere}) {
    SCOPED_TRACE(name_taken_meanwhile::name_of(kind));
    shell_double::reopen_log();
    wizard_driver_reset();
    demo_flow_reset();
    g_wizard = demo_start;
    parent = work.path() + "Games " + name_taken_meanwhile::name_of(kind) + "/";
    make_folders(parent);
    to_destination_page();
    start_install_into_parent();
    {
      const name_taken_meanwhile::armed taken(kind);
      frame();  // the install page's first frame
    }
    EXPECT_EQ(g_wizard, demo_pick_dest);
    EXPECT_EQ(demo_install_is_running, 0);
    EXPECT_EQ(partial_copy_folder(), "");
    EXPECT_NE(shell_double::log_text().find("WARNING: " + copy + " appeared before the install started"),
              std::string::npos)
        << shell_double::log_text();
    frame();
    EXPECT_EQ(seen.text, "The folder 'Skyrill 9 Demo' already exists inside the folder '" + parent +
                             "'.\n\nPlease change the install name or destination.");
    // The user's Cancel of an install (the question's Cancel button), then a stop's deletion.
    question_answer = 1;
    back_click();
    frame();
    wizard_stop_held();
    name_taken_meanwhile::expect_untouched(copy);
  }
}

// The install makes the copy's folder, and then a folder inside it cannot be made (the volume has
// no room for another: a tmpfs of three inodes). The step does not begin: the folder alert says
// so, the folder this run made goes, and the destination page offers the name again.
TEST_F(DemoFlow, AStepThatCannotBeginRemovesTheFolderItMade) {
  publish(demo_release());
  small_tmpfs volume(parent, "1m", "nr_inodes=3");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  to_destination_page();
  start_install_into_parent();
  frame();  // the install page's first frame
  EXPECT_EQ(g_wizard, demo_pick_dest);
  EXPECT_EQ(demo_install_is_running, 0);
  EXPECT_EQ(partial_copy_folder(), "");
  bool folder_alert = false;
  for (const recorded_alert& a : shell_double::alerts())
    folder_alert = folder_alert || a.lines[0].find("An error occurred while creating new folders.") != std::string::npos;
  EXPECT_TRUE(folder_alert);
  EXPECT_FALSE(path_exists(copy));
  EXPECT_EQ(run_process({"ls", "-A", parent}).out, "");
  frame();
  EXPECT_EQ(seen.text, "I will create the folder 'Skyrill 9 Demo' inside the folder '" + parent + "'.");
}

// The parent picked on the destination page has gone by the install's start, which makes the
// folders above the copy again: "Gone/Games/", or "Games/" alone when gone_was_there. The install
// ends as how says, and they go with the copy, the deepest first; a folder above that was there
// before stays, empty.
void DemoFlow::folders_above_the_copy_go(copy_ending how, bool gone_was_there, const std::string& volume_folder) {
  shell_double::reset();
  shell_double::reopen_log();
  wizard_driver_reset();
  demo_flow_reset();
  g_wizard = demo_start;
  parent = volume_folder + "Gone/Games/";
  make_folders(parent);
  to_destination_page();
  start_install_into_parent();
  remove_tree(gone_was_there ? parent : volume_folder + "Gone/");
  frame();  // the install page's first frame
  if (how == copy_ending::cancel) {
    ASSERT_EQ(demo_install_is_running, 1);
    ASSERT_TRUE(path_exists(copy));
    question_answer = 1;
    back_click();
    frame();
  } else {
    bool folder_alert = false;
    for (const recorded_alert& a : shell_double::alerts())
      folder_alert = folder_alert || a.lines[0].find("An error occurred while creating new folders.") != std::string::npos;
    EXPECT_TRUE(folder_alert);
  }
  EXPECT_EQ(g_wizard, demo_pick_dest);
  EXPECT_EQ(demo_install_is_running, 0);
  EXPECT_EQ(partial_copy_folder(), "");
  EXPECT_EQ(run_process({"ls", "-A", volume_folder}).out, gone_was_there ? "Gone\n" : "");
  if (gone_was_there) {
    EXPECT_EQ(run_process({"ls", "-A", volume_folder + "Gone/"}).out, "");
  }
}

TEST_F(DemoFlow, TheFoldersMadeAboveTheCopyGoWithItOnACancel) {
  // An install still running after its first frame.
  publish(demo_release(8));
  for (bool gone_was_there : {false, true}) {
    SCOPED_TRACE(gone_was_there ? "a folder above there before" : "the parent gone");
    folders_above_the_copy_go(copy_ending::cancel, gone_was_there,
                              work.path() + "Volume " + std::to_string(gone_was_there) + "/");
  }
}

// The step cannot begin for want of room for a folder inside the copy (a tmpfs of four inodes),
// or the copy's own folder cannot be made (three inodes).
TEST_F(DemoFlow, TheFoldersMadeAboveTheCopyGoWithItWhenTheStepCannotBegin) {
  publish(demo_release());
  struct row {
    const char* name;
    copy_ending how;
    bool gone_was_there;
  } rows[] = {
      {"a step that cannot begin, the parent gone", copy_ending::step_cannot_begin, false},
      {"a step that cannot begin, a folder above there before", copy_ending::step_cannot_begin, true},
      {"a copy's folder that cannot be made, the parent gone", copy_ending::copy_cannot_be_made, false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string volume_folder = work.path() + "Volume " + std::to_string(n++) + "/";
    small_tmpfs volume(volume_folder, "1m", r.how == copy_ending::step_cannot_begin ? "nr_inodes=4" : "nr_inodes=3");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    folders_above_the_copy_go(r.how, r.gone_was_there, volume_folder);
  }
}

TEST_F(DemoFlow, CancelDeletesThePartialCopyButNothingItLinksTo) {
  publish(demo_release(8));
  to_destination_page();
  start_install_into_parent();
  frame();
  ASSERT_EQ(demo_install_is_running, 1);
  // A link inside the partial copy to a folder of the user's, and a neighbour in the parent.
  const std::string sentinel = work.path() + "Precious/";
  make_folders(sentinel);
  write_whole_file(sentinel + "keep.txt", "mine\n");
  make_folders(copy + "Resources/");
  ASSERT_EQ(symlink(sentinel.c_str(), (copy + "Resources/linked").c_str()), 0);
  make_folders(parent + "Other Game/");

  question_answer = 1;
  back_click();
  frame();
  EXPECT_EQ(g_wizard, demo_pick_dest);
  EXPECT_EQ(demo_install_is_running, 0);
  EXPECT_FALSE(path_exists(copy));
  EXPECT_EQ(read_whole_file(sentinel + "keep.txt"), "mine\n");
  EXPECT_TRUE(path_exists(parent + "Other Game"));
  for (int s = first_download_http_slot; s < http_slot_count; ++s) EXPECT_EQ(http.slots[s], nullptr) << s;
  // The page offers the same destination again.
  frame();
  EXPECT_EQ(seen.text, "I will create the folder 'Skyrill 9 Demo' inside the folder '" + parent + "'.");
}

}  // namespace

namespace {

// The demo installer is the program built with the demo's welcome as its first screen: it opens
// on that page (the log names each page the wizard shows) and never on the update's.
TEST(DemoProgram, OpensOnTheDemoWelcome) {
  program_driver demo("skyrill-demo-installer");
  std::string problem;
  ASSERT_TRUE(demo.start({"--lang=en"}, {"HOME=" + demo.folder()}, &problem)) << problem;
  // The first page is logged once it is shown, however long the start takes.
  ASSERT_TRUE(demo.wait_for_log("Wizard page: ")) << demo.log();
  EXPECT_EQ(demo.quit(), 0);
  const std::string log = demo.log();
  EXPECT_NE(log.find("Wizard page: Welcome\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Wizard page: Skyrill 9 Web Updater"), std::string::npos) << log;
}

}  // namespace
