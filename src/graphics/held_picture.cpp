#include "graphics/held_picture.h"

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "graphics/draw_2d.h"
#include "graphics/gl_state.h"
#include "platform/window.h"
#include "runtime/shell_records.h"

namespace {

struct held_pictures {
  bool screen = false;
  bool frame = false;
  int width = 0;
  int height = 0;
};
held_pictures held;

void bind_copy_texture(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  // One level, drawn pixel for pixel: without these the texture would wait for mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The copy over the whole back buffer, whatever screen, scissor box or matrices the frame has.
void draw_copy(GLuint texture) {
  // Through the caches, so that they know the switches the drawing leaves behind.
  OGL_setstate(1, 1, 3, 4, 9, 11);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDrawBuffer(GL_BACK);
  glViewport(0, 0, held.width, held.height);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(0.0, held.width, 0.0, held.height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const float w = static_cast<float>(held.width), h = static_cast<float>(held.height);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(1, 0);
  glVertex2f(w, 0);
  glTexCoord2f(1, 1);
  glVertex2f(w, h);
  glTexCoord2f(0, 1);
  glVertex2f(0, h);
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glPopAttrib();
}

// Whether the texture bound to GL_TEXTURE_2D has a first level of this size: a copy the driver
// refused (too large for it, out of memory) leaves it with none.
bool bound_texture_is(int width, int height) {
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  return w == width && h == height;
}

void delete_copies() {
  const GLuint names[2] = {held_screen_texture, held_frame_texture};
  // Neither is bound on any unit: every drawing of them put the unit's own texture back.
  glDeleteTextures(2, names);
}

// The hold; with screen_needed, nothing is held unless the window's picture is.
bool hold(bool screen_needed) {
  if (held.frame || !window_is_open()) return false;
  int width = 0, height = 0;
  window_drawable_size(&width, &height);
  if (width <= 0 || height <= 0) return false;
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  if (width > largest || height > largest) return false;
  std::vector<uint8_t> shown;
  int w = 0, h = 0;
  const bool screen_read = window_read_shown_picture(&shown, &w, &h) && w == width && h == height;
  if (screen_needed && !screen_read) return false;

  // The pixel-store state is the client's: GL_PIXEL_MODE_BIT does not cover it.
  glPushAttrib(GL_PIXEL_MODE_BIT | GL_TEXTURE_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glReadBuffer(GL_BACK);
  bind_copy_texture(held_frame_texture);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 0, 0, width, height, 0);
  held.frame = bound_texture_is(width, height);
  if (held.frame && screen_read) {
    bind_copy_texture(held_screen_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    held.screen = bound_texture_is(w, h);
  }
  glPopClientAttrib();
  glPopAttrib();
  if (!held.frame || (screen_needed && !held.screen)) {
    delete_copies();
    held = {};
    return false;
  }
  held.width = width;
  held.height = height;
  return true;
}

}  // namespace

void OGL_hold_window_pictures() { hold(false); }

bool OGL_hold_frame_behind_shown_picture() {
  if (!hold(true)) return false;
  draw_copy(held_screen_texture);
  return true;
}

bool OGL_draw_held_screen() {
  if (!held.screen) return false;
  draw_copy(held_screen_texture);
  return true;
}

void OGL_release_held_pictures() {
  if (!held.frame) return;
  draw_copy(held_frame_texture);
  delete_copies();
  const int width = held.width, height = held.height;
  held = {};
  // The viewport the frame had was made for the window's size when it was held; a window resized
  // while a dialog was open needs the one of its size now, or the program would go on drawing
  // into a corner of it.
  int w = 0, h = 0;
  window_drawable_size(&w, &h);
  if (w > 0 && h > 0 && (w != width || h != height)) {
    mnw.draw_w = w;
    mnw.draw_h = h;
    OGL_pix_specs(0);
  }
}
