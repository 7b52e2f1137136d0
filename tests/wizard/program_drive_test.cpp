// The real installer on the test display, driven with xdotool as a user drives it: the web
// update from the welcome page to the finish page against a local update host, the preferences
// kept over a restart, and accented text typed under French and German keyboard layouts.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/temp_tree.h"
#include "support/update_demo_host.h"

namespace {

// The bottom bar's right-hand button: Next, or Quit on the finish page (narrower, so near the right).
const float next_x = 745, bar_y = 23;

// The check's listing: its lines that name a file, and the count its closing line gives.
struct check_listing {
  int files_named = 0;
  int files_counted = -1;
};

check_listing listing_of(const std::string& out) {
  check_listing l;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" files listed: ") != std::string::npos) l.files_counted = std::stoi(line);
    else ++l.files_named;
  }
  return l;
}

// The bottom bar's left-hand button.
const float quit_x = 58;

// The modified-file question is a modal screen of 700 x 146 in the middle of the page; its
// buttons answer for this file only.
struct answer_case {
  const char* name;
  float x, y;          // the button on the page
  bool user_file_kept;
  // "-path" names the installation as a user in the folder above it types it: its name alone,
  // taken against the folder the program is started in.
  bool named_from_above;
};

TEST(ProgramDrive, WebUpdateThroughTheWindowEndsEqualToTheRelease) {
  const answer_case cases[] = {{"keep", 146, 255, true, false}, {"overwrite", 146, 280, false, true}};
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.name);
    update_demo demo;
    std::string problem;
    ASSERT_TRUE(demo.prepare(&problem)) << problem;
    program_driver program;
    const std::string folder = demo.install.substr(0, demo.install.size() - 1);
    const size_t leaf = folder.rfind('/') + 1;
    std::vector<std::string> args = {"-path", c.named_from_above ? folder.substr(leaf) : demo.install, "--lang=en"};
    for (const std::string& a : demo.prefs_args()) args.push_back(a);
    ASSERT_TRUE(program.start(args, {}, &problem, c.named_from_above ? folder.substr(0, leaf) : "")) << problem;

    ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
    program.click(next_x, bar_y);
    // The server list, the directory and the scan need no click.
    ASSERT_TRUE(program.wait_for_log("Wizard page: Check Disk Space")) << program.log();
    program.move_to(next_x, bar_y);
    const gl_picture disk_page = program.screenshot();
    program.save_screenshot(std::string("program_drive_disk_space_") + c.name);
    program.click(next_x, bar_y);
    // The decisions ask about the file changed by hand: the question's screen replaces the page.
    ASSERT_TRUE(program.wait_for_picture(
        [&](const gl_picture& now) { return pixels_differing(now, disk_page) > now.width * now.height / 3; }));
    program.save_screenshot(std::string("program_drive_question_") + c.name);
    program.click(c.x, c.y);
    ASSERT_TRUE(program.wait_for_log("Wizard page: Installing")) << program.log();
    ASSERT_TRUE(program.wait_for_log("Wizard page: Finshed Web Update", 1, 120)) << program.log();
    program.save_screenshot(std::string("program_drive_finish_") + c.name);
    // The finish page's right-hand button quits.
    program.click(next_x, bar_y);
    EXPECT_EQ(program.wait_exit(), 0);

    const std::string log = program.log();
    size_t asked = 0;
    for (size_t at = log.find("File: "); at != std::string::npos; at = log.find("File: ", at + 1)) ++asked;
    EXPECT_EQ(asked, 1u) << log;
    EXPECT_NE(log.find("Weapons/missile.wpn  sig_want="), std::string::npos) << log;
    process_result check = demo.check();
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find(c.user_file_kept ? "kept   Weapons/missile.wpn" : "ok     Weapons/missile.wpn"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(read_whole_file(demo.install + "Weapons/missile.wpn") == "changed by hand\n", c.user_file_kept);
    EXPECT_FALSE(path_exists(demo.install + "Resources/retired.txt"));
    EXPECT_NE(check.out.find("ok     Resources/retired.txt  (deleted as the release asks)\n"), std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find("WRONG"), std::string::npos) << check.out;
    const check_listing listed = listing_of(check.out);
    EXPECT_GT(listed.files_named, 10) << check.out;
    EXPECT_EQ(listed.files_counted, listed.files_named) << check.out;
  }
}

