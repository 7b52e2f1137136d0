/* Loaded into the real program with LD_PRELOAD: Xlib's XOpenDisplay finds no server, as SDL's
   X11 driver opens its connections with it, while a connection made with xcb alone still
   succeeds. So the X server answers and SDL's video cannot start on it. */
#include <stddef.h>

void* XOpenDisplay(const char* name) {
  (void)name;
  return NULL;
}
