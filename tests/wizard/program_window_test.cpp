// The installer in a real window on the test display: it starts, writes its log with the
// pixel format and the graphics capabilities, runs its frames, and the system's quit request
// (SIGTERM, which SDL turns into its quit event) ends it through the Quit path with status 0:
// threads stopped, preferences written, log closed. An alert its start-up raises has the label
// on its button. What it logs after another program's start from its folder follows that
// program's log.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/temp_tree.h"

namespace {

TEST(ProgramWindow, StartsIntoAWindowAndQuitsWithZero) {
  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start({"--lang=en"}, {}, &problem)) << problem;
  // Its frames run once the first page is shown, however long the start took.
  ASSERT_TRUE(program.wait_for_log("Wizard page: ")) << program.log();
  EXPECT_EQ(program.quit(), 0);

  const std::string log = program.log();
  for (const char* piece :
       {"case sensitive=0\n\nLog folder: '", "'\n     '--lang'='en'\nAGL_RGBA         : 1\n",
        "AGL_DOUBLEBUFFER : 1\nAGL_RED_SIZE     : 8\nAGL_GREEN_SIZE   : 8\nAGL_BLUE_SIZE    : 8\n",
        "AGL_ALPHA_SIZE   : ", "AGL_DEPTH_SIZE   : ", "(Compatibility Profile)",
        "CPU count        : ", "Clean exit from threads.\n"})
    EXPECT_NE(log.find(piece), std::string::npos) << piece << "\n" << log;
  EXPECT_EQ(log.find("could not set up the graphics"), std::string::npos) << log;
  EXPECT_TRUE(path_exists(program.config_folder() + "Skyrill Installer.prf"));
  EXPECT_FALSE(path_exists(program.folder() + "stack_crawl.txt"));
  EXPECT_FALSE(path_exists(program.working_folder() + "Skyrill Installer Log.txt"));
}

// Another of our programs started from the same folder rewrites the log while the installer
// still runs: the installer's later lines follow that program's, and the file holds no run of
// NUL bytes up to where the installer had got to. The release builder, told to make its masters
// under a file, rewrites the log and ends at once.
TEST(ProgramWindow, LinesAfterAnotherProgramsStartFollowItsLog) {
  program_driver program;
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-release-builder",
                             program.folder() + "skyrill-release-builder");
  write_whole_file(program.folder() + "not a folder", "");
  std::string problem;
  ASSERT_TRUE(program.start({"--lang=en"}, {}, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: ")) << program.log();

  // Without a display its alert goes to standard error rather than into a box that waits for OK.
  const process_result builder =
      run_process({program.folder() + "skyrill-release-builder", "--build_src=" + program.folder() + "no source/",
                   "--build_dst=" + program.folder() + "not a folder/masters/"},
                  "",
                  {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=" + program.folder(),
                   "XDG_CONFIG_HOME=" + program.config_folder(), "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(builder.exit_code, 1) << builder.err;
  ASSERT_NE(program.log().find("Could not make the dst_folder!"), std::string::npos) << program.log();
  EXPECT_EQ(program.quit(), 0);

  const std::string log = program.log();
  EXPECT_EQ(log.find('\0'), std::string::npos) << "NUL bytes from " << log.find('\0') << " in " << log.size();
  EXPECT_EQ(log.rfind("Installer log.txt for "), 0u) << "the builder's start rewrote the log";
  const size_t clean_exit = log.find("Clean exit from threads.\n");
  EXPECT_NE(clean_exit, std::string::npos) << log;
  EXPECT_GT(clean_exit, log.find("Could not make the dst_folder!")) << log;
}

// A picture missing from the program's folder is a fatal alert at start-up: the button atlas
// here, the first picture loaded once the window can show alerts. The alert's button carries its
// label ("OK"), set before anything at start-up can raise an alert.
TEST(ProgramWindow, AStartUpAlertHasTheLabelOnItsButton) {
  program_driver program;
  ASSERT_EQ(std::remove((program.folder() + "Resources/elements_English.png").c_str()), 0);
  std::string problem;
  ASSERT_TRUE(program.start({"--lang=en"}, {}, &problem)) << problem;
  const gl_picture alert = program.steady_picture();
  program.save_screenshot("program_window_startup_alert");
  ASSERT_GT(alert.width, 0);
  // The button stands at the alert's foot, in the middle of the page (400, 193): a pale frame
  // around the label's dark letters.
  const float scale = alert.width / 800.0f;
  int dark = 0;
  for (int y = static_cast<int>(186 * scale); y <= static_cast<int>(200 * scale); ++y)
    for (int x = static_cast<int>(385 * scale); x <= static_cast<int>(415 * scale); ++x) {
      const uint8_t* p = alert.at(x, y);
      dark += p[0] < 120 && p[1] < 120 && p[2] < 120;
    }
  EXPECT_GT(dark, 20) << "the button shows no label";
  program.keys({"Return"});
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_NE(program.log().find("RESOURCE:elements_English.png"), std::string::npos) << program.log();
}

// An X server that ends when its last client leaves (Xvfb -terminate). An X server resets then,
// as Xvfb and Xorg do unless told not to, and drops the connections that arrive meanwhile: a
// look at the server that left it before SDL connected cost SDL its X11 driver whenever the
// reset was slow (a busy machine), and with this server every time. The program opens its
// window, says nothing on standard error, and quits as usual.
TEST(ProgramWindow, StartsOnAServerThatEndsWithItsLastClient) {
  own_xvfb server({"-terminate"});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start_on(server.display(), {"--lang=en"}, "Wizard page: ", &problem)) << problem;
  EXPECT_EQ(program.quit(), 0);
  EXPECT_NE(program.log().find("AGL_RGBA         : 1\n"), std::string::npos) << program.log();
  EXPECT_EQ(program.output(), "");
}

}  // namespace
