// The scenery library's region bitmaps in the program: the shell's start-up hands the library
// the graphics layer's image loader, so a scan reads a region from a PNG, or from the BMP found
// under the same name, with the picture's top row as the northernmost cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_ops.h"
#include "files/scenery_library.h"
#include "platform/dialogs.h"
#include "runtime/shell_services.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "support/gray_images.h"
#include "support/temp_tree.h"

namespace {

const bool hooks = (shell_install_hooks(), true);

// Alerts (there is no window: they would take the system's box) are kept instead.
std::string alerts;

TEST(SceneryBitmaps, RegionsReadThroughTheProgramsImageLoader) {
  temp_tree root;
  current_folder_guard in_root(root.path());
  MACIBM_open_log(root.path());
  alerts.clear();
  platform_set_alert_box([](const std::string& message, const std::string& explanation) {
    alerts += message + " " + explanation + "\n";
  });

  // The northern half, and a block in the north-west corner: 10 degrees of longitude from the
  // date line, 20 degrees south from the pole.
  std::vector<unsigned char> north(360 * 180, 0), corner(360 * 180, 0);
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 360; ++x) {
      north[static_cast<size_t>(y) * 360 + x] = y < 90 ? 255 : 0;
      corner[static_cast<size_t>(y) * 360 + x] = y < 20 && x < 10 ? 1 : 0;
    }
  const std::string package = root.path() + "Custom Scenery/P/";
  make_folders(package);
  ASSERT_TRUE(write_gray_png(package + "north.png", 360, 180, north));
  ASSERT_TRUE(write_gray_bmp24(package + "corner.bmp", 360, 180, corner));
  write_whole_file(package + "library.txt",
                   "I\n800 version\nLIBRARY\n\nREGION_DEFINE north\nREGION_BITMAP north.png\n"
                   "REGION_DEFINE corner\nREGION_BITMAP corner.png\n");
  DSF_ScanSceneryFolder();
  xer.close();
  platform_set_alert_box(nullptr);
  EXPECT_EQ(alerts, "");

  ASSERT_EQ(dsf_regions.count("north"), 1u);
  ASSERT_EQ(dsf_regions.count("corner"), 1u);
  const lib_region* n = dsf_regions["north"];
  const lib_region* c = dsf_regions["corner"];
  auto cell = [](const lib_region* r, int lon, int lat) { return r->cells[(lon + 180) * 180 + (lat + 90)]; };
  int north_cells = 0, corner_cells = 0;
  for (int i = 0; i < 360 * 180; ++i) {
    north_cells += n->cells[i] != 0;
    corner_cells += c->cells[i] != 0;
  }
  EXPECT_EQ(north_cells, 360 * 90);
  EXPECT_EQ(cell(n, 11, 47), 1) << "47 N 11 E is in the northern half";
  EXPECT_EQ(cell(n, -71, -33), 0) << "33 S 71 W is not";
  EXPECT_EQ(corner_cells, 10 * 20);
  EXPECT_EQ(cell(c, -180, 89), 1);
  EXPECT_EQ(cell(c, -171, 70), 1);
  EXPECT_EQ(cell(c, -170, 89), 0);
  EXPECT_EQ(cell(c, -180, 69), 0);
  EXPECT_EQ(package_problems, std::vector<int>{0});
}

}  // namespace
