#include "graphics/held_picture.h"

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "graphics/gl_state.h"
#include "platform/window.h"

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

}  // namespace

void OGL_hold_window_pictures() {
  if (held.frame || !window_is_open()) return;
  window_drawable_size(&held.width, &held.height);
  if (held.width <= 0 || held.height <= 0) return;
  glPushAttrib(GL_PIXEL_MODE_BIT | GL_TEXTURE_BIT);
  glReadBuffer(GL_BACK);
  bind_copy_texture(held_frame_texture);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 0, 0, held.width, held.height, 0);
  held.frame = true;
  std::vector<uint8_t> shown;
  int w = 0, h = 0;
  if (window_read_shown_picture(&shown, &w, &h) && w == held.width && h == held.height) {
    bind_copy_texture(held_screen_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    held.screen = true;
  }
  glPopAttrib();
}

bool OGL_draw_held_screen() {
  if (!held.screen) return false;
  draw_copy(held_screen_texture);
  return true;
}

void OGL_release_held_pictures() {
  if (!held.frame) return;
  draw_copy(held_frame_texture);
  const GLuint names[2] = {held_screen_texture, held_frame_texture};
  // Neither is bound on any unit: every drawing of them put the unit's own texture back.
  glDeleteTextures(2, names);
  held = {};
}