// Quit on the welcome page, before anything was fetched: the check finds the installation as it
// was made and says so, with no line that reads as a fault. Once a file of it changes, it no
// longer says so, and tells the changed file from those the update has not reached.
TEST(ProgramDrive, QuitOnTheWelcomePageLeavesTheInstallationAsItWas) {
  update_demo demo;
  std::string problem;
  ASSERT_TRUE(demo.prepare(&problem)) << problem;
  program_driver program;
  ASSERT_TRUE(program.start(demo.updater_args(), {}, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  program.click(quit_x, bar_y);
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_EQ(program.log().find("Wizard page: Search for Updates"), std::string::npos) << program.log();

  process_result check = demo.check();
  EXPECT_EQ(check.exit_code, 3) << check.out << check.err;
  EXPECT_NE(check.out.find("The sample installation was left as it was"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("WRONG"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("kept"), std::string::npos) << check.out;

  write_whole_file(demo.install + "Instructions/readme.txt", "changed after the run\n");
  check = demo.check();
  EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
  EXPECT_EQ(check.out.find("left as it was"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("WRONG  Instructions/readme.txt  (differs from the release)\n"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("old    Resources/retired.txt  (not updated: as before the update)\n"), std::string::npos)
      << check.out;
  const check_listing listed = listing_of(check.out);
  EXPECT_EQ(listed.files_counted, listed.files_named) << check.out;
}

// The staging folder a run left in the installation (one the display held at a stop, one killed)
// goes at the next start of the update, even one quit on its first page; one that a running
// update's install step uses stays. That update waits at its question about the file changed by
// hand, past its install step's start; once it has finished its own staging folder is gone, and
// Quit on its finish page ends the log without a page of no title.
TEST(ProgramDrive, AStartRemovesALeftStagingFolderButNotOneInUse) {
  update_demo demo;
  std::string problem;
  ASSERT_TRUE(demo.prepare(&problem)) << problem;
  const std::string staging = demo.install + ".installer staging/";
  auto fill_staging = [&] {
    make_folders(staging + "0/");
    write_whole_file(staging + "0/3.zip", "half an archive");
    make_folders(staging + "here/Resources/");
    write_whole_file(staging + "here/Resources/unpacked.txt", "unpacked\n");
  };

  fill_staging();
  {
    program_driver later;
    ASSERT_TRUE(later.start(demo.updater_args(), {}, &problem)) << problem;
    ASSERT_TRUE(later.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << later.log();
    later.click(quit_x, bar_y);
    EXPECT_EQ(later.wait_exit(), 0);
    EXPECT_FALSE(path_exists(staging)) << later.log();
    EXPECT_NE(later.log().find("Removed the staging folder an earlier run left: " + staging + "\n"),
              std::string::npos)
        << later.log();
  }

  program_driver running;
  ASSERT_TRUE(running.start(demo.updater_args(), {}, &problem)) << problem;
  ASSERT_TRUE(running.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << running.log();
  running.click(next_x, bar_y);
  ASSERT_TRUE(running.wait_for_log("Wizard page: Check Disk Space")) << running.log();
  running.move_to(next_x, bar_y);
  const gl_picture disk_page = running.screenshot();
  running.click(next_x, bar_y);
  ASSERT_TRUE(running.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, disk_page) > now.width * now.height / 3; }));
  // What the running update has in its staging folder by now.
  fill_staging();
  {
    // Ended by a stop signal, as its Quit ends it: its window may lie over the other's.
    program_driver later;
    ASSERT_TRUE(later.start(demo.updater_args(), {}, &problem)) << problem;
    ASSERT_TRUE(later.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << later.log();
    EXPECT_EQ(later.quit(), 0);
    EXPECT_EQ(read_whole_file(staging + "0/3.zip"), "half an archive") << later.log();
    EXPECT_EQ(read_whole_file(staging + "here/Resources/unpacked.txt"), "unpacked\n");
    EXPECT_NE(later.log().find("The staging folder " + staging + " is in use by a running install; it stays.\n"),
              std::string::npos)
        << later.log();
  }

  running.click(146, 255);  // keep the changed file
  ASSERT_TRUE(running.wait_for_log("Wizard page: Finshed Web Update", 1, 120)) << running.log();
  EXPECT_FALSE(path_exists(staging)) << running.log();
  running.click(next_x, bar_y);
  EXPECT_EQ(running.wait_exit(), 0);
  const std::string log = running.log();
  EXPECT_EQ(log.find("Wizard page: \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Clean exit from threads.\n"), std::string::npos) << log;
}

// The preferences screen is 600 x 380 in the middle of the page: its points are moved by its
// origin (100, 110).
void click_prefs(program_driver& program, float x, float y) { program.click(x + 100, y + 110); }

// Opens the preferences screen from a page that allows it and waits until it shows; the
// picture of the page is given to tell the two apart.
void open_prefs(program_driver& program, const gl_picture& page) {
  program.click(139, bar_y);
  ASSERT_TRUE(program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, page) > now.width * now.height / 4; }));
  // The pointer away from every control: no hover look, no help text.
  program.move_to(5, 5);
}

// Closes it with its close box and waits for the page to show again.
void close_prefs(program_driver& program, const gl_picture& page) {
  click_prefs(program, 10, 370);
  program.move_to(5, 5);
  ASSERT_TRUE(program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, page) < now.width * now.height / 50; }));
}

