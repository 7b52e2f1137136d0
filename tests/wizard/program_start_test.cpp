// The wizard's start-up steps: which "-path" arguments are taken, the log's folder lines before
// any wizard output, the installer state, the first screen and the about box's update host; the
// disc test, and the relaunch from a folder standing in for the install disc, run as the real
// program.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/preferences.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/wizard_globals.h"
#include "platform/folders.h"
#include "platform/volumes.h"
#include "runtime/constants.h"
#include "runtime/shell_services.h"
#include "support/process.h"
#include "support/shell_double.h"
#include "shell/about_box.h"
#include "support/temp_tree.h"
#include "wizard/install_registry.h"
#include "wizard/program_start.h"
#include "wizard/server_list.h"
#include "wizard/web_update_flow.h"
#include "wizard/wizard_driver.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_double::reset();
    shell_double::reopen_log();
    setenv("XDG_CONFIG_HOME", (work.path() + "config").c_str(), 1);
    install = work.path() + "Skyrill 9/";
    for (const char* f : {"Airfoils", "Instructions", "Output", "Resources"}) make_folders(install + f + "/");
    cmd_line_path.clear();
    // As if the program had been started from a shell in the work folder.
    platform_set_start_folder(work.path());
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    cmd_line_path.clear();
    platform_set_start_folder("");
  }
  void start(std::vector<std::string> args) {
    args.insert(args.begin(), "skyrill-installer");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    wizard_startup(static_cast<int>(args.size()), argv.data());
  }
  temp_tree work;
  std::string install;
};

TEST_F(Startup, PathArgumentOnlyAsTheFirstWithAFolder) {
  const std::string bare = install.substr(0, install.size() - 1);
  struct row {
    std::vector<std::string> args;
    std::string expected;
  } rows[] = {
      {{"-path", bare}, install},                 // taken, with its "/"
      {{"-path", install, "--lang=en"}, install}, // taken
      {{"-path"}, ""},                            // no folder
      {{"foo", "-path", bare}, ""},               // not first
      {{"-pathX", bare}, ""},                     // only begins with -path
      {{"-path", work.path() + "elsewhere"}, ""}, // not a folder
      {{"-path", install + "Resources"}, ""},     // not an installation
      {{"-path", "Skyrill 9"}, install},          // relative to the folder it was started in
      {{"-path", "./Skyrill 9/Resources/.."}, install},
      {{"-path", "Skyrill 9/Resources"}, ""},     // relative, not an installation
  };
  // Each start after the one before, in one process: a start without a folder takes none,
  // whatever the start before it took.
  for (const row& r : rows) {
    start(r.args);
    EXPECT_EQ(cmd_line_path, r.expected) << r.args[0] << " " << (r.args.size() > 1 ? r.args[1] : "");
  }
  // The alert of a refused relative folder names it as it was taken.
  const auto alerts = shell_double::alerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().lines[1], install + "Resources/");
}

TEST_F(Startup, FolderLinesStateAndFirstScreen) {
  // What a flow run before leaves in the record.
  std::memset(&stg, 0xff, sizeof stg);
  set_install_filter(0, 1);
  install_name = "stale";
  g_wizard = nullptr;
  start({});
  const std::string log = shell_double::log_text();
  const char* labels[] = {"os_dir_this_app\t\t=", "os_dir_desktop\t\t=", "os_dir_default_apps\t=",
                          "os_dir_temp\t\t\t=", "os_dir_prefs\t\t\t="};
  size_t at = 0;
  for (const char* label : labels) {
    ASSERT_EQ(log.compare(at, std::strlen(label), label), 0) << label << " in\n" << log;
    at = log.find('\n', at) + 1;
  }
  EXPECT_EQ(log.compare(at, 1, "\n"), 0) << "a blank line after the folder lines";
  EXPECT_FALSE(temp_path.empty());
  EXPECT_EQ(temp_path.back(), '/');
  EXPECT_EQ(install_name, no_install_name);
  EXPECT_EQ(stg.server_count, -1);
  EXPECT_EQ(stg.dir_stage, dir_stage_fetch);
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_EQ(stg.download_os, 3);
  EXPECT_EQ(g_wizard, net_start);
  // Nothing of an earlier flow's record is left: counts, sums, cells, what the directory held.
  EXPECT_EQ(stg.install_count, 0);
  EXPECT_EQ(stg.delete_count, 0);
  EXPECT_EQ(stg.download_total, 0);
  EXPECT_EQ(stg.install_total, 0);
  EXPECT_EQ(stg.has_scenery, 0);
  EXPECT_EQ(stg.has_sim, 0);
  EXPECT_EQ(stg.current_action, 3);
  EXPECT_EQ(stg.download_error, 0);
  EXPECT_EQ(stg.format_error, 0);
  for (int lon = 0; lon < sector_lon_bands; ++lon)
    for (int lat = 0; lat < sector_lat_bands; ++lat) {
      EXPECT_EQ(stg.sector_want[lon][lat], 0) << lon << " " << lat;
      EXPECT_EQ(stg.sector_offered[lon][lat], 0) << lon << " " << lat;
    }
  EXPECT_EQ(g_want_sim, 1);
  EXPECT_EQ(g_want_global, 1);
}

