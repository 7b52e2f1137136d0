// The real disc installer on the test display, quit while it installs a new copy: the system's
// quit request (what closing the window sends too) and the Quit button both ask whether to cancel
// the install, in the user's language. Continue goes on; Cancel deletes the partial copy and the
// program ends, with no copy registered. The discs are our builder's masters in the test drive.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/release_fixture.h"
#include "support/temp_tree.h"

namespace {

// The bottom bar (page points): Quit at the left.
const float quit_x = 50, bar_y = 23;
// The licence page's accept button.
const float accept_x = 240, accept_y = 104;
// The two buttons of the question, a screen of 700 x 206 in the middle of the page: both at its
// left, the first (Cancel) above the second (Continue).
const float question_x = 146, cancel_y = 253, continue_y = 228;

// Waits until the window shows something else than the picture (the question opened or closed).
bool picture_changes_from(program_driver& program, const gl_picture& from) {
  return program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, from) > now.width * now.height / 20; });
}

TEST(ProgramQuit, QuitDuringTheDiscInstallAsksAndCancelLeavesNoCopy) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  // Archives of 30 KB, 100 KB a disc: the install stops on its page that asks for disc 2.
  std::vector<release_source_file> files = {{"All/Instructions/readme.txt", "Read me first.\n"},
                                            {"Linux/Skyrill", "#!/bin/sh\necho skyrill\n", 0755}};
  for (int i = 0; i < 6; ++i) files.push_back({"All/Resources/data " + std::to_string(i) + ".dat", noise(30000, i + 1)});
  write_release_source(work.path() + "src/", files);
  release_build b = run_release_builder(work.path() + "src/", work.path() + "masters/", "", release_current, 100);
  ASSERT_EQ(b.exit_code, 0) << b.output;

  for (const char* language : {"en", "fr", "de"}) {
    SCOPED_TRACE(language);
    const std::string home = work.path() + language + "/";
    make_folders(home + "Desktop/");
    const std::string copy = home + "Desktop/" + release_name + "/";
    program_driver program("skyrill-disc-installer");
    ASSERT_TRUE(program.start({std::string("--lang=") + language},
                              {"SKYRILL_DVD_DRIVE=" + work.path() + "masters/", "HOME=" + home}, &problem))
        << problem;
    const std::string registry = program.config_folder() + "skyrill_install.txt";
    ASSERT_TRUE(program.wait_for_log("Wizard page: ")) << program.log();
    // Welcome, the destination (the desktop and the release's name), the licence accepted, all
    // of the scenery: the install begins, and stops for disc 2.
    ASSERT_TRUE(program.next_page()) << program.log();
    ASSERT_TRUE(program.next_page()) << program.log();
    program.click(accept_x, accept_y);
    ASSERT_TRUE(program.next_page()) << program.log();
    ASSERT_TRUE(program.next_page()) << program.log();
    ASSERT_TRUE(program.wait_until([&] { return program.pages_shown() >= 7; })) << program.log();
    ASSERT_TRUE(path_exists(copy + "Resources")) << program.log();
    EXPECT_FALSE(path_exists(registry)) << "a copy still being made is not registered";
    const gl_picture change_page = program.steady_picture();
    program.save_screenshot(std::string("program_quit_") + language + "_change_disc");

    // The system asks the program to end (as the window's close does): the question.
    kill(program.pid(), SIGTERM);
    ASSERT_TRUE(picture_changes_from(program, change_page));
    program.steady_picture();
    program.save_screenshot(std::string("program_quit_") + language + "_question");
    EXPECT_TRUE(program.running());
    program.click(question_x, continue_y);
    ASSERT_TRUE(program.wait_until([&] {
      return pixels_differing(program.screenshot(), change_page) < change_page.width * change_page.height / 100;
    })) << "Continue goes back to the install";
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(path_exists(copy));

    // The Quit button asks too; Cancel deletes the partial copy and the program ends.
    program.click(quit_x, bar_y);
    ASSERT_TRUE(picture_changes_from(program, change_page));
    program.click(question_x, cancel_y);
    EXPECT_EQ(program.wait_exit(), 0) << program.log();
    EXPECT_FALSE(path_exists(copy));
    EXPECT_TRUE(path_exists(home + "Desktop/"));
    EXPECT_EQ(read_whole_file(registry), "");
  }
}

}  // namespace
