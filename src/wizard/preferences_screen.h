// The installer's preferences screen: stream count, action log, proxy, beta line and download
// platform, edited in place in stg and the HTTP client and kept in the preference file at
// shut-down. Opened by the wizard's Preferences button. Main thread only.
#pragma once

// Runs the modal screen (shell screen 2) until the user closes it.
void handle_prefs();

// One frame of the screen's widgets (without the shell's frame), for tests.
void prefs_draw_frame();