// A second start in one process begins as the first: nothing a run left in the wizard's globals,
// the install model, the step list, the mirror tables or the download slots carries over.
TEST_F(Startup, ASecondStartBeginsAsTheFirst) {
  start({});
  // What a run leaves behind: an update of a disc installation half done.
  const std::string left = "left by the run before";
  struct {
    const char* name;
    std::string* text;
  } texts[] = {
      {"dest_dir_path", &dest_dir_path}, {"dvd_path", &dvd_path},           {"server_name", &server_name[2]},
      {"server_path", &server_path[2]},  {"server_desc", &server_desc[2]},  {"crnt_file_name", &crnt_file_name},
      {"crnt_file_path", &crnt_file_path}, {"failed_file_path", &failed_file_path},
  };
  for (auto& t : texts) *t.text = left;
  current_disk = 2;
  want_file_disk = 7;
  set_wizard_steps({{"Welcome", net_start}, {"Search for Updates", net_get_updates}});
  sim_info.assign(3, file_history_struct(1));
  deleted_files.insert("/left/");
  std::memset(&next, 0x5a, sizeof next);

  start({});
  for (auto& t : texts) EXPECT_EQ(*t.text, "") << t.name;
  EXPECT_EQ(current_disk, 0);
  EXPECT_EQ(want_file_disk, 0);
  EXPECT_TRUE(step_names.empty());
  EXPECT_TRUE(step_funcs.empty());
  EXPECT_TRUE(sim_info.empty());
  EXPECT_TRUE(deleted_files.empty());
  const next_struct at_load{};
  EXPECT_EQ(std::memcmp(&next, &at_load, sizeof next), 0) << "the download slots";
}

// The user's installation lives on a second disk and is reached through a link in their home
// folder, the name an earlier install registered. The start takes "-path" through the link as
// the installation it leads to, and keeps it in the list of installed copies.
TEST_F(Startup, AnInstallationReachedThroughALinkIsTakenAndListed) {
  const std::string second_disk = work.path() + "second disk/Skyrill 9/";
  for (const char* f : {"Airfoils", "Instructions", "Output", "Resources"}) make_folders(second_disk + f + "/");
  make_folders(work.path() + "home/");
  const std::string linked = work.path() + "home/Skyrill 9";
  ASSERT_EQ(symlink(second_disk.c_str(), linked.c_str()), 0);
  const std::string file = registration_file_path();
  ASSERT_FALSE(file.empty());
  make_folders(file.substr(0, file.rfind('/') + 1));
  write_whole_file(file, linked + "/\n");
  for (const std::string& named : {linked, linked + "/"}) {
    SCOPED_TRACE(named);
    shell_double::reset();
    start({"-path", named, "--lang=en"});
    EXPECT_EQ(cmd_line_path, linked + "/");
    EXPECT_EQ(all_nimbrels, std::vector<std::string>{linked + "/"});
    EXPECT_TRUE(shell_double::alerts().empty());
  }
}

