// The web-update flow through the wizard driver, one frame at a time with the user's clicks
// injected into the window record, against the update host and two mirrors served by nginx:
// welcome, destination, search (list, directory, scan), disk space, install, finish, and the
// simulator started at the end. The installation is checked file by file against the release.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "files/archive_fixtures.h"
#include "files/extract_output.h"
#include "files/file_ops.h"
#include "install/disc_drive.h"
#include "install/disc_pipeline.h"
#include "install/download_scheduler.h"
#include "install/file_decisions.h"
#include "install/folder_cleanup.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/modified_file_question.h"
#include "install/release_directory.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "platform/volumes.h"
#include "runtime/background_job.h"
#include "runtime/constants.h"
#include "runtime/frame_clock.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "runtime/slice_budget.h"
#include "support/modified_file_question_double.h"
#include "support/nginx_server.h"
#include "support/raw_peer.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"
#include "support/wizard_flow_driver.h"
#include "support/update_check_fixture.h"
#include "../install/web_mirror_fixture.h"
#include "wizard/install_registry.h"
#include "wizard/page_calls.h"
#include "wizard/program_start.h"
#include "wizard/server_list.h"
#include "wizard/web_update_flow.h"
#include "wizard/wizard_driver.h"

namespace {

// What the last frame drew of the page.
struct page_seen {
  std::string title, text, progress_text;
  std::vector<std::string> choices;
  std::vector<std::string> all_texts;
  std::vector<int> ticked;  // the chooser's check boxes, in order
};
page_seen seen;
std::string click_label;  // the choice button that reports a click
int click_box = -1;       // the chooser's check box that reports a click

void rec_string(int, float x, float y, const std::string& text, float, int, int) {
  if (x == 500 && y == 480) seen.title = text;
  else if (x == 230 && y == 440) seen.text = text;
  else if (x == 242 && y == 120) seen.progress_text = text;
  seen.all_texts.push_back(text);
}
int rec_action(float, float, float, int, int, const std::string& label, const std::string&) {
  seen.choices.push_back(label);
  return label == click_label ? 1 : 0;
}
int boxes_drawn = 0;
int rec_box(float, float, int ticked) {
  seen.ticked.push_back(ticked);
  return boxes_drawn++ == click_box ? 1 : 0;
}
using wizard_flow::subst;

release_tree release_one() {
  release_tree t;
  t["All/Resources/readme.txt"] = {"read me, release one\n"};
  t["All/Resources/changed.dat"] = {std::string(5000, 'a')};
  t["All/Resources/user_edited.txt"] = {"as shipped\n"};
  t["All/Resources/retired/old.txt"] = {"release two removes this\n"};
  t["All/Airfoils/a.afl"] = {"airfoil\n"};
  t["All/Instructions/manual.txt"] = {"manual\n"};
  t["All/Output/.keep"] = {""};
  t["All/Skyrill"] = {"#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n", 0755};
  return t;
}
release_tree release_two() {
  release_tree t = release_one();
  t.erase("All/Resources/retired/old.txt");
  t["All/Resources/changed.dat"] = {std::string(70000, 'b')};
  t["All/Resources/user_edited.txt"] = {"as shipped, release two\n"};
  t["All/New Folder/fresh.bin"] = {std::string(120000, 'f')};
  return t;
}

// Bottom-bar points (English): Quit, Back, Next.
constexpr float quit_x = 50, back_x = 600, next_x = 700, bar_y = 20;

class Flow : public update_check_test {
 protected:
  void SetUp() override {
    // The program's start resets the records first and then sets what it sets: so does this.
    wizard_reset_records();
    update_check_test::SetUp();
    if (HasFatalFailure()) return;
    std::memset(&next, 0, sizeof next);
    question_double::reset();
    for (int m = 0; m < 2; ++m) {
      mirror[m] = nginx_root(nginx_hosts[1 + m]) + name + "/Release 2/";
      make_folders(mirror[m]);
    }
    install = work.path() + "Skyrill 9/";
    setenv("XDG_CONFIG_HOME", (work.path() + "config").c_str(), 1);
    dest_dir_path.clear();
    cmd_line_path.clear();

    page_calls c;
    c.draw_string = rec_string;
    c.draw_text = [](int colour, float x, float y, const std::string& t, float w) { rec_string(colour, x, y, t, w, 0, -1); };
    c.action = rec_action;
    c.check_box = rec_box;
    c.string_sub = subst;
    install_page_calls(c);
    std::memset(&mnw, 0, sizeof mnw);
    mnw.screen_w = 800;
    mnw.screen_h = 600;
    g_wizard = net_start;
    click_label.clear();
    click_box = -1;
  }
  void TearDown() override {
    slice_items_for_tests = 0;
    background_job::hold_new_work_for_tests(false);
    wizard_cancel_work();
    checksum_directory_kill();  // the scan stops before the staging folder goes
    leave_web_install();
    install_page_calls(page_calls{});
    cmd_line_path.clear();
    unsetenv("XDG_CONFIG_HOME");
    update_check_test::TearDown();
  }

  void publish(const release_tree& older, const release_tree& newer, const std::string& list = "") {
    text = directory_text(older, newer, &newest);
    for (int m = 0; m < 2; ++m) {
      write_archives(newer, mirror[m]);
      write_directory_archive(text, mirror[m]);
    }
    write_whole_file(nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt",
                     list.empty() ? two_mirror_list() : list);
  }
  std::string two_mirror_list() {
    return "I\n820 test list\nSERVERS\nFINAL Release 2\nINS_VERSION 20402 https://x.example/ w\nSERVER " +
           nginx_hosts[1] + "\n/" + name + "/\nA|Mirror A\nSERVER " + nginx_hosts[2] + "\n/" + name +
           "/\nB|Mirror B\nENDOFLIST\n";
  }

  // One frame; a click at (x, y) when x >= 0.
  void frame(float x = -100, float y = -100) {
    seen = page_seen{};
    boxes_drawn = 0;
    wizard_flow::frame(x, y);
  }
  void next_click() { frame(next_x, bar_y); }
  void back_click() { frame(back_x, bar_y); }
  // Frames until the condition holds; false after the limit.
  bool frames_until(const std::function<bool()>& done, double seconds = 60) {
    return wizard_flow::frames_until(done, [this] { frame(); }, seconds, 500);
  }
  // Welcome to the disk-space page with "-path".
  void to_disk_page() {
    cmd_line_path = install;
    frame();
    EXPECT_EQ(seen.title, "Skyrill 9 Web Updater");
    next_click();
    ASSERT_EQ(g_wizard, net_get_updates);
    ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; })) << seen.text;
  }
  void run_install() {
    ASSERT_EQ(g_wizard, net_check_disk);
    next_click();
    ASSERT_TRUE(frames_until([] { return g_wizard == net_done; })) << seen.text << " / " << seen.progress_text;
    frame();
  }
  void expect_installed(const std::set<std::string>& except = {}) {
    for (const release_entry& e : newest) {
      std::string local = install + e.path.substr(e.path.find('/') + 1);
      if (except.count(e.path)) continue;
      if (e.sig == "GONE") EXPECT_FALSE(path_exists(local)) << e.path;
      else EXPECT_EQ(md5sum_of(local), e.sig) << e.path;
    }
  }
  void expect_no_temporary_archive() {
    auto r = run_process({"find", temp_path, install, "-name", "*.zip"});
    EXPECT_EQ(r.out, "");
  }

  std::string install, text;
  std::string mirror[2];
  std::vector<release_entry> newest;
};

