// The real installers stopped while they install a new copy. Closing the window and the Quit
// button ask whether to cancel the install, in the user's language: Continue goes on; Cancel
// deletes the partial copy and the program ends, with no copy registered. A stop signal (SIGTERM
// from the system or a logout, SIGINT from the terminal's Ctrl-C, SIGHUP from the terminal closed)
// asks nobody: the install ends as Cancel ends it, at once, and the next start installs anew. A
// kill, which nothing catches, while the install's error question is up finds the failure in the
// log already, as a user who opens the log while the start page asks for the disc finds why. The
// discs are our builder's masters in the test drive; the demo comes from the run command's local
// update host. A volume that keeps a partial copy from being deleted is a tmpfs, which only root
// can mount.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/archive_fixtures.h"
#include "support/display_fixture.h"
#include "support/fifo_unblocker.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/release_fixture.h"
#include "support/temp_tree.h"
#include "support/update_demo_host.h"

namespace {

// The bottom bar (page points): Quit at the left, Next at the right.
const float quit_x = 50, bar_y = 23, next_x = 745;
// The licence page's accept button.
const float accept_x = 240, accept_y = 104;
// The two buttons of the question, a screen of 700 x 206 in the middle of the page: both at its
// left, the first (Cancel) above the second (Continue).
const float question_x = 146, cancel_y = 253, continue_y = 228;

// Waits until the window shows something else than the picture (the question opened or closed).
bool picture_changes_from(program_driver& program, const gl_picture& from) {
  return program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, from) > now.width * now.height / 20; });
}

// Discs of archives of 30 KB, 100 KB a disc: an install stops on its page that asks for disc 2.
release_build make_two_discs(const temp_tree& work) {
  std::vector<release_source_file> files = {{"All/Instructions/readme.txt", "Read me first.\n"},
                                            {"Linux/Skyrill", "#!/bin/sh\necho skyrill\n", 0755}};
  for (int i = 0; i < 6; ++i) files.push_back({"All/Resources/data " + std::to_string(i) + ".dat", noise(30000, i + 1)});
  write_release_source(work.path() + "src/", files);
  return run_release_builder(work.path() + "src/", work.path() + "masters/", "", release_current, 100);
}