// The about box checks for a newer release on the wizard's update host, the one the
// "_update_host" preference names among them.
TEST_F(Startup, TheAboutBoxAsksTheWizardsUpdateHost) {
  about_update_host = nullptr;
  update_host_setting.clear();
  start({});
  ASSERT_NE(about_update_host, nullptr);
  EXPECT_EQ(about_update_host(), default_update_host);

  update_host_setting = "updates.example.org";
  pref.IO_set(11, 1);
  update_host_setting.clear();
  start({});
  EXPECT_EQ(about_update_host(), "updates.example.org");
  EXPECT_EQ(about_update_host(), update_host());
  update_host_setting.clear();
}

TEST(Disc, BundleOnDiscIsARealPrefix) {
  struct row {
    const char* bundle;
    const char* disc;
    bool on;
  } rows[] = {
      {"/media/disc/Installer", "/media/disc/", true},
      {"/media/disc/Installer", "/media/disc", true},
      {"/media/disc", "/media/disc/", true},
      {"/media/disc2/Installer", "/media/disc/", false},  // a longer name is another folder
      {"/media", "/media/disc/", false},                  // a parent of the disc is not on it
      {"/home/me/Installer", "", false},                  // no disc known
  };
  for (const row& r : rows) EXPECT_EQ(bundle_is_on_disc(r.bundle, r.disc), r.on) << r.bundle << " on " << r.disc;
}

// Whether the program lies on a disc is read from the mount table: a mounted disc (an optical
// one, or one under /media, /run/media or /mnt) that holds the identity file at its root.
TEST(Disc, TheMountTableTellsWhetherTheProgramLiesOnTheInstallDisc) {
  temp_tree t;
  const std::string r = t.path().substr(0, t.path().size() - 1);
  for (const char* d : {"cdrom/Installer/", "data/Installer/", "blank/Installer/"}) make_folders(t.path() + d);
  t.write("cdrom/dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Rel\n");
  t.write("data/dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Rel\n");
  auto line = [](int id, const std::string& point, const std::string& type, const std::string& source) {
    return std::to_string(id) + " 1 11:0 / " + point + " ro - " + type + " " + source + " ro\n";
  };
  t.write("mountinfo", line(22, "/", "ext4", "/dev/sda1") + line(40, r + "/cdrom", "iso9660", "/dev/sr0") +
                           line(41, r + "/data", "ext4", "/dev/sdb1") + line(42, r + "/blank", "udf", "/dev/sr1"));
  platform_set_test_drive("");
  platform_set_volume_roots(t.path() + "mountinfo", t.path() + "sys");
  struct row {
    const char* program;
    std::string disc;
  } rows[] = {
      {"cdrom/Installer/skyrill-disc-installer", t.path() + "cdrom/"},
      {"data/Installer/skyrill-disc-installer", ""},   // a hard disk's volume is no disc
      {"blank/Installer/skyrill-disc-installer", ""},  // a disc, but not the install disc
  };
  for (const row& w : rows) {
    t.write(w.program, "");
    platform_set_executable_path(t.path() + w.program);
    EXPECT_EQ(disc_path_for_relaunch(), w.disc) << w.program;
    EXPECT_EQ(bundle_is_on_disc(platform_bundle_path(), disc_path_for_relaunch()), !w.disc.empty()) << w.program;
  }
  platform_set_executable_path("");
  EXPECT_EQ(disc_path_for_relaunch(), "") << "this test program is on no disc";
  platform_set_volume_roots("", "");
}

// The release builder's masters in the test drive with the program on the first disc, and a
// temporary root for its copy, below folder.
struct test_disc {
  std::string drive;  // the masters folder, which SKYRILL_DVD_DRIVE names
  std::string app;    // the folder of the program on the first disc
  std::string tmp;    // the temporary root, which TMPDIR names
};
test_disc make_test_disc(const std::string& folder) {
  test_disc d{folder + "masters/", folder + "masters/disk_0/Installer/", folder + "tmp/"};
  make_folders(d.app);
  make_folders(d.drive + "disk_1/Rel/");
  write_whole_file(d.drive + "disk_0/dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Rel\n");
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-installer", d.app + "skyrill-installer");
  std::filesystem::permissions(d.app + "skyrill-installer", std::filesystem::perms::owner_all);
  make_folders(d.tmp);
  return d;
}

