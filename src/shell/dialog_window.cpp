/*
 * Each idle call redraws and swaps the held frame only when one is held, and input events are
 * dropped again on closing.
 */
#include "shell/dialog_window.h"

#include "graphics/held_picture.h"
#include "platform/window.h"

void shell_dialog_opening() { OGL_hold_window_pictures(); }

void shell_dialog_idle() {
  window_drop_input_events();
  if (OGL_draw_held_screen()) window_swap();
}

void shell_dialog_closed() {
  window_drop_input_events();
  OGL_release_held_pictures();
}
