// Requests from outside to stop: SIGTERM (the system, a logout, `timeout`, `kill`), SIGINT
// (Ctrl-C in the terminal that started the program) and SIGHUP (that terminal closed, or the
// session ended). They stand in for the quit event a desktop sends its applications: each is
// caught and noted, and the program stops where it waits, as it does for the window's own Quit,
// only without asking anybody, since nobody at the window asked for it. The first one counts;
// later ones find the stop already under way.
//
// A main thread held in a call to a display server that stopped answering (a frozen X server)
// never comes back to look at the stop: the watch, a thread of its own, gives the main thread a
// grace period to take the stop up, and ends the process by the signal's own default action when
// it has not, after an emergency end that needs no display.
//
// Not done on Linux: nothing catches SIGKILL, which ends the process where it stands. What
// the program starts and waits for (its alert box, its file dialogs) is started so that it ends
// with the process all the same (process.h).
#pragma once

// Installs the handlers and forgets a signal an earlier start caught. Called at start-up, before
// SDL sets up its events: SDL leaves a signal alone when it already has a handler, and its own
// would turn the signal into a quit event that nothing reads while the program waits outside its
// frames. Where the program's main() has set the watch (platform_watch_stop_signals), a signal
// caught since then is kept: it came in this start.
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

// The watch over a stop. How long the main thread has, from the signal (or from its last move
// between the places below), to end by itself where a display may hold it.
enum { stop_grace_ms = 5000 };

// Where the main thread is, as the watch sees it.
enum class main_thread_place {
  // Where a display may hold it: the frames, the window, an alert box. The place it starts in.
  display,
  // At a look at the install disc or a wait for its copy, where a drive that stops answering (a
  // scratched disc) may hold it. Watched as the display is: the grace period, then the end.
  disc,
  // At work that needs no display and may outlast the grace period, and that looks at the stop
  // itself: the stop's clean end stopping the installs and deleting a partial copy, a release
  // build. The watch waits for as long as it takes.
  display_free,
  // The program ends: nothing is left to watch.
  finished,
};
// Moves the main thread to a place; returns the place it was in.
main_thread_place platform_stop_watch_place(main_thread_place place);
// Where the main thread is now.
main_thread_place platform_main_thread_place();
// The main thread at a place for as long as the mark lives; then back where it was.
class main_thread_place_mark {
 public:
  explicit main_thread_place_mark(main_thread_place place) : was_(platform_stop_watch_place(place)) {}
  ~main_thread_place_mark() { platform_stop_watch_place(was_); }
  main_thread_place_mark(const main_thread_place_mark&) = delete;
  main_thread_place_mark& operator=(const main_thread_place_mark&) = delete;

 private:
  main_thread_place was_;
};

// Catches the stop signals (as platform_catch_stop_signals) and starts the watch, once per
// process. Called first thing in the program's main(), so that a signal from then on is noted
// and taken up by the start-up.
void platform_watch_stop_signals();

// What the watch runs before it ends the process: the part of the program's clean end that needs
// no display (a partial copy deleted, the log's lines). It runs on the watch's thread while the
// main thread is held where it stands, so it takes no lock the main thread may hold and calls
// nothing of the display. Null: none.
void platform_set_stop_emergency(void (*emergency)(int signal_number));