// A worker of the earlier start, held at one file: it looks for a while at the folder of the
// installation, which its work reads (a scan signs the files below it, an unpack stages its file
// there), and notes whether a new start cleared it under its feet.
struct earlier_worker {
  std::mutex lock;
  std::condition_variable changed;
  std::string leaf;  // the name of the file it is held at
  bool reached = false;
  bool looked = false;
  bool saw_the_folder_cleared = false;
  bool go_on = false;  // the test has looked at what the start left
} earlier;

void look_at_the_records_while_held(const std::string& target) {
  {
    std::lock_guard<std::mutex> g(earlier.lock);
    if (earlier.reached || earlier.leaf.empty() || target.find(earlier.leaf) == std::string::npos) return;
    earlier.reached = true;
  }
  earlier.changed.notify_all();
  // Long enough for a start that clears first to be caught at it; a start that waits for this
  // worker first finds it done after this.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  bool cleared = false;
  while (!cleared && std::chrono::steady_clock::now() < until) {
    cleared = dest_dir_path.empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::unique_lock<std::mutex> g(earlier.lock);
  earlier.saw_the_folder_cleared = cleared;
  earlier.looked = true;
  earlier.changed.notify_all();
  // What the worker does next with cleared records uses freed memory: it waits until the test
  // has said what it found.
  if (cleared) earlier.changed.wait_for(g, std::chrono::seconds(30), [] { return earlier.go_on; });
}

// A second start while work of the earlier one still runs apart from the frames: the start lets
// that work end before it clears what the work reads (the installation's folder, the install
// model), and nothing of it is left running or half-written. The work is held where it reads the
// records, or, where it works on copies of its own (the directory's unpacking and reading),
// before it begins.
TEST_F(Flow, ASecondStartLetsTheEarlierWorkEndBeforeItClearsTheRecords) {
  release_tree one = release_one(), two = release_two();
  one["All/Resources/large scenery.dat"] = {"release one's small version\n"};
  const std::string large = noise(24u << 20, 9);
  two["All/Resources/large scenery.dat"] = {large};
  auto reached = [] {
    std::lock_guard<std::mutex> g(earlier.lock);
    return earlier.reached;
  };
  // The update's search from the welcome page (with no large file to publish).
  auto search = [&] {
    install_tree(release_one(), install);
    publish(release_one(), release_two());
    cmd_line_path = install;
    frame();
    next_click();
  };
  struct row {
    const char* name;
    std::string held_at;                // the installation's file the worker is held at, or ""
    std::vector<std::string> may_hold;  // what that file may hold after the start, whole
    std::function<void()> start;        // the earlier start, up to its work held
  } rows[] = {
      {"the update's unpack", "Resources/large scenery.dat", {"release one's small version\n", large},
       [&] {
         install_tree(one, install);
         publish(one, two);
         question_double::script({}, answer_replace);
         replace_writer_wrote_for_tests = look_at_the_records_while_held;
         to_disk_page();
         next_click();
         ASSERT_TRUE(frames_until(reached)) << "no unpack of the large file began: " << seen.progress_text;
       }},
      {"the search's scan", "Resources/readme.txt", {"read me, release one\n"},
       [&] {
         checksum_signed_for_tests = look_at_the_records_while_held;
         search();
         ASSERT_TRUE(frames_until(reached)) << "the scan never signed the file: " << seen.text;
       }},
      {"the search's unpacking of the directory", "", {},
       [&] {
         background_job::hold_new_work_for_tests(true);
         search();
         ASSERT_TRUE(frames_until(web_update_unpacking_directory)) << seen.text;
       }},
      {"the search's reading of the directory", "", {},
       [&] {
         background_job::hold_new_work_for_tests(true);
         search();
         ASSERT_TRUE(frames_until([] {
           if (web_update_unpacking_directory()) background_job::let_held_work_go_for_tests();
           return directory_read_running();
         })) << seen.text;
       }},
      // The start stops the unpack under way: the file stays as it was (none), or is whole.
      {"the disc install's pipeline", "Resources/large scenery.dat", {"", large},
       [&] {
         const std::string source = work.path() + "disc source/";
         write_release_source(source, {{"All/Resources/large scenery.dat", large}});
         release_build discs = run_release_builder(source, work.path() + "discs/", "", release_current);
         ASSERT_EQ(discs.exit_code, 0) << discs.output;
         platform_set_test_drive(discs.masters + "disk_0/");
         ASSERT_EQ(UTIL_scan_dvd(), dvd_ready);
         // The install step in the copy the user named, as the disc screens run it: the scan,
         // the decisions and folders, then the pipeline once a frame.
         dest_dir_path = install;
         make_folders(install);
         int cursor = 0;
         float progress = 0;
         ASSERT_TRUE(holds_within([&] { return checksum_directory(cursor, progress) != 0; })) << "the scan never ended";
         ASSERT_EQ(choose_files(), 1);
         ASSERT_EQ(make_dirs(), 0);
         ASSERT_EQ(begin_disc_install(), 0);
         replace_writer_wrote_for_tests = look_at_the_records_while_held;
         cursor = 0;
         ASSERT_TRUE(holds_within([&] {
           install_files(cursor, current_disk);
           return reached();
         })) << "no unpack of the large file began";
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (&r != rows) {
      // Each row begins as a run of the program does.
      TearDown();
      remove_tree(install);
      SetUp();
      if (HasFatalFailure()) return;
    }
    {
      std::lock_guard<std::mutex> g(earlier.lock);
      earlier.leaf = r.held_at.substr(r.held_at.rfind('/') + 1);
      earlier.reached = earlier.looked = earlier.saw_the_folder_cleared = earlier.go_on = false;
    }
    struct unhook {
      ~unhook() {
        {
          std::lock_guard<std::mutex> g(earlier.lock);
          earlier.go_on = true;
        }
        earlier.changed.notify_all();
        replace_writer_wrote_for_tests = nullptr;
        checksum_signed_for_tests = nullptr;
        background_job::hold_new_work_for_tests(false);
        platform_set_test_drive("");
        dvd_forget_disc();
      }
    } unhook_at_end;
    r.start();
    if (HasFatalFailure()) return;

    wizard_reset_records();
    EXPECT_FALSE(web_update_unpacking_directory()) << "left running";
    EXPECT_FALSE(directory_read_running()) << "left running";
    EXPECT_EQ(checksum_workers, nullptr) << "left running";
    EXPECT_EQ(copy_pool, nullptr) << "left running";
    EXPECT_EQ(unzip_pool, nullptr) << "left running";
    if (!r.held_at.empty()) {
      // A start that did not wait finds the worker still looking: it is done within its second.
      std::unique_lock<std::mutex> g(earlier.lock);
      EXPECT_TRUE(earlier.changed.wait_for(g, std::chrono::seconds(10), [] { return earlier.looked; }));
      EXPECT_FALSE(earlier.saw_the_folder_cleared) << "the start cleared the records while the worker used them";
    }
    EXPECT_TRUE(dest_dir_path.empty());
    EXPECT_TRUE(sim_info.empty());
    EXPECT_FALSE(path_exists(install + ".installer staging"));
    EXPECT_FALSE(path_exists(".installer staging")) << "staged beside the program";
    EXPECT_EQ(run_process({"find", work.path(), "-name", ".sky-part-*"}).out, "") << "half-written";
    if (!r.may_hold.empty()) {
      const std::string now = read_whole_file(install + r.held_at);
      EXPECT_TRUE(std::count(r.may_hold.begin(), r.may_hold.end(), now)) << "not whole: " << now.size() << " bytes";
    }
  }
}

TEST_F(Flow, UpdatesTheInstallationFromWelcomeToFinishAndStartsTheSimulator) {
  install_tree(release_one(), install);
  write_whole_file(install + "Resources/user_edited.txt", "my own edits\n");
  publish(release_one(), release_two());
  question_double::script_by_path({{"user_edited.txt", answer_keep}}, answer_cancel);

  to_disk_page();
  ASSERT_EQ(g_wizard, net_check_disk);
  frame();
  EXPECT_EQ(seen.title, "Check Disk Space");
  EXPECT_NE(seen.text.find("You are about to download"), std::string::npos) << seen.text;
  EXPECT_NE(seen.text.find("to update to Release 2."), std::string::npos) << seen.text;
  // The mirror list is on the page.
  EXPECT_NE(std::find(seen.all_texts.begin(), seen.all_texts.end(), "Mirror B"), seen.all_texts.end());
  run_install();
  EXPECT_EQ(seen.title, "Finshed Web Update");
  EXPECT_EQ(seen.text, "I have finished updating " + install + ".");
  ASSERT_EQ(seen.choices.size(), 1u);
  EXPECT_EQ(seen.choices[0], "Fly Skyrill Now");
  expect_installed({"All/Resources/user_edited.txt"});
  EXPECT_EQ(read_whole_file(install + "Resources/user_edited.txt"), "my own edits\n");
  EXPECT_EQ(question_double::asked().size(), 1u);
  EXPECT_FALSE(path_exists(install + "Resources/retired"));
  expect_no_temporary_archive();

  // The simulator stub starts and the installer ends with status 1 after its finish call.
  click_label = "Fly Skyrill Now";
  EXPECT_EXIT(
      {
        frame();
        frame();
      },
      ::testing::ExitedWithCode(1), "");
  // The stub's shell makes the file before it writes the line: wait for the line.
  holds_within([&] { return read_whole_file(install + "ran.txt") == "ran\n"; });
  EXPECT_EQ(read_whole_file(install + "ran.txt"), "ran\n");
}

TEST_F(Flow, ReplacingTheModifiedFileAndPickingTheOnlyRegisteredInstallation) {
  install_tree(release_one(), install);
  write_whole_file(install + "Resources/user_edited.txt", "my own edits\n");
  publish(release_one(), release_two());
  question_double::script({answer_replace});
  make_folders(work.path() + "config");
  write_whole_file(registration_file_path(), install + "\n");

  frame();
  EXPECT_EQ(dest_dir_path, install) << "the only registration is chosen once";
  frame();
  EXPECT_EQ(dest_dir_path, install);
  next_click();
  ASSERT_EQ(g_wizard, net_pick_dest);
  frame();
  EXPECT_EQ(seen.text, "Please select which copy of Skyrill 9 you would like to update.");
  next_click();
  ASSERT_EQ(g_wizard, net_get_updates);
  ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; })) << seen.text;
  run_install();
  expect_installed();
}

