// Requests from outside to stop: SIGTERM (the system, a logout, `timeout`, `kill`), SIGINT
// (Ctrl-C in the terminal that started the program) and SIGHUP (that terminal closed, or the
// session ended): the system's ways of asking the program to quit. Each is caught and noted,
// and the program stops where it waits, as it does for the window's own Quit, only without
// asking anybody, since nobody at the window asked for it. The first one counts; later ones
// find the stop already under way.
//
// Not done on Linux: nothing catches SIGKILL, which ends the process where it stands. What
// the program starts and waits for (its alert box, its file dialogs) is started so that it ends
// with the process all the same (process.h).
#pragma once

// Installs the handlers and forgets a signal an earlier start caught. Called at start-up, before
// SDL sets up its events: SDL leaves a signal alone when it already has a handler, and its own
// would turn the signal into a quit event that nothing reads while the program waits outside its
// frames.
void platform_catch_stop_signals();

// The first stop signal caught since start-up (SIGTERM, SIGINT or SIGHUP), or 0.
int platform_stop_signal();

// A descriptor that turns readable once a stop signal has been caught, for a wait that polls
// (the look at the display server, the alert box, a dialog's helper). -1 before
// platform_catch_stop_signals.
int platform_stop_descriptor();

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
const char* platform_signal_name(int signal_number);

// Puts back the default actions and forgets a caught signal.
void platform_release_stop_signals();