// The welcome page, with the pointer where it does not touch a control.
gl_picture welcome_page(program_driver& program) {
  EXPECT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  return program.steady_picture();
}

// The preferences screen without the focused proxy host field's label, whose colour pulses
// (page x 105 to 185, y 140 to 162, in a picture of the 800 x 600 window).
gl_picture without_pulse(gl_picture picture) {
  for (int y = 140; y <= 162 && y < picture.height; ++y)
    for (int x = 105; x <= 185 && x < picture.width; ++x)
      std::fill_n(&picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4], 4, 0);
  return picture;
}

std::string pref_line(const std::string& file, const std::string& key) {
  const size_t at = file.find("\n" + key + " ");
  if (at == std::string::npos) return "(none)";
  return file.substr(at + 1, file.find('\n', at + 1) - at - 1);
}

TEST(ProgramDrive, PreferencesAreKeptOverARestart) {
  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start({"--lang=en"}, {}, &problem)) << problem;
  const gl_picture page = welcome_page(program);
  open_prefs(program, page);
  const gl_picture defaults = program.screenshot();

  // The proxy host field has the focus when the screen opens; typing fills it.
  program.type("proxy.example");
  click_prefs(program, 300, 22);
  program.type("3128");
  click_prefs(program, 30, 152);  // manual streams: the number field shows 1
  click_prefs(program, 405, 166);  // its up arrow: 2
  click_prefs(program, 405, 166);  // 3
  click_prefs(program, 30, 267);  // log installer actions
  click_prefs(program, 30, 192);  // check for new betas
  program.move_to(5, 5);
  close_prefs(program, page);
  open_prefs(program, page);
  const gl_picture set = without_pulse(program.screenshot());
  program.save_screenshot("program_drive_prefs_set");
  EXPECT_GT(pixels_differing(set, without_pulse(defaults)), 100) << "the values changed on the screen";

  // The platform: its list opened by a click, "Windows" picked in the pop-up (the current
  // choice, Linux, sits over the field, the other items above it). It holds while the program
  // runs.
  click_prefs(program, 200, 312);
  click_prefs(program, 200, 325);
  program.move_to(5, 5);
  close_prefs(program, page);
  open_prefs(program, page);
  program.save_screenshot("program_drive_prefs_windows");
  // Only the list's field differs ("Windows" for "Macintosh").
  EXPECT_TRUE(program.wait_for_picture([&](const gl_picture& now) {
    const int n = pixels_differing(without_pulse(now), set);
    return n > 20 && n < 2000;
  }, 15));
  close_prefs(program, page);
  EXPECT_EQ(program.quit(), 0);

  const std::string file = read_whole_file(program.config_folder() + "Skyrill Installer.prf");
  const std::string expected[][2] = {{"_stream_count", "3"},
                                     {"_log_actions", "1"},
                                     {"_get_beta", "1"},
                                     {"_proxy_host", "proxy.example"},
                                     {"_proxy_port_int", "3128"}};
  for (const auto& e : expected) EXPECT_EQ(pref_line(file, e[0]), e[0] + " " + e[1]) << file;

  // Started again: the screen shows the kept values (and the platform back at its default, as
  // it is not kept), and the file still holds them after this run.
  ASSERT_TRUE(program.start({"--lang=en"}, {}, &problem)) << problem;
  const gl_picture page_again = welcome_page(program);
  open_prefs(program, page_again);
  program.save_screenshot("program_drive_prefs_after_restart");
  EXPECT_TRUE(program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(without_pulse(now), set) < 10; }, 15));
  close_prefs(program, page_again);
  EXPECT_EQ(program.quit(), 0);
  const std::string kept = read_whole_file(program.config_folder() + "Skyrill Installer.prf");
  for (const auto& e : expected) EXPECT_EQ(pref_line(kept, e[0]), e[0] + " " + e[1]) << kept;
}