// An installation picked among several on the destination page: its update starts with the
// search, which takes away the staging folder a run left in it, before the directory comes.
TEST_F(Flow, TheSearchOfAPickedInstallationRemovesTheStagingFolderARunLeft) {
  const std::string other = work.path() + "Skyrill 9 copy/";
  install_tree(release_one(), install);
  install_tree(release_one(), other);
  publish(release_one(), release_two());
  make_folders(work.path() + "config");
  write_whole_file(registration_file_path(), install + "\n" + other + "\n");
  make_folders(other + ".installer staging/0/");
  write_whole_file(other + ".installer staging/0/left.zip", "left by a run that was killed");

  frame();
  next_click();
  ASSERT_EQ(g_wizard, net_pick_dest);
  click_box = 1;
  frame();
  click_box = -1;
  ASSERT_EQ(dest_dir_path, other);
  EXPECT_TRUE(path_exists(other + ".installer staging/0/left.zip"));
  next_click();
  ASSERT_EQ(g_wizard, net_get_updates);
  frame();
  EXPECT_EQ(g_wizard, net_get_updates);
  EXPECT_FALSE(path_exists(other + ".installer staging"));
  EXPECT_NE(shell_double::log_text().find("Removed the staging folder an earlier run left: " + other +
                                          ".installer staging/\n"),
            std::string::npos);
}

