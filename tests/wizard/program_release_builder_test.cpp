// The real release builder on builds that fail: each must leave the masters folder as it found
// it, so that a correct build into the same folder then succeeds, and where it cannot make a
// folder of the discs the alert says why. Run without a display, so that its messages come on
// standard error. Some failures need a small volume of their own (a tmpfs), which only root can
// mount.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_signals.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/stalled_files.h"
#include "support/temp_tree.h"

namespace {

const std::string shipped_builder = SKY_BINARY_DIR "/src/skyrill-release-builder";

process_result run_builder(const std::string& src, const std::string& masters, const std::string& home,
                           const std::string& program = shipped_builder) {
  return run_process({"timeout", "-k", "5", "120", program, "--build_src=" + src, "--build_dst=" + masters},
                     "", {"HOME=" + home, "DISPLAY=", "WAYLAND_DISPLAY="});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// A tmpfs mounted on a folder for the guard's lifetime; mounted() is false where none can be.
class small_volume {
 public:
  small_volume(const std::string& folder, const std::string& options) : folder_(folder) {
    make_folders(folder);
    mounted_ = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~small_volume() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  small_volume(const small_volume&) = delete;
  small_volume& operator=(const small_volume&) = delete;
  bool mounted() const { return mounted_; }
  bool remount(const std::string& options, unsigned long flags = 0) const {
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class ReleaseBuilderFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    good_src = t.path() + "good src/";
    write_release_source(good_src, sample_disc_set_files());
  }

  // What a masters folder may hold before a build, in the places a build also writes to: a file
  // at the top, a file beside the folders a disc gets, and an empty folder the build would make.
  void fill_masters(const std::string& masters) const {
    const std::string aircraft = masters + "disk_1/" + release_name + "/All/Aircraft/";
    make_folders(aircraft);
    write_whole_file(aircraft + "kept.acf", "kept\n");
    write_whole_file(masters + "notes.txt", "the release manager's notes\n");
    make_folders(masters + "disk_2/" + release_name + "/All/Instructions/");
  }

  // A source tree of the sample release with more files.
  std::string source_with(const std::string& name, const std::vector<release_source_file>& more) const {
    const std::string src = t.path() + name + "/";
    std::vector<release_source_file> files = sample_disc_set_files();
    files.insert(files.end(), more.begin(), more.end());
    write_release_source(src, files);
    return src;
  }

  // The failed build leaves the masters as they were, with its alert first on standard error;
  // then a correct build into the same folder succeeds, and keeps what was there before.
  void expect_failed_build_undone(const std::string& src, const std::string& masters,
                                  const std::string& alert,
                                  const std::function<void()>& before_correct_build) {
    const std::map<std::string, std::string> before = masters_listing(masters);
    const process_result failed = run_builder(src, masters, t.path());
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_EQ(failed.err.rfind(alert, 0), 0u) << failed.err;
    EXPECT_EQ(masters_listing(masters), before);

    if (before_correct_build) before_correct_build();
    const process_result correct = run_builder(good_src, masters, t.path());
    EXPECT_EQ(correct.exit_code, 0) << correct.err;
    EXPECT_TRUE(path_exists(masters + "disk_0/" + release_name + "/directory.txt.zip"));
    const std::map<std::string, std::string> after = masters_listing(masters);
    for (const auto& entry : before) {
      const auto kept = after.find(entry.first);
      EXPECT_TRUE(kept != after.end() && kept->second == entry.second) << entry.first;
    }
  }

  temp_tree t;
  std::string good_src;
};

TEST_F(ReleaseBuilderFailure, AFailedBuildLeavesTheMastersFolderAsItFoundIt) {
  struct row {
    const char* name;
    std::string src;
    const char* alert;
  };
  const row rows[] = {
      // A folder the build cannot list stops it, naming the folder: the tree's own top too.
      {"a source folder that is not there", t.path() + "no such source/", "I could not read a folder of the release!"},
      {"a tree the scan refuses", source_with("copy src", {{"All/Resources/notes copy.txt", "notes\n"}}),
       "YOU IDIOT! found a copy file!"},
      // The Windows folder comes last: the archives of every other file are on the disc by then,
      // and the failure comes back from the worker that compiled it.
      {"a Windows program the build cannot patch",
       source_with("exe src", {{"Windows/broken.exe", "not a program\n"}}),
       "Oops! We could not make a windows exe file large-address-aware!"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string masters = t.path() + "masters " + std::to_string(n++) + "/";
    fill_masters(masters);
    expect_failed_build_undone(r.src, masters, r.alert, nullptr);
  }
}

// Failures of the masters' own volume: a write that finds it full while files are compiled, and
// a directory file that cannot even be opened (the error that is no fatal alert). The volume
// is then given room for the correct build.
TEST_F(ReleaseBuilderFailure, ABuildThatRunsOutOfRoomLeavesTheMastersFolderAsItFoundIt) {
  struct row {
    const char* name;
    std::string src;
    // The volume's limits given the number of entries that are there before the build.
    std::function<std::string(size_t entries)> options;
    const char* alert;
  };
  const row rows[] = {
      {"a full volume", source_with("big src", {{"All/Output/big.bin", noise(300000, 7)}}),
       [](size_t) { return std::string("size=64k"); },
       "I could not zip a file! No space left on device. Perhaps your hard drive is full"},
      // Inodes for the volume's root, what is there and the build's first two folders, and none
      // for the directory file.
      {"no room for the directory file", good_src,
       [](size_t entries) { return "nr_inodes=" + std::to_string(1 + entries + 2); },
       "I could not save the file! Could the directory that the file sits in be missing?"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string masters = t.path() + "volume " + std::to_string(n++) + "/";
    make_folders(masters);
    small_volume volume(masters, "size=1m");
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    fill_masters(masters);
    ASSERT_TRUE(volume.remount(r.options(masters_listing(masters).size())));
    expect_failed_build_undone(r.src, masters, r.alert,
                               [&] { ASSERT_TRUE(volume.remount("size=10m,nr_inodes=10000")); });
  }
}

// The alert on a folder of the discs that cannot be made keeps its guess, and its last line
// gives the system's reason, which tells the guess from the other causes.
TEST_F(ReleaseBuilderFailure, TheAlertOnAFolderItCannotMakeGivesTheSystemsReason) {
  // A masters folder whose name leaves room for "disk_0" but not for the release folder below it.
  std::string long_masters = t.path();
  while (long_masters.size() < 4080)
    long_masters += std::string(std::min<size_t>(200, 4079 - long_masters.size()), 'm') + "/";
  struct row {
    const char* name;
    std::string masters;
    std::function<bool()> prepare;  // false where the case cannot be made here
    std::string heading;            // the alert's first line, up to the folder
    std::string folder;
    std::string reason;
  };
  const std::string missing = t.path() + "no such masters/";
  const std::string file = t.path() + "masters file";
  const std::string taken = t.path() + "masters with a disc/";
  const std::string read_only = t.path() + "read-only masters/";
  small_volume volume(read_only, "size=1m");
  const row rows[] = {
      {"the masters folder is not there", missing, [] { return true; }, "Could not make the dst_folder!",
       missing + "disk_0/", "No such file or directory"},
      {"a file where the masters folder should be", file + "/",
       [&] {
         write_whole_file(file, "a file\n");
         return true;
       },
       "Could not make the dst_folder!",
       file + "/disk_0/", "Not a directory"},
      {"the disc folder is already there", taken,
       [&] {
         make_folders(taken + "disk_0/");
         return true;
       },
       "Could not make the dst_folder!", taken + "disk_0/",
       "File exists"},
      {"a read-only masters folder", read_only,
       [&] { return volume.mounted() && volume.remount("", MS_RDONLY); },
       "Could not make the dst_folder!", read_only + "disk_0/", "Read-only file system"},
      {"a release folder name longer than the system takes", long_masters,
       [&] {
         make_folders(long_masters);
         return true;
       },
       "Could not make the target_folder!",
       long_masters + "disk_0/" + release_name + "/", "File name too long"},
  };
  bool left_out = false;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (!r.prepare()) {
      left_out = true;
      continue;
    }
    const bool had_masters = path_exists(r.masters);
    const std::map<std::string, std::string> before =
        had_masters ? masters_listing(r.masters) : std::map<std::string, std::string>();
    const process_result p = run_builder(good_src, r.masters, t.path());
    EXPECT_EQ(p.exit_code, 1) << p.err;
    const std::vector<std::string> lines = lines_of(p.err);
    ASSERT_EQ(lines.size(), 2u) << p.err;
    // The native box takes no more than 499 bytes a line.
    EXPECT_EQ(lines[0], (r.heading + " " + r.folder).substr(0, 499));
    EXPECT_EQ(lines[1], "THIS MAY SIMPLY BE BECAUSE THE FOLDER ALREADY EXISTS THOUGH! " + r.reason);
    EXPECT_EQ(path_exists(r.masters), had_masters);
    if (had_masters) {
      EXPECT_EQ(masters_listing(r.masters), before);
    }
  }
  EXPECT_EQ(read_whole_file(file), "a file\n");
  if (left_out) GTEST_SKIP() << "cannot mount a tmpfs here for the read-only masters folder";
}

// The builder's pid, not the timeout's that runs it, once it runs; "" before.
std::string builder_pid(const std::string& masters, const std::string& program) {
  std::string pid = run_process({"pgrep", "-f", "^" + program + " .*" + masters}).out;
  if (!pid.empty() && pid.back() == '\n') pid.pop_back();
  return pid;
}

// Whether the process holds the file open.
bool holds_open(const std::string& pid, const std::string& path) {
  std::error_code error;
  for (std::filesystem::directory_iterator fd("/proc/" + pid + "/fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd->path(), unreadable) == path) return true;
  }
  return false;
}

// Whether the process waits for a file lock (flock) that another holds.
bool waits_for_a_lock(const std::string& pid) {
  std::istringstream locks(read_whole_file("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() > 5 && words[1] == "->" && words[2] == "FLOCK" && words[5] == pid) return true;
  }
  return false;
}

// A build run on a thread of the test's, held: the test waits until the builder holds the gate
// open (a file in its source tree whose reads wait until the test lets them through), or is held
// where the test's own look finds it held, or has ended.
struct builder_at_gate {
  builder_at_gate(std::function<process_result()> build, const std::string& masters, const std::string& gate)
      : builder_at_gate(build, masters, [gate](const std::string& pid) { return holds_open(pid, gate); }) {}
  builder_at_gate(std::function<process_result()> build, const std::string& masters,
                  const std::function<bool(const std::string& pid)>& is_held,
                  const std::string& program = shipped_builder)
      : run([this, build] {
          result = build();
          ended = true;
        }) {
    held = holds_within(
               [&] {
                 pid = builder_pid(masters, program);
                 return (!pid.empty() && is_held(pid)) || ended.load();
               },
               120) &&
           !ended;
  }
  ~builder_at_gate() { join(); }
  void join() {
    if (run.joinable()) run.join();
  }

  process_result result;
  std::atomic<bool> ended{false};
  std::thread run;
  std::string pid;
  bool held = false;
};

// Builds on one processor: the builder then compiles with one worker, which takes the files in
// scan order, so that a worker held at a file holds every file after it in the queue.
process_result run_builder_on_one_processor(const std::string& src, const std::string& masters,
                                            const std::string& home, const std::string& program = shipped_builder) {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  EXPECT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
  process_result r = run_builder(src, masters, home, program);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  return r;
}

// Whether the process's main thread waits to open a named pipe that nobody has open for reading.
bool opens_a_pipe_nobody_reads(const std::string& pid) {
  return read_whole_file("/proc/" + pid + "/wchan") == "wait_for_partner";
}

// A stop signal before the build is complete ends it as a failure does: what the build made goes,
// and no alert comes, since nobody at the builder asked for one; the log's last lines say why. A
// file in the source tree on a volume that stopped answering holds the build: the worker that
// compiles it waits for its data. The build does not wait for the file under way,
// whose data may never come, also where that file holds the one worker there is (on one
// processor) and nothing else comes back to the main thread. Work that needs no display may hold
// the build past the stop's grace period (here the masters folder's lock, which another build
// holds); the build then still ends as a stopped build, never by the signal. Once every file is
// back the build is still not complete: a pipe that the test puts where the disc identity goes,
// in the build's own first disc folder while that lock holds the build, holds it there, after its
// last file (of a source tree without a pipe, whose every file compiles).
TEST_F(ReleaseBuilderFailure, AStopSignalEndsTheBuildAndTakesAwayWhatItMade) {
  const std::string builder = private_release_builder(t.path() + "builder/");
  const std::string log = t.path() + "builder/Skyrill Installer Log.txt";
  const std::string src = source_with("gated src", {});
  stalled_files held(src + "All/Resources/held/", {"gate.dat"});
  if (!held.mounted()) GTEST_SKIP() << "cannot mount a volume whose reads wait here";
  const std::string gate = held.path("gate.dat");
  enum class hold { gate_opened, gate_never_opened, masters_locked_past_the_grace, disc_identity_written };
  struct row {
    const char* name;
    int stop;
    hold held;
    bool one_processor;
  };
  const row rows[] = {
      {"SIGTERM, then the gate opens", SIGTERM, hold::gate_opened, false},
      {"SIGINT, then the gate opens", SIGINT, hold::gate_opened, false},
      {"SIGHUP, then the gate opens", SIGHUP, hold::gate_opened, false},
      {"SIGTERM, and the gate never opens on the one worker", SIGTERM, hold::gate_never_opened, true},
      {"SIGTERM while another build holds the masters folder past the grace", SIGTERM,
       hold::masters_locked_past_the_grace, false},
      {"SIGTERM once every file is back, while the disc identity is written", SIGTERM,
       hold::disc_identity_written, false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string masters = t.path() + "stopped " + std::to_string(n++) + "/";
    fill_masters(masters);
    const std::map<std::string, std::string> before = masters_listing(masters);
    // Its reader waits for data until the test lets the reads through (and every later one,
    // such as its digest's after its archive).
    held.hold_again();
    int masters_lock = -1;
    if (r.held == hold::masters_locked_past_the_grace || r.held == hold::disc_identity_written) {
      masters_lock = open(masters.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(masters_lock, 0);
      ASSERT_EQ(flock(masters_lock, LOCK_EX), 0);
    }
    builder_at_gate b(
        [&] {
          const std::string& tree = r.held == hold::disc_identity_written ? good_src : src;
          return r.one_processor ? run_builder_on_one_processor(tree, masters, t.path(), builder)
                                 : run_builder(tree, masters, t.path(), builder);
        },
        masters,
        [&](const std::string& pid) { return masters_lock >= 0 ? waits_for_a_lock(pid) : holds_open(pid, gate); },
        builder);
    bool at_stop = b.held;
    const std::string identity = masters + "disk_0/dvd_version.txt";
    if (r.held == hold::disc_identity_written && b.held) {
      EXPECT_EQ(mkfifo(identity.c_str(), 0644), 0) << std::strerror(errno);
      close(masters_lock);
      masters_lock = -1;
      at_stop =
          holds_within([&] { return opens_a_pipe_nobody_reads(b.pid) || b.ended.load(); }, 120) && !b.ended;
    }
    if (at_stop) kill(std::stoi(b.pid), r.stop);
    if (r.held == hold::gate_opened) held.release("gate.dat");
    // Read, the identity's pipe lets the build write it (into the pipe's buffer) and go on.
    const int identity_read =
        r.held == hold::disc_identity_written ? open(identity.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (masters_lock >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stop_grace_ms + 1000));
      close(masters_lock);
    }
    const bool ended = holds_within([&] { return b.ended.load(); }, 30);
    if (!ended && !b.pid.empty()) kill(std::stoi(b.pid), SIGKILL);
    b.join();
    if (identity_read >= 0) close(identity_read);
    ASSERT_TRUE(b.held) << "the build never waited where the test held it: " << b.result.err;
    ASSERT_TRUE(at_stop) << "the build never waited to write its disc identity: " << b.result.err;
    EXPECT_TRUE(ended) << "the build did not end within 30 s of the signal";
    EXPECT_EQ(b.result.exit_code, 1) << b.result.err;
    EXPECT_EQ(b.result.err, "");
    // A pipe left at the identity would hold the listing's read of it; the rest of what the
    // build left still shows there.
    if (r.held == hold::disc_identity_written) std::remove(identity.c_str());
    EXPECT_EQ(masters_listing(masters), before);
    const std::vector<std::string> logged = lines_of(read_whole_file(log));
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(logged.end() - 2, logged.end()),
              (std::vector<std::string>{"Stopped by SIG" + std::string(sigabbrev_np(r.stop)) +
                                            ": the build ends, and what it made goes.",
                                        "Clean exit from threads."}));
  }
  const std::string masters = t.path() + "stopped 0/";
  const process_result correct = run_builder(good_src, masters, t.path());
  EXPECT_EQ(correct.exit_code, 0) << correct.err;
  EXPECT_TRUE(path_exists(masters + "disk_0/" + release_name + "/directory.txt.zip"));
}

// The thread of the process that waits for the answer of a volume (the worker held at the gate),
// or "".
std::string held_reader_thread(const std::string& pid) {
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/" + pid + "/task", error), end; !error && task != end;
       task.increment(error)) {
    if (read_whole_file(task->path().string() + "/wchan").find("request_wait_answer") != std::string::npos)
      return task->path().filename().string();
  }
  return "";
}

// An end that comes while files are queued compiles none of them, be it a stop signal or an
// error (a file that fails). One worker takes the files in scan order, and the file after the
// one where the build ends is one whose reads wait: it would hold the worker if it were compiled;
// the test lets it through if it ever sees the builder open it. For the stop, the worker is held
// at another such file before it, and the signal goes to the held worker's
// own thread: a thread runs the handler of a signal sent to it before it goes on from its read,
// so the stop is caught before the worker can take another file. (A signal sent to the process
// may be taken by a thread that one busy processor does not run again until the worker has gone
// on.) The worker that finds a file failing goes on to the next one at once, before the main
// thread has seen the failure.
TEST_F(ReleaseBuilderFailure, AStopOrAnErrorDropsTheFilesStillQueued) {
  struct row {
    const char* name;
    std::string src;
    stalled_files* held;  // the files whose reads wait, in the folder they are mounted on
    std::string gate;     // the file the worker is held at when the signal is sent; "" for none
    std::string queued;   // the file after the one where the build ends
    const char* alert;    // the first line on standard error; "" for nothing there at all
  };
  const std::string stopped = source_with("queued src", {});
  const std::string failing = source_with("failing src", {{"Windows/broken.exe", "not a program\n"}});
  stalled_files stopped_held(stopped + "All/Resources/held/", {"gate.dat", "later.dat"});
  stalled_files failing_held(failing + "Windows/held/", {"later.dat"});
  if (!stopped_held.mounted() || !failing_held.mounted())
    GTEST_SKIP() << "cannot mount a volume whose reads wait here";
  const row rows[] = {
      {"a stop signal", stopped, &stopped_held, "gate.dat", "later.dat", ""},
      {"a Windows program the build cannot patch", failing, &failing_held, "", "later.dat",
       "Oops! We could not make a windows exe file large-address-aware!"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string gate = r.gate.empty() ? "" : r.held->path(r.gate);
    const std::string queued = r.held->path(r.queued);
    const std::string masters = t.path() + "ended " + std::to_string(n++) + "/";
    fill_masters(masters);
    const std::map<std::string, std::string> before = masters_listing(masters);
    builder_at_gate b([&] { return run_builder_on_one_processor(r.src, masters, t.path()); }, masters,
                      [&](const std::string& pid) { return gate.empty() || holds_open(pid, gate); });
    std::string worker;
    const bool reading = !gate.empty() && b.held &&
                         holds_within([&] { return !(worker = held_reader_thread(b.pid)).empty(); }, 120);
    if (reading) syscall(SYS_tgkill, std::stoi(b.pid), std::stoi(worker), SIGTERM);
    if (!gate.empty()) r.held->release(r.gate);
    bool queued_compiled = false;
    holds_within(
        [&] {
          if (!queued_compiled && !b.pid.empty() && holds_open(b.pid, queued)) {
            queued_compiled = true;
            r.held->release(r.queued);
          }
          return b.ended.load();
        },
        120);
    b.join();
    if (!gate.empty()) {
      ASSERT_TRUE(b.held) << "the build never waited at the held file: " << b.result.err;
      ASSERT_TRUE(reading) << "no thread of the builder waited to read the held file";
    }
    EXPECT_FALSE(queued_compiled) << "a file queued when the build ended was compiled";
    EXPECT_EQ(b.result.exit_code, 1) << b.result.err;
    if (*r.alert) {
      EXPECT_EQ(b.result.err.rfind(r.alert, 0), 0u) << b.result.err;
    } else {
      EXPECT_EQ(b.result.err, "");
    }
    EXPECT_EQ(masters_listing(masters), before);
  }
}

// A killed build leaves its hidden staging folder; once its disc folders are taken away by hand,
// the next build takes that folder away too. A staging folder whose lock a live process holds
// (here the test) belongs to a build that still runs, and stays with what it holds.
TEST_F(ReleaseBuilderFailure, ABuildTakesAwayTheStagingFolderOfAKilledBuild) {
  const std::string src = source_with("killed src", {});
  stalled_files held(src + "All/Resources/held/", {"gate.dat"});
  if (!held.mounted()) GTEST_SKIP() << "cannot mount a volume whose reads wait here";
  const std::string gate = held.path("gate.dat");
  const std::string masters = t.path() + "killed/";
  make_folders(masters);
  builder_at_gate b([&] { return run_builder(src, masters, t.path()); }, masters, gate);
  if (b.held) kill(std::stoi(b.pid), SIGKILL);
  b.join();
  ASSERT_TRUE(b.held) << "the build never waited at the held file: " << b.result.err;
  ASSERT_EQ(b.result.exit_code, 128 + SIGKILL);

  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(masters)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("disk_", 0) == 0) std::filesystem::remove_all(e.path());
    else left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left[0].rfind(".compiling-", 0), 0u) << left[0];
  const std::string dead = masters + left[0] + "/";

  const std::string live = masters + ".compiling-live00/";
  make_folders(live);
  write_whole_file(live + "0.zip", "an archive under way\n");
  const int live_lock = open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live_lock, 0);
  ASSERT_EQ(flock(live_lock, LOCK_EX | LOCK_NB), 0);

  const process_result next = run_builder(good_src, masters, t.path());
  close(live_lock);
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(path_exists(dead));
  EXPECT_EQ(read_whole_file(live + "0.zip"), "an archive under way\n");
  std::vector<std::string> hidden;
  for (const auto& e : std::filesystem::directory_iterator(masters)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("disk_", 0) != 0) hidden.push_back(name);
  }
  EXPECT_EQ(hidden, std::vector<std::string>{".compiling-live00"});
}

}  // namespace
