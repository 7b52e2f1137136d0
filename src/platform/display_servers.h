// The display servers that DISPLAY and WAYLAND_DISPLAY name, looked at before anything is shown
// on them: the window's start-up and the native alert box both ask first whether a server
// answers, since what shows on a server that does not (SDL's off-screen driver, zenity) ends
// quietly as if it had been seen.
#pragma once

#include <string>

struct xcb_connection_t;

// One look at the servers, made when it is built. A connection to the X server is held for as
// long as this lives: an X server resets when its last client leaves and drops the connections
// that arrive while it does, so a look that closed before the program's own connection (SDL's,
// or the helper that draws the alert box) could leave that one refused on a busy machine, and
// a server started with -terminate would be gone every time.
class display_servers {
 public:
  display_servers();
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
  // An X server that refused the connection gives its reason, which the client library writes
  // straight to standard error: it is caught instead and kept here, on one line.
  const std::string& refusal() const { return refusal_; }

 private:
  xcb_connection_t* x_ = nullptr;
  bool wayland_ = false;
  std::string refusal_;
};

// The display variables that are set, as "DISPLAY=:1 and WAYLAND_DISPLAY=wayland-0".
std::string display_names();