// Welcome names the installation to update only where there is nothing to choose: the one
// "-path" names, or the only one registered. Among several, the user picks one on the
// destination page, and picks again after going Back to Welcome: that page then shows nothing
// ticked and offers no Next.
TEST_F(Flow, WelcomeNamesTheInstallationOnlyWhereThereIsNothingToChoose) {
  const std::string other = work.path() + "Skyrill 9 copy/";
  install_tree(release_one(), install);
  install_tree(release_one(), other);
  publish(release_one(), release_two());
  make_folders(work.path() + "config");
  struct row {
    const char* what;
    std::string registered;  // the registration file's lines
    std::string path;        // "-path"
    int pick;                // the destination page's box clicked before going Back; -1 none
    std::string named;       // what Welcome names
    std::vector<int> ticked;  // the destination page's boxes after Back and Next
  } rows[] = {
      {"two registered", install + "\n" + other + "\n", "", 1, "", {0, 0}},
      {"one registered", install + "\n", "", -1, install, {1}},
      {"two registered and -path", install + "\n" + other + "\n", other, -1, other, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_whole_file(registration_file_path(), r.registered);
    cmd_line_path = r.path;
    dest_dir_path.clear();
    wizard_driver_reset();
    g_wizard = net_start;
    frame();
    frame();
    if (!r.path.empty()) {
      EXPECT_EQ(dest_dir_path, r.named);
      next_click();
      EXPECT_EQ(g_wizard, net_get_updates) << "-path leaves the destination page out";
      continue;
    }
    next_click();
    ASSERT_EQ(g_wizard, net_pick_dest);
    if (r.pick >= 0) {
      click_box = r.pick;
      frame();
      click_box = -1;
      ASSERT_EQ(dest_dir_path, r.pick == 0 ? install : other);
    }
    back_click();
    ASSERT_EQ(g_wizard, net_start);
    frame();
    EXPECT_EQ(dest_dir_path, r.named);
    frame();
    EXPECT_EQ(dest_dir_path, r.named) << "Welcome changes nothing after its first frame";
    next_click();
    ASSERT_EQ(g_wizard, net_pick_dest);
    frame();
    EXPECT_EQ(seen.ticked, r.ticked);
    next_click();
    EXPECT_EQ(g_wizard, r.named.empty() ? net_pick_dest : net_get_updates) << "Next is offered with a pick only";
    if (!r.named.empty()) continue;
    click_box = 0;
    frame();
    click_box = -1;
    next_click();
    EXPECT_EQ(g_wizard, net_get_updates) << "picking one offers Next";
    EXPECT_EQ(dest_dir_path, install);
  }
}

TEST_F(Flow, CancelAtTheModifiedFileQuestionReturnsToTheDiskPage) {
  install_tree(release_one(), install);
  write_whole_file(install + "Resources/user_edited.txt", "my own edits\n");
  publish(release_one(), release_two());
  question_double::script({answer_cancel});
  to_disk_page();
  next_click();
  frame();  // the install page's first frame asks, and sends the user back
  frame();
  EXPECT_EQ(g_wizard, net_check_disk);
  EXPECT_EQ(read_whole_file(install + "Resources/readme.txt"), "read me, release one\n");
}

// The install page of a copy that another installer is updating (its lock, on an open of the
// folder of its own, stands here as that installer's process holds it): the alert names the
// copy, says that another installer is updating it and to try again once that one has finished,
// and the flow is back on Check Disk Space with nothing decided, made or deleted: no question
// about the file the user changed, no folder for the release's new file, the staging folder the
// other works in as it was. The log names the pages shown, not the refused install page. Next,
// once the other has finished, installs the update.
TEST_F(Flow, ACopyAnotherInstallerUpdatesSendsTheUserBackToTryAgain) {
  install_tree(release_one(), install);
  write_whole_file(install + "Resources/user_edited.txt", "my own edits\n");
  publish(release_one(), release_two());
  make_folders(install + ".installer staging/0/");
  write_whole_file(install + ".installer staging/0/theirs.zip", "the other installer's");
  const int other = open(install.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  // Every folder, and every file with its MD5.
  auto tree = [this] {
    return run_process({"sh", "-c", "find . -type d | sort; find . -type f -print0 | sort -z | xargs -0 -r md5sum"},
                       "", {}, install)
        .out;
  };
  to_disk_page();
  const std::string before = tree();
  const size_t logged = shell_double::log_text().size();
  next_click();
  ASSERT_EQ(g_wizard, net_run_patch);
  frame();  // the install page's first frame is refused, and sends the user back
  frame();
  EXPECT_EQ(g_wizard, net_check_disk);
  EXPECT_EQ(seen.title, "Check Disk Space");
  // The refusal is said once; leaving the refused step and showing the page before say nothing
  // more of the staging folder.
  const std::string refusal = shell_double::log_text().substr(logged);
  EXPECT_EQ(refusal, "Wizard page: Check Disk Space\nAnother installer's install step holds " + install +
                         "; this install step is refused.\nWizard page: Check Disk Space\n")
      << refusal;
  // The update's start said once that the folder stays (on the Welcome page, which knew the copy;
  // the search did not look again).
  const std::string log = shell_double::log_text();
  const std::string in_use = "The staging folder " + install + ".installer staging/ is in use by a running install";
  EXPECT_NE(log.find(in_use), std::string::npos) << log;
  EXPECT_EQ(log.find(in_use, log.find(in_use) + 1), std::string::npos) << log;
  const std::vector<recorded_alert> alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "Another installer is updating this copy of Skyrill 9:");
  EXPECT_EQ(alerts[0].lines[1], install);
  EXPECT_EQ(alerts[0].lines[2], "Please wait until it has finished, then try again.");
  EXPECT_TRUE(question_double::asked().empty()) << "the refused step decided the files";
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(read_whole_file(install + ".installer staging/0/theirs.zip"), "the other installer's");

  close(other);
  run_install();
  EXPECT_EQ(seen.text, "I have finished updating " + install + ".");
  EXPECT_EQ(question_double::asked().size(), 1u);
  expect_installed({"All/Resources/user_edited.txt"});
  EXPECT_FALSE(path_exists(install + ".installer staging"));
  EXPECT_EQ(wizard_flow::pages_in_log(shell_double::log_text()),
            (std::vector<std::string>{"Skyrill 9 Web Updater", "Search for Updates", "Check Disk Space",
                                      "Check Disk Space", "Installing", "Finshed Web Update"}))
      << shell_double::log_text();
}

// A run killed in its install step while this run shows the disk page leaves its staging folder
// behind (this run's start found it in use and left it): this run's install step removes it as
// it begins, and the log says so. A step that finds none says nothing: Back while the files are
// decided (a slice a frame, so the step is surely under way), then Next again, adds no line.
TEST_F(Flow, TheInstallStepRemovesTheStagingFolderARunKilledMeanwhileLeft) {
  install_tree(release_one(), install);
  publish(release_one(), release_two());
  to_disk_page();
  auto disk_page_ready = [] { return seen.text.find("You are about to download") != std::string::npos; };
  ASSERT_TRUE(frames_until(disk_page_ready)) << seen.text;
  const std::string staging = install + ".installer staging/";
  make_folders(staging + "0/");
  write_whole_file(staging + "0/left.zip", "left by a run that was killed");
  const std::string removed = "Removed the staging folder an earlier run left: " + staging + "\n";
  EXPECT_EQ(shell_double::log_text().find(removed), std::string::npos);
  slice_items_for_tests = 1;
  next_click();
  ASSERT_EQ(g_wizard, net_run_patch);
  frame();
  ASSERT_EQ(g_wizard, net_run_patch);
  EXPECT_FALSE(path_exists(staging + "0/left.zip"));
  std::string log = shell_double::log_text();
  ASSERT_NE(log.find(removed), std::string::npos) << log;
  back_click();
  ASSERT_EQ(g_wizard, net_check_disk);
  slice_items_for_tests = 0;
  ASSERT_TRUE(frames_until(disk_page_ready)) << seen.text;
  run_install();
  expect_installed();
  log = shell_double::log_text();
  EXPECT_EQ(log.find(removed, log.find(removed) + 1), std::string::npos) << log;
}

TEST_F(Flow, BackDuringDownloadsThenNextLeavesTheRightTree) {
  release_tree two = release_two();
  for (int i = 0; i < 8; ++i) two["All/Resources/big/b" + std::to_string(i) + ".bin"] = {noise(6000000, i + 1)};
  install_tree(release_one(), install);
  publish(release_one(), two);
  question_double::script({}, answer_replace);
  to_disk_page();
  next_click();
  frame();  // transfers start
  ASSERT_EQ(g_wizard, net_run_patch);
  back_click();
  ASSERT_EQ(g_wizard, net_check_disk);
  frame();  // the disk page stops the transfers and removes their archives
  for (int s = first_download_http_slot; s < http_slot_count; ++s) EXPECT_EQ(http.slots[s], nullptr) << s;
  expect_no_temporary_archive();
  run_install();
  expect_installed();
  expect_no_temporary_archive();
}

// Back from the install page once part of the update is in: the disk-space page shows what is
// still left to fetch, not the total it showed before the install began.
TEST_F(Flow, BackDuringTheInstallShowsWhatIsLeftToFetch) {
  release_tree two = release_two();
  // Four archives of 5 MB at full speed, and two of 8 MB from the server's slow folder (2 MB/s a
  // connection), which are still coming when the others are in.
  for (int i = 0; i < 4; ++i) two["All/Resources/big/b" + std::to_string(i) + ".bin"] = {noise(5000000, i + 1)};
  for (int i = 0; i < 2; ++i) two["All/Resources/slow/s" + std::to_string(i) + ".bin"] = {noise(8000000, i + 11)};
  install_tree(release_one(), install);
  publish(release_one(), two);
  question_double::script({}, answer_replace);
  to_disk_page();
  frame();
  EXPECT_EQ(seen.text, "You are about to download 35 MB of compressed data to update to Release 2.");
  next_click();
  auto current = [](const std::string& folder) {
    int n = 0;
    for (const auto& h : sim_info) n += h.back().path.find(folder) != std::string::npos && h.back().is_current;
    return n;
  };
  ASSERT_TRUE(frames_until([&] { return current("/big/") == 4; })) << seen.text;
  ASSERT_EQ(current("/slow/"), 0) << "the slow archives came before the test could look";
  back_click();
  ASSERT_EQ(g_wizard, net_check_disk);
  frame();
  EXPECT_EQ(seen.text, "You are about to download 16 MB of compressed data to update to Release 2.");
  run_install();
  expect_installed();
}

TEST_F(Flow, BackDuringTheScanThenSearchingAgain) {
  release_tree big = release_one();
  for (int i = 0; i < 60; ++i) big["All/Resources/many/f" + std::to_string(i) + ".txt"] = {std::string(4000, 'a' + i % 26)};
  big["All/Resources/many/large.bin"] = {""};
  release_tree newer = big;
  newer["All/Resources/readme.txt"] = {"read me, release two\n"};
  install_tree(big, install);
  publish(big, newer);
  // One installed file of 400 MB (sparse, current in both releases) keeps the scan busy long
  // enough for Back to find it running, however loaded the machine: its entries name the MD5
  // of 400 MB of zeros.
  const std::string zeros_md5 = "61eabaf2bf278703738b433ff884c91f";  // md5sum of 400 MiB of zeros
  const std::string empty_entry = "0 0 " + md5_of_text("") + " large.bin\n";
  for (size_t at; (at = text.find(empty_entry)) != std::string::npos;)
    text.replace(at, empty_entry.size(), "409600 409600 " + zeros_md5 + " large.bin\n");
  for (int m = 0; m < 2; ++m) write_directory_archive(text, mirror[m]);
  for (release_entry& e : newest)
    if (e.path == "All/Resources/many/large.bin") e.sig = zeros_md5;
  ASSERT_EQ(truncate((install + "Resources/many/large.bin").c_str(), 400 << 20), 0);
  cmd_line_path = install;
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return stg.dir_stage == dir_stage_ready; }));
  frame();  // the scan runs
  back_click();
  EXPECT_EQ(g_wizard, net_pick_dest);
  frame();  // stops the scan before anything can change
  next_click();
  ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; })) << seen.text;
  run_install();
  expect_installed();
}

