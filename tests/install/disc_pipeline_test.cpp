// The disc install, headless: disc folders made by our release builder stand in the test
// drive, the release directory is read from the first, and the copy-and-unpack pipeline is
// stepped as the install screen steps it, with the disc swapped when the pipeline asks. The
// installation is checked against the source files with md5sum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/file_ops.h"
#include "files/held_folder.h"
#include "install/disc_drive.h"
#include "install/disc_pipeline.h"
#include "install/file_decisions.h"
#include "install/folder_cleanup.h"
#include "install/installation_scan.h"
#include "install/wizard_globals.h"
#include "model_fixture.h"
#include "platform/threads.h"
#include "platform/volumes.h"
#include "runtime/constants.h"
#include "install/modified_file_question.h"
#include "support/big_archive.h"
#include "support/fifo_guard.h"
#include "support/modified_file_question_double.h"
#include "support/link_swap.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/shell_double.h"
#include "support/staged_size_watch.h"
#include "support/temp_tree.h"

namespace {

const std::string scenery_tile = "All/Global Scenery/Skyrill Scenery/Earth nav data/+40-120/+44-118.dsf";

std::vector<release_source_file> disc_release_files(int count, size_t size) {
  std::vector<release_source_file> files = {
      {"All/Aircraft/c4 trainer/c4.acf", noise(size, 1)},
      {scenery_tile, noise(size, 2)},
      {"Linux/skyrill", "#!/bin/sh\necho skyrill\n", 0755},
      {"All/Instructions/readme.txt", "Read me first.\n"},
  };
  for (int i = 0; i < count; ++i)
    files.push_back({"All/Resources/data " + std::to_string(i) + ".dat", noise(size, 10 + i)});
  return files;
}

// A release built into disc masters, the global-scenery tile shipped as a prepared 7z archive.
struct disc_masters {
  std::string source;   // ends "/"
  std::string masters;  // holds disk_0/, disk_1/ ...
  std::vector<release_source_file> files;
  int discs = 0;
};

disc_masters build_discs(const std::string& root, const std::vector<release_source_file>& files,
                         double disc_limit_kb, bool prepared_tile = true) {
  disc_masters d;
  d.source = root + "src/";
  d.masters = root + "masters/";
  d.files = files;
  write_release_source(d.source, files);
  // The two files every release source has.
  for (const char* kind : {"menus", "text"})
    d.files.push_back({std::string("All/Resources/") + kind + "/English/Skyrill.txt", std::string(kind) + "\n"});
  const std::string tile = d.source + scenery_tile;
  const std::string folder = tile.substr(0, tile.rfind('/') + 1);
  const std::string leaf = tile.substr(folder.size());
  if (prepared_tile) {
    process_result z = run_process({seven_zip_tool(), "a", "-bd", "-y", leaf + ".7z", leaf}, "", {}, folder);
    EXPECT_EQ(z.exit_code, 0) << z.out << z.err;
  }
  release_build b = run_release_builder(d.source, d.masters, "", release_current, disc_limit_kb);
  EXPECT_EQ(b.exit_code, 0) << b.output;
  while (path_exists(d.masters + "disk_" + std::to_string(d.discs) + "/")) ++d.discs;
  return d;
}

// The file of the installation that a release path lands in.
std::string installed(const std::string& dest, const std::string& release_path) {
  return dest + release_path.substr(release_path.find('/') + 1);
}

std::vector<std::string> files_below(const std::string& folder) {
  std::vector<std::string> out;
  if (!path_exists(folder)) return out;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (!e.is_directory()) out.push_back(e.path().string());
  return out;
}

// Puts text in place of the directory of a disc's release folder, zipped as the builder zips it.
void replace_disc_directory(const std::string& release_folder, const std::string& text) {
  temp_tree work;
  work.write("directory.txt", text);
  ASSERT_EQ(unlink((release_folder + "directory.txt.zip").c_str()), 0);
  ASSERT_EQ(run_process({"zip", "-q", "-X", release_folder + "directory.txt.zip", "directory.txt"}, "", {}, work.path())
                .exit_code,
            0);
}

class DiscInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (seven_zip_tool().empty()) return;
    shared = new temp_tree;
    // Four archives of 30 KB fill the first disc; the rest go on the second.
    split = new disc_masters(build_discs(shared->path() + "split/", disc_release_files(4, 30000), 100));
    single = new disc_masters(build_discs(shared->path() + "single/", disc_release_files(4, 30000), 0));
  }
  static void TearDownTestSuite() {
    delete split;
    delete single;
    delete shared;
    split = single = nullptr;
    shared = nullptr;
  }

  void SetUp() override {
    if (!shared) GTEST_SKIP() << "no 7z tool";
    fresh("");
  }
  // A new installation (in its own folder below the test's) with the model and drive reset;
  // for the rows of a table.
  void fresh(const std::string& tag) {
    leave_disc_install();
    reset_model();
    shell_double::reset();
    shell_double::reopen_log();
    stg.download_os = 3;
    stg.log_actions = 1;
    dest_dir_path = work.path() + tag + "Skyrill 9/";
    temp_path = work.path() + tag + "tmp/";
    make_folders(temp_path);
    dvd_forget_disc();
    current_disk = 0;
    question_double::reset();
  }
  void TearDown() override {
    install_files_stopping_for_tests = nullptr;
    replace_writer_wrote_for_tests = nullptr;
    leave_disc_install();
    platform_set_test_drive("");
  }

  // A copy of the one-disc set in copy (ending "/"), for a test that changes what its disc holds.
  void copy_single_set(const std::string& copy, disc_masters* d) {
    ASSERT_EQ(run_process({"cp", "-a", single->masters, copy}).exit_code, 0);
    *d = *single;
    d->masters = copy;
  }

  // The start screen's part: the first disc in the drive, its directory read.
  void insert_first_disc(const disc_masters& d) {
    platform_set_test_drive(d.masters + "disk_0/");
    ASSERT_EQ(UTIL_scan_dvd(), dvd_ready);
    EXPECT_EQ(install_name, release_name);
  }

  // The install step's first frame up to its start: scan what is there, take every file and
  // cell, make the folders.
  void decide_and_make_folders() {
    int cursor = 0;
    float progress = 0;
    while (!checksum_directory(cursor, progress)) usleep(200);
    scenery_take_all();
    ASSERT_EQ(choose_files(), 1);
    ASSERT_EQ(make_dirs(), 0);
  }
  // The whole first frame: the above, then the staging folder readied.
  void decide() {
    ASSERT_NO_FATAL_FAILURE(decide_and_make_folders());
    ASSERT_EQ(begin_disc_install(), 0);
  }

  // Steps the pipeline once per "frame" until it ends; on a disc request plays the swap as the
  // change and check screens do, inserting the masters' next disc folder. Returns the last
  // result (1 or 3) and counts the requests.
  // Steps the pipeline as the install screen does; *at (when given) keeps the cursor, so that a
  // caller going on after a failure hands on the entries that follow, as the screen does.
  int run(const disc_masters& d, int* requests = nullptr, int* at = nullptr) {
    int cursor = 0, asked = 0;
    for (int frame = 0; frame < 200000; ++frame) {
      int r = install_files(cursor, current_disk);
      if (r == install_done || r == install_failed) {
        if (requests) *requests = asked;
        if (at) *at = cursor;
        return r;
      }
      if (r == install_other_disc) {
        ++asked;
        if (at_disc_request) at_disc_request();
        want_file_disk = cursor;
        EXPECT_EQ(UTIL_verify_disk(), 0) << "the old disc does not hold the archive";
        const int wanted = UTIL_switch_disk(1);
        EXPECT_EQ(UTIL_verify_disk(), 0) << "nothing is in the drive after the eject";
        platform_set_test_drive(d.masters + "disk_" + std::to_string(wanted) + "/");
        EXPECT_EQ(UTIL_verify_disk(), 1);
        EXPECT_EQ(current_disk, wanted);
        continue;
      }
      usleep(100);
    }
    ADD_FAILURE() << "the pipeline never finished";
    return -1;
  }

  void expect_installed_as_source(const disc_masters& d) {
    for (const auto& f : d.files) {
      SCOPED_TRACE(f.path);
      EXPECT_EQ(md5sum_of(installed(dest_dir_path, f.path)), md5sum_of(d.source + f.path));
    }
    struct stat st;
    ASSERT_EQ(stat(installed(dest_dir_path, "Linux/skyrill").c_str(), &st), 0);
  }

  // Called as the pipeline asks for another disc, before the disc is changed.
  std::function<void()> at_disc_request;
  temp_tree work;
  // Lets a copy go that waits on a FIFO of the disc for a writer: it lives until the pools are
  // gone (TearDown), so that no failure can leave the test waiting for ever.
  std::unique_ptr<fifo_guard> fifo_held;
  static temp_tree* shared;
  static disc_masters* split;
  static disc_masters* single;
};
temp_tree* DiscInstall::shared = nullptr;
disc_masters* DiscInstall::split = nullptr;
disc_masters* DiscInstall::single = nullptr;

