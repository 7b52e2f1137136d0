/*
 * Reads the centred window region, at most 2048 pixels a side, into scratch_array as packed RGB
 * and, when saving, writes it under the next free "screenshot_N.png" name. The file counter lives
 * for the whole run, so each saved shot searches on from the last number used; reset_screenshots
 * puts it back to -1.
 */
#include "graphics/screenshot.h"

#include <GL/gl.h>

#include <algorithm>

#include "files/file_ops.h"
#include "graphics/image_desc.h"
#include "graphics/image_png.h"
#include "runtime/conversions.h"
#include "runtime/log_text.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"

namespace {
// What the screenshots keep for the run.
struct screenshot_state {
  int counter = -1;  // the number of the last screenshot's file; the first of a run is 0
};
screenshot_state shots;
}  // namespace

// Clamps each side to 0..2048 and centres what is left; for a 2560 x 1440 window this gives w
// 2048, h 1440, x 256, y 0.
void screenshot_region(int draw_w, int draw_h, int* x, int* y, int* w, int* h) {
  *w = std::max(0, std::min(draw_w, 2048));
  *h = std::max(0, std::min(draw_h, 2048));
  *x = (draw_w - *w) / 2;
  *y = (draw_h - *h) / 2;
}

// Names already taken, as files or folders, are skipped and their numbers used up, so the counter
// ends on the returned number.
std::string next_screenshot_name(int* counter) {
  for (;;) {
    ++*counter;
    char digits[16];
    int_to_str(*counter, digits, 1, 0);
    std::string name = std::string("screenshot_") + digits + ".png";
    if (!file_exists(name) && !dir_exists(name)) return name;
  }
}

int OGL_screenshot(int save) {
  int x, y, w, h;
  screenshot_region(mnw.draw_w, mnw.draw_h, &x, &y, &w, &h);
  // A window with a zero side, or no scratch buffer to read into, warns and returns 1 without
  // touching GL.
  if (!scratch_array || w < 1 || h < 1) {
    xer << "WARNING: no screenshot of a window of " << mnw.draw_w << " x " << mnw.draw_h << " pixels." << std::endl;
    return 1;
  }
  // Rows of 3 bytes a pixel: an odd width needs byte packing.
  GLint alignment = 4;
  // The caller's pack alignment is read first and restored after the read, so other read-backs
  // keep their setting.
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, scratch_array);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  if (!save) return 0;
  const std::string name = next_screenshot_name(&shots.counter);
  if (!write_png_to_disk(name, w, h, 3)) {
    xer << "WARNING: the screenshot could not be written to " << log_text(name) << "." << std::endl;
    return 1;
  }
  return 0;
}

void reset_screenshots() { shots = {}; }