// The directory is read apart from the frames, and the sums and the decisions are made a slice a
// frame (here the smallest, one file a step); the page draws in between. Quit while the
// directory is read stops the read; Back while the files are decided stops the set-up. The
// installation's files are untouched either way, and the update then runs to its end.
TEST_F(Flow, QuitOrBackBetweenSlicesStopsTheWorkAndLeavesTheFilesAlone) {
  install_tree(release_one(), install);
  publish(release_one(), release_two());
  auto signatures = [&] {
    return run_process({"sh", "-c", "find . -type f -print0 | sort -z | xargs -0 -r md5sum"}, "", {}, install).out;
  };
  const std::string before = signatures();
  slice_items_for_tests = 1;
  // The directory's read is held before it begins, so Quit surely meets it under way; its
  // unpacking before it is let go.
  background_job::hold_new_work_for_tests(true);
  cmd_line_path = install;
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] {
    if (web_update_unpacking_directory()) background_job::let_held_work_go_for_tests();
    return directory_read_running();
  })) << seen.text;
  EXPECT_EQ(seen.text, "I am processing information about the available patches.");
  frame(quit_x, bar_y);
  background_job::hold_new_work_for_tests(false);
  EXPECT_EQ(app_done, 1);
  EXPECT_FALSE(directory_read_running());
  EXPECT_EQ(checksum_workers, nullptr);

  // The program started again, up to the install page, where the files are decided a slice a
  // frame: Back after two of them.
  app_done = 0;
  wizard_driver_reset();
  g_wizard = net_start;
  to_disk_page();
  ASSERT_EQ(g_wizard, net_check_disk);
  EXPECT_EQ(web_update.stage, web_update_stage::decide);
  // The disk page sums what is left to fetch a slice a frame too; Next comes with the sums.
  auto disk_page_ready = [] { return seen.text.find("You are about to download") != std::string::npos; };
  ASSERT_TRUE(frames_until(disk_page_ready)) << seen.text;
  next_click();
  frame();
  frame();
  ASSERT_EQ(g_wizard, net_run_patch);
  EXPECT_EQ(seen.title, "Installing");
  for (int s = first_download_http_slot; s < http_slot_count; ++s) EXPECT_EQ(http.slots[s], nullptr) << s;
  back_click();
  ASSERT_EQ(g_wizard, net_check_disk);
  frame();
  EXPECT_EQ(signatures(), before);
  expect_no_temporary_archive();
  EXPECT_FALSE(path_exists(install + ".installer staging"));

  ASSERT_TRUE(frames_until(disk_page_ready)) << seen.text;
  run_install();
  slice_items_for_tests = 0;
  expect_installed();
  EXPECT_EQ(seen.text, "I have finished updating " + install + ".");
}

