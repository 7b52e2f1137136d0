// The real release builder on a 1024 x 768 display: its closing checklist comes in the native
// alert box, which must lie wholly on the screen, OK button and all, under the program's name.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/temp_tree.h"

namespace {

// The visible windows of the test display (only the box's, while it is open).
std::vector<std::string> visible_windows() {
  std::vector<std::string> ids;
  std::istringstream out(run_process({"xdotool", "search", "--onlyvisible", "--name", "."}).out);
  for (std::string id; std::getline(out, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

std::map<std::string, int> geometry(const std::string& window) {
  std::map<std::string, int> values;
  std::istringstream out(run_process({"xdotool", "getwindowgeometry", "--shell", window}).out);
  for (std::string line; std::getline(out, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

// Closes the box as a user does, with Return on its focused OK button.
void press_return(const std::string& window) {
  run_process({"xdotool", "windowfocus", "--sync", window});
  run_process({"xdotool", "key", "Return"});
}

TEST(ProgramAlertBox, TheReleaseBuildersChecklistLiesWhollyOnTheScreen) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem, "1024x768x24")) << problem;
  ASSERT_EQ(run_process({"xdotool", "getdisplaygeometry"}).out, "1024 768\n");
  ASSERT_TRUE(visible_windows().empty());

  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());
  const std::string masters = t.path() + "masters/";
  make_folders(masters);

  // Under AddressSanitizer the leak check is left to the unit tests, as for the installers the
  // program driver starts: with a display, SDL leaves the system's D-Bus library holding memory.
  process_result builder;
  std::thread run([&] {
    builder = run_process({SKY_BINARY_DIR "/src/skyrill-release-builder", "--build_src=" + src,
                           "--build_dst=" + masters},
                          "", {"HOME=" + t.path(), "ASAN_OPTIONS=detect_leaks=0"});
  });
  std::string box;
  const bool shown = holds_within(
      [&] {
        const std::vector<std::string> ids = visible_windows();
        if (!ids.empty()) box = ids[0];
        return !box.empty();
      },
      120);

  if (shown) {
    EXPECT_EQ(run_process({"xdotool", "getwindowname", box}).out, "Skyrill Release Builder\n");
    // No assertion may leave before the box is closed: the builder waits for it.
    std::map<std::string, int> g = geometry(box);
    EXPECT_EQ(g.count("WIDTH") + g.count("HEIGHT"), 2u);
    EXPECT_GE(g["X"], 0);
    EXPECT_GE(g["Y"], 0);
    EXPECT_LE(g["X"] + g["WIDTH"], 1024) << "width " << g["WIDTH"];
    EXPECT_LE(g["Y"] + g["HEIGHT"], 768) << "height " << g["HEIGHT"];
    make_folders(SKY_BINARY_DIR "/screenshots/");
    write_png(SKY_BINARY_DIR "/screenshots/release_builder_checklist_box.png", read_screen(0, 0, 1024, 768));
  } else {
    ADD_FAILURE() << "no box appeared";
  }
  // The builder ends once its box is closed.
  for (const std::string& id : visible_windows()) press_return(id);
  run.join();
  EXPECT_EQ(builder.exit_code, 0) << builder.out << builder.err;
  EXPECT_TRUE(path_exists(masters + "disk_0/dvd_version.txt"));
}

}  // namespace
