#include "platform/display_servers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Standard error led into a pipe for as long as this lives; caught() ends that and gives what
// was written meanwhile. Where it cannot be led away, it is left as it is.
class stderr_catch {
 public:
  stderr_catch() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // A pipe end numbered 2 or less means standard error (or input or output) was closed.
    if (pipe_[0] > STDERR_FILENO && pipe_[1] > STDERR_FILENO) saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(pipe_[1], STDERR_FILENO) < 0) end();
  }
  stderr_catch(const stderr_catch&) = delete;
  stderr_catch& operator=(const stderr_catch&) = delete;
  ~stderr_catch() { end(); }
  std::string caught() {
    std::string text;
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(pipe_[1]);
      pipe_[1] = -1;
      char buffer[256];
      for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    }
    end();
    return text;
  }

 private:
  void end() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    for (int& fd : pipe_)
      if (fd >= 0) {
        close(fd);
        fd = -1;
      }
  }
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

// The connection to the X server DISPLAY names, or null with *refusal set to the reason the
// server gave (empty where none answered).
xcb_connection_t* connect_x(std::string* refusal) {
  stderr_catch catcher;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  std::string words = catcher.caught();
  if (xcb_connection_has_error(connection) == 0) {
    // Nothing of xcb's: another thread's words, which belong on standard error.
    if (!words.empty()) std::fputs(words.c_str(), stderr);
    return connection;
  }
  xcb_disconnect(connection);
  std::replace(words.begin(), words.end(), '\n', ' ');
  while (!words.empty() && std::isspace(static_cast<unsigned char>(words.back()))) words.pop_back();
  *refusal = words;
  return nullptr;
}

// Whether the compositor's socket accepts a connection, found as the Wayland client library
// finds it.
bool wayland_server_answers() {
  std::string path = std::getenv("WAYLAND_DISPLAY");
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

}  // namespace

display_servers::display_servers() {
  if (env_set("DISPLAY")) x_ = connect_x(&refusal_);
  wayland_ = (env_set("WAYLAND_DISPLAY") && wayland_server_answers()) || env_set("WAYLAND_SOCKET");
}

display_servers::~display_servers() {
  if (x_) xcb_disconnect(x_);
}

std::string display_names() {
  std::string names;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (env_set(name)) names += std::string(names.empty() ? "" : " and ") + name + "=" + std::getenv(name);
  return names;
}