TEST_F(Flow, AnInstallationAlreadyCurrentSaysSo) {
  install_tree(release_two(), install);
  publish(release_one(), release_two());
  cmd_line_path = install;
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; })) << seen.text;
  EXPECT_EQ(g_wizard, net_check_disk);
  frame();  // the disk page shows for one frame and moves on
  EXPECT_EQ(g_wizard, net_done);
  frame();
  EXPECT_EQ(seen.text, "This copy of Skyrill (" + install + ") is already up to date.");
  ASSERT_EQ(seen.choices.size(), 1u);
}

TEST_F(Flow, AReleaseThatOnlyDeletesFilesIsApplied) {
  release_tree newer = release_one();
  newer.erase("All/Resources/retired/old.txt");
  install_tree(release_one(), install);
  publish(release_one(), newer);
  to_disk_page();
  ASSERT_EQ(g_wizard, net_check_disk);
  frame();
  EXPECT_EQ(g_wizard, net_check_disk) << "a deletion is something to do";
  run_install();
  EXPECT_FALSE(path_exists(install + "Resources/retired/old.txt"));
  EXPECT_EQ(seen.text, "I have finished updating " + install + ".");
}

// A port of 127.0.0.1 where nothing listens: bound, then let go.
unsigned short closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    ADD_FAILURE() << "no port";
  close(fd);
  return ntohs(a.sin_port);
}

// The search page says what failed as soon as the first fetch of the server list has failed,
// when it tries again, and where a proxy is set in Preferences: a fetch that went through the
// proxy set there asks for that proxy to be checked, one that went straight to the host tells
// how to set one. It keeps trying, and neither quits nor opens a page (an HTML sign-in page is
// not a newer format). A list past its bound, by however little, is one larger than expected.
TEST_F(Flow, TheSearchPageSaysWhyTheServerListDoesNotCome) {
  raw_peer in_pieces({peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")});
  raw_peer no_status_line({peer::send("<html>no status line</html>")});
  install_tree(release_one(), install);
  publish(release_one(), release_two());
  const unsigned short closed = closed_port();
  const std::string check = "\n\nI reach the internet through the proxy set in Preferences: go Back and check it there.";
  const std::string set = "\n\nIf you reach the internet through a proxy, go Back and set it in Preferences.";
  struct row {
    const char* name;
    std::string list;           // the reply's body; "" leaves the list off the host
    std::string proxy_host;     // "": no proxy, and the update host is this machine's port 80
    unsigned short proxy_port;  // 0: the nginx fixture
    std::string cause;          // how the text starts; "" when it depends on the machine
    std::string hint;
    off_t sparse = 0;           // a list of this many bytes instead (more than any list may be)
    std::string logged = "";    // a line the log must end with, besides the list's warning
  } rows[] = {
      {"closed port", "", "127.0.0.1", closed,
       "I could not connect to the proxy 127.0.0.1 on port " + std::to_string(closed) + ".", check},
      {"HTML reply", "<html><body>Please log in to the hotel network</body></html>\n", "127.0.0.1", 0,
       nginx_hosts[0] + " answered with a page that is not what I asked for.", check},
      {"no list", "", "127.0.0.1", 0, nginx_hosts[0] + " answered with the error \"404 Not Found\".", check},
      {"no proxy", "", "", 0, "", set},
      {"a list of 300 MB", "", "127.0.0.1", 0,
       nginx_hosts[0] + " sent a much larger file than expected, so I did not keep it.", check, 300 << 20},
      {"a list one byte past its bound of 64 KiB", "", "127.0.0.1", 0,
       nginx_hosts[0] + " sent a much larger file than expected, so I did not keep it.", check, (64 << 10) + 1},
      // A proxy that passes the list on in pieces: an answer the updater does not read, which is
      // not a connection that broke.
      {"an answer in pieces", "", "127.0.0.1", in_pieces.port(),
       nginx_hosts[0] + " answered in a form I cannot read.", check},
      // An answer without a status line (HTTP/0.9, or no HTTP at all) is one too, however the
      // connection then ends; the log gives the client's reason and the list's.
      {"an answer with no status line", "", "127.0.0.1", no_status_line.port(),
       nginx_hosts[0] + " answered in a form I cannot read.", check, 0,
       "failed: no HTTP/1.x status line where the answer begins: \"<html>no status line</html>\"\n"},
  };
  // A failed fetch waits long before the next: the page must say why before any retry.
  fetch_retry_delay_scale = 1000;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string list = nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt";
    if (r.sparse) ASSERT_TRUE(write_sparse_file(list, r.sparse));
    else if (r.list.empty()) unlink(list.c_str());
    else write_whole_file(list, r.list);
    http.proxy_host = r.proxy_host;
    http.proxy_port = r.proxy_port ? r.proxy_port : port;
    update_host_setting = r.proxy_host.empty() ? "127.0.0.1" : nginx_hosts[0];
    reset_server_list();
    cmd_line_path = install;
    g_wizard = net_start;
    frame();
    next_click();
    ASSERT_TRUE(frames_until([] { return server_list.retry.failures > 0; }));
    frame();
    EXPECT_EQ(server_list.retry.failures, 1);
    EXPECT_EQ(g_wizard, net_get_updates);
    EXPECT_EQ(seen.text.rfind(r.cause, 0), 0u) << seen.text;
    EXPECT_NE(seen.text.find(" I will try again in 1"), std::string::npos) << seen.text;
    ASSERT_GE(seen.text.size(), r.hint.size());
    EXPECT_EQ(seen.text.substr(seen.text.size() - r.hint.size()), r.hint) << seen.text;
    EXPECT_EQ(seen.progress_text, "");
    EXPECT_EQ(app_done, 0);
    EXPECT_TRUE(shell_double::urls().empty());
    if (!r.logged.empty()) {
      const std::string log = shell_double::log_text();
      EXPECT_NE(log.find(r.logged), std::string::npos) << log;
      EXPECT_NE(log.find("WARNING: the server list from " + nginx_hosts[0] +
                         " could not be had (an answer in a form this updater does not read); trying again.\n"),
                std::string::npos)
          << log;
    }
  }
}

int prefs_opened = 0;
// The preferences screen as the user fills it in: the proxy of the nginx fixture.
unsigned short proxy_typed = 0;
void prefs_setting_the_proxy() {
  ++prefs_opened;
  http.proxy_host = "127.0.0.1";
  http.proxy_port_text = std::to_string(proxy_typed);
  http.proxy_port = proxy_typed;
}

// Through a proxy set wrong in Preferences the list never comes: the page names that proxy and
// sends the user back to check it (not to set one, which is done); Back leads to a page whose
// Preferences button works, and the proxy mended there is used as soon as the search page
// shows again, not after the wait the failures have built up.
TEST_F(Flow, AProxySetInPreferencesAfterBackIsUsedAtTheNextTry) {
  install_tree(release_one(), install);
  publish(release_one(), release_two());
  fetch_retry_delay_scale = 1000;
  const unsigned short wrong = closed_port();
  http.proxy_port = wrong;
  cmd_line_path = install;
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return server_list.retry.failures > 0; }));
  frame();
  EXPECT_EQ(seen.text.rfind("I could not connect to the proxy 127.0.0.1 on port " + std::to_string(wrong) + ".", 0), 0u)
      << seen.text;
  EXPECT_NE(seen.text.find("the proxy set in Preferences: go Back and check it there."), std::string::npos)
      << seen.text;
  EXPECT_EQ(seen.text.find("set it in Preferences"), std::string::npos) << seen.text;

  back_click();
  ASSERT_EQ(g_wizard, net_pick_dest);
  page_calls c = current_page_calls();
  c.open_prefs = prefs_setting_the_proxy;
  install_page_calls(c);
  proxy_typed = port;
  prefs_opened = 0;
  frame(139, bar_y);  // Preferences, right of Quit
  EXPECT_EQ(prefs_opened, 1);
  next_click();
  ASSERT_EQ(g_wizard, net_get_updates);
  ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; }, 30)) << seen.text;
  EXPECT_EQ(g_wizard, net_check_disk);
}

