// The window's pictures held while the program waits on a native dialog, on the test display in
// a window that is shown: the picture the window shows is put back over whatever the back buffer
// holds, and the frame half drawn when they were taken comes back at the release, each over the
// whole window whatever scissor box the frame had set.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include "graphics/held_picture.h"
#include "platform/window.h"
#include "support/display_fixture.h"

namespace {

void clear_whole(float r, float g, float b) {
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

TEST(HeldPicture, TheShownPictureAndTheFrameUnderWayComeBack) {
  std::string problem;
  ASSERT_TRUE(open_test_window(320, 240, &problem, true)) << problem;
  const int all = 320 * 240;
  // The window shows red; the frame under way has drawn green so far and set a scissor box.
  clear_whole(1, 0, 0);
  window_swap();
  clear_whole(0, 1, 0);
  glScissor(10, 10, 20, 20);
  glEnable(GL_SCISSOR_TEST);

  OGL_hold_window_pictures();
  clear_whole(0, 0, 1);
  ASSERT_TRUE(OGL_draw_held_screen());
  EXPECT_EQ(read_back_buffer().count(0xff0000), all);
  window_swap();
  EXPECT_EQ(read_screen(0, 1024 - 240, 320, 240).count(0xff0000), all);

  clear_whole(0, 0, 1);
  OGL_release_held_pictures();
  EXPECT_EQ(read_back_buffer().count(0x00ff00), all);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST)) << "the frame's own state is left as it was";
  EXPECT_FALSE(OGL_draw_held_screen()) << "nothing is held after the release";
  EXPECT_EQ(read_back_buffer().count(0x00ff00), all);
  glDisable(GL_SCISSOR_TEST);
  close_test_window();
}

}  // namespace