TEST_F(DiscInstall, TwoDiscsWithOneSwapInstallEveryFileAndLeaveNoArchive) {
  insert_first_disc(*split);
  decide();
  int last_disc = 0;
  for (const auto& h : sim_info)
    if (h.back().do_install) last_disc = std::max(last_disc, h.back().disk);
  ASSERT_GE(last_disc, 1);
  int requests = 0;
  ASSERT_EQ(run(*split, &requests), install_done);
  EXPECT_EQ(requests, last_disc);
  EXPECT_EQ(copy_pool, nullptr);
  EXPECT_EQ(unzip_pool, nullptr);
  expect_installed_as_source(*split);
  for (const auto& h : sim_info) {
    if (h.back().do_install) {
      EXPECT_TRUE(h.back().is_current) << h.back().path;
    }
  }
  leave_disc_install();
  EXPECT_FALSE(path_exists(staging_folder()));
  // Nothing but release files (and the empty working folders) in the installation.
  for (const std::string& f : files_below(dest_dir_path)) {
    bool known = false;
    for (const auto& r : split->files) known = known || installed(dest_dir_path, r.path) == f;
    EXPECT_TRUE(known) << f;
  }
  std::string message;
  EXPECT_EQ(install_files_get_error(message), 0);
}

// A repair or an install under way keeps its staging folder from the start of another
// installer, which removes only a folder that no install step uses: the one this step left
// behind it once it is over.
TEST_F(DiscInstall, ARunningInstallKeepsItsStagingFolderFromAnotherStart) {
  insert_first_disc(*single);
  decide();
  write_whole_file(staging_folder() + "copied.7z", "an archive under way");
  EXPECT_FALSE(remove_left_staging_folder());
  EXPECT_EQ(read_whole_file(staging_folder() + "copied.7z"), "an archive under way");
  EXPECT_NE(shell_double::log_text().find("The staging folder " + staging_folder() +
                                          " is in use by a running install; it stays.\n"),
            std::string::npos);
  ASSERT_EQ(run(*single), install_done);
  leave_disc_install();
  EXPECT_FALSE(path_exists(staging_folder()));

  make_folders(staging_folder() + "0/");
  write_whole_file(staging_folder() + "0/left.zip", "left by a run that was killed");
  EXPECT_TRUE(remove_left_staging_folder());
  EXPECT_FALSE(path_exists(staging_folder()));
}

// Another installer's install step holds the installation (its lock, on an open of the folder
// of its own, stands here as that installer's process holds it): this step's start is refused
// with the alert and touches nothing, the staging folder that installer works in included. Once
// that one has let go, the step starts and installs.
TEST_F(DiscInstall, AStepOnAnInstallationAnotherInstallerHoldsIsRefused) {
  insert_first_disc(*single);
  ASSERT_NO_FATAL_FAILURE(decide_and_make_folders());
  make_folders(staging_folder());
  write_whole_file(staging_folder() + "theirs.7z", "an archive of the other installer's");
  const int theirs = open(dest_dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(begin_disc_install(), err_installation_busy);
  const std::vector<recorded_alert> alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "Another installer is updating this copy of Skyrill 9:");
  EXPECT_EQ(alerts[0].lines[1], dest_dir_path);
  EXPECT_EQ(alerts[0].lines[2], "Please wait until it has finished, then try again.");
  leave_disc_install();
  EXPECT_EQ(read_whole_file(staging_folder() + "theirs.7z"), "an archive of the other installer's");

  close(theirs);
  ASSERT_EQ(begin_disc_install(), 0);
  EXPECT_FALSE(path_exists(staging_folder() + "theirs.7z")) << "left by a run no longer there";
  ASSERT_EQ(run(*single), install_done);
  expect_installed_as_source(*single);
}

// A link at the staging folder's name, to a folder beside the installation or to nowhere: the
// disc install's step is refused with the alert that names it, and copies nothing through it.
// One put there once the step has begun stops the copying with an error that names the folder.
// Once the user has moved it away, the step installs.
TEST_F(DiscInstall, ALinkAtTheStagingFoldersNameRefusesTheStep) {
  insert_first_disc(*single);
  ASSERT_NO_FATAL_FAILURE(decide_and_make_folders());
  const std::string staging = staging_folder().substr(0, staging_folder().size() - 1);
  const std::string beside = dest_dir_path.substr(0, dest_dir_path.size() - 1) + " beside/";
  make_folders(beside);
  for (const std::string& target : {beside, beside + "gone/"}) {
    SCOPED_TRACE(target);
    shell_double::reset();
    ASSERT_EQ(symlink(target.c_str(), staging.c_str()), 0);
    EXPECT_EQ(begin_disc_install(), err_installation_busy);
    leave_disc_install();
    const std::vector<recorded_alert> alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].lines[0], "Something that is not a folder has the name of the installer's work folder:");
    EXPECT_EQ(alerts[0].lines[1], staging);
    std::string to;
    EXPECT_EQ(is_sim_link(staging, &to), 1);
    EXPECT_EQ(to, target);
    EXPECT_EQ(run_process({"ls", "-A", beside}).out, "");
    ASSERT_EQ(unlink(staging.c_str()), 0);
  }
  ASSERT_EQ(begin_disc_install(), 0);
  ASSERT_EQ(rmdir(staging.c_str()), 0);
  ASSERT_EQ(symlink(beside.c_str(), staging.c_str()), 0);
  EXPECT_EQ(run(*single), install_failed);
  std::string message;
  EXPECT_EQ(install_files_get_error(message), ENOTDIR);
  EXPECT_EQ(message, "I was unable to make the folder " + staging + "/.");
  EXPECT_EQ(run_process({"ls", "-A", beside}).out, "");
  leave_disc_install();
  std::string to;
  EXPECT_EQ(is_sim_link(staging, &to), 1);
  ASSERT_EQ(unlink(staging.c_str()), 0);
  ASSERT_EQ(begin_disc_install(), 0);
  ASSERT_EQ(run(*single), install_done);
  expect_installed_as_source(*single);
}

