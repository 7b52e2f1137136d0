// The window's pictures held while the program waits on a native dialog, on the test display in
// a window that is shown: the picture the window shows is put back over whatever the back buffer
// holds, and the frame half drawn when they were taken comes back at the release, each over the
// whole window whatever scissor box the frame had set. The GL state the program set is left as it
// was, a copy the driver refuses is not held, and a window resized meanwhile is drawn whole.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include "graphics/held_picture.h"
#include "platform/window.h"
#include "runtime/shell_records.h"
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

namespace {

// Resizes the window as a window manager would, and waits until the drawable has the new size.
bool resize_window(int width, int height) {
  SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), width, height);
  for (int i = 0; i < 500; ++i) {
    SDL_PumpEvents();
    int w = 0, h = 0;
    window_drawable_size(&w, &h);
    if (w == width && h == height) return true;
    SDL_Delay(10);
  }
  return false;
}

// A swap in mid-frame shows the page behind the pressed button only where the window's picture
// can be read back. A window not shown has none (nor has one under another video driver than
// X11): nothing is held, the back buffer keeps the frame under way, and that is what is swapped.
TEST(HeldPicture, WithoutTheWindowsPictureTheSwapInMidFrameHoldsNothing) {
  std::string problem;
  ASSERT_TRUE(open_test_window(320, 240, &problem)) << problem;
  clear_whole(0, 1, 0);
  EXPECT_FALSE(OGL_hold_frame_behind_shown_picture());
  EXPECT_FALSE(OGL_draw_held_screen());
  EXPECT_EQ(read_back_buffer().count(0x00ff00), 320 * 240);
  clear_whole(0, 0, 1);
  OGL_release_held_pictures();
  EXPECT_EQ(read_back_buffer().count(0x0000ff), 320 * 240) << "nothing is put back";
  close_test_window();
}

// The hold uploads the window's picture with its own pixel-store settings: the program's own
// (start-up packs rows to 1 byte; a texture upload may set a row length) come back with the
// release, or every later upload of rows of an odd width would be read skewed.
TEST(HeldPicture, ThePixelStoreStateIsLeftAsItWas) {
  std::string problem;
  ASSERT_TRUE(open_test_window(320, 240, &problem, true)) << problem;
  clear_whole(1, 0, 0);
  window_swap();
  const struct {
    GLenum name;
    GLint value;
  } store[] = {{GL_UNPACK_ALIGNMENT, 1}, {GL_UNPACK_ROW_LENGTH, 7}, {GL_UNPACK_SKIP_ROWS, 2}, {GL_UNPACK_SKIP_PIXELS, 3}};
  for (const auto& s : store) glPixelStorei(s.name, s.value);

  OGL_hold_window_pictures();
  EXPECT_TRUE(OGL_draw_held_screen()) << "the window's picture was held";
  OGL_release_held_pictures();
  for (const auto& s : store) {
    GLint now = -1;
    glGetIntegerv(s.name, &now);
    EXPECT_EQ(now, s.value) << "pixel-store setting 0x" << std::hex << s.name;
  }
  for (GLenum name : {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS})
    glPixelStorei(name, name == GL_UNPACK_ALIGNMENT ? 4 : 0);
  close_test_window();
}

// A window wider than the driver's largest texture: the driver refuses a copy of that size, so
// nothing is held, and the release leaves the frame under way as it was instead of painting an
// empty texture over it.
TEST(HeldPicture, AFrameTheDriverCannotCopyIsLeftAlone) {
  std::string problem;
  ASSERT_TRUE(open_test_window(16384, 8, &problem)) << problem;
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // Windows are made no wider than 16384; a window manager may make one wider.
  ASSERT_TRUE(resize_window(largest + 16, 8));
  glViewport(0, 0, largest + 16, 8);
  clear_whole(0, 1, 0);

  OGL_hold_window_pictures();
  EXPECT_FALSE(OGL_draw_held_screen());
  OGL_release_held_pictures();
  EXPECT_EQ(read_back_buffer(0, 0, 256, 8).count(0x00ff00), 256 * 8);
  close_test_window();
}

// The window resized while its pictures are held (the dialog stays open as long as the user
// likes): after the release, the program's 2-D drawing is set up for the window's new size, and a
// quad over the drawable as the program knows it covers the whole window, not the corner of the
// old size.
TEST(HeldPicture, AWindowResizedMeanwhileIsDrawnWholeAfterTheRelease) {
  const mnw_struct kept = mnw;
  std::string problem;
  ASSERT_TRUE(open_test_window(320, 240, &problem, true)) << problem;
  clear_whole(1, 0, 0);
  window_swap();
  clear_whole(0, 1, 0);

  OGL_hold_window_pictures();
  ASSERT_TRUE(resize_window(400, 300));
  ASSERT_TRUE(OGL_draw_held_screen());
  window_swap();
  OGL_release_held_pictures();

  EXPECT_EQ(mnw.draw_w, 400);
  EXPECT_EQ(mnw.draw_h, 300);
  GLint view[4] = {};
  glGetIntegerv(GL_VIEWPORT, view);
  EXPECT_EQ(view[2], 400);
  EXPECT_EQ(view[3], 300);
  glDisable(GL_TEXTURE_2D);
  glColor3f(0, 0, 1);
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(static_cast<float>(mnw.draw_w), 0);
  glVertex2f(static_cast<float>(mnw.draw_w), static_cast<float>(mnw.draw_h));
  glVertex2f(0, static_cast<float>(mnw.draw_h));
  glEnd();
  EXPECT_EQ(read_back_buffer(0, 0, 400, 300).count(0x0000ff), 400 * 300);
  close_test_window();
  mnw = kept;
}

}  // namespace
