#include "platform/folders.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/process.h"
#include "support/temp_tree.h"

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class scoped_env {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    unsetenv(name);
  }
  ~scoped_env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }

 private:
  struct old {
    std::string name, value;
    bool had;
  };
  void remember(const char* name) {
    const char* v = getenv(name);
    saved_.push_back({name, v ? v : "", v != nullptr});
  }
  std::vector<old> saved_;
};

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Folders, ExecutablePathSplitsIntoFolderAndBundle) {
  struct row {
    const char* exe;
    const char* folder;
    const char* bundle;
  } rows[] = {
      {"/a/b/inst", "/a/b/", "/a/b"},
      {"/inst", "/", "/"},
      {"/a b/c:d/inst", "/a b/c:d/", "/a b/c:d"},
      {"", "", ""},
  };
  for (const row& r : rows) {
    std::string folder = "x", bundle = "x";
    platform_split_executable_path(r.exe, &folder, &bundle);
    EXPECT_EQ(folder, r.folder) << r.exe;
    EXPECT_EQ(bundle, r.bundle) << r.exe;
  }
}

TEST(Folders, RealExecutableIsThisTestProgram) {
  std::string exe = platform_executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_NE(exe.find("folders_test"), std::string::npos) << exe;
  EXPECT_EQ(platform_app_folder() + exe.substr(exe.rfind('/') + 1), exe);
}

TEST(Folders, ResourcesBesideTheExecutable) {
  temp_tree t;
  t.write("Resources/French.txt", "I\n900 version\nTRANSLATION\n");
  make_folders(t.path() + "Resources/fonts/");
  platform_set_executable_path(t.path() + "installer");
  EXPECT_EQ(platform_resource_path("French.txt"), t.path() + "Resources/French.txt");
  EXPECT_EQ(platform_resource_path("German.txt"), "");
  EXPECT_EQ(platform_resource_path("fonts"), "") << "a folder is not a resource file";
  EXPECT_EQ(platform_resource_path("../Resources/French.txt"), "");
  platform_set_executable_path("");
  EXPECT_NE(platform_app_folder(), t.path());
}

TEST(Folders, DesktopFollowsUserDirsThenDesktopThenHome) {
  temp_tree t;
  scoped_env env;
  const std::string home = t.path() + "home dir";
  make_folders(home + "/");
  env.set("HOME", home);
  env.set("XDG_CONFIG_HOME", t.path() + "cfg");
  std::string out = "unchanged";

  ASSERT_TRUE(platform_desktop_folder(&out));
  EXPECT_EQ(out, home + "/") << "no Desktop folder: the home folder";
  std::string own = "unchanged";
  EXPECT_FALSE(platform_user_desktop_folder(&own)) << "the home folder is no desktop of the user's";
  EXPECT_EQ(own, "unchanged");

  make_folders(home + "/Desktop/");
  ASSERT_TRUE(platform_desktop_folder(&out));
  EXPECT_EQ(out, home + "/Desktop/");
  ASSERT_TRUE(platform_user_desktop_folder(&own));
  EXPECT_EQ(own, out);

  t.write("cfg/user-dirs.dirs",
          "# written by xdg-user-dirs-update\n"
          "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
          "XDG_DESKTOP_DIR=\"$HOME/Bureau \\\"neuf\\\"\"\n");
  ASSERT_TRUE(platform_desktop_folder(&out));
  EXPECT_EQ(out, home + "/Desktop/") << "the named folder does not exist yet";
  make_folders(home + "/Bureau \"neuf\"/");
  ASSERT_TRUE(platform_desktop_folder(&out));
  EXPECT_EQ(out, home + "/Bureau \"neuf\"/");
  ASSERT_TRUE(platform_user_desktop_folder(&own));
  EXPECT_EQ(own, out);

  t.write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + t.path() + "abs:desk\"\n");
  make_folders(t.path() + "abs:desk/");
  ASSERT_TRUE(platform_desktop_folder(&out));
  EXPECT_EQ(out, t.path() + "abs:desk/") << "a ':' in an OS path is kept";
}