// Once the step is under way, the staging folder, or the folders the archives are unpacked in,
// are moved aside and a link to the user's folder put at each name: as the first unpacks begin
// (every unpack then running held at its start, its folder made and held, and no other unpack's
// folder made yet), or at the disc change. The step goes on in the folders it holds and installs
// every file checked; nothing appears in the user's folder or goes from it, not even for a moment.
// Leaving the step empties the staging folder it held, wherever it was moved, and leaves the link,
// which the log names. A link, or a folder of the user's with files in it, put at an unpack
// folder's name between its making and its hold is never taken for the folder: that file fails
// with the unpack's error, nothing goes through the link, and the user's folder is left as it was
// (until the step ends, when it goes with everything else inside the staging folder).
TEST_F(DiscInstall, AFolderSwappedForALinkMidStepLeadsNothingOutOfTheStagingFolder) {
  enum class moment { unpacks_held, disc_change, made_not_yet_held };
  struct row {
    const char* what;
    bool split_set;
    bool unpack_folders;
    moment when;
    bool users_folder = false;  // a folder of the user's put at the name, not a link
  } rows[] = {
      {"the staging folder, as the first unpacks begin", false, false, moment::unpacks_held},
      {"the unpack folders, as the first unpacks begin", false, true, moment::unpacks_held},
      {"the staging folder, at the disc change", true, false, moment::disc_change},
      {"an unpack folder, made and not yet held", false, true, moment::made_not_yet_held},
      {"a folder of the user's put at an unpack folder's name before its hold", false, true,
       moment::made_not_yet_held, true},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const disc_masters& set = r.split_set ? *split : *single;
    fresh("row " + std::to_string(n++) + "/");
    insert_first_disc(set);
    ASSERT_NO_FATAL_FAILURE(decide());
    link_swap::user_folder user(dest_dir_path.substr(0, dest_dir_path.size() - 1) + " users folder/");
    link_swap::plan(r.unpack_folders ? link_swap::swap_kind::inner_links : link_swap::swap_kind::staging_link,
                    staging_folder(), user.root(), "unpack ");
    int to_install = 0;
    for (const auto& h : sim_info) to_install += h.back().do_install;
    // Every unpack worker takes a file, and each waits at the gate until all have.
    const int held_at_once = std::min(platform_processor_count(), to_install);
    link_swap::planned().hold_unpacks = held_at_once;
    switch (r.when) {
      case moment::unpacks_held: unpack_starting_for_tests = link_swap::swap_once_unpacks_held; break;
      case moment::disc_change: at_disc_request = link_swap::swap_now; break;
      case moment::made_not_yet_held:
        made_inside_for_tests =
            r.users_folder ? link_swap::swap_made_folder_for_users_folder : link_swap::swap_made_folder_for_link;
        break;
    }
    int requests = 0;
    const int result = run(set, &requests);
    unpack_starting_for_tests = nullptr;
    made_inside_for_tests = nullptr;
    at_disc_request = nullptr;
    // What matters most first, before anything that can stop the row.
    user.expect_untouched();
    std::unique_ptr<link_swap::user_folder> put(link_swap::folder_put().exchange(nullptr));
    EXPECT_EQ(put != nullptr, r.users_folder);
    if (put) put->expect_untouched();
    EXPECT_TRUE(link_swap::planned().swapped);
    EXPECT_FALSE(link_swap::planned().gate_timed_out);
    EXPECT_EQ(link_swap::planned().folders_swapped,
              r.when == moment::unpacks_held && r.unpack_folders ? held_at_once : 1);
    EXPECT_EQ(requests > 0, r.when == moment::disc_change);
    std::string message;
    const int code = install_files_get_error(message);
    if (r.when == moment::made_not_yet_held) {
      EXPECT_EQ(result, install_failed);
      EXPECT_EQ(code, ENOTDIR);
      EXPECT_EQ(message.rfind("I was unable to unzip the file " + staging_folder(), 0), 0u) << message;
    } else {
      EXPECT_EQ(result, install_done);
      EXPECT_EQ(code, 0) << message;
      expect_installed_as_source(set);
    }

    leave_disc_install();
    user.expect_untouched();
    const std::string staging = staging_folder().substr(0, staging_folder().size() - 1);
    const std::string aside = link_swap::aside_of(staging_folder());
    if (r.unpack_folders) {
      EXPECT_FALSE(path_exists(staging)) << "the links inside went with the folder the step held";
      continue;
    }
    std::string to;
    EXPECT_EQ(is_sim_link(staging, &to), 1);
    EXPECT_EQ(to, user.root());
    EXPECT_EQ(run_process({"ls", "-A", aside}).out, "") << "the step's own folder is emptied where it was moved";
    EXPECT_NE(shell_double::log_text().find("WARNING: " + staging +
                                            " no longer leads to the staging folder this install step worked in"),
              std::string::npos)
        << shell_double::log_text();
  }
}

// A file half way down that lies on another disc and is not to be installed stops the handing out
// of copies; every copy handed out before it is held back from the step until it has come back
// from both pools, so that the step that reaches that file finds nothing under way.
namespace other_disc {
int skipped = -1;
std::atomic<int> waits{0};
void wait_for_the_pools(int cursor) {
  if (cursor != skipped) return;
  ++waits;
  for (int ms = 0; ms < 120000 && !(copy_pool->all_finished() && unzip_pool->all_finished()); ++ms) usleep(1000);
}
}  // namespace other_disc

// The installation's folder is a name the user chose: one holding line breaks and a line of
// the engine's own form puts no line of its own in the log. Each file's line names it escaped.
TEST_F(DiscInstall, TheInstallationsNameWritesNoLineOfTheLog) {
  fresh("odd\nEXPANDING file forged, with result=0.\n/");
  insert_first_disc(*single);
  decide();
  // The staging folder's lines name the installation too: one while this step holds the folder,
  // one for a folder a run left.
  write_whole_file(staging_folder() + "copied.7z", "an archive under way");
  EXPECT_FALSE(remove_left_staging_folder());
  EXPECT_EQ(run(*single), install_done);
  leave_disc_install();
  make_folders(staging_folder() + "0/");
  EXPECT_TRUE(remove_left_staging_folder());
  for (const auto& f : single->files) EXPECT_TRUE(path_exists(installed(dest_dir_path, f.path))) << f.path;
  const std::string log = shell_double::log_text();
  size_t expanded = 0, staging = 0;
  for (size_t start = 0, end; start < log.size(); start = end + 1) {
    end = std::min(log.find('\n', start), log.size());
    const std::string line = log.substr(start, end - start);
    if (line.find("forged") == std::string::npos) continue;
    EXPECT_NE(line.find("odd\\nEXPANDING file forged, with result=0.\\n/"), std::string::npos) << line;
    if (line.compare(0, 15, "EXPANDING file ") == 0) ++expanded;
    if (line.find("staging folder") != std::string::npos) ++staging;
  }
  EXPECT_EQ(expanded, single->files.size()) << log;
  EXPECT_EQ(staging, 2u) << log;
}

