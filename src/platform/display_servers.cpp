#include "platform/display_servers.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// The words of an error inside the program's line, lower-cased at the start ("connection
// refused"). An error number's come from strerror_r (by way of the error category), which
// another thread's calls cannot overwrite.
std::string error_text(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// What a connection to the X server's socket came to, where xcb's own failed without a word from
// the server: xcb keeps no errno, so the socket is tried again as xcb tries it, to say why.
struct socket_look {
  bool took = false;       // the socket took the connection: the server closed it unanswered
  std::string reason;      // why it did not, for the program's line
  bool may_pass = false;   // a refusal that goes away once the server listens or has room again
};

// Refusals that a server starting (its socket bound, not yet listening) or a full listen queue
// gives, which the next try may not meet.
bool passing_error(int error) { return error == ECONNREFUSED || error == EAGAIN; }

// 0 where the socket at path (the name in the abstract namespace, or the file) takes a
// connection, else the error of the connect.
int connect_unix(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() + (abstract ? 0 : 1));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int error = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// The TCP port 6000 + number on host, every address the name has, as xcb tries them.
socket_look look_tcp(std::string host, int number) {
  socket_look look;
  const std::string port = std::to_string(6000 + number);
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (host.empty()) host = "localhost";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    hints.ai_flags |= AI_NUMERICHOST;
    hints.ai_family = AF_INET6;
  }
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0) {
    look.reason = "its X server's host " + host + " cannot be found: " +
                  error_text(lookup == EAI_SYSTEM ? std::generic_category().message(errno) : gai_strerror(lookup));
    return look;
  }
  int error = ECONNREFUSED;
  for (const addrinfo* a = found; a && !look.took; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    error = fd < 0 ? errno : connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (fd >= 0) close(fd);
    look.took = error == 0;
  }
  freeaddrinfo(found);
  if (!look.took) {
    look.reason = "its X server at " + host + " port " + port + " cannot be reached: " + error_text(std::generic_category().message(error));
    look.may_pass = passing_error(error);
  }
  return look;
}

// The socket DISPLAY names, tried as xcb tries it: a host (but "unix") or a transport named
// before a slash other than "unix" means TCP; else the local socket /tmp/.X11-unix/X<number>,
// first in the abstract namespace and then as a file, and for a display with neither host nor
// transport TCP on this machine after that. The reason told for a local display is the file's.
socket_look look_at_socket() {
  const char* name = std::getenv("DISPLAY");
  char* host_name = nullptr;
  int number = 0;
  if (!name || !xcb_parse_display(name, &host_name, &number, nullptr)) return {false, "it names no display", false};
  const std::string host = host_name;
  std::free(host_name);
  const char* slash = std::strrchr(name, '/');
  const std::string transport = slash ? std::string(name, slash) : "";
  if ((!slash || transport != "unix") && !host.empty() && host != "unix") {
    if (slash && transport != "tcp" && transport != "inet" && transport != "inet6") return {false, "it names no display", false};
    return look_tcp(host, number);
  }
  // No other transport reaches a local socket.
  if (slash && transport != "unix") return {false, "it names no display", false};
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  int error = connect_unix(path, true);
  if (error == ENOENT || error == ECONNREFUSED) error = connect_unix(path, false);
  if (error == 0) return {true, "", false};
  if (!slash && host.empty() && look_tcp(host, number).took) return {true, "", false};
  return {false, "its X server at " + path + " cannot be reached: " + error_text(std::generic_category().message(error)),
          passing_error(error)};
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
  socket_look socket;  // where xcb found no server to talk to
  int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~x_attempt() {
    if (done >= 0) close(done);
  }
};

void attempt_connection(const std::shared_ptr<x_attempt>& attempt) {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  socket_look socket;
  if (xcb_connection_has_error(connection) == XCB_CONN_ERROR) socket = look_at_socket();
  std::lock_guard<std::mutex> hold(attempt->lock);
  if (attempt->abandoned) {
    xcb_disconnect(connection);
    return;
  }
  attempt->connection = connection;
  attempt->screen = screen;
  attempt->socket = std::move(socket);
  attempt->finished = true;
  const uint64_t one = 1;
  (void)!write(attempt->done, &one, sizeof one);
}