// The web demo's install from the local update host into the desktop of home: Welcome, the
// licence accepted, the servers checked, the destination on the desktop; returns once the install
// has made the copy.
void start_demo_install(program_driver& program, const update_demo& host, const std::string& home,
                        const std::string& copy, std::vector<std::string> env = {}) {
  std::vector<std::string> args = host.prefs_args();
  args.push_back("--lang=en");
  std::string problem;
  env.push_back("HOME=" + home);
  ASSERT_TRUE(program.start(args, env, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Welcome")) << program.log();
  ASSERT_TRUE(program.next_page()) << program.log();
  program.click(accept_x, accept_y);
  ASSERT_TRUE(program.next_page()) << program.log();
  ASSERT_TRUE(program.wait_for_log("Wizard page: Pick Install Destination.")) << program.log();
  ASSERT_TRUE(program.next_page()) << program.log();
  ASSERT_TRUE(program.wait_until([&] { return path_exists(copy); }, 30)) << program.log();
}

const char* signal_name(int stop) { return stop == SIGTERM ? "SIGTERM" : stop == SIGINT ? "SIGINT" : "SIGHUP"; }

// Welcome, the destination (the desktop and the release's name), the licence accepted, all of the
// scenery: the install begins.
void through_to_the_install(program_driver& program) {
  ASSERT_TRUE(program.wait_for_log("Wizard page: ")) << program.log();
  ASSERT_TRUE(program.next_page()) << program.log();
  ASSERT_TRUE(program.next_page()) << program.log();
  program.click(accept_x, accept_y);
  ASSERT_TRUE(program.next_page()) << program.log();
  ASSERT_TRUE(program.next_page()) << program.log();
}

// The install begins, makes the copy, and stops for disc 2.
void install_up_to_disc_two(program_driver& program, const std::string& copy) {
  ASSERT_NO_FATAL_FAILURE(through_to_the_install(program));
  ASSERT_TRUE(program.wait_until([&] { return program.pages_shown() >= 7; })) << program.log();
  ASSERT_TRUE(path_exists(copy + "Resources")) << program.log();
}

TEST(ProgramQuit, QuitDuringTheDiscInstallAsksAndCancelLeavesNoCopy) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  release_build b = make_two_discs(work);
  ASSERT_EQ(b.exit_code, 0) << b.output;

  for (const char* language : {"en", "fr", "de"}) {
    SCOPED_TRACE(language);
    const std::string home = work.path() + language + "/";
    make_folders(home + "Desktop/");
    const std::string copy = home + "Desktop/" + release_name + "/";
    program_driver program("skyrill-disc-installer");
    ASSERT_TRUE(program.start({std::string("--lang=") + language},
                              {"SKYRILL_DVD_DRIVE=" + work.path() + "masters/", "HOME=" + home}, &problem))
        << problem;
    const std::string registry = program.config_folder() + "skyrill_install.txt";
    install_up_to_disc_two(program, copy);
    EXPECT_FALSE(path_exists(registry)) << "a copy still being made is not registered";
    const gl_picture change_page = program.steady_picture();
    program.save_screenshot(std::string("program_quit_") + language + "_change_disc");

    // The window's close box: the question.
    ASSERT_TRUE(program.close_window());
    ASSERT_TRUE(picture_changes_from(program, change_page));
    program.steady_picture();
    program.save_screenshot(std::string("program_quit_") + language + "_question");
    EXPECT_TRUE(program.running());
    program.click(question_x, continue_y);
    ASSERT_TRUE(program.wait_until([&] {
      return pixels_differing(program.screenshot(), change_page) < change_page.width * change_page.height / 100;
    })) << "Continue goes back to the install";
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(path_exists(copy));

    // The Quit button asks too; Cancel deletes the partial copy and the program ends.
    program.click(quit_x, bar_y);
    ASSERT_TRUE(picture_changes_from(program, change_page));
    program.click(question_x, cancel_y);
    EXPECT_EQ(program.wait_exit(), 0) << program.log();
    EXPECT_FALSE(path_exists(copy));
    EXPECT_TRUE(path_exists(home + "Desktop/"));
    EXPECT_EQ(read_whole_file(registry), "");
  }
}

// The error question of the disc install, its screen alone in the window: everything else is the
// window's flat background (the page's bottom bar is gone).
bool error_question_up(const gl_picture& now) {
  const uint32_t background = now.rgb(0, 0);
  for (int y = 0; y < now.height / 8; ++y)
    for (int x = 0; x < now.width; ++x)
      if (now.rgb(x, y) != background) return false;
  return now.rgb(now.width / 2, now.height / 2) != background;
}

// An archive on the disc that is no zip: the install asks whether to go on, and while it asks, the
// log in its file already holds what went wrong (the unzip's lines, the file's result and the
// message), so a kill then, which nothing catches, loses none of it.
TEST(ProgramQuit, AKillWhileTheUnpackErrorQuestionIsUpLeavesTheFailureInTheLog) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  release_build b = make_two_discs(work);
  ASSERT_EQ(b.exit_code, 0) << b.output;
  const std::string archive = work.path() + "masters/disk_0/" + release_name + "/All/Resources/data 0.dat.zip";
  ASSERT_TRUE(path_exists(archive));
  write_whole_file(archive, "PK\x03\x04 this is no zip archive");
  const std::string home = work.path() + "home/";
  make_folders(home + "Desktop/");
  const std::string copy = home + "Desktop/" + release_name + "/";
  program_driver program("skyrill-disc-installer");
  ASSERT_TRUE(program.start({"--lang=en", "--pref:_log_actions=1"},
                            {"SKYRILL_DVD_DRIVE=" + work.path() + "masters/", "HOME=" + home}, &problem))
      << problem;
  ASSERT_NO_FATAL_FAILURE(through_to_the_install(program));
  ASSERT_TRUE(program.wait_for_picture(error_question_up)) << program.log();
  program.save_screenshot("program_quit_unpack_error_question");
  ASSERT_TRUE(program.send_signal(SIGKILL));
  EXPECT_EQ(program.wait_exit(20), 128 + SIGKILL);

  const std::string log = program.log();
  EXPECT_NE(log.find("OK I am about to report that I could not open a zip file for extraction!\nThat incoming file is "),
            std::string::npos)
      << log;
  const size_t expanding = log.find("EXPANDING file " + copy + "Resources/data 0.dat, with result=");
  ASSERT_NE(expanding, std::string::npos) << log;
  const std::string line = log.substr(expanding, log.find('\n', expanding) - expanding);
  EXPECT_NE(line.find(". I was unable to unzip the file "), std::string::npos) << line;
  EXPECT_NE(line.find(".zip to the folder " + copy + "Resources/."), std::string::npos) << line;
}

