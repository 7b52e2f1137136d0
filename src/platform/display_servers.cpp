#include "platform/display_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/stop_signals.h"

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

// What a wait for a server came to: its answer, the deadline, or a stop signal.
enum class waited { answered, too_late, stopped };

// Waits until fd turns readable, the deadline passes or a stop signal is caught.
waited wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p[2] = {{fd, POLLIN, 0}, {platform_stop_descriptor(), POLLIN, 0}};
    const int ready = poll(p, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (platform_stop_signal()) return waited::stopped;
    if (ready > 0 && p[0].revents) return waited::answered;
    if (ready == 0 || (ready < 0 && errno != EINTR)) return waited::too_late;
  }
}

std::string seconds_text(int ms) {
  const int seconds = (ms + 999) / 1000;
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// One connection attempt, made on a thread of its own: xcb_connect cannot be given a time limit,
// and a server that takes the connection and never sends its set-up holds it for good. A look
// that gives up on it leaves the thread waiting; whatever it gets after that it closes itself.
struct x_attempt {
  std::mutex lock;
  bool abandoned = false;
  bool finished = false;
  xcb_connection_t* connection = nullptr;
  int screen = 0;
  int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~x_attempt() {
    if (done >= 0) close(done);
  }
};

void attempt_connection(const std::shared_ptr<x_attempt>& attempt) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  std::lock_guard<std::mutex> hold(attempt->lock);
  if (attempt->abandoned) {
    xcb_disconnect(connection);
    return;
  }
  attempt->connection = connection;
  attempt->screen = screen;
  attempt->finished = true;
  const uint64_t one = 1;
  (void)!write(attempt->done, &one, sizeof one);
}

// The connection to the X server DISPLAY names, or null with *refusal set to the reason it is not
// taken (empty where none answered) and *stopped set where a stop signal ended the wait.
xcb_connection_t* connect_x(int limit_ms, std::string* refusal, bool* stopped) {
  auto attempt = std::make_shared<x_attempt>();
  stderr_catch catcher;
  waited outcome = waited::answered;
  try {
    std::thread([attempt] { attempt_connection(attempt); }).detach();
    outcome = wait_readable(attempt->done, std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms));
  } catch (const std::system_error&) {
    // No thread to spare: the look waits as long as the server takes.
    attempt_connection(attempt);
  }
  std::string words = catcher.caught();
  xcb_connection_t* connection = nullptr;
  int screen = 0;
  {
    std::lock_guard<std::mutex> hold(attempt->lock);
    if (attempt->finished) {
      connection = attempt->connection;
      screen = attempt->screen;
    } else {
      attempt->abandoned = true;
    }
  }
  if (!connection) {
    *stopped = outcome == waited::stopped;
    if (outcome == waited::too_late) *refusal = "its X server did not answer within " + seconds_text(limit_ms);
    return nullptr;
  }
  if (xcb_connection_has_error(connection) == 0) {
    // Nothing of xcb's: another thread's words, which belong on standard error.
    if (!words.empty()) std::fputs(words.c_str(), stderr);
    // Xlib, which SDL's driver uses, refuses a screen the server does not have; so does the
    // look, also where the client library let it pass.
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    if (screen >= 0 && screen < screens) return connection;
    xcb_disconnect(connection);
    *refusal = "its X server has no screen " + std::to_string(screen);
    return nullptr;
  }
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    *refusal = "its X server has no screen " + std::to_string(screen);
    return nullptr;
  }
  std::replace(words.begin(), words.end(), '\n', ' ');
  while (!words.empty() && std::isspace(static_cast<unsigned char>(words.back()))) words.pop_back();
  *refusal = words;
  return nullptr;
}

// Whether the compositor's socket answers, found as the Wayland client library finds it: it
// takes the connection and answers a sync request (a display's first request, which every
// compositor answers at once) within the limit.
bool wayland_server_answers(int limit_ms, bool* stopped) {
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
  bool answers = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // wl_display (object 1) request 0, sync, with the new callback's id 2: 12 bytes, native order.
    const uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
    if (send(fd, sync, sizeof sync, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof sync)) {
      const waited outcome = wait_readable(fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms));
      *stopped = outcome == waited::stopped;
      char reply[8];
      answers = outcome == waited::answered && recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0;
    }
  }
  close(fd);
  return answers;
}

}  // namespace

display_servers::display_servers(int answer_limit_ms) {
  if (env_set("DISPLAY")) x_ = connect_x(answer_limit_ms, &refusal_, &stopped_);
  if (stopped_) return;
  wayland_ = (env_set("WAYLAND_DISPLAY") && wayland_server_answers(answer_limit_ms, &stopped_)) ||
             env_set("WAYLAND_SOCKET");
  if (stopped_) wayland_ = false;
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
