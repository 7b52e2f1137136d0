/*
 * Starts a program from an argument vector with pipes on its three standard streams. One poll loop
 * feeds it input while collecting its output and errors, then the function waits for its exit
 * status. md5sum_of and holds_within build on it, for checksums and for waiting on work the test
 * does not own.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

process_result run_process(const std::vector<std::string>& argv, const std::string& input,
                           const std::vector<std::string>& extra_env,
                           const std::string& working_dir) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child, except where the dup2 actions below place them
  // on 0, 1 and 2.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.push_back(*e);
  // Each extra entry replaces any inherited entry with the same name and "=" before it is
  // appended, so "LANG=C" drops the inherited LANG= line.
  for (auto& e : extra_env) {
    auto eq = e.find('=');
    for (auto it = env_store.begin(); it != env_store.end();) {
      if (it->compare(0, eq + 1, e, 0, eq + 1) == 0) it = env_store.erase(it); else ++it;
    }
    env_store.push_back(e);
  }
  std::vector<char*> env;
  for (auto& e : env_store) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copies now. Closing the parent's copies of the child's ends lets the
  // reads below see end of file once the child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  process_result result;
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }

  size_t written = 0;
  // With no input the child sees end of file at once instead of blocking on a read.
  if (input.empty()) close(in_pipe[1]);
  bool in_open = !input.empty();
  bool out_open = true, err_open = true;
  char buf[65536];
  // All open ends are polled together, so a child that fills one pipe while the test writes
  // another does not stall both sides.
  while (out_open || err_open || in_open) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
    if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
    if (in_open) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
    if (poll(fds, n, -1) < 0) continue;
    auto drain = [&](int i, int fd, std::string& into, bool& open) {
      if (i < 0 || !fds[i].revents) return;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got <= 0) open = false; else into.append(buf, static_cast<size_t>(got));
    };
    drain(out_i, out_pipe[0], result.out, out_open);
    drain(err_i, err_pipe[0], result.err, err_open);
    if (in_i >= 0 && fds[in_i].revents) {
      ssize_t put = write(in_pipe[1], input.data() + written, input.size() - written);
      // A failed write also closes standard input, so the loop still ends.
      if (put <= 0 || (written += static_cast<size_t>(put)) == input.size()) {
        close(in_pipe[1]);
        in_open = false;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // This is the same encoding process_result documents: SIGKILL gives 128 + 9 = 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string md5sum_of(const std::string& path) {
  auto r = run_process({"md5sum", "--", path});
  if (r.exit_code != 0 || r.out.size() < 32) throw std::runtime_error("md5sum failed: " + r.err);
  // md5sum prints the 32 hex digits first, then the file name.
  return r.out.substr(0, 32);
}

bool holds_within(const std::function<bool()>& done, double seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    // This is checked after done, so done is tried at least once even when seconds is 0.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