// The start page asks for the disc again while it cannot read the disc's list of files, and tries
// again every two seconds: while it asks, the log in its file says why.
TEST(ProgramQuit, WhileTheStartPageAsksForTheDiscAgainTheLogInItsFileSaysWhy) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  const std::string drive = work.path() + "drive/";
  make_folders(drive);
  make_folders(work.path() + "home/");
  program_driver program("skyrill-disc-installer");
  ASSERT_TRUE(program.start({"--lang=en"}, {"SKYRILL_DVD_DRIVE=" + drive, "HOME=" + work.path() + "home/"}, &problem))
      << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Installer")) << program.log();
  // The disc goes into the empty drive while the page waits for it; its list of files is damaged.
  make_folders(drive + "Rel/");
  write_whole_file(drive + "Rel/directory.txt.zip", "PK\x03\x04 this is no zip archive");
  write_whole_file(drive + "dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Rel\n");
  EXPECT_TRUE(program.wait_for_log("WARNING: DVD scan: cannot extract " + drive + "Rel/directory.txt.zip", 1, 30))
      << program.log();
  EXPECT_EQ(program.quit(), 0);
}

// A FIFO at the name of the disc's directory archive, as a drive that never answers: the first
// page comes all the same and says that it cannot read the list of files, the log says why, and
// Quit ends the program, in each language, without a writer ever opening the FIFO.
TEST(ProgramQuit, AFifoAtTheDiscsDirectoryNeitherFreezesTheFirstPageNorQuit) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  for (const char* language : {"en", "fr", "de"}) {
    SCOPED_TRACE(language);
    const std::string drive = work.path() + language + "/drive/";
    make_folders(drive + "Rel/");
    make_folders(work.path() + language + "/home/");
    write_whole_file(drive + "dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Rel\n");
    const std::string archive = drive + "Rel/directory.txt.zip";
    fifo_unblocker fifo(archive, 60);
    ASSERT_TRUE(fifo.made());
    program_driver program("skyrill-disc-installer");
    ASSERT_TRUE(program.start({std::string("--lang=") + language},
                              {"SKYRILL_DVD_DRIVE=" + drive, "HOME=" + work.path() + language + "/home/"}, &problem))
        << problem;
    ASSERT_TRUE(program.wait_for_log("Wizard page: ")) << program.log();
    EXPECT_TRUE(program.wait_for_log("WARNING: DVD scan: cannot extract " + archive + " to ", 1, 30)) << program.log();
    program.steady_picture();
    program.save_screenshot(std::string("program_quit_") + language + "_fifo_directory");
    program.click(quit_x, bar_y);
    EXPECT_EQ(program.wait_exit(20), 0) << program.log();
    EXPECT_FALSE(fifo.had_to_unblock()) << program.log();
  }
}

