// The real installer on the test display, naming its installation the two ways a user does:
// "-path" on the command line, and "Find It" on the destination page, with a native dialog (a
// stand-in zenity that the test holds open) and without zenity or kdialog, where the in-window
// folder chooser stands in for it. A folder that is not an installation is refused with the
// alert that names it; a typed path of any length is taken whole. The window behind the native
// dialog shows the whole page it was opened from, in each of the three installers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/release_fixture.h"
#include "support/temp_tree.h"
#include "support/update_demo_host.h"

namespace {

const float next_x = 745, bar_y = 23;
// The licence page's accept button.
const float accept_x = 240, accept_y = 104;

// The four folders that make a folder an installation.
void make_installation(const std::string& folder) {
  for (const char* f : {"Airfoils", "Instructions", "Output", "Resources"}) make_folders(folder + f + "/");
}

// The alert's lines in the log, as an alert writes them.
std::string alert_lines(const std::string& folder) {
  return "You selected the folder path:\n" + folder +
         "\nBut it does not appear to be an installed copy of Skyrill 9.\n"
         "Please be sure to select the folder that contains the Skyrill application.\n";
}

TEST(ProgramFolders, APathThatIsNoInstallationIsRefusedWithTheAlert) {
  temp_tree elsewhere;
  const std::string folder = elsewhere.path() + "not an installation/";
  make_folders(folder + "Resources/");
  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start({"-path", folder.substr(0, folder.size() - 1), "--lang=en"}, {}, &problem)) << problem;
  // The alert shows before any page; it is written to the log once it is closed.
  const gl_picture alert = program.steady_picture();
  program.save_screenshot("program_folders_path_alert");
  EXPECT_EQ(program.log().find("Wizard page: "), std::string::npos);
  // OK closes it; the update then asks which installation, as without "-path".
  program.keys({"Return"});
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  EXPECT_NE(program.log().find(alert_lines(folder)), std::string::npos) << program.log();
  EXPECT_GT(pixels_differing(program.steady_picture(), alert), alert.width * alert.height / 4);
  program.click(next_x, bar_y);
  EXPECT_TRUE(program.wait_for_log("Wizard page: Pick Destination")) << program.log();
  EXPECT_EQ(program.quit(), 0);
}