// A proxy port given only as a number (the command line's "--pref:_proxy_port_int", as
// scripts/run gives it) is the port in use: the preferences' port field shows it, and the run
// keeps it as the field's text too. The field stood empty, as if no port were set.
TEST(ProgramDrive, ThePortGivenAsANumberShowsInThePortField) {
  std::string problem;
  // The port field's row of the screen (page x 185 to 640, y 128 to 148).
  auto port_field = [](const gl_picture& p) {
    gl_picture part = p;
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x)
        if (!(x >= 185 && x <= 640 && y >= 128 && y <= 148))
          std::fill_n(&part.rgba[(static_cast<size_t>(y) * part.width + x) * 4], 4, 0);
    return part;
  };
  gl_picture field[2];
  const std::vector<std::string> args[2] = {{"--lang=en"}, {"--lang=en", "--pref:_proxy_port_int=3128"}};
  for (int run = 0; run < 2; ++run) {
    program_driver program;
    ASSERT_TRUE(program.start(args[run], {}, &problem)) << problem;
    const gl_picture page = welcome_page(program);
    open_prefs(program, page);
    field[run] = port_field(program.screenshot());
    program.save_screenshot(run ? "program_drive_prefs_port_given" : "program_drive_prefs_no_port");
    close_prefs(program, page);
    EXPECT_EQ(program.quit(), 0);
    if (run == 1) {
      const std::string file = read_whole_file(program.config_folder() + "Skyrill Installer.prf");
      EXPECT_EQ(pref_line(file, "_proxy_port"), "_proxy_port 3128") << file;
      EXPECT_EQ(pref_line(file, "_proxy_port_int"), "_proxy_port_int 3128") << file;
    }
  }
  EXPECT_GT(pixels_differing(field[0], field[1]), 30) << "the port field looks empty";
}

// A port on loopback that nothing listens on.
std::string closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) close(fd);
    return "";
  }
  close(fd);
  return std::to_string(ntohs(a.sin_port));
}