// A failed unpack's line carries the result, the file and the message, which names the staging
// folder's archive and the file's folder: all inside the installation, whose name holds line
// breaks here. The line stays one line, every path on it escaped.
TEST_F(DiscInstall, AFailedUnpacksLineStaysOneLineWhateverTheInstallationsName) {
  const std::string odd = "odd\nEXPANDING file forged, with result=0.\n/";
  fresh(odd);
  disc_masters d;
  ASSERT_NO_FATAL_FAILURE(copy_single_set(work.path() + "discs/", &d));
  const std::string target = "All/Resources/data 0.dat";
  write_whole_file(d.masters + "disk_0/" + release_name + "/" + target + ".zip", "PK\x03\x04 this is no zip archive");
  insert_first_disc(d);
  decide();
  int cursor = 0;
  ASSERT_EQ(run(d, nullptr, &cursor), install_failed);
  std::string message;
  const int code = install_files_get_error(message);
  ASSERT_NE(code, 0);
  // The other files go on to the end; the failed file's archive stays until the step ends.
  int result = 0;
  while ((result = install_files(cursor, 0)) == install_busy || result == install_failed) usleep(100);
  EXPECT_EQ(result, install_done);
  const std::vector<std::string> staged = files_below(staging_folder());
  ASSERT_EQ(staged.size(), 1u);
  const auto escaped = [&](const std::string& path) {
    const size_t at = path.find(odd);
    return at == std::string::npos ? path
                                   : path.substr(0, at) + "odd\\nEXPANDING file forged, with result=0.\\n/" +
                                         path.substr(at + odd.size());
  };
  const std::string expected = "EXPANDING file " + escaped(installed(dest_dir_path, target)) + ", with result=" +
                               std::to_string(code) + ". I was unable to unzip the file " + escaped(staged[0]) +
                               " to the folder " + escaped(installed(dest_dir_path, "All/Resources/")) + ".";
  ASSERT_NE(expected.find("odd\\nEXPANDING"), std::string::npos) << expected;
  const std::string log = shell_double::log_text();
  size_t failed = 0;
  for (size_t start = 0, end; start < log.size(); start = end + 1) {
    end = std::min(log.find('\n', start), log.size());
    const std::string line = log.substr(start, end - start);
    EXPECT_NE(line.rfind("EXPANDING file forged", 0), 0u) << log;
    if (line.find("I was unable to unzip") != std::string::npos) {
      EXPECT_EQ(line, expected);
      ++failed;
    }
  }
  EXPECT_EQ(failed, 1u) << log;
}

