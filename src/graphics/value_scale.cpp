/*
 * Draws the palette's value scale: the maximum and minimum as numbers beside x, then each scale
 * point as a dot in its own colour.
 */
#include "graphics/value_scale.h"

#include <GL/gl.h>

#include "graphics/font.h"
#include "graphics/gl_state.h"
#include "graphics/text_draw.h"

void OGL_plot_value_scale(float x, float y, float minimum, float maximum, int decimals,
                          const std::vector<colr_class::scale_point>& points) {
  OGL_number(0, x + 4, y + 996, maximum, 5, decimals, font_regular);
  OGL_number(0, x + 4, y - 4, minimum, 5, decimals, font_regular);
  OGL_setstate(1, 0, 3, 5, 9, 11);
  glPointSize(4);
  glBegin(GL_POINTS);
  for (const colr_class::scale_point& p : points) {
    glColor3f(p.rgb[0], p.rgb[1], p.rgb[2]);
    // Points are offset by the screen origin, not by x and y.
    glVertex2f(p.x + mnw.origin_x, p.y + mnw.origin_y);
  }
  glEnd();
  // Point size goes back to 1 so that later point drawing is not left 4 pixels wide.
  glPointSize(1);
}