// How the look tries again after a refusal that may pass: pauses that grow from the first to the
// longest, for as long as the time limit lasts.
struct x_retry {
  int first_pause_ms = 50;
  int longest_pause_ms = 400;
};

// What one attempt came to: the connection, or why there is none and whether that may pass.
struct x_outcome {
  xcb_connection_t* connection = nullptr;
  waited wait = waited::answered;
  std::string refusal;
  bool may_pass = false;
};

x_outcome try_connect_x(int limit_ms, std::chrono::steady_clock::time_point deadline) {
  auto attempt = std::make_shared<x_attempt>();
  stderr_catch catcher;
  x_outcome outcome;
  try {
    std::thread([attempt] { attempt_connection(attempt); }).detach();
    outcome.wait = wait_readable(attempt->done, deadline);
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
    if (outcome.wait == waited::too_late) outcome.refusal = "its X server did not answer within " + seconds_text(limit_ms);
    return outcome;
  }
  const int error = xcb_connection_has_error(connection);
  if (error == 0) {
    // Nothing of xcb's: another thread's words, which belong on standard error.
    if (!words.empty()) std::fputs(words.c_str(), stderr);
    // Xlib, which SDL's driver uses, refuses a screen the server does not have; so does the
    // look, also where the client library let it pass.
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    if (screen >= 0 && screen < screens) {
      outcome.connection = connection;
      return outcome;
    }
  }
  xcb_disconnect(connection);
  std::replace(words.begin(), words.end(), '\n', ' ');
  while (!words.empty() && std::isspace(static_cast<unsigned char>(words.back()))) words.pop_back();
  if (error == 0 || error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    outcome.refusal = "its X server has no screen " + std::to_string(screen);
  } else if (error == XCB_CONN_CLOSED_PARSE_ERR) {
    outcome.refusal = "it names no display";
  } else if (error == XCB_CONN_ERROR && !words.empty()) {
    // The server's own reason for refusing the connection.
    outcome.refusal = words;
  } else if (error == XCB_CONN_ERROR && attempt->socket.took) {
    // As an X server does that resets when its last client leaves: the next try finds it back.
    outcome.refusal = "its X server closed the connection without answering";
    outcome.may_pass = true;
  } else if (error == XCB_CONN_ERROR) {
    outcome.refusal = attempt->socket.reason;
    outcome.may_pass = attempt->socket.may_pass;
  } else if (error == XCB_CONN_CLOSED_MEM_INSUFFICIENT) {
    outcome.refusal = "the X client library ran out of memory";
  } else {
    outcome.refusal = "the X client library failed with error " + std::to_string(error);
  }
  return outcome;
}

// The connection to the X server DISPLAY names, or null with *refusal set to the reason it is not
// taken, or *stopped set where a stop signal ended the look. A refusal that may pass is tried
// again after a short pause while the time limit lasts.
xcb_connection_t* connect_x(int limit_ms, std::string* refusal, bool* stopped) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  const x_retry retry;
  for (int pause_ms = retry.first_pause_ms;; pause_ms = std::min(pause_ms * 2, retry.longest_pause_ms)) {
    x_outcome outcome = try_connect_x(limit_ms, deadline);
    if (outcome.connection) return outcome.connection;
    if (outcome.wait == waited::stopped) {
      *stopped = true;
      return nullptr;
    }
    if (outcome.may_pass && std::chrono::steady_clock::now() < deadline) {
      const auto pause_end = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms));
      const waited paused = wait_readable(-1, pause_end);
      if (paused == waited::stopped) {
        *stopped = true;
        return nullptr;
      }
      if (std::chrono::steady_clock::now() < deadline) continue;
    }
    *refusal = outcome.refusal;
    return nullptr;
  }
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