// A stop signal in the middle of the disc install: the program ends within seconds, as the
// question's Cancel ends it (the partial copy deleted, nothing registered, the clean exit), with
// the signal named in its log. The next start installs the copy whole.
TEST(ProgramQuit, AStopSignalDuringTheDiscInstallEndsItAsCancelDoes) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  release_build b = make_two_discs(work);
  ASSERT_EQ(b.exit_code, 0) << b.output;
  const std::string home = work.path() + "home/";
  make_folders(home + "Desktop/");
  const std::string copy = home + "Desktop/" + release_name + "/";
  const std::vector<std::string> env = {"SKYRILL_DVD_DRIVE=" + work.path() + "masters/", "HOME=" + home};
  program_driver program("skyrill-disc-installer");
  const std::string registry = program.config_folder() + "skyrill_install.txt";

  for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    ASSERT_TRUE(program.start({"--lang=en"}, env, &problem)) << problem;
    install_up_to_disc_two(program, copy);
    ASSERT_TRUE(program.send_signal(stop)) << program.output() << program.log();
    EXPECT_EQ(program.wait_exit(20), 0) << program.log();
    EXPECT_FALSE(path_exists(copy)) << program.log();
    EXPECT_TRUE(path_exists(home + "Desktop/"));
    EXPECT_EQ(read_whole_file(registry), "");
    const std::string log = program.log();
    const std::string name = stop == SIGTERM ? "SIGTERM" : stop == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_NE(log.find("Stopping: " + name + " received.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Deleted the partial copy " + copy + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Clean exit from threads.\n"), std::string::npos) << log;
  }

  // The next start: the same folder is free, and the copy installs from both discs.
  ASSERT_TRUE(program.start({"--lang=en"}, env, &problem)) << problem;
  install_up_to_disc_two(program, copy);
  ASSERT_TRUE(program.next_page()) << program.log();  // disc 2 is in: the install goes on
  ASSERT_TRUE(program.wait_for_log("Wizard page: Finished Installing Skyrill")) << program.log();
  EXPECT_EQ(read_whole_file(copy + "Instructions/readme.txt"), "Read me first.\n");
  EXPECT_EQ(read_whole_file(registry), copy + "\n");
  EXPECT_EQ(program.quit(), 0);
}

// The same in the middle of the web demo's install, while its archives are still coming from
// the local update host (at 1 MB/s a connection, its largest file takes three seconds).
TEST(ProgramQuit, AStopSignalDuringTheDemoInstallEndsItAsCancelDoes) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  update_demo host;
  ASSERT_TRUE(host.prepare(&problem)) << problem;
  program_driver program("skyrill-demo-installer");
  const std::string home = program.folder() + "home/";
  make_folders(home + "Desktop/");
  const std::string copy = home + "Desktop/Skyrill 9 Demo/";
  const std::string registry = program.config_folder() + "skyrill_install.txt";

  for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    ASSERT_NO_FATAL_FAILURE(start_demo_install(program, host, home, copy));
    ASSERT_EQ(program.log().find("Wizard page: Finshed Web Demo Install"), std::string::npos)
        << "the install ended before the signal";
    ASSERT_TRUE(program.send_signal(stop)) << program.output() << program.log();
    EXPECT_EQ(program.wait_exit(20), 0) << program.log();
    EXPECT_FALSE(path_exists(copy)) << program.log();
    EXPECT_EQ(read_whole_file(registry), "");
    // The log says what was done: the stop, then the partial copy deleted.
    const std::string log = program.log();
    const size_t stopping = log.find("Stopping: " + std::string(signal_name(stop)) + " received.\n");
    EXPECT_NE(stopping, std::string::npos) << log;
    const size_t deleted = log.find("Deleted the partial copy " + copy + "\n");
    EXPECT_TRUE(deleted != std::string::npos && deleted > stopping) << log;
    EXPECT_NE(log.find("Clean exit from threads.\n"), std::string::npos) << log;
  }

  ASSERT_NO_FATAL_FAILURE(start_demo_install(program, host, home, copy));
  ASSERT_TRUE(program.wait_for_log("Wizard page: Finshed Web Demo Install", 1, 120)) << program.log();
  // The release's program (its Linux folder's, taken into the copy's top) and its largest file.
  EXPECT_NE(read_whole_file(copy + "Skyrill").find("The simulator stand-in of release 2 started."), std::string::npos)
      << program.log();
  EXPECT_EQ(read_whole_file(copy + "Resources/sounds/engine loop.wav").size(), 3000000u);
  EXPECT_EQ(read_whole_file(registry), copy + "\n");
  EXPECT_EQ(program.quit(), 0);
}