TEST_F(Flow, AListWithoutMirrorsShowsTheProblemAndLeavesBack) {
  install_tree(release_one(), install);
  publish(release_one(), release_two(), "I\n820 test list\nSERVERS\nFINAL Release 2\nENDOFLIST\n");
  cmd_line_path = install;
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return stg.dir_stage == dir_stage_failed; }));
  frame();
  EXPECT_EQ(seen.text, "There was a problem reading information from the servers.");
  back_click();
  EXPECT_EQ(g_wizard, net_pick_dest);
  // Searching again starts over from the server list, which names mirrors by now.
  write_whole_file(nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt", two_mirror_list());
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; })) << seen.text;
  EXPECT_EQ(g_wizard, net_check_disk);
}

// A list that names no release this updater can use, and a list that cannot even be asked for,
// are said at once on the search page, with no promise of another try; Back leads out.
TEST_F(Flow, TheSearchPageSaysAtOnceWhatNoTryCanMend) {
  using namespace std::string_literals;
  install_tree(release_one(), install);
  const std::string path = server_list_remote_path;
  struct row {
    const char* name;
    std::string list;
    std::string remote_path;
    std::string text;
  } rows[] = {
      {"a release name with a DEL", "I\n820 test list\nSERVERS\nFINAL Release 2\x7f\n", path,
       "The server list from " + nginx_hosts[0] + " names no release this installer can use."},
      {"a release name with a NUL inside", "I\n820 test list\nSERVERS\nFINAL Release 2\0r1\n"s, path,
       "The server list from " + nginx_hosts[0] + " names no release this installer can use."},
      {"a release name with a NEL", "I\n820 test list\nSERVERS\nFINAL Release 2\xc2\x85\n", path,
       "The server list from " + nginx_hosts[0] + " names no release this installer can use."},
      {"a request that cannot be sent", "", path + "\x1b",
       "I did not ask " + nginx_hosts[0] + ": the request holds characters that cannot be sent."},
  };
  fetch_retry_delay_scale = 1000;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string mirrors = two_mirror_list().substr(two_mirror_list().find("SERVER "));
    publish(release_one(), release_two(), r.list.empty() ? std::string() : r.list + mirrors);
    server_list_remote_path = r.remote_path;
    reset_server_list();
    cmd_line_path = install;
    g_wizard = net_start;
    frame();
    next_click();
    // The row before left the stage failed: this row's list must have been fetched and read.
    ASSERT_TRUE(frames_until(
        [] { return stg.dir_stage == dir_stage_failed && server_list.phase != server_list_phase::fetching; }));
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(seen.text, r.text);
    EXPECT_EQ(http.slots[server_list_http_slot], nullptr);
    EXPECT_EQ(http.slots[directory_http_slot], nullptr);
    back_click();
    EXPECT_EQ(g_wizard, net_pick_dest);
  }
  server_list_remote_path = path;

  // Mirrors whose directory cannot be asked for: the page names the cause, not a problem in
  // general. (The list's reader passes over such mirrors, so their paths are spoilt once the
  // list is read.)
  publish(release_one(), release_two());
  reset_server_list();
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return stg.server_count >= 0; }));
  for (int m = 0; m < 2; ++m) server_path[m] += "\x7f";
  ASSERT_TRUE(frames_until([] { return stg.dir_stage == dir_stage_failed; }));
  frame();
  const std::string& last = http.last_outcome[directory_http_slot].server;
  EXPECT_TRUE(last == nginx_hosts[1] || last == nginx_hosts[2]) << last;
  EXPECT_EQ(seen.text, "I did not ask " + last + ": the request holds characters that cannot be sent.");
  // A later search that fails otherwise (a list without mirrors) says its own problem, not the
  // last search's.
  back_click();
  ASSERT_EQ(g_wizard, net_pick_dest);
  write_whole_file(nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt",
                   "I\n820 test list\nSERVERS\nFINAL Release 2\nENDOFLIST\n");
  next_click();
  frame();  // the search page's first frame starts the search again
  ASSERT_EQ(g_wizard, net_get_updates);
  ASSERT_TRUE(frames_until([] { return stg.dir_stage == dir_stage_failed; }));
  frame();
  EXPECT_EQ(seen.text, "There was a problem reading information from the servers.");
}

TEST_F(Flow, ANewerInstallerListOpensItsPageAndQuits) {
  install_tree(release_one(), install);
  publish(release_one(), release_two(),
          "I\n820 test list\nSERVERS\nINS_VERSION 20403 https://maker.example/new w\nENDOFLIST\n");
  cmd_line_path = install;
  frame();
  next_click();
  ASSERT_TRUE(frames_until([] { return app_done != 0; }));
  ASSERT_EQ(shell_double::urls().size(), 1u);
  EXPECT_EQ(shell_double::urls()[0], "https://maker.example/new");
}