TEST(Folders, PreferencesFolderIsMadeWithItsParents) {
  temp_tree t;
  scoped_env env;
  env.set("HOME", t.path() + "home");
  std::string out;

  env.set("XDG_CONFIG_HOME", t.path() + "a/b/config");
  ASSERT_TRUE(platform_prefs_folder(&out));
  EXPECT_EQ(out, t.path() + "a/b/config/");
  EXPECT_TRUE(is_folder(out));

  env.set("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  ASSERT_TRUE(platform_prefs_folder(&out));
  EXPECT_EQ(out, t.path() + "home/.config/");
  EXPECT_TRUE(is_folder(out));

  env.unset("XDG_CONFIG_HOME");
  t.write("file", "x");
  env.set("HOME", t.path() + "file");
  out = "unchanged";
  EXPECT_FALSE(platform_prefs_folder(&out)) << "the home is a file";
  EXPECT_EQ(out, "unchanged");
}

TEST(Folders, TemporaryFolderIsPrivateAndPerRun) {
  temp_tree t;
  scoped_env env;
  env.set("TMPDIR", t.path() + "tmp");
  make_folders(t.path() + "tmp/");
  platform_remove_temp_folder();

  std::string first, again;
  ASSERT_TRUE(platform_temp_folder(&first));
  EXPECT_EQ(first.compare(0, t.path().size() + 4, t.path() + "tmp/"), 0) << first;
  EXPECT_EQ(first.back(), '/');
  struct stat st;
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(platform_temp_folder(&again));
  EXPECT_EQ(again, first);

  // Removal takes the folder's contents but never follows a link out of it.
  t.write("outside/keep.txt", "keep");
  write_whole_file(first + "archive.zip", "zip");
  ASSERT_EQ(symlink((t.path() + "outside").c_str(), (first + "link").c_str()), 0);
  platform_remove_temp_folder();
  EXPECT_FALSE(path_exists(first));
  EXPECT_EQ(read_whole_file(t.path() + "outside/keep.txt"), "keep");

  std::string second;
  ASSERT_TRUE(platform_temp_folder(&second));
  EXPECT_NE(second, first);
  platform_remove_temp_folder();
}

TEST(Folders, TemporaryFolderGoesWhenTheProcessExits) {
  temp_tree t;
  scoped_env env;
  env.set("TMPDIR", t.path());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    platform_remove_temp_folder();
    std::string folder;
    if (!platform_temp_folder(&folder)) _exit(2);
    if (write(fds[1], folder.data(), folder.size()) != static_cast<ssize_t>(folder.size()))
      _exit(3);
    exit(0);  // runs the exit hooks, like the program's own exit
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(n, 0);
  std::string folder(buf, static_cast<size_t>(n));
  EXPECT_EQ(folder.compare(0, t.path().size(), t.path()), 0);
  EXPECT_FALSE(path_exists(folder));
}

// A run in a child process: it makes its private folder with a partial download in it, tells
// the folder, and waits to be killed. With hand_on it keeps the folder for a program it starts
// (as the disc relaunch does) and ends at once; that program's id follows the folder.
struct child_run {
  pid_t pid = -1;
  std::string folder;
  pid_t started = -1;
};

child_run start_run(bool hand_on) {
  int fds[2];
  child_run run;
  if (pipe(fds) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) {
    close(fds[0]);
    std::string folder;
    if (!platform_temp_folder(&folder)) _exit(2);
    write_whole_file(folder + "0.zip", "part of a download");
    pid_t started = -1;
    if (hand_on) {
      platform_keep_temp_folder();
      if (platform_spawn({"sleep", "120"}, true, &started) != 0) _exit(3);
    }
    const std::string told = folder + "\n" + std::to_string(started);
    if (write(fds[1], told.data(), told.size()) != static_cast<ssize_t>(told.size())) _exit(4);
    close(fds[1]);
    if (hand_on) exit(0);
    for (;;) pause();
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  if (n <= 0) return run;
  const std::string told(buf, static_cast<size_t>(n));
  run.folder = told.substr(0, told.find('\n'));
  run.started = std::atoi(told.c_str() + told.find('\n') + 1);
  if (hand_on) waitpid(run.pid, nullptr, 0);
  return run;
}

// Kills a process and waits until it has died (its descriptors closed): a child is reaped, a
// grandchild (not ours to reap) is waited for until it is gone or a zombie.
void end_by_kill(pid_t pid) {
  kill(pid, SIGKILL);
  if (waitpid(pid, nullptr, 0) == pid) return;
  for (int i = 0; i < 1000; ++i) {
    const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0) return;
    usleep(10000);
  }
}

// A killed run leaves its private folder; a later start removes it, but never the folder of a
// live run (the relaunched copy holds its starter's), this run's own, or a folder that has no
// lock file (one being made, or an older program's).
TEST(Folders, LeftOverFoldersOfEndedRunsAreRemoved) {
  temp_tree t;
  scoped_env env;
  env.set("TMPDIR", t.path());
  platform_remove_temp_folder();
  std::string own;
  ASSERT_TRUE(platform_temp_folder(&own));
  child_run live = start_run(false), killed = start_run(false), handed = start_run(true);
  ASSERT_FALSE(live.folder.empty());
  ASSERT_FALSE(killed.folder.empty());
  ASSERT_FALSE(handed.folder.empty());
  ASSERT_GT(handed.started, 0);
  end_by_kill(killed.pid);
  ASSERT_TRUE(path_exists(killed.folder + "0.zip")) << "a killed run leaves its folder";
  const std::string unlocked = t.write("skyrill-Ab12Cd/notes.txt", "no lock file");
  const std::string other = t.write("skyrill-notes/run.lock", "");

  EXPECT_EQ(platform_remove_stale_temp_folders(), 1);
  EXPECT_FALSE(path_exists(killed.folder));
  for (const std::string& stays : {live.folder + "0.zip", handed.folder + "0.zip", own, unlocked, other})
    EXPECT_TRUE(path_exists(stays)) << stays;

  end_by_kill(live.pid);
  end_by_kill(handed.started);
  EXPECT_EQ(platform_remove_stale_temp_folders(), 2);
  EXPECT_FALSE(path_exists(live.folder));
  EXPECT_FALSE(path_exists(handed.folder));
  for (const std::string& stays : {own, unlocked, other}) EXPECT_TRUE(path_exists(stays)) << stays;
  platform_remove_temp_folder();
}

// The reset takes the unit back to a run's start: the run's folder ends as at exit (a kept one
// stays for the program it was kept for, but is no longer this run's), the executable path is
// read again, and the next folder is a new one.
TEST(Folders, ResetEndsTheRunsFolderAndForgetsTheExecutablePath) {
  temp_tree t;
  scoped_env env;
  env.set("TMPDIR", t.path());
  platform_set_executable_path(t.path() + "installer");
  std::string first, kept, after;
  ASSERT_TRUE(platform_temp_folder(&first));
  platform_reset_folders();
  EXPECT_FALSE(path_exists(first));
  EXPECT_NE(platform_executable_path(), t.path() + "installer");

  ASSERT_TRUE(platform_temp_folder(&kept));
  platform_keep_temp_folder();
  platform_reset_folders();
  EXPECT_TRUE(path_exists(kept));
  ASSERT_TRUE(platform_temp_folder(&after));
  EXPECT_NE(after, kept);
  platform_reset_folders();
  EXPECT_FALSE(path_exists(after));
}

TEST(Folders, MakeFoldersReportsAFileInTheWay) {
  temp_tree t;
  EXPECT_EQ(platform_make_folders(t.path() + "x/y/z/", 0755), 0);
  EXPECT_TRUE(is_folder(t.path() + "x/y/z"));
  EXPECT_EQ(platform_make_folders(t.path() + "x/y/z", 0755), 0) << "already there";
  t.write("f", "");
  EXPECT_EQ(platform_make_folders(t.path() + "f/g/", 0755), ENOTDIR);
  EXPECT_EQ(platform_make_folders(t.path() + "f", 0755), ENOTDIR);
  EXPECT_EQ(platform_make_folders("", 0755), ENOENT);
}

}  // namespace