// A stop signal while the web updater's modified-file question is open: the question ends as its
// Cancel does and the program ends cleanly, having installed nothing. Its log says what was done:
// the stop, and no install page after it.
TEST(ProgramQuit, AStopSignalAtTheModifiedFileQuestionInstallsNothing) {
  update_demo demo;
  std::string problem;
  ASSERT_TRUE(demo.prepare(&problem)) << problem;
  program_driver program;
  ASSERT_TRUE(program.start(demo.updater_args(), {}, &problem)) << problem;
  ASSERT_TRUE(program.wait_for_log("Wizard page: Skyrill 9 Web Updater")) << program.log();
  ASSERT_TRUE(program.next_page()) << program.log();
  // The server list, the directory and the scan need no click.
  ASSERT_TRUE(program.wait_for_log("Wizard page: Check Disk Space")) << program.log();
  const gl_picture disk_page = program.steady_picture();
  program.click(next_x, bar_y);
  // The decisions ask about the file changed by hand: the question's screen replaces the page.
  ASSERT_TRUE(program.wait_for_picture(
      [&](const gl_picture& now) { return pixels_differing(now, disk_page) > now.width * now.height / 3; }));
  ASSERT_TRUE(program.send_signal(SIGTERM)) << program.log();
  EXPECT_EQ(program.wait_exit(20), 0) << program.log();

  const std::string log = program.log();
  const size_t stopping = log.find("Stopping: SIGTERM received.\n");
  ASSERT_NE(stopping, std::string::npos) << log;
  EXPECT_EQ(log.find("Wizard page: Installing", stopping), std::string::npos) << log;
  EXPECT_EQ(log.find("Wizard page: ", stopping), std::string::npos) << log;
  EXPECT_EQ(read_whole_file(demo.install + "Weapons/missile.wpn"), "changed by hand\n");
}

// The program's private temporary folders (skyrill-XXXXXX) in the folder.
std::vector<std::string> private_temp_folders(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("skyrill-", 0) == 0) names.push_back(name);
  }
  return names;
}

