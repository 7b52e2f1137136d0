// Copies of the window's pictures for the time the program cannot draw new frames (a native
// dialog runs, and the frame that opened it waits for its answer), and for a swap in the middle
// of a frame (a clicked button shown pressed before its click is acted on): the picture the
// window shows, to put back whenever the window must be drawn again, and the frame half drawn in
// the back buffer, to carry on with once the wait is over. Each copy lives in a texture of its
// own under a fixed reference, made by the hold and deleted by the release. Every GL state they
// change goes back as it was, or through the state caches, so the caches stay true. Main thread,
// with the window's context current.
#pragma once

enum { held_screen_texture = 412, held_frame_texture = 413 };

// Copies the back buffer, and the picture the window shows as the display server has it (where
// it keeps one to read, platform/window.h; GL's front buffer cannot be read back on every
// driver). A copy the driver refuses (a window larger than its largest texture, say) is not
// held: nothing at all when the back buffer cannot be copied. Nothing without a window.
void OGL_hold_window_pictures();
// For a swap in the middle of a frame: holds both pictures as above and draws the window's
// picture over the whole back buffer, so that what is drawn before the swap shows over the page
// as the window showed it, whole, rather than over the frame's first half. False, holding and
// drawing nothing, where that picture cannot be had (the caller swaps the half frame then).
// OGL_release_held_pictures puts the frame under way back after the swap.
bool OGL_hold_frame_behind_shown_picture();
// Draws the held picture of the window over the whole back buffer, for the swap that follows.
// False, drawing nothing, when none is held.
bool OGL_draw_held_screen();
// Puts the held frame back into the back buffer and deletes both copies. A window whose size
// changed meanwhile gets the 2-D set-up of its new size (drawable size, viewport and
// projection, as start-up makes them) instead of the viewport of its old one.
void OGL_release_held_pictures();