// A typed path is text from outside: a line break and an escape sequence in it are logged
// escaped wherever the log names the path (the command line, the warning, the alert's lines),
// so it starts no line of its own there.
TEST(ProgramFolders, ATypedPathIsLoggedEscaped) {
  temp_tree elsewhere;
  const std::string folder = elsewhere.path() + "typed\nWARNING: forged line\x1b[2J/";
  const std::string shown = elsewhere.path() + "typed\\nWARNING: forged line\\x1b[2J/";
  make_folders(folder + "Resources/");
  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start({"-path", folder, "--lang=en"}, {}, &problem)) << problem;
  program.steady_picture();
  program.keys({"Return"});
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  const std::string log = program.log();
  EXPECT_EQ(program.quit(), 0);
  for (const std::string& line : {"     '" + shown + "'\n",
                                  "WARNING: -path " + shown + " is not a Skyrill installation; pick one instead.\n",
                                  alert_lines(shown)})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  EXPECT_EQ(log.find("\nWARNING: forged line"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

// "Find It" stands at the end of the question below the list, which is as wide as its words:
// its right edge is the first dark pixel left of the panel's edge on the button's row (the
// panel's pale texture is lighter than any line of the button).
float find_it_x(const gl_picture& page) {
  const float scale = page.width / 800.0f;
  const int row = static_cast<int>(403 * scale);
  for (int x = static_cast<int>(780 * scale); x > static_cast<int>(400 * scale); --x) {
    const uint8_t* p = page.at(x, row);
    if (std::min({p[0], p[1], p[2]}) < 200) return x / scale - 50;
  }
  return -1;
}

TEST(ProgramFolders, FindItWithoutADialogToolUsesTheInWindowChooser) {
  temp_tree disk;
  temp_tree no_tools;
  std::string long_name;
  for (int i = 0; i < 4; ++i) long_name += "a folder with a long name " + std::to_string(i) + " ";
  const std::string sim = disk.path() + long_name + "/Skyrill 9/";
  make_installation(sim);
  const std::string outside = disk.path() + "outside/";
  make_folders(outside);

  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start({"--lang=en"}, {"PATH=" + no_tools.path()}, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  program.click(next_x, bar_y);
  ASSERT_TRUE(program.wait_for_log("Wizard page: Pick Destination")) << program.log();
  const gl_picture page = program.steady_picture();
  program.save_screenshot("program_folders_destination");
  const float find_it = find_it_x(page);
  ASSERT_GT(find_it, 400);

  struct round {
    std::string typed;
    bool alert;
  } rounds[] = {{outside.substr(0, outside.size() - 1), true}, {sim + "Resources", false}};
  for (const round& r : rounds) {
    SCOPED_TRACE(r.typed);
    program.click(find_it, 403);
    ASSERT_TRUE(program.wait_for_picture(
        [&](const gl_picture& now) { return pixels_differing(now, page) > now.width * now.height / 4; }));
    program.save_screenshot("program_folders_chooser");
    // The path field has the keyboard; Return picks what it holds.
    program.type(r.typed);
    program.keys({"Return"});
    if (r.alert) {
      program.save_screenshot("program_folders_chooser_alert");
      program.keys({"Return"});
      ASSERT_TRUE(program.wait_for_log(alert_lines(outside), 1, 30)) << program.log();
    }
  }
  // The folder typed inside the installation leads to the installation, registered at once.
  EXPECT_TRUE(program.wait_until(
      [&] { return read_whole_file(program.config_folder() + "skyrill_install.txt") == sim + "\n"; }, 30))
      << read_whole_file(program.config_folder() + "skyrill_install.txt");
  program.save_screenshot("program_folders_found");
  EXPECT_EQ(program.quit(), 0);
}

// A stand-in for zenity that stays open until the test answers for it: it says so on the fifo
// "opened", then prints what the test writes to the fifo "answer". The test holds both fifos
// open for reading and writing, so neither side waits to open them.
struct held_dialog {
  temp_tree t;
  std::string bin = t.path() + "bin/";
  int opened = -1;
  int answer = -1;
  held_dialog() {
    make_folders(bin);
    mkfifo((t.path() + "opened").c_str(), 0600);
    mkfifo((t.path() + "answer").c_str(), 0600);
    opened = open((t.path() + "opened").c_str(), O_RDWR | O_CLOEXEC);
    answer = open((t.path() + "answer").c_str(), O_RDWR | O_CLOEXEC);
    t.write("bin/zenity", "#!/bin/sh\necho open > '" + t.path() + "opened'\nexec /bin/cat '" + t.path() + "answer'\n");
    chmod((bin + "zenity").c_str(), 0755);
  }
  ~held_dialog() {
    if (opened >= 0) close(opened);
    if (answer >= 0) close(answer);
  }
  // Waits until the program has the dialog open; false at the timeout.
  bool wait_open(int timeout_ms = 60000) const {
    pollfd p{opened, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char line[16];
    return read(opened, line, sizeof line) > 0;
  }
  // Closes the dialog with this folder as its answer.
  void choose(const std::string& folder) {
    const std::string line = folder + "\n";
    EXPECT_EQ(write(answer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(answer);
    answer = -1;
  }
};

// While the dialog is open the frame that opened it waits for its answer. The window still
// answers the window manager, is drawn again when it has been hidden and shown, and drops the
// keys typed into it: the Return typed meanwhile does not close the alert that follows.
TEST(ProgramFolders, WhileTheNativeDialogIsOpenTheWindowAnswersIsDrawnAndDropsItsKeys) {
  temp_tree elsewhere;
  const std::string outside = elsewhere.path() + "not an installation";
  make_folders(outside + "/");
  held_dialog dialog;

  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start({"--lang=en"}, {"PATH=" + dialog.bin}, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  program.click(next_x, bar_y);
  ASSERT_TRUE(program.wait_for_log("Wizard page: Pick Destination")) << program.log();
  const gl_picture page = program.steady_picture();
  const float find_it = find_it_x(page);
  ASSERT_GT(find_it, 400);
  program.click(find_it, 403);
  ASSERT_TRUE(dialog.wait_open()) << program.log();

  EXPECT_TRUE(program.answers_ping());
  const gl_picture shown = program.screenshot();
  for (const char* step : {"windowunmap", "windowmap"})
    EXPECT_EQ(run_process({"xdotool", step, "--sync", program.window()}).exit_code, 0) << step;
  EXPECT_TRUE(program.wait_for_picture([&](const gl_picture& now) { return pixels_differing(now, shown) == 0; }))
      << "the window hidden and shown again is drawn again";
  program.save_screenshot("program_folders_dialog_open");
  program.keys({"Return"});

  dialog.choose(outside);
  ASSERT_TRUE(program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, shown) > now.width * now.height / 8; }));
  const gl_picture alert = program.steady_picture();
  program.save_screenshot("program_folders_dialog_alert");
  // The alert is up, its lines in the log while it waits, and stays up: the Return typed while
  // the dialog was open did not close it.
  EXPECT_GT(pixels_differing(alert, shown), alert.width * alert.height / 8)
      << "the alert was closed by the Return typed while the dialog was open";
  EXPECT_TRUE(program.wait_for_log(alert_lines(outside + "/"))) << program.log();
  EXPECT_EQ(pixels_differing(program.steady_picture(), alert), 0)
      << "the alert was closed by the Return typed while the dialog was open";
  program.keys({"Return"});
  EXPECT_TRUE(program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, alert) > now.width * now.height / 8; }))
      << "a Return typed at the alert closes it";
  EXPECT_EQ(program.quit(), 0);
}

// The pages whose button opens the native folder dialog, reached as a user reaches them from the
// program's start, and the button's centre in page points (an x of 0: "Find It", found on the
// page).
struct dialog_page {
  const char* program;
  const char* language;
  std::function<bool(program_driver&, const std::string& dialog_bin, std::string* problem)> reach;
  float button_x, button_y;
};

// A rectangle of page points.
struct page_box {
  const char* what;
  float left, bottom, right, top;
};

// The pixels in the box that differ between two pictures of the window by more than a little in
// any channel.
int differing_in(const gl_picture& a, const gl_picture& b, const page_box& r) {
  const float scale = a.width / 800.0f;
  int n = 0;
  for (int y = static_cast<int>(r.bottom * scale); y < static_cast<int>(r.top * scale); ++y)
    for (int x = static_cast<int>(r.left * scale); x < static_cast<int>(r.right * scale); ++x)
      for (int c = 0; c < 3; ++c)
        if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 8) {
          ++n;
          break;
        }
  return n;
}