// The display's server stops answering (frozen) under the running program, which waits for it in
// a call that never returns, and a stop signal comes. The program ends all the same, as the
// signal's default action ends it (its status is the signal's), once the grace it had to end by
// itself is over, well within 15 seconds of the signal; before that, what its clean end does
// without the display is done: a partial copy is deleted, its private temporary folder goes, and
// the log names the signal and says the display held the program.
TEST(ProgramQuit, AStopSignalWhileAFrozenDisplayHoldsTheProgramEndsIt) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  temp_tree work;
  release_build discs = make_two_discs(work);
  ASSERT_EQ(discs.exit_code, 0) << discs.output;
  update_demo host;
  ASSERT_TRUE(host.prepare(&problem)) << problem;
  enum class held_at { welcome, demo_copy, disc_copy };
  struct row {
    const char* name;
    held_at where;
    int stop;
  } rows[] = {
      {"the web updater's welcome page, SIGTERM", held_at::welcome, SIGTERM},
      {"the web updater's welcome page, SIGHUP", held_at::welcome, SIGHUP},
      {"the demo install making its copy, SIGTERM", held_at::demo_copy, SIGTERM},
      {"the disc install making its copy, SIGHUP", held_at::disc_copy, SIGHUP},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string home = work.path() + "home" + std::to_string(n++) + "/";
    make_folders(home + "Desktop/");
    const std::string temp = home + "tmp/";
    make_folders(temp);
    std::string copy;
    std::unique_ptr<program_driver> program;
    switch (r.where) {
      case held_at::welcome:
        program = std::make_unique<program_driver>("skyrill-installer");
        ASSERT_TRUE(program->start({"--lang=en"}, {"HOME=" + home, "TMPDIR=" + temp}, &problem)) << problem;
        ASSERT_TRUE(program->wait_for_log("Wizard page: ")) << program->log();
        break;
      case held_at::demo_copy:
        program = std::make_unique<program_driver>("skyrill-demo-installer");
        copy = home + "Desktop/Skyrill 9 Demo/";
        ASSERT_NO_FATAL_FAILURE(start_demo_install(*program, host, home, copy, {"TMPDIR=" + temp}));
        break;
      case held_at::disc_copy:
        program = std::make_unique<program_driver>("skyrill-disc-installer");
        copy = home + "Desktop/" + release_name + "/";
        ASSERT_TRUE(program->start({"--lang=en"},
                                   {"SKYRILL_DVD_DRIVE=" + work.path() + "masters/", "HOME=" + home, "TMPDIR=" + temp},
                                   &problem))
            << problem;
        ASSERT_NO_FATAL_FAILURE(install_up_to_disc_two(*program, copy));
        break;
    }
    // The program made its private temporary folder as it started.
    ASSERT_EQ(private_temp_folders(temp).size(), 1u) << program->log();
    int status = -1;
    double seconds = 0;
    {
      frozen_test_display frozen;
      ASSERT_TRUE(frozen.frozen());
      ASSERT_TRUE(program->send_signal(r.stop)) << program->log();
      const auto signalled = std::chrono::steady_clock::now();
      // The limit only ends a program that waits for good: the grace is a few seconds.
      status = program->wait_exit(60);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    }
    EXPECT_EQ(status, 128 + r.stop) << program->output() << program->log();
    EXPECT_LT(seconds, 15.0) << program->log();
    const std::string log = program->log();
    EXPECT_NE(log.find("Stopped by " + std::string(signal_name(r.stop)) + " while the display held the program.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(private_temp_folders(temp), std::vector<std::string>()) << log;
    if (copy.empty()) continue;
    EXPECT_FALSE(path_exists(copy)) << log;
    EXPECT_NE(log.find("Deleted the partial copy " + copy + "\n"), std::string::npos) << log;
    // Nothing is left beside it either, not even under another name.
    EXPECT_TRUE(std::filesystem::is_empty(home + "Desktop/")) << log;
    EXPECT_EQ(read_whole_file(program->config_folder() + "skyrill_install.txt"), "");
  }
}

// A partial copy that cannot be deleted, as one with a volume mounted inside it, stays where it
// is, and the log's warning names it and the system's error, both where the stop ends the
// install itself and where a frozen display holds the program.
TEST(ProgramQuit, APartialCopyThatCannotBeDeletedIsNamedInTheLogsWarning) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  temp_tree work;
  release_build discs = make_two_discs(work);
  ASSERT_EQ(discs.exit_code, 0) << discs.output;
  struct row {
    const char* name;
    bool frozen;
    int status;
  } rows[] = {
      {"a stop that ends the install itself", false, 0},
      {"a stop while a frozen display holds the program", true, 128 + SIGTERM},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string home = work.path() + "home" + std::to_string(n++) + "/";
    make_folders(home + "Desktop/");
    const std::string copy = home + "Desktop/" + release_name + "/";
    program_driver program("skyrill-disc-installer");
    ASSERT_TRUE(program.start({"--lang=en"}, {"SKYRILL_DVD_DRIVE=" + work.path() + "masters/", "HOME=" + home},
                              &problem))
        << problem;
    ASSERT_NO_FATAL_FAILURE(install_up_to_disc_two(program, copy));
    small_tmpfs volume(copy + "mounted/", "1m");
    ASSERT_TRUE(volume.mounted());
    int status = -1;
    {
      std::unique_ptr<frozen_test_display> frozen;
      if (r.frozen) {
        frozen = std::make_unique<frozen_test_display>();
        ASSERT_TRUE(frozen->frozen());
      }
      ASSERT_TRUE(program.send_signal(SIGTERM)) << program.log();
      status = program.wait_exit(60);
    }
    EXPECT_EQ(status, r.status) << program.output() << program.log();
    const std::string log = program.log();
    EXPECT_NE(log.find("WARNING: could not delete the partial copy " + copy + ": " + std::to_string(EBUSY) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Deleted the partial copy "), std::string::npos) << log;
    EXPECT_TRUE(path_exists(copy + "mounted")) << log;
  }
}

}  // namespace

namespace {

// The display's server stops under the running program (the session ended, the server died):
// the program ends with status 1, and says so, naming the display, on standard error and as the
// last line of its log.
TEST(ProgramQuit, TheDisplayLostEndsTheProgramAndItsLogSaysSo) {
  auto server = std::make_unique<own_xvfb>(std::vector<std::string>{});
  ASSERT_FALSE(server->display().empty()) << server->problem();
  const std::string display = server->display();
  program_driver program;
  std::string problem;
  ASSERT_TRUE(program.start_on(display, {"--lang=en"}, "Wizard page: ", &problem)) << problem;
  server.reset();
  EXPECT_EQ(program.wait_exit(20), 1) << program.output() << program.log();
  const std::string line = "The connection to the display " + display + " was lost.\n";
  EXPECT_NE(program.output().find(line), std::string::npos) << program.output();
  const std::string log = program.log();
  ASSERT_GE(log.size(), line.size());
  EXPECT_EQ(log.substr(log.size() - line.size()), line) << log;
}

}  // namespace
