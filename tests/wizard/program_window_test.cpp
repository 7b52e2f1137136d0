// The installer in a real window on the test display: it starts, writes its log with the
// pixel format and the graphics capabilities, runs its frames, and the system's quit request
// (SIGTERM, which SDL turns into its quit event) ends it through the Quit path with status 0:
// threads stopped, preferences written, log closed.
#include <gtest/gtest.h>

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

}  // namespace