// The program copied onto the first disc of the release builder's masters, which stand in the
// test drive: it starts its copy from a private temporary folder and ends with 1; started
// elsewhere it makes no copy. The copy's folder goes once the copy has ended, at the next start.
TEST(Disc, RelaunchFromTheDiscRunsACopy) {
  temp_tree dir;
  const test_disc d = make_test_disc(dir.path());
  const std::string &drive = d.drive, &app = d.app, &tmp = d.tmp;
  auto env = [&](const std::string& home) {
    return std::vector<std::string>{"SKYRILL_DVD_DRIVE=" + drive, "TMPDIR=" + tmp, "XDG_CONFIG_HOME=" + home + "config",
                                    "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"};
  };
  process_result r = run_process({app + "skyrill-installer", "--lang=en"}, "", env(dir.path()), dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_FALSE(path_exists(app + "Skyrill Installer Log.txt")) << "the disc's program ended before the shell";
  // The copy, in a private folder of the temporary root, ran and wrote its own log there.
  auto found = run_process({"find", tmp, "-name", "skyrill-installer", "-type", "f"});
  ASSERT_FALSE(found.out.empty());
  const std::string copy_folder = found.out.substr(0, found.out.rfind('/') + 1);
  // Without a display the copy ends at the graphics alert, after its log is begun.
  const bool logged = holds_within([&] {
    return read_whole_file(copy_folder + "Skyrill Installer Log.txt").find("I could not set up the graphics") !=
           std::string::npos;
  });
  EXPECT_TRUE(logged) << copy_folder << "\n" << read_whole_file(copy_folder + "Skyrill Installer Log.txt");

  // Not on the disc: no copy, the program runs itself; the copy's folder, whose program has
  // ended, goes at this start.
  temp_tree other;
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-installer", other.path() + "skyrill-installer");
  std::filesystem::permissions(other.path() + "skyrill-installer", std::filesystem::perms::owner_all);
  bool copy_gone = false;
  for (int i = 0; i < 50 && !copy_gone; ++i) {
    process_result s = run_process({other.path() + "skyrill-installer", "--lang=en"}, "", env(other.path()),
                                   other.path());
    (void)s;
    copy_gone = !path_exists(copy_folder);
    if (!copy_gone) usleep(100000);  // the copy may still be ending
  }
  EXPECT_FALSE(read_whole_file(other.path() + "Skyrill Installer Log.txt").empty());
  EXPECT_TRUE(copy_gone) << copy_folder;
  EXPECT_EQ(run_process({"find", tmp, "-name", "skyrill-installer"}).out, "");
}

// Where the disc's program cannot start its copy (the temporary folder on a volume mounted
// noexec), it goes on from the disc itself: it writes its log beside itself and, with no display,
// ends at the graphics alert as any start without one does. The copy's folder is gone from the
// temporary folder.
TEST(Disc, ACopyThatCannotBeStartedLeavesTheDiscsProgramToGoOn) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  temp_tree dir;
  const test_disc d = make_test_disc(dir.path());
  const std::string &drive = d.drive, &app = d.app, &tmp = d.tmp;
  // Room for the copy, which a tmpfs takes from memory only as it is written.
  if (mount("tmpfs", tmp.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=4g") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct unmount_at_end {
    std::string at;
    ~unmount_at_end() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{tmp};
  const std::vector<std::string> env = {"SKYRILL_DVD_DRIVE=" + drive, "TMPDIR=" + tmp,
                                        "XDG_CONFIG_HOME=" + dir.path() + "config", "DISPLAY=",
                                        "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"};
  process_result r = run_process({app + "skyrill-installer", "--lang=en"}, "", env, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::string log = read_whole_file(app + "Skyrill Installer Log.txt");
  EXPECT_NE(log.find("I could not set up the graphics"), std::string::npos) << "the disc's own program went on\n"
                                                                           << log;
  EXPECT_EQ(run_process({"find", tmp, "-name", "skyrill-installer"}).out, "") << "the folder of the copy that could not start is left";
}

}  // namespace