// The sample update run a second time: its host serves on a new port, which the run gives as
// the number alone, over the preference file of the first run, which names the old port both
// ways. The new port is the one in use: a run quit on its first page keeps it alone, and a run
// that opens and closes the preferences without a change reaches the host through it.
TEST(ProgramDrive, ANewProxyPortGivenAtASecondStartIsTheOneInUse) {
  update_demo demo;
  std::string problem;
  ASSERT_TRUE(demo.prepare(&problem)) << problem;
  const std::string old_port = closed_port();
  ASSERT_NE(old_port, "");
  program_driver program;
  auto first_run_left = [&] {
    make_folders(program.config_folder());
    write_whole_file(program.config_folder() + "Skyrill Installer.prf",
                     "I\n9002 version\n_stream_count 0\n_log_actions 0\n_proxy_host 127.0.0.1\n_proxy_port " +
                         old_port + "\n_proxy_port_int " + old_port + "\n_get_beta 0\n");
  };
  const std::vector<std::string> args = {"-path", demo.install, "--pref:_proxy_port_int=" + demo.port,
                                         "--pref:_update_host=" + demo.host, "--lang=en"};

  first_run_left();
  ASSERT_TRUE(program.start(args, {}, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  program.click(quit_x, bar_y);
  EXPECT_EQ(program.wait_exit(), 0);
  const std::string kept = read_whole_file(program.config_folder() + "Skyrill Installer.prf");
  EXPECT_EQ(pref_line(kept, "_proxy_port"), "_proxy_port " + demo.port) << kept;
  EXPECT_EQ(pref_line(kept, "_proxy_port_int"), "_proxy_port_int " + demo.port) << kept;
  EXPECT_EQ(kept.find(old_port), std::string::npos) << kept;

  first_run_left();
  ASSERT_TRUE(program.start(args, {}, &problem)) << problem;
  const gl_picture page = welcome_page(program);
  open_prefs(program, page);
  program.save_screenshot("program_drive_prefs_second_start_port");
  close_prefs(program, page);
  program.click(next_x, bar_y);
  EXPECT_TRUE(program.wait_for_log("Wizard page: Check Disk Space")) << program.log();
  EXPECT_EQ(program.quit(), 0);
}

}  // namespace

namespace {

// Accented text typed into the proxy host field with the French and German layouts of the
// test display, edited with the caret keys, and kept byte for byte in the preference file. The
// characters a layout has on its keys are typed; the others as its user types them, with a dead
// key (xdotool's own way, a key remapped for the moment, races the program's reading of the
// key map and is not what a user does).
struct typing_step {
  bool dead_keys;    // keys by X key symbol, else text typed
  const char* what;  // space-separated key symbols, or UTF-8 text
};

TEST(ProgramDrive, AccentedTextTypedUnderFrenchAndGermanLayouts) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  struct layout_case {
    const char* layout;
    std::vector<typing_step> steps;
    typing_step u_umlaut;
  } cases[] = {
      {"fr",
       {{false, "x\xC3\xA9\xC3\xA8\xC3\xA7"},  // "xéèç"
        {true, "dead_diaeresis a dead_diaeresis o dead_diaeresis u"},
        {false, "\xC3\x9Fy"}},  // "ßy"
       {true, "dead_diaeresis u"}},
      {"de",
       {{false, "x"},
        {true, "dead_acute e dead_grave e dead_cedilla c"},
        {false, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9Fy"}},  // "äöüßy"
       {false, "\xC3\xBC"}},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.layout);
    // The program reads the key map when its window opens.
    ASSERT_EQ(run_process({"setxkbmap", c.layout}).exit_code, 0);
    program_driver program;
    ASSERT_TRUE(program.start({"--lang=en"}, {"LANG=C.UTF-8"}, &problem)) << problem;
    const gl_picture page = welcome_page(program);
    open_prefs(program, page);
    auto enter = [&](const typing_step& step) {
      if (!step.dead_keys) return program.type(step.what);
      std::vector<std::string> keysyms;
      std::istringstream words(step.what);
      for (std::string w; words >> w;) keysyms.push_back(w);
      program.keys(keysyms);
    };
    // The host field has the focus and its text selected: typing replaces it.
    for (const typing_step& step : c.steps) enter(step);
    program.save_screenshot(std::string("program_drive_typed_") + c.layout);
    // Home and forward Delete take the x, End and BackSpace the y; two characters to the left,
    // BackSpace takes the ö and Delete the ü, and a typed ü goes in between.
    program.keys({"Home", "Delete", "End", "BackSpace", "Left", "Left", "BackSpace", "Delete"});
    enter(c.u_umlaut);
    program.save_screenshot(std::string("program_drive_edited_") + c.layout);
    close_prefs(program, page);
    EXPECT_EQ(program.quit(), 0);
    const std::string file = read_whole_file(program.config_folder() + "Skyrill Installer.prf");
    EXPECT_EQ(pref_line(file, "_proxy_host"), "_proxy_host \xC3\xA9\xC3\xA8\xC3\xA7\xC3\xA4\xC3\xBC\xC3\x9F")
        << file;  // "éèçäüß"
  }
  run_process({"setxkbmap", "us"});
}

}  // namespace
