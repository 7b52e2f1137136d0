// Copies of the window's pictures for the time the program cannot draw new frames (a native
// dialog runs, and the frame that opened it waits for its answer): the picture the window shows,
// to put back whenever the window must be drawn again, and the frame half drawn in the back
// buffer, to carry on with once the wait is over. Each copy lives in a texture of its own under
// a fixed reference, made by the hold and deleted by the release. Every GL state they change
// goes back as it was, or through the state caches, so the caches stay true. Main thread, with
// the window's context current.
#pragma once

enum { held_screen_texture = 412, held_frame_texture = 413 };

// Copies the back buffer, and the picture the window shows as the display server has it (where
// it keeps one to read, platform/window.h; GL's front buffer cannot be read back on every
// driver). Nothing without a window.
void OGL_hold_window_pictures();
// Draws the held picture of the window over the whole back buffer, for the swap that follows.
// False, drawing nothing, when none is held.
bool OGL_draw_held_screen();
// Puts the held frame back into the back buffer and deletes both copies.
void OGL_release_held_pictures();