TEST_F(DiscInstall, NoDiscRequestWhenEveryFileToInstallIsOnTheDiscInTheDrive) {
  struct row {
    const char* name;
    bool split_set;
    bool skip_later_discs;    // the files of the later discs are already installed
    bool skip_one_elsewhere;  // a file half way down lies on another disc and is already installed
  } rows[] = {
      {"one disc", false, false, false},
      {"later discs not needed", true, true, false},
      {"a file of another disc not needed, files of this one after it", false, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh(std::string(r.name) + "/");
    const disc_masters& d = r.split_set ? *split : *single;
    insert_first_disc(d);
    decide();
    if (r.skip_later_discs)
      for (auto& h : sim_info)
        if (h.back().disk > 0) h.back().do_install = 0;
    other_disc::skipped = -1;
    other_disc::waits = 0;
    if (r.skip_one_elsewhere) {
      other_disc::skipped = static_cast<int>(sim_info.size() / 2);
      file_version_struct& v = sim_info[other_disc::skipped].back();
      ASSERT_TRUE(v.do_install);
      v.disk = 1;
      v.do_install = 0;
      install_files_collecting_for_tests = other_disc::wait_for_the_pools;
    }
    int requests = 0;
    EXPECT_EQ(run(d, &requests), install_done);
    install_files_collecting_for_tests = nullptr;
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(other_disc::waits > 0, r.skip_one_elsewhere) << "the step reached the file with nothing under way";
    for (const auto& h : sim_info) {
      if (h.back().do_install) {
        EXPECT_TRUE(h.back().is_current) << h.back().path;
      }
    }
  }
}

// A damaged disc: each failure ends the step with 3 and the engine's message, the file that
// was installed before stays whole, and the error is handed over once.
// The message is the user's: in the interface language (here a made-up one), the files it
// names filled in; the log keeps the English sentence.
std::string made_up_language(const std::string& english) {
  if (english == "I was unable to copy the file %1:file path% from the DVD to the hard drive.")
    return "COPY %1:file path% FAILED";
  if (english == "I was unable to unzip the file %1:archive path% to the folder %2:folder path%.")
    return "UNPACK %1:archive path% INTO %2:folder path% FAILED";
  return english;
}

TEST_F(DiscInstall, FailuresReportTheFileAndLeaveTheInstalledFileWhole) {
  const std::string target = "All/Resources/data 0.dat";
  struct row {
    const char* name;
    int expected_code;  // 0: any non-zero code
    const char* message_start;
    const char* logged;
    bool archive_kept;
  } rows[] = {
      {"archive missing on the disc", 2, "COPY ", "I was unable to copy the file ", false},
      // The disc's damage, refused before a byte of it reaches the staging folder.
      {"archive longer than listed", err_longer_than_listed, "COPY ", "I was unable to copy the file ", false},
      // Never read: one that never ends, one whose open waits for a writer for ever.
      {"a link to a device", err_not_regular_file, "COPY ", "I was unable to copy the file ", false},
      {"a FIFO", err_not_regular_file, "COPY ", "I was unable to copy the file ", false},
      {"archive damaged", 0, "UNPACK ", "I was unable to unzip the file ", true},
      {"archive of another file", err_zip_read, "UNPACK ", "I was unable to unzip the file ", true},
      {"archive of the file with other content", err_wrong_content, "UNPACK ", "I was unable to unzip the file ", true},
      {"archive with an entry outside the folder", err_zip_read, "UNPACK ", "I was unable to unzip the file ", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh(std::string(r.name) + "/");
    shell_double::set_translation(made_up_language);
    const std::string copy = work.path() + r.name + "/discs/";
    disc_masters d;
    ASSERT_NO_FATAL_FAILURE(copy_single_set(copy, &d));
    const std::string archive = copy + "disk_0/" + release_name + "/" + target + ".zip";
    const std::string other = copy + "disk_0/" + release_name + "/All/Resources/data 1.dat.zip";
    if (r.expected_code == 2) {
      unlink(archive.c_str());
    } else if (r.expected_code == err_longer_than_listed) {
      // Listed at 30 KB; a hundred times that on the disc.
      write_whole_file(archive, noise(3000000, 5));
    } else if (std::string(r.name) == "a link to a device") {
      ASSERT_EQ(unlink(archive.c_str()), 0);
      ASSERT_EQ(symlink("/dev/zero", archive.c_str()), 0);
    } else if (std::string(r.name) == "a FIFO") {
      ASSERT_EQ(unlink(archive.c_str()), 0);
      ASSERT_EQ(mkfifo(archive.c_str(), 0644), 0);
      fifo_held = std::make_unique<fifo_guard>(archive);
    } else if (r.expected_code == 0) {
      write_whole_file(archive, "PK\x03\x04 this is no zip archive");
    } else if (std::string(r.name) == "archive with an entry outside the folder") {
      // An archive that opens, and fails at its first entry.
      ASSERT_TRUE(make_crafted_zip(archive, {{"../slip.txt", "slipped"}, {"data 0.dat", "not the release's"}}));
    } else if (r.expected_code == err_wrong_content) {
      ASSERT_TRUE(make_crafted_zip(archive, {{"data 0.dat", "not the release's"}}));
    } else {
      ASSERT_EQ(run_process({"cp", other, archive}).exit_code, 0);
    }
    // What the user had before: an older copy of the file.
    make_folders(installed(dest_dir_path, "All/Resources/"));
    write_whole_file(installed(dest_dir_path, target), "the user's older file\n");

    insert_first_disc(d);
    question_double::script({}, answer_replace);
    decide();
    int cursor = 0;
    ASSERT_EQ(run(d, nullptr, &cursor), install_failed);
    std::string message;
    const int code = install_files_get_error(message);
    if (r.expected_code) {
      EXPECT_EQ(code, r.expected_code);
    } else {
      EXPECT_NE(code, 0);
    }
    EXPECT_EQ(message.rfind(r.message_start, 0), 0u) << message;
    EXPECT_NE(message.find(r.archive_kept ? staging_folder() : copy), std::string::npos) << message;
    if (r.archive_kept) {
      EXPECT_NE(message.find(" INTO " + installed(dest_dir_path, "All/Resources/") + " FAILED"), std::string::npos)
          << message;
    }
    EXPECT_NE(shell_double::log_text().find(std::string(", with result=") + std::to_string(code) + ". " + r.logged),
              std::string::npos);
    const std::string message_kept = message;
    EXPECT_EQ(install_files_get_error(message), 0);
    EXPECT_EQ(message, "");
    EXPECT_EQ(read_whole_file(installed(dest_dir_path, target)), "the user's older file\n");
    // The other files go on: the pipeline runs to its end after the failure.
    int result = 0;
    while ((result = install_files(cursor, 0)) == install_busy || result == install_failed) usleep(100);
    EXPECT_EQ(result, install_done);
    EXPECT_EQ(md5sum_of(installed(dest_dir_path, "All/Resources/data 2.dat")),
              md5sum_of(single->source + "All/Resources/data 2.dat"));
    // A failed copy leaves nothing; a failed unpack keeps its archive, the one the message
    // names, until the step ends.
    if (std::string(r.name) == "a FIFO") {
      EXPECT_FALSE(fifo_held->released()) << "the copy waited for a writer";
    }
    std::vector<std::string> staged = files_below(staging_folder());
    ASSERT_EQ(staged.size(), r.archive_kept ? 1u : 0u);
    if (r.archive_kept) {
      EXPECT_NE(message_kept.find(staged[0]), std::string::npos);
    }
    // The log names the archive by the folder the user knows, never by the way the unpack
    // reached it.
    const std::string log = shell_double::log_text();
    EXPECT_EQ(log.find("/proc/self/fd"), std::string::npos) << log;
    if (r.expected_code == 0) {
      EXPECT_NE(log.find("\nThat incoming file is " + staged[0] + "\nIn c-form, it is " + staged[0] +
                         "\nThe size is " + std::to_string(staged[0].size()) + "\n"),
                std::string::npos)
          << log;
    }
    if (std::string(r.name) == "archive with an entry outside the folder") {
      int index = -1;
      for (size_t i = 0; i < sim_info.size(); ++i)
        if (sim_info[i].back().path == target) index = static_cast<int>(i);
      const std::string start = "Zip to file failed with error err = " + std::to_string(err_zip_read) + ". file = ";
      const size_t at = log.find(start);
      ASSERT_NE(at, std::string::npos) << log;
      const std::string line = log.substr(at, log.find('\n', at) - at);
      const std::string end = ". zip_file=" + staged[0] + ", out_dir=" + staging_folder() + "unpack " +
                              std::to_string(index) + "/.";
      // The file and line of the failure sit between the two.
      const bool ends_so = line.size() > start.size() + end.size() &&
                           line.compare(line.size() - end.size(), end.size(), end) == 0;
      EXPECT_TRUE(ends_so && line.find(" line = ", start.size()) < line.size() - end.size()) << line;
    }
  }
}

// A set whose builder zipped the tile (an update build publishes zips for the web updater, and
// older builders zipped whatever had no prepared 7z): finding no ".7z", the install takes the
// ".zip" of the same name, and the disc check accepts the disc that holds it. With neither, the
// ".7z" is the file reported missing.
TEST_F(DiscInstall, ATileWithoutIts7zIsInstalledFromAZipOfTheSameName) {
  // Each archive fills a disc: the tile is on the second.
  const disc_masters two = build_discs(work.path() + "zipped two/", disc_release_files(2, 30000), 20, false);
  insert_first_disc(two);
  decide();
  int tile_disc = -1, last_disc = 0;
  for (const auto& h : sim_info) {
    if (h.back().path == scenery_tile) tile_disc = h.back().disk;
    last_disc = std::max(last_disc, h.back().disk);
  }
  ASSERT_EQ(tile_disc, 1);
  const std::string on_disc = two.masters + "disk_1/" + release_name + "/" + scenery_tile;
  ASSERT_TRUE(path_exists(on_disc + ".zip"));
  ASSERT_FALSE(path_exists(on_disc + ".7z"));
  int requests = 0;
  ASSERT_EQ(run(two, &requests), install_done);
  EXPECT_EQ(requests, last_disc);
  expect_installed_as_source(two);
  EXPECT_TRUE(files_below(staging_folder()).empty());

  fresh("neither/");
  const disc_masters one = build_discs(work.path() + "zipped one/", disc_release_files(2, 30000), 0, false);
  const std::string tile_zip = one.masters + "disk_0/" + release_name + "/" + scenery_tile + ".zip";
  ASSERT_EQ(unlink(tile_zip.c_str()), 0);
  insert_first_disc(one);
  decide();
  ASSERT_EQ(run(one), install_failed);
  std::string message;
  EXPECT_EQ(install_files_get_error(message), ENOENT);
  EXPECT_EQ(message, "I was unable to copy the file " + one.masters + "disk_0/" + release_name + "/" + scenery_tile +
                         ".7z from the DVD to the hard drive.");
}

// Cancelling stops the unpacks under way and waits for the copy in progress: every file handed
// to the pools is either installed whole and marked current (its unpack had ended) or absent and
// not current, the rest untouched, no archive is left staged, and both pools are gone.
TEST_F(DiscInstall, CancelFinishesTheFilesUnderWayAndDeletesThePools) {
  insert_first_disc(*single);
  decide();
  int cursor = 0;
  ASSERT_EQ(install_files(cursor, 0), install_busy);
  const int handed_out = cursor;
  install_files_kill();
  EXPECT_EQ(copy_pool, nullptr);
  EXPECT_EQ(unzip_pool, nullptr);
  for (int h = 0; h < static_cast<int>(sim_info.size()); ++h) {
    const file_version_struct& v = sim_info[h].back();
    if (!v.do_install) continue;
    SCOPED_TRACE(v.path);
    if (h < handed_out && v.is_current) {
      EXPECT_EQ(md5sum_of(local_path_of(v)), v.sig_want);
    } else {
      EXPECT_FALSE(path_exists(local_path_of(v)));
    }
  }
  EXPECT_TRUE(files_below(staging_folder()).empty());
}

// Lists the archive of the file named leaf at its size on the disc, as a builder that made it
// would: the directory of the disc's release folder gets the archive's whole KB.
void list_archive_at_its_size(const std::string& release_folder, const std::string& leaf, const std::string& archive) {
  const process_result listed = run_process({"unzip", "-p", release_folder + "directory.txt.zip", "directory.txt"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::string out;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string file, zero, platform, version, zip, unz, rest;
    if (line.compare(0, 5, "FILE ") == 0 && line.size() > leaf.size() &&
        line.compare(line.size() - leaf.size() - 1, std::string::npos, " " + leaf) == 0 &&
        fields >> file >> zero >> platform >> version >> zip >> unz) {
      std::getline(fields, rest);
      line = file + " " + zero + " " + platform + " " + version + " " +
             std::to_string(std::filesystem::file_size(archive) / 1000) + " " + unz + rest;
    }
    out += line + "\n";
  }
  ASSERT_NE(out, listed.out + "\n");
  ASSERT_NO_FATAL_FAILURE(replace_disc_directory(release_folder, out));
}

// Whatever an archive on the disc holds beside or instead of its file (a name too long, a file
// where a folder must go, a hundred thousand tiny files) is that file's unpack failure, refused
// before any of it is written: the step reports it (20002, the archive and the folder) and the
// other files go on to the end. The directory lists each archive at its size, so that the copy
// takes it whole.
TEST_F(DiscInstall, WhateverAnArchiveOnTheDiscHoldsIsThatFilesUnpackFailure) {
  const std::string target = "All/Resources/data 0.dat";
  const char* const shapes[] = {"long name", "a file where a folder must go", "many tiny files"};
  for (const char* shape : shapes) {
    SCOPED_TRACE(shape);
    fresh(std::string(shape) + "/");
    const std::string copy = work.path() + shape + "/discs/";
    disc_masters d;
    ASSERT_NO_FATAL_FAILURE(copy_single_set(copy, &d));
    const std::string folder = copy + "disk_0/" + release_name + "/";
    ASSERT_TRUE(write_shaped_zip(folder + target + ".zip", shape, "data 0.dat"));
    ASSERT_NO_FATAL_FAILURE(list_archive_at_its_size(folder, "data 0.dat", folder + target + ".zip"));
    insert_first_disc(d);
    decide();
    int cursor = 0;
    ASSERT_EQ(run(d, nullptr, &cursor), install_failed);
    std::string message;
    EXPECT_EQ(install_files_get_error(message), err_zip_read) << message;
    EXPECT_EQ(message.rfind("I was unable to unzip the file " + staging_folder(), 0), 0u) << message;
    EXPECT_NE(shell_double::log_text().find(" is not data 0.dat nor its side entry, all that " + staging_folder()),
              std::string::npos)
        << shell_double::log_text();
    int result = 0;
    while ((result = install_files(cursor, 0)) == install_busy || result == install_failed) usleep(100);
    EXPECT_EQ(result, install_done);
    EXPECT_FALSE(path_exists(installed(dest_dir_path, target)));
    for (const auto& f : d.files) {
      if (f.path != target) {
        EXPECT_EQ(md5sum_of(installed(dest_dir_path, f.path)), md5sum_of(d.source + f.path)) << f.path;
      }
    }
    // Only the refused archive is left, kept for the step's end as every failed unpack's is.
    EXPECT_EQ(files_below(staging_folder()).size(), 1u);
    leave_disc_install();
  }
}

// The cancel hook while a worker unpacks a file of 16 MB, held after its first piece: the hook
// asks the unpacks to stop before it waits for the pools (the hold is let go only then), and the
// unpack ends at its next piece. The file is not installed nor current, no error is kept for the
// screen, and no archive is left staged.
std::mutex large_gate_lock;
std::condition_variable large_gate_changed;
bool large_reached = false, large_released = false;
std::atomic<int> large_pieces{0};
void hold_the_large_file(const std::string& target) {
  if (target.find("large.dat") == std::string::npos) return;
  ++large_pieces;
  std::unique_lock<std::mutex> g(large_gate_lock);
  if (large_reached) return;
  large_reached = true;
  large_gate_changed.notify_all();
  large_gate_changed.wait(g, [] { return large_released; });
}
void let_the_large_file_go() {
  {
    std::lock_guard<std::mutex> g(large_gate_lock);
    large_released = true;
  }
  large_gate_changed.notify_all();
}

TEST_F(DiscInstall, TheCancelHookStopsAnUnpackWithinAPiece) {
  std::vector<release_source_file> files = disc_release_files(0, 1000);
  files.push_back({"All/Resources/large.dat", std::string(16 << 20, 'z')});
  const disc_masters d = build_discs(work.path() + "large/", files, 0);
  insert_first_disc(d);
  decide();
  large_reached = large_released = false;
  large_pieces = 0;
  replace_writer_wrote_for_tests = hold_the_large_file;
  install_files_stopping_for_tests = let_the_large_file_go;
  int cursor = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(large_gate_lock);
      if (large_reached) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no unpack of the large file began";
    ASSERT_EQ(install_files(cursor, 0), install_busy);
    usleep(100);
  }
  install_files_kill();
  install_files_stopping_for_tests = nullptr;
  replace_writer_wrote_for_tests = nullptr;
  // The piece the unpack was held in, and at most the one under way as the stop came.
  EXPECT_LE(large_pieces.load(), 2) << "the unpack went on after the cancel";
  EXPECT_EQ(copy_pool, nullptr);
  EXPECT_EQ(unzip_pool, nullptr);
  std::string message;
  EXPECT_EQ(install_files_get_error(message), 0) << message;
  const std::string large = installed(dest_dir_path, "All/Resources/large.dat");
  EXPECT_FALSE(path_exists(large));
  for (auto& h : sim_info) {
    if (h.back().path == "All/Resources/large.dat") {
      EXPECT_FALSE(h.back().is_current);
    }
  }
  EXPECT_NE(shell_double::log_text().find("Unpacking " + large + " stopped: the install step is left.\n"),
            std::string::npos)
      << shell_double::log_text();
  EXPECT_TRUE(files_below(staging_folder()).empty());
}

// A stage folder an earlier run left in the staging folder that cannot be removed (a volume is
// mounted on it) is stepped over: its file is unpacked in another folder and every file installs.
TEST_F(DiscInstall, AStageFolderAnEarlierRunLeftThatCannotBeRemovedIsSteppedOver) {
  insert_first_disc(*single);
  int index = -1;
  for (size_t h = 0; h < sim_info.size(); ++h)
    if (sim_info[h].back().path == "All/Resources/data 0.dat") index = static_cast<int>(h);
  ASSERT_GE(index, 0);
  const std::string left = staging_folder() + "unpack " + std::to_string(index) + "/";
  small_tmpfs volume(left, "64k");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_whole_file(left + "left.dat", "left by an earlier run\n");
  decide();
  EXPECT_EQ(run(*single), install_done);
  expect_installed_as_source(*single);
  EXPECT_NE(shell_double::log_text().find("WARNING: could not remove " + left +
                                          ", left by an earlier run: Device busy; it stays, and the unpack "
                                          "takes another folder.\n"),
            std::string::npos)
      << shell_double::log_text();
  leave_disc_install();
  EXPECT_EQ(list_tree(staging_folder()), std::vector<std::string>{"unpack " + std::to_string(index) + "/"});
}

// An archive on the disc that unpacks to far more than its file's listed size (a zip, and a
// tile's 7z, each smaller than the archive the directory lists, that unpack to 24 MB of zeros) is
// an unpack failure like any other: refused before any of it is written, so the installation's
// volume of 8 MB never fills, with a log line that names the archive and the bound. The other
// files go on.
TEST_F(DiscInstall, AnArchiveThatUnpacksPastItsFilesSizeIsAnUnpackFailure) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  struct row {
    const char* name;
    std::string target;
    const char* suffix;
    const char* refusal;  // how the log line begins
  } rows[] = {
      {"a zip", "All/Resources/data 0.dat", ".zip", "Zip entry refused: "},
      {"a tile's 7z", scenery_tile, ".7z", "7z item refused: "},
  };
  replace_writer_wrote_for_tests = staged_size_watch::note;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh(std::string(r.name) + "/");
    const std::string volume = work.path() + r.name + "/small/";
    make_folders(volume);
    ASSERT_EQ(mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=8m"), 0);
    struct unmounter {
      std::string at;
      ~unmounter() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{volume};
    dest_dir_path = volume + "Skyrill 9/";
    const std::string copy = work.path() + r.name + "/discs/";
    disc_masters d;
    ASSERT_NO_FATAL_FAILURE(copy_single_set(copy, &d));
    const std::string archive = copy + "disk_0/" + release_name + "/" + r.target + r.suffix;
    const uint64_t listed = read_whole_file(archive).size();
    const std::string leaf = r.target.substr(r.target.rfind('/') + 1);
    ASSERT_TRUE(write_archive_of_zeros(archive, leaf, 24 << 20, std::string(r.suffix) == ".zip" ? "zip" : seven_zip_tool()));
    ASSERT_LT(read_whole_file(archive).size(), listed);
    staged_size_watch::watch(leaf);

    insert_first_disc(d);
    decide();
    int cursor = 0;
    ASSERT_EQ(run(d, nullptr, &cursor), install_failed);
    std::string message;
    EXPECT_EQ(install_files_get_error(message), err_zip_read) << message;
    // The file's listed size (30 KB), and the 999 bytes more that a truncated KB may stand for.
    EXPECT_LE(staged_size_watch::largest().load(), 30999u);
    // The archive as the user finds it: in the staging folder, named by signature and index.
    std::string staged;
    for (size_t h = 0; h < sim_info.size(); ++h)
      if (sim_info[h].back().path == r.target)
        staged = staging_folder() + sim_info[h].back().sig_want + "_" + std::to_string(h) + r.suffix;
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find(r.refusal + leaf + " would unpack " + staged + " past its bound of 30999 bytes.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("EXPANDING file " + installed(dest_dir_path, r.target) + ", with result=" +
                       std::to_string(err_zip_read) + ". I was unable to unzip the file "),
              std::string::npos)
        << log;
    int result = 0;
    while ((result = install_files(cursor, 0)) == install_busy || result == install_failed) usleep(100);
    EXPECT_EQ(result, install_done);
    EXPECT_FALSE(path_exists(installed(dest_dir_path, r.target)));
    EXPECT_EQ(md5sum_of(installed(dest_dir_path, "All/Resources/data 2.dat")),
              md5sum_of(single->source + "All/Resources/data 2.dat"));
    leave_disc_install();
  }
  replace_writer_wrote_for_tests = nullptr;
}

// Discs whose directory was made without sizes (every version of every file at 0 KB) bound no
// unpack: every file, of whatever size, is installed.
TEST_F(DiscInstall, ADirectoryWithoutSizesBoundsNoUnpack) {
  const std::string copy = work.path() + "discs/";
  disc_masters d;
  ASSERT_NO_FATAL_FAILURE(copy_single_set(copy, &d));
  const std::string folder = copy + "disk_0/" + release_name + "/";
  const process_result listed = run_process({"unzip", "-p", folder + "directory.txt.zip", "directory.txt"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const std::string unsized = without_sizes(listed.out);
  ASSERT_NE(unsized, listed.out);
  ASSERT_NO_FATAL_FAILURE(replace_disc_directory(folder, unsized));
  insert_first_disc(d);
  decide();
  EXPECT_EQ(run(d), install_done);
  expect_installed_as_source(d);
}

// A file over 4 GiB on the disc, in the archive the release builder makes of it (a zip64 entry),
// listed with its sizes as the builder lists them: it is copied, unpacked once within its listed
// size and installed with its size and marker bytes, among the set's other files, and nothing is
// left in the staging folder. A repair's scan then signs the installed file (the one read of it
// here) as the release lists it.
TEST_F(DiscInstall, AFileOverFourGibibytesFromTheBuildersArchiveIsInstalled) {
  const big_archive& big = builder_archive_over_4_gib();
  ASSERT_FALSE(big.archive.empty());
  const std::string path = "All/Resources/" + big.leaf;
  const std::string copy = work.path() + "discs/";
  disc_masters d;
  ASSERT_NO_FATAL_FAILURE(copy_single_set(copy, &d));
  const std::string folder = copy + "disk_0/" + release_name + "/";
  // Linked onto the disc, since nothing writes to a disc's archive; copied across volumes.
  std::error_code failed;
  std::filesystem::create_hard_link(big.archive, folder + path + ".zip", failed);
  if (failed) std::filesystem::copy_file(big.archive, folder + path + ".zip");
  const process_result listed = run_process({"unzip", "-p", folder + "directory.txt.zip", "directory.txt"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // Sizes in whole KB of 1,000 bytes, truncated, as the builder writes them.
  const std::string record = "\nDIR All/Resources/\nFILE 0 0 " + std::to_string(release_current) + " " +
                             std::to_string(std::filesystem::file_size(big.archive) / 1000) + " " +
                             std::to_string(big.size / 1000) + " " + big.md5 + " " + big.leaf + "\n";
  ASSERT_NO_FATAL_FAILURE(replace_disc_directory(folder, listed.out + record));

  insert_first_disc(d);
  decide();
  ASSERT_EQ(run(d), install_done);
  const std::string file = installed(dest_dir_path, path);
  EXPECT_EQ(big_file_flaws(big, file), "");
  expect_installed_as_source(d);
  const std::string log = shell_double::log_text();
  const std::string expanded = "EXPANDING file " + file + ", with result=";
  EXPECT_NE(log.find(expanded + "0.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(expanded), log.rfind(expanded)) << "unpacked more than once:\n" << log;
  leave_disc_install();
  EXPECT_FALSE(path_exists(staging_folder()));

  // A repair's scan: the one read of the installed file.
  int cursor = 0;
  float progress = 0;
  while (!checksum_directory(cursor, progress)) usleep(200);
  bool listed_big = false;
  for (const auto& h : sim_info) {
    if (h.back().path != path) continue;
    listed_big = true;
    EXPECT_EQ(h.back().sig_have, big.md5);
    EXPECT_TRUE(h.back().is_current);
  }
  EXPECT_TRUE(listed_big);
}

// The queue's byte bound: with room for one archive at a time the pipeline still finishes.
TEST_F(DiscInstall, ByteBoundOnWaitingArchivesStillInstallsEverything) {
  disc_queue_byte_limit = 1;
  insert_first_disc(*split);
  decide();
  EXPECT_EQ(run(*split), install_done);
  disc_queue_byte_limit = int64_t(1) << 30;
  expect_installed_as_source(*split);
}

// A full disk: the installation sits on a small tmpfs that holds the old release but not the
// new one. The step fails with the disk's error and every file is whole, old or new.
TEST_F(DiscInstall, FullDiskLeavesEveryFileWholeOldOrNew) {
  const std::string volume = work.path() + "small/";
  make_folders(volume);
  if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=200k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  dest_dir_path = volume + "Skyrill 9/";
  std::map<std::string, std::string> old_sums;
  for (const auto& f : single->files) {
    const std::string path = installed(dest_dir_path, f.path);
    make_folders(path.substr(0, path.rfind('/') + 1));
    write_whole_file(path, std::string(f.content.size() / 2, 'o'));
    old_sums[path] = md5sum_of(path);
  }
  insert_first_disc(*single);
  // Every installed file reads as the user's own older copy that may be replaced.
  decide();
  for (auto& h : sim_info)
    if (h.back().sig_want != "GONE" && want_this_f(static_cast<int>(&h - &sim_info[0]), static_cast<int>(h.size() - 1)))
      h.back().do_install = 1;
  int cursor = 0, result = 0, failures = 0;
  std::string message;
  while ((result = install_files(cursor, 0)) != install_done) {
    if (result == install_failed) {
      ++failures;
      EXPECT_NE(install_files_get_error(message), 0);
    }
    usleep(100);
  }
  EXPECT_GT(failures, 0);
  leave_disc_install();
  for (const auto& f : single->files) {
    const std::string path = installed(dest_dir_path, f.path);
    const std::string now = md5sum_of(path);
    EXPECT_TRUE(now == old_sums[path] || now == md5sum_of(single->source + f.path)) << path;
  }
  for (const std::string& f : files_below(dest_dir_path)) EXPECT_TRUE(old_sums.count(f)) << "stray file " << f;
  umount2(volume.c_str(), MNT_DETACH);
}

// Discs of an update release in which a file moved from Linux/ to All/: the directory holds the
// new file and, in another history, the old one ending "GONE", on one installed path. A new
// copy gets the new file; a repair of that copy asks nothing, deletes nothing and finds nothing
// to do, however the modified-file question would be answered.
TEST_F(DiscInstall, AFileThatMovedToAllIsNeitherAskedAboutNorDeletedByARepair) {
  temp_tree t;
  // No scenery tile: the discs take tiles as prepared 7z archives, which is not the point here.
  std::vector<release_source_file> files2;
  for (const release_source_file& f : disc_release_files(1, 3000))
    if (f.path != scenery_tile) files2.push_back(f);
  std::vector<release_source_file> files1 = files2;
  files1.push_back({"Linux/Resources/tool.bin", "tool, release one, Linux only\n" + noise(3000, 40)});
  write_release_source(t.path() + "src1/", files1);
  release_build r1 = run_release_builder(t.path() + "src1/", t.path() + "masters1/", "", release_older);
  ASSERT_EQ(r1.exit_code, 0) << r1.output;
  disc_masters d;
  d.source = t.path() + "src2/";
  d.masters = t.path() + "masters2/";
  d.files = files2;
  d.files.push_back({"All/Resources/tool.bin", "tool, release two, every platform\n" + noise(5000, 41)});
  write_release_source(d.source, d.files);
  release_build r2 = run_release_builder(d.source, d.masters, r1.directory_file, release_current);
  ASSERT_EQ(r2.exit_code, 0) << r2.output;
  ASSERT_NE(r2.directory_text.find("DIR Linux/Resources/\nFILE 0 3 90901 "), std::string::npos)
      << r2.directory_text;
  const std::string tool = installed(dest_dir_path, "All/Resources/tool.bin");
  const std::string new_tool = md5sum_of(d.source + "All/Resources/tool.bin");

  insert_first_disc(d);
  decide();
  delete_files();
  ASSERT_EQ(run(d), install_done);
  leave_disc_install();
  ASSERT_TRUE(path_exists(tool));
  EXPECT_EQ(md5sum_of(tool), new_tool);

  // The repair, as its flow runs it: scan, sums, decisions, folders, deletions, pipeline.
  question_double::script({}, answer_replace);
  int cursor = 0;
  float progress = 0;
  while (!checksum_directory(cursor, progress)) usleep(200);
  recalc_disk_sizes();
  EXPECT_TRUE(nothing_to_update());
  ASSERT_EQ(choose_files(), 1);
  for (const auto& h : sim_info) {
    EXPECT_EQ(h.back().do_install, 0) << h.back().path;
    EXPECT_EQ(h.back().do_delete, 0) << h.back().path;
  }
  ASSERT_EQ(make_dirs(), 0);
  ASSERT_EQ(begin_disc_install(), 0);
  delete_files();
  EXPECT_EQ(run(d), install_done);
  EXPECT_TRUE(question_double::asked().empty());
  ASSERT_TRUE(path_exists(tool));
  EXPECT_EQ(md5sum_of(tool), new_tool);
}

// A run killed at any moment leaves every installed file whole; the next run clears the
// staging folder and finishes the installation.
TEST_F(DiscInstall, KilledRunLeavesNoHalfWrittenFile) {
  temp_tree big;
  disc_masters d = build_discs(big.path(), disc_release_files(24, 400000), 0);
  std::map<std::string, std::string> sums;
  for (const auto& f : d.files) sums[installed(dest_dir_path, f.path)] = md5sum_of(d.source + f.path);
  for (int delay_ms : {30, 120}) {
    SCOPED_TRACE(delay_ms);
    recursive_delete_folder(dest_dir_path);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      insert_first_disc(d);
      decide();
      int cursor = 0;
      while (install_files(cursor, 0) != install_done) usleep(100);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (const std::string& f : files_below(dest_dir_path)) {
      if (f.rfind(staging_folder(), 0) == 0) continue;
      ASSERT_TRUE(sums.count(f)) << "stray file " << f;
      EXPECT_EQ(md5sum_of(f), sums[f]) << f;
    }
  }
  fresh("");
  insert_first_disc(d);
  decide();
  EXPECT_EQ(run(d), install_done);
  leave_disc_install();
  expect_installed_as_source(d);
  EXPECT_FALSE(path_exists(staging_folder()));
}

}  // namespace
