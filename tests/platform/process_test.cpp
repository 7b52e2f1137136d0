#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/stop_signals.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace {

// Whether the process is gone (or only waits to be reaped by whoever inherited it).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  if (!(stat >> pid_field >> name >> state)) return true;
  return state == "Z" || state == "X";
}

// A helper the program waits for (a dialog) ends at a stop signal, and the wait with it.
TEST(ProcessHelper, AStopSignalEndsTheHelperAndTheWait) {
  platform_catch_stop_signals();
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  const auto began = std::chrono::steady_clock::now();
  int status = -1;
  std::string out;
  EXPECT_EQ(platform_run({"sh", "-c", "echo started; exec sleep 30"}, &out, &status), 0);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(out, "started\n");
  // Caught before the helper starts: the helper is ended as soon as it has.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(platform_run({"sleep", "30"}, nullptr, &status), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(10));
  EXPECT_EQ(status, 128 + SIGTERM);
  platform_release_stop_signals();
}

// A helper that ignores SIGTERM does not hold the wait: two seconds after the SIGTERM of a stop
// signal it is killed. The stop comes once the helper has set its trap and said so.
TEST(ProcessHelper, AStopSignalKillsAHelperThatIgnoresSigterm) {
  temp_tree t;
  const std::string started = t.path() + "helper.started";
  platform_catch_stop_signals();
  std::thread stopper([&] {
    if (holds_within([&] { return path_exists(started); }, 30)) kill(getpid(), SIGTERM);
  });
  int status = -1;
  EXPECT_EQ(platform_run({"sh", "-c", "trap '' TERM; : >'" + started + "' && exec sleep 30"}, nullptr, &status), 0);
  stopper.join();
  platform_release_stop_signals();
  EXPECT_TRUE(path_exists(started)) << "the helper did not start";
  // Killed, and reaped by the wait.
  EXPECT_EQ(status, 128 + SIGKILL);
}

// However the program ends, a helper it waits for ends with it: here the program is a child
// process killed with SIGKILL, which nothing can catch, while it waits for its helper.
TEST(ProcessHelper, TheHelperEndsWithTheProgram) {
  temp_tree t;
  const std::string pid_file = t.path() + "helper.pid";
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    int status = 0;
    platform_run({"sh", "-c", "echo $$ >'" + pid_file + ".part' && mv '" + pid_file + ".part' '" + pid_file +
                                  "' && exec sleep 60"},
                 nullptr, &status);
    _exit(0);
  }
  ASSERT_TRUE(holds_within([&] { return path_exists(pid_file); }, 30));
  const pid_t helper = std::stoi(read_whole_file(pid_file));
  EXPECT_FALSE(ended(helper));
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  EXPECT_TRUE(holds_within([&] { return ended(helper); }, 10)) << "the helper outlived the program";
  if (!ended(helper)) kill(helper, SIGKILL);
}

}  // namespace
