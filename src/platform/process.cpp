#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/stop_signals.h"

extern char** environ;

int platform_spawn(const std::vector<std::string>& argv, bool search_path, pid_t* pid,
                   int* out_fd) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (out_fd && pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);

  // We ignore SIGPIPE for our sockets; a child must not inherit that or a blocked signal.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def, none;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t child = 0;
  int rc = search_path ? posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ)
                       : posix_spawn(&child, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd) {
    close(pipe_fds[1]);
    if (rc != 0) close(pipe_fds[0]); else *out_fd = pipe_fds[0];
  }
  if (rc == 0 && pid) *pid = child;
  return rc;
}

void platform_close_on_exec_all() {
#ifdef CLOSE_RANGE_CLOEXEC
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  // Older kernels: walk our own descriptor table.
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (*end || end == e->d_name || fd <= 2 || fd == own) continue;
    int flags = fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(d);
}

std::string platform_find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string p = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= p.size();) {
    size_t colon = p.find(':', start);
    if (colon == std::string::npos) colon = p.size();
    std::string dir = p.substr(start, colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
}

namespace {

// Starts a helper that the kernel ends when the calling thread ends. Its standard output goes to
// a pipe whose read end (close-on-exec) is returned in *out_fd. 0, or the errno of the failed
// start, exec included (reported back over a close-on-exec pipe).
int spawn_helper(const std::vector<std::string>& argv, pid_t* pid, int* out_fd) {
  if (argv.empty()) return EINVAL;
  const std::string program = platform_find_program(argv[0]);
  if (program.empty()) return ENOENT;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int output[2] = {-1, -1}, report[2] = {-1, -1};
  if (pipe2(output, O_CLOEXEC) != 0) return errno;
  if (pipe2(report, O_CLOEXEC) != 0) {
    const int e = errno;
    close(output[0]);
    close(output[1]);
    return e;
  }
  // No handler of ours may run in the child before it has set up its signals.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe in the child of a threaded process, up to the exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the program ended before the line above
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, nullptr);  // ignored here for our sockets; the helper gets it back
    dup2(output[1], STDOUT_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), args.data(), environ);
    const int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(output[1]);
  close(report[1]);
  int exec_errno = 0;
  ssize_t got;
  while ((got = read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (child < 0 || got == sizeof exec_errno) {
    if (child > 0) waitpid(child, nullptr, 0);
    close(output[0]);
    return child < 0 ? fork_errno : exec_errno;
  }
  *pid = child;
  *out_fd = output[0];
  return 0;
}

// Takes what is waiting in the pipe; false once it has ended (or failed).
bool take_output(int fd, std::string* out) {
  char buf[4096];
  const ssize_t got = read(fd, buf, sizeof buf);
  if (got > 0) {
    if (out) out->append(buf, static_cast<size_t>(got));
    return true;
  }
  return got < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

int platform_run(const std::vector<std::string>& argv, std::string* out, int* status,
                 void (*idle)()) {
  pid_t pid = 0;
  int fd = -1;
  if (int rc = spawn_helper(argv, &pid, &fd)) return rc;
  // The child's end is readable once it has ended, where the kernel offers that; elsewhere the
  // wait looks every 15 ms.
  const int ended_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const int tick_ms = idle || ended_fd < 0 ? 15 : -1;
  bool open = true;
  int wstatus = 0;
  std::chrono::steady_clock::time_point kill_at{};
  bool stopping = false;
  for (;;) {
    const pid_t w = waitpid(pid, &wstatus, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) break;
    if (!stopping && platform_stop_signal()) {
      stopping = true;
      kill(pid, SIGTERM);
      kill_at = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    }
    if (stopping && std::chrono::steady_clock::now() >= kill_at) kill(pid, SIGKILL);
    pollfd p[3] = {{open ? fd : -1, POLLIN, 0}, {ended_fd, POLLIN, 0}, {stopping ? -1 : platform_stop_descriptor(), POLLIN, 0}};
    if (poll(p, 3, stopping ? 15 : tick_ms) > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)))
      open = take_output(fd, out);
    if (idle) idle();
  }
  // What the helper wrote just before it ended; a descendant that still holds the pipe is not
  // waited for.
  while (open) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    open = take_output(fd, out);
  }
  close(fd);
  if (ended_fd >= 0) close(ended_fd);
  if (status) {
    if (WIFEXITED(wstatus)) *status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) *status = 128 + WTERMSIG(wstatus);
    else *status = -1;
  }
  return 0;
}

namespace {
// The browsers started by platform_open_web_page that have not been seen to end.
struct process_state {
  std::vector<pid_t> browser_children;
};
process_state processes;
}  // namespace

bool platform_is_web_address(const std::string& url) {
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool platform_open_web_page(const std::string& url) {
  std::vector<pid_t>& browser_children = processes.browser_children;
  for (size_t i = 0; i < browser_children.size();) {
    if (waitpid(browser_children[i], nullptr, WNOHANG) != 0)
      browser_children.erase(browser_children.begin() + static_cast<long>(i));
    else
      ++i;
  }
  if (!platform_is_web_address(url)) return false;
  pid_t pid;
  if (platform_spawn({"xdg-open", url}, true, &pid) != 0) return false;
  browser_children.push_back(pid);
  return true;
}

void platform_reset_processes() { processes = {}; }
