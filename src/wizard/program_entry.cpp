// The installer's entry: starts the shell, runs the wizard's frames and shuts down.
#include <unistd.h>

#include <cstdio>

#include "graphics/movie_gl_capture.h"
#include "graphics/movie_recorder.h"
#include "install/release_builder.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "runtime/shell_services.h"
#include "runtime/thread_layer.h"
#include "shell/event_proc.h"
#include "shell/frame_parts.h"
#include "shell/startup.h"
#include "wizard/partial_copy.h"
#include "wizard/program_start.h"
#include "wizard/wizard_driver.h"

// Set in the program's own entry file: 1 only in the release builder.
extern const int is_build;

int skyrill_main(int argc, char** argv) {
  int status = 0;
  // What this process inherited (a disc relaunch's folder lock, whatever a shell or build script
  // left open) stays here, never passed on to the programs it starts (an alert's box).
  platform_close_on_exec_all();
  install_engine_hooks();
  if (is_build) {
    // The release builder runs where there is no display (build machines, CI).
    MACIBM_init_without_window(argc, argv);
    THREAD_make_workers();
    // The build needs no display and looks at a stop itself, however long its files take; only
    // its boxes may be held by one (the shell's alert marks them).
    platform_stop_watch_place(main_thread_place::display_free);
    status = release_builder_main(argc, argv);
  } else {
    relaunch_from_disc_copy();
    tidy_temporary_folders();
    // The wizard is the frame's per-frame function; the window's close request takes the
    // wizard's cancel path.
    shell_use_frame_parts();
    frame_parts.app_update = APP_update;
    frame_parts.while_frame_renders = wizard_while_frame_renders;
    frame_parts.app_handlemenu = APP_handlemenu;
    frame_parts.on_quit = wizard_cancel_work;
    frame_parts.may_quit = wizard_may_quit;
    frame_parts.on_stop = wizard_stop_work;
    frame_parts.on_stop_held = wizard_stop_held;
    wizard_before_shell();
    MACIBM_init(argc, argv);
    // The movie recorder captures the window through its GL context, made by the start-up.
    // It lives as long as the program (the recorder keeps the pointer).
    qtim_set_capture(new movie_gl_capture(movie_gl_capture::pbo_wanted(), {}));
    install_shell_page_calls();
    wizard_startup(argc, argv);
    while (!app_done) MACIBM_event_proc();
    // The work stops with no display, however long that takes; the window's close after it is
    // given the stop's grace period again.
    platform_stop_watch_place(main_thread_place::display_free);
    // A stop signal ends an install as its question's Cancel does: nobody at the window asked.
    if (platform_stop_signal()) wizard_stop_work();
    // However the loop ended, the last page's workers stop before the globals go.
    wizard_cancel_work();
    platform_stop_watch_place(main_thread_place::display);
    // A running recording is finished and its compressor ended while the context still exists.
    qtim.stop_thread();
  }
  MACIBM_finishup(1);
  platform_stop_watch_place(main_thread_place::finished);
  // A stopped build may leave workers inside their files (one held for good by a file whose data
  // never comes): the process ends here, its log closed and its temporary folder removed as the
  // exit would, before the globals they use go.
  if (is_build && release_builder_left_workers()) {
    platform_remove_temp_folder();
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}