// One archive missing on both mirrors while another file downloads: the install page names the
// file that failed, not the file another stream handled last. The missing file comes first in
// the release, so the first stream keeps failing on it while the second fetches the large one.
TEST_F(Flow, TheInstallPageNamesTheFileThatFailed) {
  release_tree two = release_one();
  two["All/0 missing.dat"] = {"not on any mirror\n"};
  two["All/Resources/slow/large.bin"] = {noise(3000000, 3)};
  install_tree(release_one(), install);
  publish(release_one(), two);
  for (int m = 0; m < 2; ++m) ASSERT_EQ(unlink((mirror[m] + "All/0 missing.dat.zip").c_str()), 0);
  question_double::script({}, answer_replace);
  stg.stream_count = 2;
  to_disk_page();
  next_click();
  std::vector<std::string> cannot;
  ASSERT_TRUE(frames_until([&] {
    if (seen.text.rfind("I can not download the file", 0) == 0) cannot.push_back(seen.text);
    return g_wizard == net_done;
  }));
  ASSERT_FALSE(cannot.empty());
  for (const std::string& t : cannot) {
    EXPECT_EQ(t.rfind("I can not download the file '/" + name + "/Release 2/All/0 missing.dat.zip'.", 0), 0u) << t;
    EXPECT_EQ(t.find("large.bin"), std::string::npos) << t;
  }
  expect_installed({"All/0 missing.dat"});
}

// A file that waits to be fetched again lends its name to no other file's action: after its
// first failure the action line (shown again once another file has arrived) never names it. It
// waits on the second stream, behind the first, which goes on through the list.
TEST_F(Flow, AFileWaitingToBeFetchedAgainIsNotNamedInTheActionLine) {
  release_tree two = release_one();
  two["All/0 first.txt"] = {"current in both releases\n"};
  two["All/1 missing.dat"] = {"not on any mirror\n"};
  two["All/Resources/slow/large.bin"] = {noise(3000000, 4)};
  release_tree one = release_one();
  one["All/0 first.txt"] = two["All/0 first.txt"];
  install_tree(one, install);
  publish(one, two);
  for (int m = 0; m < 2; ++m) ASSERT_EQ(unlink((mirror[m] + "All/1 missing.dat.zip").c_str()), 0);
  question_double::script({}, answer_replace);
  stg.stream_count = 2;
  to_disk_page();
  fetch_retry_delay_scale = 1000;
  next_click();
  bool failed = false;
  std::vector<std::string> actions;
  ASSERT_TRUE(frames_until([&] {
    failed = failed || seen.text.rfind("I can not download the file", 0) == 0;
    if (failed && !seen.progress_text.empty()) actions.push_back(seen.progress_text);
    return path_exists(install + "Resources/slow/large.bin") && actions.size() > 10;
  }));
  for (const std::string& a : actions) EXPECT_EQ(a.find("missing.dat"), std::string::npos) << a;
}

// The destination is an installation of release two whose simulator program is missing.
void install_without_simulator(const std::string& install) {
  install_tree(release_two(), install);
  unlink((install + "Skyrill").c_str());
  dest_dir_path = install;
}

TEST_F(Flow, AFailedSimulatorStartIsShownOnceNotRetried) {
  install_without_simulator(install);
  g_wizard = dvd_do_run_sim;
  frame();
  frame();
  frame();
  EXPECT_NE(seen.text.find("I could not start " + install + "Skyrill"), std::string::npos) << seen.text;
  const std::string log = shell_double::log_text();
  size_t launches = 0;
  for (size_t at = log.find("Launching:"); at != std::string::npos; at = log.find("Launching:", at + 1)) ++launches;
  EXPECT_EQ(launches, 1u);
  // Only a start that happened is logged as one: scripts/run reads this line.
  EXPECT_EQ(log.find("Launched:"), std::string::npos) << log;
}

// Any flow's last page offers the start; a failed start keeps that page's title and Back returns
// to it.
int offering_page(int, wizard_screen& page) {
  page.title = "Finished Elsewhere";
  page.choices = {"Fly Skyrill Now"};
  page.choice_funcs = {dvd_do_run_sim};
  return 0;
}

TEST_F(Flow, AFailedStartGoesBackToThePageThatOfferedIt) {
  install_without_simulator(install);
  g_wizard = offering_page;
  frame();
  click_label = "Fly Skyrill Now";
  frame();
  click_label.clear();
  ASSERT_EQ(g_wizard, dvd_do_run_sim);
  frame();
  frame();
  EXPECT_EQ(seen.title, "Finished Elsewhere");
  EXPECT_NE(seen.text.find("I could not start " + install + "Skyrill"), std::string::npos) << seen.text;
  // Back stands left of the narrower Quit picture that ends the bar here.
  frame(660, bar_y);
  EXPECT_EQ(g_wizard, offering_page);
}

TEST_F(Flow, CommandLinePathMustBeAnInstallation) {
  install_tree(release_one(), install);
  EXPECT_EQ(accept_command_line_path(install.substr(0, install.size() - 1)), install);
  EXPECT_EQ(accept_command_line_path(install + "Resources"), "");
  EXPECT_EQ(accept_command_line_path(work.path() + "nowhere"), "");
  EXPECT_EQ(accept_command_line_path("relative/path"), "");
}

}  // namespace

namespace {

// With one stream the status line says "download stream" (singular); no text of the install page
// ever shows a negative percentage or a time or rate that is not a number.
TEST_F(Flow, TheInstallPageTextsStaySaneWithOneStream) {
  release_tree two = release_two();
  // Two 3 MB files from the server's "slow" folder (2 MB/s a connection): on one stream the
  // install spans two to three seconds and many frames on any machine, so its texts are seen
  // while files are still arriving.
  for (int i = 0; i < 2; ++i) two["All/Resources/slow/b" + std::to_string(i) + ".bin"] = {noise(3000000, i + 7)};
  install_tree(release_one(), install);
  publish(release_one(), two);
  question_double::script({}, answer_replace);
  stg.stream_count = 1;
  to_disk_page();
  next_click();
  std::vector<std::string> shown;
  ASSERT_TRUE(frames_until([&] {
    shown.push_back(seen.text);
    shown.push_back(seen.progress_text);
    return g_wizard == net_done;
  }));
  bool singular = false;
  for (const std::string& t : shown) {
    for (const char* bad : {"-1%", "-2147483648", "%%"}) EXPECT_EQ(t.find(bad), std::string::npos) << t;
    // "inf" and "nan" as printed numbers, not inside a word ("information", "maintenance").
    EXPECT_FALSE(std::regex_search(t, std::regex("(^|[^A-Za-z])(inf|nan)([^A-Za-z]|$)", std::regex::icase))) << t;
    if (t.find("with 1 download stream.") != std::string::npos) singular = true;
    EXPECT_EQ(t.find("simultaneous"), std::string::npos) << t;
  }
  EXPECT_TRUE(singular);
  frame();
  expect_installed();
}

}  // namespace