// The dark pixels in the box: text and the buttons' outlines.
int dark_in(const gl_picture& p, const page_box& r) {
  const float scale = p.width / 800.0f;
  int n = 0;
  for (int y = static_cast<int>(r.bottom * scale); y < static_cast<int>(r.top * scale); ++y)
    for (int x = static_cast<int>(r.left * scale); x < static_cast<int>(r.right * scale); ++x)
      if (std::min({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]}) < 110) ++n;
  return n;
}

// A clicked button is shown pressed at once, before the click is acted on; this click opens the
// native dialog, and the frame it came in waits for the dialog's answer. Behind the dialog the
// window shows the page as it was clicked, whole: its title and the bottom bar (Quit, Next) as
// well as the button, pressed. Each installer in another language: the title is translated.
TEST(ProgramFolders, TheWindowBehindTheNativeDialogShowsTheWholePage) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  // The update host whose server the demo searches for, and the discs the disc installer reads.
  update_demo host;
  ASSERT_TRUE(host.prepare(&problem)) << problem;
  temp_tree discs;
  write_release_source(discs.path() + "src/", {{"All/Instructions/readme.txt", "Read me first.\n"},
                                               {"All/Resources/data.dat", noise(30000, 1)},
                                               {"Linux/Skyrill", "#!/bin/sh\necho skyrill\n", 0755}});
  const release_build discs_made =
      run_release_builder(discs.path() + "src/", discs.path() + "masters/", "", release_current);
  ASSERT_EQ(discs_made.exit_code, 0) << discs_made.output;

  const auto start = [](program_driver& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, std::string* problem) {
    if (!program.start(args, env, problem)) return false;
    if (program.wait_for_log("Wizard page: ")) return true;
    *problem = "no page shown";
    return false;
  };
  const dialog_page pages[] = {
      // The web updater's destination page: "Find It" ends the question below the list.
      {"skyrill-installer", "en",
       [&](program_driver& program, const std::string& bin, std::string* problem) {
         return start(program, {"--lang=en"}, {"PATH=" + bin}, problem) && program.next_page();
       },
       0, 403},
      // The demo's destination page, after its licence and the search for its server.
      {"skyrill-demo-installer", "fr",
       [&](program_driver& program, const std::string& bin, std::string* problem) {
         std::vector<std::string> args = host.prefs_args();
         args.push_back("--lang=fr");
         if (!start(program, args, {"PATH=" + bin, "HOME=" + program.folder()}, problem) || !program.next_page())
           return false;
         program.click(accept_x, accept_y);
         *problem = "the search did not end on the destination page";
         return program.next_page() && program.wait_until([&] { return program.pages_shown() >= 4; });
       },
       290, 203},
      // The disc installer's destination page, once the disc in the drive has been read.
      {"skyrill-disc-installer", "de",
       [&](program_driver& program, const std::string& bin, std::string* problem) {
         return start(program, {"--lang=de"},
                      {"PATH=" + bin, "HOME=" + program.folder(), "SKYRILL_DVD_DRIVE=" + discs.path() + "masters/"},
                      problem) &&
                program.next_page();
       },
       290, 203},
  };
  for (const dialog_page& p : pages) {
    SCOPED_TRACE(std::string(p.program) + " --lang=" + p.language);
    held_dialog dialog;
    program_driver program(p.program);
    ASSERT_TRUE(p.reach(program, dialog.bin, &problem)) << problem << "\n" << program.log();
    const gl_picture page = program.steady_picture();
    ASSERT_GT(page.width, 0);
    const std::string name = std::string("program_folders_behind_dialog_") + p.program + "_" + p.language;
    program.save_screenshot(name + "_page");
    const float x = p.button_x > 0 ? p.button_x : find_it_x(page);
    ASSERT_GT(x, 200);
    program.click(x, p.button_y);
    ASSERT_TRUE(dialog.wait_open()) << program.log();

    const gl_picture shown = program.screenshot();
    program.save_screenshot(name);
    for (const page_box& kept : {page_box{"the title", 230, 470, 770, 495}, page_box{"the bottom bar", 15, 8, 785, 38}}) {
      EXPECT_GT(dark_in(page, kept), 50) << kept.what << " on the page";
      EXPECT_LT(differing_in(shown, page, kept), 20) << kept.what << " behind the dialog";
    }
    EXPECT_GT(differing_in(shown, page, {"the button", x - 5, p.button_y - 8, x + 5, p.button_y + 8}), 0)
        << "the button is shown pressed";
    dialog.choose("");
    EXPECT_EQ(program.quit(), 0);
  }
}

}  // namespace
