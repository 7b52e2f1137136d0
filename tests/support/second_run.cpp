/*
 * Starts this test binary again as a child process that runs only the current test with a role
 * variable set, and joins the two through a pair of pipes used as a one-shot gate. The child
 * announces its arrival by writing a byte and then waits for the parent to close its end; the
 * parent reads that byte, closes its end to release the child, and reaps the exit status. Both
 * sides rely on end of file, so a process that ends frees the other from waiting.
 */
#include "support/second_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

const char* const role_variable = "SKY_SECOND_RUN_ROLE";
// The descriptors the started run finds its two pipe ends at.
constexpr int at_gate_fd = 100, go_fd = 101;

// readlink does not terminate the text, so only its n bytes are used; a failure gives "", and
// posix_spawn then fails.
std::string own_program() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

second_run::second_run(const std::string& role, const std::vector<std::string>& env) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string output = dir_.path() + "output.txt";
  std::vector<std::string> args = {own_program(),
                                   std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name(),
                                   "--gtest_color=no"};
  std::vector<std::string> vars;
  // Any inherited role variable is dropped, so the child gets the given role once, followed by the
  // extra variables.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, role_variable, std::strlen(role_variable)) != 0) vars.push_back(*e);
  vars.push_back(std::string(role_variable) + "=" + role);
  vars.insert(vars.end(), env.begin(), env.end());

  int at_gate[2], go[2];
  // Close-on-exec keeps the parent's own ends out of the child: were the child to inherit the
  // write end of go, its read in second_run_gate would never see end of file. The dup2 copies at
  // 100 and 101 lose the flag and survive exec.
  if (pipe2(at_gate, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return;
  }
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawn_file_actions_adddup2(&actions, at_gate[1], at_gate_fd);
  posix_spawn_file_actions_adddup2(&actions, go[0], go_fd);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so when the child ends, a read on at_gate_ returns end of
  // file instead of blocking.
  close(out);
  close(at_gate[1]);
  close(go[0]);
  at_gate_ = at_gate[0];
  go_ = go[1];
  // With pid_ at -1, wait() returns -1 and the destructor kills nothing.
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(spawned);
  }
}

second_run::~second_run() {
  if (pid_ > 0 && status_ < 0) {
    // Only a run not yet reaped is killed, and it is then reaped, so no zombie remains.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (at_gate_ >= 0) close(at_gate_);
  if (go_ >= 0) close(go_);
}

bool second_run::wait_until_at_gate() {
  if (at_gate_ < 0) return false;
  char byte;
  ssize_t n;
  while ((n = read(at_gate_, &byte, 1)) < 0 && errno == EINTR) {
  }
  // A result of 0 bytes is end of file: the child ended or closed its end without writing.
  return n == 1;
}

void second_run::let_go() {
  // Closing the only write end is the signal, because the child's read then returns end of file;
  // repeated calls do nothing.
  if (go_ >= 0) close(go_);
  go_ = -1;
}

int second_run::wait() {
  if (pid_ <= 0) return -1;
  if (status_ >= 0) return status_;
  let_go();
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A run killed by SIGKILL (9) reports 128 + 9 = 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

std::string second_run::output() const { return read_whole_file(dir_.path() + "output.txt"); }

std::string second_run_role() {
  const char* role = std::getenv(role_variable);
  return role ? role : "";
}

void second_run_gate() {
  const char byte = 1;
  while (write(at_gate_fd, &byte, 1) < 0 && errno == EINTR) {
  }
  close(at_gate_fd);
  char answer;
  // Returns once the starter closes go_ or ends, since both give end of file; both descriptors are
  // closed here, so the call works once.
  while (read(go_fd, &answer, 1) < 0 && errno == EINTR) {
  }
  close(go_fd);
}
