// The palette's value scale in the program: the shell's start-up installs the graphics layer's
// drawer, so a scale asked of the palette appears in the window, its two end values as numbers
// and a column of points in the ramp's colours from the bottom up.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/folders.h"
#include "platform/window.h"
#include "runtime/shell_records.h"
#include "shell/display.h"
#include "shell/frame_parts.h"
#include "shell/startup.h"
#include "support/display_fixture.h"

namespace {

const bool hooks = (shell_install_hooks(), true);

// Pixels brighter than grey in every channel inside the box: the white digits.
int white_pixels(const gl_picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.at(x, y)[0] > 128 && p.at(x, y)[1] > 128 && p.at(x, y)[2] > 128;
  return n;
}

TEST(ValueScale, ThePaletteDrawsItsScaleInTheProgram) {
  // A window tall enough for the whole scale (1000 units) and both numbers.
  std::string problem;
  ASSERT_TRUE(open_test_window(200, 1024, &problem)) << problem;
  // The fonts come from the program's Resources folder; the graphics start as the program
  // starts them on its window's context.
  platform_set_executable_path(SKY_BINARY_DIR "/src/skyrill-installer");
  shell_use_frame_parts();
  shell_display* display = shell_display_in_use();
  ASSERT_EQ(display->init_entry_points(), 0);
  display->starting_gl_state(false);
  frame_parts.init_extensions();
  mnw = mnw_struct();
  window_drawable_size(&mnw.draw_w, &mnw.draw_h);
  mnw.topwi = 0;
  frame_parts.pix_specs(0);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  const float x = 40, y = 12;
  colr.spectrum_init(0);
  colr.spectrum_plotscale(x, y, 2.5f, 12.5f, 1);
  const gl_picture p = read_back_buffer();
  save_screenshot("value_scale");
  frame_parts = shell_frame_parts();
  platform_set_executable_path("");
  close_test_window();
  ASSERT_EQ(p.height, 1024);

  // The points, 4 pixels wide around x, take the rainbow's stops on their way up.
  struct {
    int offset;
    uint32_t rgb;
  } stops[] = {{0, 0xFF0000}, {400, 0xFFFF00}, {600, 0x00FF00}, {800, 0x0000FF}};
  for (const auto& s : stops) {
    const int py = static_cast<int>(y) + s.offset;
    EXPECT_EQ(p.rgb(static_cast<int>(x), py), s.rgb) << "offset " << s.offset;
    EXPECT_EQ(p.rgb(static_cast<int>(x) - 2, py), s.rgb) << "offset " << s.offset;
    EXPECT_EQ(p.rgb(static_cast<int>(x) + 3, py), 0u) << "offset " << s.offset;
  }
  // The top point, 996 units up, is almost violet.
  const uint8_t* top = p.at(static_cast<int>(x), static_cast<int>(y) + 996);
  EXPECT_NEAR(top[0], 201, 3);
  EXPECT_EQ(top[1], 0);
  EXPECT_NEAR(top[2], 204, 3);
  // Nothing above the last point but the maximum's digits, and nothing below the first.
  EXPECT_EQ(p.rgb(static_cast<int>(x), static_cast<int>(y) + 1000), 0u);
  EXPECT_EQ(p.rgb(static_cast<int>(x), static_cast<int>(y) - 4), 0u);

  // The maximum right of the top of the column, the minimum right of its foot.
  EXPECT_GT(white_pixels(p, 44, static_cast<int>(y) + 990, 140, 1024), 20);
  EXPECT_GT(white_pixels(p, 44, 0, 140, static_cast<int>(y) + 12), 20);
  EXPECT_EQ(white_pixels(p, 44, 200, 200, 900), 0);
}

}  // namespace
