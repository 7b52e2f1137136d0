// The display servers that DISPLAY and WAYLAND_DISPLAY name, looked at before anything is shown
// on them: the window's start-up and the native alert box both ask first whether a server
// answers, since what shows on a server that does not (SDL's off-screen driver, zenity) ends
// quietly as if it had been seen.
#pragma once

#include <string>

struct xcb_connection_t;

// How long a server has to answer a connection before the look counts it as one that does not
// answer. A socket that takes the connection and then says nothing (a frozen server, or a
// stale socket file another program holds) would otherwise keep the program waiting for good.
enum { display_answer_limit_ms = 5000 };

// One look at the servers, made when it is built. A connection to the X server is held for as
// long as this lives: an X server resets when its last client leaves and drops the connections
// that arrive while it does, so a look that closed before the program's own connection (SDL's,
// or the helper that draws the alert box) could leave that one refused on a busy machine, and
// a server started with -terminate would be gone every time.
// The look ends early when a stop signal is caught (stop_signals.h); it then counts no server.
class display_servers {
 public:
  explicit display_servers(int answer_limit_ms = display_answer_limit_ms);
  ~display_servers();
  display_servers(const display_servers&) = delete;
  display_servers& operator=(const display_servers&) = delete;

  // The X server DISPLAY names accepted a connection. A connection made with xcb: SDL's X11
  // driver calls XInitThreads, which must come before any other Xlib call of the process.
  bool x_answers() const { return x_ != nullptr; }
  // The compositor's socket that WAYLAND_DISPLAY names (a path, or a name in XDG_RUNTIME_DIR)
  // accepts a connection, or a compositor that started the program handed it one in
  // WAYLAND_SOCKET.
  bool wayland_answers() const { return wayland_; }
  bool any_answers() const { return x_answers() || wayland_answers(); }
  // Why the X server named is not taken, on one line: the reason a server that refused the
  // connection gave (which the client library writes straight to standard error: it is caught
  // instead), or that it did not answer in time, or that it has no such screen as DISPLAY names,
  // or why its socket could not be reached ("its X server at /tmp/.X11-unix/X4 cannot be
  // reached: no such file or directory"), or that DISPLAY names no display. A refusal that may
  // pass (the socket refused the connection, as one does whose server is starting, or the server
  // closed it unanswered, as one does that resets) is tried again after a short pause for as
  // long as the time limit lasts. Empty where DISPLAY is not set, and where a stop signal ended
  // the look.
  const std::string& refusal() const { return refusal_; }
  // A stop signal ended the look before the servers had answered.
  bool stopped() const { return stopped_; }

 private:
  xcb_connection_t* x_ = nullptr;
  bool wayland_ = false;
  bool stopped_ = false;
  std::string refusal_;
};

// The display variables that are set, as "DISPLAY=:1 and WAYLAND_DISPLAY=wayland-0".
std::string display_names();
