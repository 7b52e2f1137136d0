// What the release builder needs of the window: its one-line progress display and the key that
// stops a build. The builder blocks the frame loop, so these are its only contact with the
// user. Declared here, below the window; the program's start installs the shell's drawing and
// key poll as hooks (install_engine_hooks, wizard/program_start.h; unit tests install a double
// that records the lines). Without hooks the line goes to
// standard output and no key stops a build.
#pragma once

#include <string>

// Draws the status line and the path below it across the top of the window and swaps buffers.
void builder_draw_progress(const std::string& status, const std::string& path);

// Takes one pending event of the window; 1 when it is a key-down (or auto-repeat) of 'q'.
int builder_poll_key_q();

// Whether a stop signal (SIGTERM, SIGINT, SIGHUP) asks the build to end. It ends as Q ends it,
// with what it made taken away, but with no alert: nobody at the builder asked for one. The
// log says why; the program then ends with status 1.
bool builder_stopped();

void set_builder_display(void (*draw)(const std::string& status, const std::string& path),
                         int (*poll_key_q)());
