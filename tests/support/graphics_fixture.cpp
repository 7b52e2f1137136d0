/*
 * Starts the graphics layer once per suite after the base setup opens the window; each test's
 * SetUp puts back the screen, origin and colours an earlier test may have changed.
 */
#include "support/graphics_fixture.h"

#include "graphics/draw_2d.h"
#include "graphics/gl_capabilities.h"
#include "graphics/gl_context.h"
#include "graphics/gl_state.h"
#include "runtime/shell_records.h"
#include "support/shell_double.h"

void start_test_graphics(int width, int height) {
  shell_double::reopen_log();
  OGL_extensions::init_entry_points();
  // A fresh object, so detection starts from nothing before it runs on this context.
  glExt = OGL_extensions();
  glExt.init_extensions();
  OGL_forget_context();
  mnw.draw_w = width;
  mnw.draw_h = height;
  mnw.topwi = 0;
  mnw.origin_x = 0;
  mnw.origin_y = 0;
  OGL_pix_specs(0);
  OGL_nrml_colors();
}

void gl_graphics_test::SetUpTestSuite() {
  gl_display_test::SetUpTestSuite();
  start_test_graphics(1024, 768);
}

void gl_graphics_test::SetUp() {
  gl_display_test::SetUp();
  mnw.topwi = 0;
  mnw.origin_x = 0;
  mnw.origin_y = 0;
  OGL_pix_specs(0);
  OGL_nrml_colors();
}
