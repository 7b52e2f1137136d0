// Whole web updates, headless: the real sequence (directory from the mirror, scan, decisions,
// folders, scheduler until done) against mirrors served by nginx, then the installation checked
// file by file against the release's directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/file_ops.h"
#include "files/paths.h"
#include "files/zip_archive.h"
#include "install/archive_install.h"
#include "install/download_scheduler.h"
#include "install/file_decisions.h"
#include "install/folder_cleanup.h"
#include "install/installation_scan.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/modified_file_question.h"
#include "install/newer_program_alerts.h"
#include "install/release_directory.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "model_fixture.h"
#include "net/http_client.h"
#include "platform/threads.h"
#include "runtime/background_job.h"
#include "runtime/frame_clock.h"
#include "runtime/shell_services.h"
#include "runtime/slice_budget.h"
#include "support/big_archive.h"
#include "support/deep_tree.h"
#include "support/folder_modes.h"
#include "support/link_swap.h"
#include "support/modified_file_question_double.h"
#include "support/nginx_server.h"
#include "support/process.h"
#include "support/raw_peer.h"
#include "support/release_fixture.h"
#include "support/second_run.h"
#include "support/shell_double.h"
#include "support/staged_size_watch.h"
#include "support/temp_tree.h"
#include "web_mirror_fixture.h"

namespace {

const std::string release_folder = "Skyrill 9/";

// Detaches the volume a test mounted at `at` when the test ends, however it ends.
struct unmount_at_end {
  std::string at;
  ~unmount_at_end() { umount2(at.c_str(), MNT_DETACH); }
};

// Release 1 and release 2 of a small simulator.
release_tree release_one() {
  release_tree t;
  t["All/Resources/readme.txt"] = {"read me, release one\n"};
  t["All/Resources/changed.dat"] = {std::string(5000, 'a')};
  t["All/Resources/user_edited.txt"] = {"as shipped\n"};
  t["All/Resources/missing.txt"] = {"the user deleted this\n"};
  t["All/Resources/retired/old.txt"] = {"release two removes this\n"};
  t["All/Resources/retired/deeper/older.txt"] = {"and this\n"};
  t["All/Skyrill.app/Contents/MacOS/Skyrill"] = {"#!/bin/sh\necho one\n", 0755};
  t["All/Aircraft/c4 plane/c4.acf"] = {std::string(3000, 'p')};
  t["All/tiny.txt"] = {"x"};
  return t;
}

release_tree release_two() {
  release_tree t = release_one();
  t.erase("All/Resources/retired/old.txt");
  t.erase("All/Resources/retired/deeper/older.txt");
  t["All/Resources/changed.dat"] = {std::string(7000, 'b')};
  t["All/Resources/user_edited.txt"] = {"as shipped, release two\n"};
  t["All/Skyrill.app/Contents/MacOS/Skyrill"] = {"#!/bin/sh\necho two\n", 0755};
  t["All/New Folder/fresh.bin"] = {std::string(12000, 'f')};
  t["All/tiny.txt"] = {"y"};
  return t;
}

// Holds the worker that writes the large file after its first piece, until the test lets it go.
struct large_file_hold {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false, released = false;
};
large_file_hold large_hold;

void hold_the_large_file(const std::string& target) {
  if (target.find("large scenery.dat") == std::string::npos) return;
  std::unique_lock<std::mutex> g(large_hold.lock);
  if (large_hold.reached) return;
  large_hold.reached = true;
  large_hold.changed.notify_all();
  large_hold.changed.wait(g, [] { return large_hold.released; });
}

void let_the_large_file_go() {
  {
    std::lock_guard<std::mutex> g(large_hold.lock);
    large_hold.released = true;
  }
  large_hold.changed.notify_all();
}

// Steps the downloads until the worker is held in the large file (three minutes at most, or
// until the downloads end); whether it is.
bool step_until_the_large_file_is_held() {
  auto held = [] {
    std::lock_guard<std::mutex> g(large_hold.lock);
    return large_hold.reached;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!held() && std::chrono::steady_clock::now() < give_up) {
    if (web_update_step() != web_update_stage::download) break;
    usleep(100);  // paces the polls of the transfers
  }
  return held();
}

class WebUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_model();
    shell_double::reset();
    shell_double::reopen_log();
    question_double::reset();
    port = nginx_port();
    ASSERT_NE(port, 0);
    http.proxy_host = "127.0.0.1";
    http.proxy_port = port;
    name = nginx_test_folder();
    for (int m = 0; m < 2; ++m) {
      server_name[m] = nginx_hosts[1 + m];
      server_path[m] = "/" + name + "/" + release_folder;
      mirror[m] = nginx_root(nginx_hosts[1 + m]) + name + "/" + release_folder;
      remove_tree(nginx_root(nginx_hosts[1 + m]) + name + "/");
    }
    stg.server_count = 2;
    stg.server_pick = 0;
    stg.download_os = 3;
    dest_dir_path = work.path() + "Skyrill 9/";
    temp_path = work.path() + "tmp/";
    make_folders(temp_path);
    fetch_retry_delay_scale = 0;  // failures here are made on purpose; no need to wait them out
  }
  void TearDown() override {
    slice_items_for_tests = 0;
    background_job::hold_new_work_for_tests(false);
    replace_writer_wrote_for_tests = nullptr;
    unpack_starting_for_tests = nullptr;
    unpacks_stopping_for_tests = nullptr;
    let_the_large_file_go();
    leave_web_install();
    web_update_stop_search();
  }

  // The model as a new run of the program starts it: empty, both mirrors, the Linux files.
  static void new_run() {
    reset_model();
    stg.server_count = 2;
    stg.download_os = 3;
  }

  // A table's next row begins as a new run does, its actions logged, the log and alerts cleared.
  static void next_row() {
    new_run();
    stg.log_actions = 1;
    shell_double::reset();
    shell_double::reopen_log();
  }

  // Both mirrors serve the release; the directory lists older's histories too.
  void publish(const release_tree& older, const release_tree& newer) {
    text = directory_text(older, newer, &newest);
    for (int m = 0; m < 2; ++m) {
      write_archives(newer, mirror[m]);
      write_directory_archive(text, mirror[m]);
    }
  }

  // The update stepped as the wizard's pages step it, up to the download: the directory fetched
  // and read, the installation scanned, the files decided and the folders made.
  bool start_update() {
    web_update_begin();
    while (web_update.stage != web_update_stage::download && web_update.stage != web_update_stage::failed) {
      web_update_step();
      usleep(100);
    }
    return web_update.stage == web_update_stage::download;
  }

  // The whole update, one step per frame. 1 when the download ran to its end (done, or failed
  // with what could not be installed reported), -1 when the update failed before it.
  int run_update(double limit_seconds = 120) {
    if (!start_update()) return -1;
    int64_t start = platform_microseconds();
    while (web_update_step() == web_update_stage::download) {
      xtim.xtim_update();
      if (platform_microseconds() - start > limit_seconds * 1e6) {
        ADD_FAILURE() << "the update did not end";
        leave_web_install();
        break;
      }
    }
    return 1;
  }

  // Every newest entry of the release is on disk with its signature, or absent when gone.
  void expect_installed(const std::set<std::string>& except = {}) {
    for (const release_entry& e : newest) {
      std::string local = dest_dir_path + e.path.substr(e.path.find('/') + 1);
      if (except.count(e.path)) continue;
      if (e.sig == "GONE") {
        EXPECT_FALSE(path_exists(local)) << e.path;
      } else {
        EXPECT_EQ(md5sum_of(local), e.sig) << e.path;
      }
    }
  }

  void expect_no_temporary_archive() {
    auto r = run_process({"find", temp_path, "-name", "*.zip", "!", "-name", "directory.txt.zip"});
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(path_exists(temp_path + "unpack"));
  }

  temp_tree work;
  unsigned short port = 0;
  std::string name;
  std::string mirror[2];
  std::string text;
  std::vector<release_entry> newest;
};

TEST_F(WebUpdate, BringsAnInstallationOfReleaseOneToReleaseTwo) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  write_whole_file(dest_dir_path + "Resources/user_edited.txt", "my own edits\n");
  unlink((dest_dir_path + "Resources/missing.txt").c_str());
  write_whole_file(dest_dir_path + "Resources/stray.txt", "the user's own file\n");
  publish(one, two);
  // Mirror A lacks some files: they come from mirror B.
  unlink((mirror[0] + "All/New Folder/fresh.bin.zip").c_str());
  unlink((mirror[0] + "All/Resources/changed.dat.zip").c_str());
  question_double::script_by_path({{"user_edited.txt", answer_keep}}, answer_cancel);
  stg.log_actions = 1;

  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_EQ(next.all_done, 1);
  expect_installed({"All/Resources/user_edited.txt"});
  // Failed fetches were retried by their own slot: nothing was fetched or counted twice.
  float zip = 0, unz = 0;
  for (auto& h : sim_info) {
    if (h.back().do_install) {
      zip += h.back().zip_size;
      unz += h.back().unz_size;
    }
  }
  EXPECT_FLOAT_EQ(next.kb_done, zip);
  EXPECT_FLOAT_EQ(next.kb_installed, unz);
  EXPECT_EQ(read_whole_file(dest_dir_path + "Resources/user_edited.txt"), "my own edits\n");
  ASSERT_EQ(question_double::asked().size(), 1u);
  EXPECT_EQ(read_whole_file(dest_dir_path + "Resources/stray.txt"), "the user's own file\n");
  EXPECT_FALSE(path_exists(dest_dir_path + "Resources/retired"));
  struct stat st;
  ASSERT_EQ(stat((dest_dir_path + "Skyrill.app/Contents/MacOS/Skyrill").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  expect_no_temporary_archive();
  std::string log = shell_double::log_text();
  EXPECT_NE(log.find("now we want to nuke a file: DELETING  file " + dest_dir_path +
                     "Resources/retired/old.txt, with result=0."),
            std::string::npos);
  EXPECT_NE(log.find("cleanup: DELETING  file " + dest_dir_path + "Resources/retired/deeper/"),
            std::string::npos);

  // A second run, as a program without a window runs it, finds nothing left to do.
  new_run();
  question_double::script({}, answer_keep);
  EXPECT_EQ(web_update_run(120), web_update_stage::done);
  for (auto& h : sim_info) EXPECT_EQ(h.back().do_install, 0) << h.back().path;
  expect_installed({"All/Resources/user_edited.txt"});
}

TEST_F(WebUpdate, OverwriteAnswerReplacesTheModifiedFile) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  write_whole_file(dest_dir_path + "Resources/user_edited.txt", "my own edits\n");
  publish(one, two);
  question_double::script({answer_replace}, answer_cancel);
  EXPECT_EQ(run_update(), 1);
  expect_installed();
}

// An archive that does not unpack to the release's file (another release's archive, bytes that
// are no zip, a cut-off zip, one with an entry that would land outside the folder, one whose link
// cannot be made) fails on a worker; the main thread reports it as it always has (the EXPANDING
// line with the code, a warning naming the mirror and the attempt, no alert) and the file comes
// from the other mirror. The warning says why in words. The log names the archive and the folders
// by the names the user knows, never by a held folder's path.
TEST_F(WebUpdate, ABadArchiveIsCaughtAndFetchedFromTheOtherMirror) {
  struct row {
    const char* name;
    int code;
    const char* reason;
  } rows[] = {
      {"release one's archive", err_wrong_content, "The file does not match the release"},
      {"no zip at all", err_zip_open, nullptr},
      {"a cut-off zip", err_zip_open, nullptr},
      {"an entry outside the folder", err_zip_read, "the archive holds more than the file and its side entry"},
      // The system's code, which a name too long for the disk gives too: here it is the archive's.
      {"a link of 4,096 bytes", ENAMETOOLONG, "the link could not be made: File name too long"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    next_row();
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    install_tree(one, dest_dir_path);
    publish(one, two);
    const std::string bad = mirror[0] + "All/Resources/changed.dat.zip";
    if (r.code == err_wrong_content) {
      release_tree stale;
      stale["All/Resources/changed.dat"] = one["All/Resources/changed.dat"];
      write_archives(stale, mirror[0]);
    } else if (std::string(r.name) == "no zip at all") {
      write_whole_file(bad, std::string(500, 'x'));  // within what the release lists for the archive
    } else if (r.code == err_zip_read) {
      ASSERT_TRUE(make_crafted_zip(bad, {{"../slip.txt", "slipped"}, {"changed.dat", "not the release's"}}));
    } else if (r.code == ENAMETOOLONG) {
      // Deflated, to keep within the archive size the release lists.
      ASSERT_TRUE(make_crafted_zip(bad, {{"changed.dat", std::string(4096, 'l'), 0120777u << 16, 3}}));
    } else {
      const std::string whole = read_whole_file(bad);
      write_whole_file(bad, whole.substr(0, whole.size() / 2));
    }
    EXPECT_EQ(run_update(), 1);
    EXPECT_EQ(stg.install_problem, 0);
    EXPECT_TRUE(shell_double::alerts().empty());
    expect_installed();
    const std::string log = shell_double::log_text();
    const std::string reason = r.reason ? r.reason : error_str(r.code);
    const size_t expanding = log.find("EXPANDING file " + dest_dir_path +
                                      "Resources/changed.dat, with result=" + std::to_string(r.code));
    const size_t warning = log.find("WARNING: " + server_path[0] + "All/Resources/changed.dat.zip from " +
                                    server_name[0] + ": " + reason + " (attempt 1 of 6)");
    EXPECT_NE(expanding, std::string::npos) << log;
    EXPECT_NE(warning, std::string::npos) << log;
    EXPECT_LT(expanding, warning);
    EXPECT_EQ(log.find("/proc/self/fd"), std::string::npos) << log;
    if (r.code == err_zip_read) {
      const size_t at = log.find("Zip entry refused: ");
      ASSERT_NE(at, std::string::npos) << log;
      const std::string line = log.substr(at, log.find('\n', at) - at);
      // A file's archive holds that file alone: the entry is refused as no entry of it.
      bool names_the_archive = false;
      for (int stage = 0; stage < 2 * download_slot_count; ++stage)
        names_the_archive = names_the_archive ||
                            line == "Zip entry refused: ../slip.txt is not changed.dat nor its side entry, all that " +
                                        temp_path + "unpacking" + std::to_string(stage) + ".zip may hold.";
      EXPECT_TRUE(names_the_archive) << line;
      EXPECT_FALSE(path_exists(staging_folder() + "slip.txt")) << "where the refused entry would have gone";
    }
  }
}

// A mirror's archive that holds a file's right bytes under any mode installs it with the user's
// bits: executable or not as the archive says, the rest as the umask (here 022) gives any file
// the program makes. No mirror makes an installed file writable by every account, or unreadable
// by its owner.
TEST_F(WebUpdate, AnArchivesModeGivesTheInstalledFileOnlyItsExecuteBit) {
  const struct {
    mode_t entry;
    mode_t installed;
  } rows[] = {{0100777, 0755}, {0100000, 0644}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.entry);
    next_row();
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    install_tree(one, dest_dir_path);
    publish(one, two);
    for (const std::string& m : mirror)
      ASSERT_TRUE(make_crafted_zip(m + "All/Resources/changed.dat.zip",
                                   {{"changed.dat", two["All/Resources/changed.dat"].content, r.entry << 16, 3}}));
    EXPECT_EQ(run_update(), 1);
    EXPECT_TRUE(shell_double::alerts().empty());
    expect_installed();
    EXPECT_EQ(mode_of(dest_dir_path + "Resources/changed.dat"), r.installed);
  }
}

// The folders an update makes are the user's as its files are: 0777 less the umask, the
// owner's bits always kept. So are the working folders an installation lacked, and the staging
// folder and stage folders the install step works in while it runs.
TEST_F(WebUpdate, TheFoldersAnUpdateMakesFollowTheUmask) {
  release_tree one = release_one(), two = release_two();
  two["All/New Folder/deeper/still deeper/deep.txt"] = {"three new levels\n"};
  publish(one, two);
  for (const folder_umask_row& r : folder_umask_rows) {
    SCOPED_TRACE(umask_shown(r.mask));
    next_row();
    remove_tree(dest_dir_path);
    install_tree(one, dest_dir_path);
    const folder_bits before = folder_modes(dest_dir_path);
    held_folders_made staged;
    {
      umask_for_test mask(r.mask);
      EXPECT_EQ(run_update(), 1);
    }
    EXPECT_TRUE(shell_double::alerts().empty());
    expect_installed();
    const folder_bits made = folders_made(before, folder_modes(dest_dir_path));
    for (const char* f : {"New Folder/", "New Folder/deeper/still deeper/", "Output/FMS plans/"})
      EXPECT_EQ(made.count(dest_dir_path + f), 1u) << f;
    EXPECT_EQ(folders_without(made, r.folder), "");
    // The program the update made executable is the user's in the same way.
    EXPECT_EQ(mode_of(dest_dir_path + "Skyrill.app/Contents/MacOS/Skyrill"), r.folder);
    EXPECT_EQ(staged.folders().count(staging_folder()), 1u);
    EXPECT_EQ(folders_without(staged.folders(), r.folder), "");
  }
}

// A mirror that sends more than the release lists for a file cannot fill the disk: the
// installation and the temporary folder share a volume of 8 MB, and mirror A sends, for a file of
// 60 KB that packs to as much, an archive of 32 KB that unpacks to 32 MB, or a body of 32 MB that
// says so in its length; for a file listed at 0 KB, an archive under 1 KB that unpacks to 700 KB.
// The unpack is refused before a byte of it is written (the staged file never grows past the
// listed size), the body before it is written, and the file comes from mirror B; the log says
// what was refused and why.
TEST_F(WebUpdate, AMirrorSendingMoreThanTheReleaseListsCannotFillTheDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string small = work.path() + "small/";
  make_folders(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  unmount_at_end guard{small};
  struct row {
    const char* name;
    const char* path;  // the file mirror A sends too much for
    off_t bomb;        // the bytes its archive unpacks to; 0: a 32 MB body instead
    const char* bound;   // what the unpack's bound is, in bytes
  } rows[] = {
      {"an archive that unpacks past the listed size", "All/Resources/changed.dat", 32 << 20, "60999"},
      {"an archive that unpacks past a listed 0 KB", "All/tiny.txt", 700 << 10, "999"},
      {"a body longer than the listed archive", "All/Resources/changed.dat", 0, nullptr},
  };
  replace_writer_wrote_for_tests = staged_size_watch::note;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    next_row();
    remove_tree(small + "Skyrill 9/");
    remove_tree(small + "tmp/");
    dest_dir_path = small + "Skyrill 9/";
    temp_path = small + "tmp/";
    make_folders(temp_path);
    release_tree one = release_one(), two = release_two();
    two["All/Resources/changed.dat"] = {noise(60000, 3)};
    install_tree(one, dest_dir_path);
    publish(one, two);
    const std::string archive = mirror[0] + r.path + ".zip";
    const std::string leaf = leaf_of(r.path);
    if (r.bomb) {
      const uint64_t listed = read_whole_file(archive).size();
      ASSERT_TRUE(write_archive_of_zeros(archive, leaf, r.bomb));
      // Within what the release lists for the archive, so that only its unpack can refuse it.
      ASSERT_LT(read_whole_file(archive).size(), listed / 1000 * 1000 + 1000);
    } else {
      std::string body = read_whole_file(archive);
      body.resize(32 << 20, 'j');
      write_whole_file(archive, body);
    }
    staged_size_watch::watch(leaf);

    EXPECT_EQ(run_update(), 1);
    EXPECT_EQ(stg.install_problem, 0);
    EXPECT_EQ(next.all_done, 1);
    EXPECT_TRUE(shell_double::alerts().empty());
    expect_installed();
    const std::string log = shell_double::log_text();
    const std::string request = server_path[0] + r.path + ".zip";
    if (r.bomb) {
      EXPECT_LE(staged_size_watch::largest().load(), std::stoull(r.bound));
      bool refused = false;
      for (int stage = 0; stage < 2 * download_slot_count; ++stage)
        refused = refused || log.find("Zip entry refused: " + leaf + " would unpack " + temp_path + "unpacking" +
                                      std::to_string(stage) + ".zip past its bound of " + r.bound + " bytes.\n") !=
                                 std::string::npos;
      EXPECT_TRUE(refused) << log;
      EXPECT_NE(log.find("WARNING: " + request + " from " + server_name[0] +
                         ": the entries would unpack past the bound of " + r.bound + " bytes (attempt 1 of 6)"),
                std::string::npos)
          << log;
    } else {
      // The listed KB, and the 999 bytes more that a truncated KB may stand for.
      int zip_kb = -1;
      for (const release_entry& e : newest)
        if (e.path == r.path) zip_kb = e.zip_kb;
      const std::string listed = std::to_string((zip_kb + 1) * 1000 - 1);
      EXPECT_NE(log.find("HTTP transfer of " + request + " from " + server_name[0] + " failed: the answer announces " +
                         std::to_string(32 << 20) + " bytes, more than the " + listed + " expected\n"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("WARNING: " + request + " from " + server_name[0] +
                         ": the server sent more than the release lists (attempt 1 of 6)"),
                std::string::npos)
          << log;
    }
    expect_no_temporary_archive();
  }
}

// A directory made without sizes lists every file at 0 KB: nothing is bounded by them, and the
// files of every size are installed.
TEST_F(WebUpdate, ADirectoryWithoutSizesBoundsNoFile) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  const std::string unsized = without_sizes(text);
  ASSERT_NE(unsized, text);
  for (int m = 0; m < 2; ++m) write_directory_archive(unsized, mirror[m]);
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_EQ(next.all_done, 1);
  EXPECT_TRUE(shell_double::alerts().empty());
  expect_installed();
  EXPECT_EQ(read_whole_file(dest_dir_path + "New Folder/fresh.bin"), std::string(12000, 'f'));
}

// A file whose archive every mirror serves damaged is given up as a missing one is: each warning
// in the log says why in words, and the alert gives the code's own text, in the interface
// language (the log's reason is never translated). Minizip's CRC code, and the system's code for a
// link whose text of 4,096 bytes no system takes: its words, never a number.
TEST_F(WebUpdate, AFileEveryMirrorServesDamagedIsReportedInTheInterfacesWords) {
  struct row {
    const char* name;
    void (*damage)(const std::string& zip, const std::string& content);
    const char* shown;   // the alert's second line
    const char* reason;  // the log's
  } rows[] = {
      {"a CRC that is not the data's",
       [](const std::string& zip, const std::string& content) {
         // The right bytes under a CRC that is not theirs, in both headers alike.
         ASSERT_TRUE(make_crafted_zip(zip, {{"fresh.bin", content}}));
         std::string bytes = read_whole_file(zip);
         bytes[bytes.find("PK\x03\x04") + 14] ^= 1;
         bytes[bytes.find("PK\x01\x02") + 16] ^= 1;
         write_whole_file(zip, bytes);
       },
       "Error: ses données ne correspondent pas", "the data does not match its CRC"},
      {"a link of 4,096 bytes",
       [](const std::string& zip, const std::string&) {
         ASSERT_TRUE(make_crafted_zip(zip, {{"fresh.bin", std::string(4096, 'l'), 0120777u << 16, 3}}));
       },
       "Error: File name too long", "the link could not be made: File name too long"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    next_row();
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    install_tree(one, dest_dir_path);
    publish(one, two);
    for (int m = 0; m < 2; ++m) {
      r.damage(mirror[m] + "All/New Folder/fresh.bin.zip", two["All/New Folder/fresh.bin"].content);
      if (HasFatalFailure()) return;
    }
    shell_double::set_translation([](const std::string& english) {
      return english == error_str(-105) ? std::string("ses données ne correspondent pas") : english;  // minizip's CRC
    });
    EXPECT_EQ(run_update(), 1);
    const auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The file is given up, not the update stopped at its first failure as for a local one.
    EXPECT_EQ(alerts.back().lines[0], "The installer cannot download a file.");
    EXPECT_EQ(alerts.back().lines[1], r.shown);
    EXPECT_NE(alerts.back().lines[2].find("fresh.bin.zip"), std::string::npos);
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find("fresh.bin.zip from " + server_name[0] + ": " + r.reason + " (attempt 1 of"), std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING: giving up on " + server_path[0] + "All/New Folder/fresh.bin.zip: " + r.reason + "\n"),
              std::string::npos)
        << log;
    EXPECT_FALSE(path_exists(dest_dir_path + "New Folder/fresh.bin"));
  }
}

// A file no mirror has is given up after every attempt; the rest of the release is still
// installed and its gone files deleted, and one alert at the end names the missing file and says
// that the servers do not have it, with the status in words.
TEST_F(WebUpdate, AFileMissingEverywhereIsSkippedAndReported) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  for (int m = 0; m < 2; ++m) unlink((mirror[m] + "All/New Folder/fresh.bin.zip").c_str());
  stg.stream_count = 1;  // one slot, so the files listed after the missing one wait for it
  shell_double::set_translation([](const std::string& english) {
    return english == "the servers do not have this file (HTTP status 404, Not Found)"
               ? std::string("les serveurs n'ont pas ce fichier (statut HTTP 404, introuvable)")
               : english;
  });
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 1);
  EXPECT_EQ(next.all_done, 0);
  // The update failed in its install; the directory it read stays ready for the search page.
  EXPECT_EQ(web_update.stage, web_update_stage::failed);
  EXPECT_EQ(stg.dir_stage, dir_stage_ready);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts.back().lines[0], "The installer cannot download a file.");
  EXPECT_EQ(alerts.back().lines[1], "Error: les serveurs n'ont pas ce fichier (statut HTTP 404, introuvable)")
      << "the reason in the interface language";
  EXPECT_NE(alerts.back().lines[2].find("fresh.bin.zip"), std::string::npos);
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("fresh.bin.zip from " + server_name[0] + ": the server does not have the file (404 Not Found) (attempt"),
            std::string::npos)
      << log;
  EXPECT_FALSE(path_exists(dest_dir_path + "New Folder/fresh.bin"));
  expect_installed({"All/New Folder/fresh.bin"});
  for (auto& h : sim_info) {
    if (h.back().path == "All/New Folder/fresh.bin") {
      EXPECT_EQ(h.back().is_current, 0);
    }
  }
  expect_no_temporary_archive();

  // Once the mirrors have it again, the next run fetches it.
  publish(one, two);
  new_run();
  shell_double::reset();
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(next.all_done, 1);
  EXPECT_TRUE(shell_double::alerts().empty());
  expect_installed();
}

// A mirror that lacks a file the directory lists as larger than the free space (2 TB) has not
// filled the disk: nothing was written. The file comes from the other mirror, and the update ends
// done without an alert.
TEST_F(WebUpdate, AMissingFileListedLargerThanTheFreeSpaceIsNoFullDisk) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  const std::string listed_kb = "2000000000";
  struct statvfs room;
  ASSERT_EQ(statvfs(temp_path.c_str(), &room), 0);
  ASSERT_LT(static_cast<double>(room.f_bavail) * room.f_frsize, std::stod(listed_kb) * 1000);
  // The record of fresh.bin's release two lists that many KB for its archive.
  const std::string record = "FILE 0 0 91001 ";
  const size_t at = text.rfind(record, text.find(" fresh.bin\n"));
  ASSERT_NE(at, std::string::npos);
  const size_t zip_at = at + record.size();
  text.replace(zip_at, text.find(' ', zip_at) - zip_at, listed_kb);
  for (int m = 0; m < 2; ++m) write_directory_archive(text, mirror[m]);
  unlink((mirror[0] + "All/New Folder/fresh.bin.zip").c_str());
  stg.server_pick = 0;
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[1];
  expect_installed();
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("fresh.bin.zip from " + server_name[0] + ": the server does not have the file (404 Not Found) (attempt 1"),
            std::string::npos)
      << log;
}

// A write that fails for want of room in the temporary folder (a small tmpfs) stops the update
// at once with the system's words, whether it is a file's archive, the directory's archive or the
// directory it unpacks to: no mirror is blamed for it, and none is asked again.
TEST_F(WebUpdate, NoRoomInTheTemporaryFolderStopsTheUpdateAtOnce) {
  // Blank lines a directory may end with, which make its text far larger than its archive.
  const std::string padding(200000, '\n');
  enum class what { file_archive, directory_archive, directory };
  struct row {
    const char* name;
    what fails;
    const char* size;     // of the tmpfs that is the temporary folder
    const char* heading;  // the alert's first line
  } rows[] = {
      {"a file's archive", what::file_archive, "256k", "The installer cannot download a file."},
      {"the directory's archive", what::directory_archive, "16k", "The installer cannot download a file."},
      {"the directory it unpacks to", what::directory, "16k", "The installer cannot extract a file."},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    next_row();
    stg.server_pick = 0;
    small_tmpfs volume(work.path() + "small" + std::to_string(n++) + "/", r.size);
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    temp_path = work.path() + "small" + std::to_string(n - 1) + "/";
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    if (r.fails == what::file_archive) two["All/New Folder/fresh.bin"] = {noise(600000, 5)};
    install_tree(one, dest_dir_path);
    publish(one, two);
    if (r.fails != what::file_archive) {
      temp_tree made;
      write_whole_file(made.path() + "directory.txt", text + padding);
      for (int m = 0; m < 2; ++m) {
        unlink((mirror[m] + "directory.txt.zip").c_str());
        // Stored as it is, the archive itself does not fit; deflated, only what it unpacks to.
        ASSERT_EQ(run_process({"zip", "-q", "-X", r.fails == what::directory_archive ? "-0" : "-9",
                               mirror[m] + "directory.txt.zip", "directory.txt"},
                              "", {}, made.path())
                      .exit_code,
                  0);
      }
    }

    EXPECT_EQ(web_update_run(30), web_update_stage::failed);
    const auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].lines[0], r.heading);
    EXPECT_EQ(alerts[0].lines[1], "Error: " + error_str(ENOSPC));
    const std::string log = shell_double::log_text();
    EXPECT_EQ(log.find("(attempt "), std::string::npos) << log;
    EXPECT_EQ(log.find("WARNING: the release directory from"), std::string::npos) << log;
    EXPECT_EQ(web_update.directory_retry.failures, 0);
    if (r.fails == what::file_archive) {
      EXPECT_EQ(stg.install_problem, 1);
      EXPECT_EQ(alerts[0].lines[2].rfind("Compressed File: " + temp_path, 0), 0u) << alerts[0].lines[2];
      EXPECT_EQ(log.find("fresh.bin.zip from " + server_name[1]), std::string::npos) << log;
    } else {
      EXPECT_EQ(stg.dir_stage, dir_stage_failed);
      EXPECT_EQ(web_update.directory_unusable, 0);
      EXPECT_EQ(alerts[0].lines[2], r.fails == what::directory ? "Destination: " + temp_path + "directory.txt"
                                                                : "Compressed File: " + temp_path + "directory.txt.zip");
      EXPECT_EQ(web_update.failure.rfind("the release directory could not be written to " + temp_path, 0), 0u)
          << web_update.failure;
      EXPECT_TRUE(sim_info.empty());
      EXPECT_EQ(read_whole_file(dest_dir_path + "tiny.txt"), "x");
    }
  }
}

// Several files given up: the alert names the first four, and when there are more it says how
// many there are in all, in the interface language.
TEST_F(WebUpdate, TheAlertCountsTheFilesMissingEverywhere) {
  struct row {
    int missing;
    const char* ending;  // how the line of files ends
  } rows[] = {
      {4, "3.bin.zip"},
      {5, "3.bin.zip, ... (5 fichiers en tout)"},
      {9, "3.bin.zip, ... (9 fichiers en tout)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.missing);
    new_run();
    shell_double::reset();
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    for (int i = 0; i < r.missing; ++i) two["All/Missing/" + std::to_string(i) + ".bin"] = {"not on any mirror"};
    install_tree(one, dest_dir_path);
    publish(one, two);
    for (int i = 0; i < r.missing; ++i)
      for (int m = 0; m < 2; ++m) unlink((mirror[m] + "All/Missing/" + std::to_string(i) + ".bin.zip").c_str());
    stg.stream_count = 1;  // one slot: the files are given up in the release's order
    shell_double::set_translation([](const std::string& english) {
      return english == "%1:number% files in all" ? std::string("%1:number% fichiers en tout") : english;
    });
    EXPECT_EQ(run_update(), 1);
    auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    const std::string& files = alerts.back().lines[2];
    for (int i = 0; i < 4; ++i) EXPECT_NE(files.find(std::to_string(i) + ".bin.zip"), std::string::npos) << files;
    EXPECT_EQ(files.find("4.bin.zip"), std::string::npos) << files;
    ASSERT_GE(files.size(), std::strlen(r.ending));
    EXPECT_EQ(files.substr(files.size() - std::strlen(r.ending)), r.ending) << files;
  }
}

// After a failed fetch the slot waits (1 s, then 2 s ...) before it asks again, while the
// frames go on; the clock here is the test's own and stands still until moved.
TEST_F(WebUpdate, ARetryWaitsWhileTheFramesRun) {
  release_tree one = release_one(), two = release_one();
  two["All/Resources/late.txt"] = {"arrives after a blip"};
  install_tree(one, dest_dir_path);
  publish(one, two);
  const std::string archive = mirror[0] + "All/Resources/late.txt.zip";
  const std::string aside = work.path() + "late.txt.zip";
  ASSERT_EQ(rename(archive.c_str(), aside.c_str()), 0);
  ASSERT_EQ(rename((mirror[1] + "All/Resources/late.txt.zip").c_str(), (work.path() + "late1.zip").c_str()), 0);
  stg.server_count = 1;  // one mirror: three attempts in all
  fetch_retry_delay_scale = 1.0;
  static std::atomic<int64_t> fake_now{5000000000};
  platform_set_time_source([] { return fake_now.load(); });
  struct restore_clock {
    ~restore_clock() { platform_set_time_source(nullptr); }
  } restore;

  auto attempts = [&] {
    std::string log = shell_double::log_text();
    size_t n = 0;
    for (size_t at = log.find("late.txt.zip from"); at != std::string::npos; at = log.find("late.txt.zip from", at + 1)) ++n;
    return n;
  };
  // Frames until the first failure is logged.
  ASSERT_TRUE(start_update());
  for (int i = 0; i < 20000 && attempts() < 1; ++i) {
    ASSERT_EQ(web_update_step(), web_update_stage::download);
    usleep(50);
  }
  ASSERT_EQ(attempts(), 1u);
  // One second later the second attempt goes out, and fails too.
  fake_now += 1100000;
  for (int i = 0; i < 20000 && attempts() < 2; ++i) {
    ASSERT_EQ(web_update_step(), web_update_stage::download);
    usleep(50);
  }
  ASSERT_EQ(attempts(), 2u);
  // The blip is over, but the wait has grown to two seconds: nothing goes out before then.
  ASSERT_EQ(rename(aside.c_str(), archive.c_str()), 0);
  fake_now += 1100000;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(web_update_step(), web_update_stage::download);
    usleep(200);
  }
  EXPECT_EQ(attempts(), 2u);
  fake_now += 1000000;
  for (int i = 0; i < 20000 && web_update_step() == web_update_stage::download; ++i) usleep(50);
  EXPECT_EQ(web_update.stage, web_update_stage::done);
  EXPECT_EQ(next.all_done, 1);
  EXPECT_EQ(read_whole_file(dest_dir_path + "Resources/late.txt"), "arrives after a blip");
  leave_web_install();
}

// Users move a big folder to another disk and leave a link behind. The files there are
// scanned, asked about and deleted like any other, and the link stays a link.
TEST_F(WebUpdate, AFolderLinkLeadingOutOfTheInstallationIsFollowed) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  const std::string elsewhere = work.path() + "other disk/Resources";
  make_folders(work.path() + "other disk/");
  ASSERT_EQ(rename((dest_dir_path + "Resources").c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), (dest_dir_path + "Resources").c_str()), 0);
  write_whole_file(elsewhere + "/user_edited.txt", "my own edits\n");
  publish(one, two);
  question_double::script_by_path({{"user_edited.txt", answer_keep}}, answer_cancel);

  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(next.all_done, 1);
  ASSERT_EQ(question_double::asked().size(), 1u);
  EXPECT_NE(question_double::asked()[0].local_path.find("user_edited.txt"), std::string::npos);
  EXPECT_EQ(read_whole_file(elsewhere + "/user_edited.txt"), "my own edits\n");
  EXPECT_EQ(read_whole_file(elsewhere + "/changed.dat"), std::string(7000, 'b'));
  EXPECT_FALSE(path_exists(elsewhere + "/retired/old.txt"));
  std::string target;
  EXPECT_TRUE(is_sim_link(dest_dir_path + "Resources", &target));
  expect_installed({"All/Resources/user_edited.txt"});

  // The next run sees those files as current and fetches nothing.
  new_run();
  question_double::script({}, answer_keep);
  EXPECT_EQ(run_update(), 1);
  for (auto& h : sim_info) EXPECT_EQ(h.back().do_install, 0) << h.back().path;
}

// A folder link that leads nowhere, or round in a loop, is reported before anything is
// fetched; nothing is created where it points.
TEST_F(WebUpdate, ABrokenFolderLinkIsReportedNotWrittenThrough) {
  struct row {
    const char* name;
    std::string target;
  } rows[] = {
      {"dangling", work.path() + "unplugged disk/New Folder"},
      {"loop", "New Folder"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    new_run();
    shell_double::reset();
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    install_tree(one, dest_dir_path);
    ASSERT_EQ(symlink(r.target.c_str(), (dest_dir_path + "New Folder").c_str()), 0);
    publish(one, two);
    EXPECT_EQ(run_update(), -1);
    auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].lines[3].find("New Folder"), std::string::npos);
    EXPECT_FALSE(path_exists(work.path() + "unplugged disk"));
  }
}

// A directory the reader refuses is the fault of the mirror that sent it: the update takes the
// directory from the other mirror and ends done, with the refusal in the log and no alert. When
// every mirror sends one, the update ends after its attempts with one alert that names the last
// server, and the installation untouched.
TEST_F(WebUpdate, ARefusedDirectoryIsThatMirrorsFailure) {
  struct row {
    const char* name;
    std::string extra_record;  // appended to the directory text
    bool second_file;          // the archive holds a second file beside directory.txt
  } rows[] = {
      {"a parent folder in a DIR line",
       "DIR All/../../outside/\nFILE 0 0 91001 1 1 d41d8cd98f00b204e9800998ecf8427e planted\n", false},
      {"a damaged record", "FILE 0 0 91001 12\n", false},
      {"an archive holding more than the directory", "", true},
      {"a NUL inside a file name",
       "DIR All/Aircraft/\nFILE 0 0 91001 1 1 d41d8cd98f00b204e9800998ecf8427e vic" + std::string(1, '\0') +
           "tim.dat\n",
       false},
      {"a CR inside a file name", "DIR All/Aircraft/\nFILE 0 0 91001 1 1 d41d8cd98f00b204e9800998ecf8427e victim\r.dat\n",
       false},
  };
  for (const row& r : rows) {
    for (int bad_mirrors : {1, 2}) {
      SCOPED_TRACE(std::string(r.name) + (bad_mirrors == 1 ? ", from mirror A only" : ", from both mirrors"));
      next_row();
      stg.server_pick = 0;  // mirror A is asked first
      remove_tree(dest_dir_path);
      release_tree one = release_one(), two = release_two();
      install_tree(one, dest_dir_path);
      publish(one, two);
      temp_tree made;
      write_whole_file(made.path() + "directory.txt", text + r.extra_record);
      write_whole_file(made.path() + "extra.txt", "not part of a directory archive\n");
      for (int m = 0; m < bad_mirrors; ++m) {
        std::vector<std::string> zip = {"zip", "-q", "-X", mirror[m] + "directory.txt.zip", "directory.txt"};
        if (r.second_file) zip.push_back("extra.txt");
        unlink((mirror[m] + "directory.txt.zip").c_str());
        ASSERT_EQ(run_process(zip, "", {}, made.path()).exit_code, 0);
      }

      const std::string refused_from_a = "WARNING: the release directory from " + server_name[0] + " cannot be used: it is refused: ";
      if (bad_mirrors == 1) {
        EXPECT_EQ(run_update(), 1);
        EXPECT_EQ(web_update.stage, web_update_stage::done);
        EXPECT_TRUE(shell_double::alerts().empty());
        expect_installed();
        const std::string log = shell_double::log_text();
        EXPECT_NE(log.find(refused_from_a), std::string::npos) << log;
        EXPECT_EQ(log.find("WARNING: the release directory from " + server_name[1]), std::string::npos) << log;
        continue;
      }
      EXPECT_EQ(run_update(), -1);
      EXPECT_EQ(web_update.stage, web_update_stage::failed);
      EXPECT_EQ(stg.dir_stage, dir_stage_failed);
      const std::string log = shell_double::log_text();
      const size_t last = log.rfind("WARNING: the release directory from ");
      ASSERT_NE(last, std::string::npos) << log;
      const std::string last_line = log.substr(last, log.find('\n', last) - last);
      EXPECT_NE(last_line.find("(attempt " + std::to_string(retry_attempts(2)) + " of "), std::string::npos) << log;
      auto alerts = shell_double::alerts();
      ASSERT_EQ(alerts.size(), 1u);
      const int named = alerts[0].lines[1].find(server_name[1]) != std::string::npos ? 1 : 0;
      EXPECT_EQ(alerts[0].lines[1], "Update server: " + server_name[named]);
      EXPECT_NE(last_line.find("from " + server_name[named] + " cannot"), std::string::npos) << last_line;
      EXPECT_TRUE(sim_info.empty());
      EXPECT_EQ(read_whole_file(dest_dir_path + "tiny.txt"), "x");
      EXPECT_FALSE(path_exists(work.path() + "outside"));
    }
  }
}

// Whatever mirror A sends in place of a directory is mirror A's failure alone: no directory's
// header at all, a newer format, a directory.txt that is a link, NULs inside a name or in place
// of a line end. The update ends done from mirror B, every file right, with no alert and no web
// page opened. Only when no mirror sends a usable directory and one of them named a newer format
// does the newer-format alert come, with the maker's page.
TEST_F(WebUpdate, NoDirectoryMirrorASendsEndsTheUpdateAlone) {
  const std::string nul(1, '\0');
  // Writes what mirror A sends into folder as the entry "directory.txt" (the good text given).
  using shape = std::function<void(const std::string& folder, const std::string& good)>;
  auto with_text = [](std::string t) -> shape {
    return [t](const std::string& folder, const std::string&) { write_whole_file(folder + "directory.txt", t); };
  };
  auto link_to = [](std::string target) -> shape {
    return [target](const std::string& folder, const std::string&) {
      ASSERT_EQ(symlink(target.c_str(), (folder + "directory.txt").c_str()), 0);
    };
  };
  const std::string newer = "I\n1000 version\nINSTALLER\n\n";
  const std::pair<const char*, shape> kinds[] = {
      {"an empty directory.txt", with_text("")},
      {"a web page", with_text("<!DOCTYPE html>\n<html><head><title>Welcome</title></head><body>It works!</body></html>\n")},
      {"four megabytes of zeros", with_text(std::string(4 << 20, '\0'))},
      {"a header of version 1000",
       [newer](const std::string& folder, const std::string& good) {
         write_whole_file(folder + "directory.txt", newer + good.substr(good.find("INSTALLER\n\n") + 11));
       }},
      {"a link to a missing name", link_to("missing.txt")},
      {"a link to itself", link_to("directory.txt")},
      {"a link to its folder", link_to(".")},
      {"two NULs inside a name",
       [nul](const std::string& folder, const std::string& good) {
         write_whole_file(folder + "directory.txt", good + "DIR All/Aircraft/\nFILE 0 0 91001 1 1 " +
                                                        md5_of_text("") + " vic" + nul + nul + "tim.dat\n");
       }},
      {"a NUL in place of the line end before a record",
       [nul](const std::string& folder, const std::string& good) {
         // The record of a file the update must change: dropped, it would leave release one's.
         std::string t = good;
         const size_t record = t.rfind('\n', t.find(md5_of_text("y")));
         ASSERT_EQ(t.compare(record, 6, "\nFILE "), 0);
         t[record] = '\0';
         write_whole_file(folder + "directory.txt", t);
       }},
  };
  auto serve = [this](int m, const shape& kind) {
    temp_tree made;
    kind(made.path(), this->text);
    unlink((mirror[m] + "directory.txt.zip").c_str());
    ASSERT_EQ(run_process({"zip", "-q", "-X", "-y", mirror[m] + "directory.txt.zip", "directory.txt"}, "", {}, made.path())
                  .exit_code,
              0);
  };
  auto start_row = [this] {
    next_row();
    stg.server_pick = 0;  // mirror A is asked first
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    install_tree(one, dest_dir_path);
    publish(one, two);
  };
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    start_row();
    serve(0, kind);
    EXPECT_EQ(run_update(), 1);
    EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
    EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[0];
    EXPECT_TRUE(shell_double::urls().empty());
    EXPECT_EQ(app_done, 0);
    expect_installed();
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find("WARNING: the release directory from " + server_name[0] + " cannot be used: "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("WARNING: the release directory from " + server_name[1]), std::string::npos) << log;
  }

  // Every mirror gives up the directory, one of them naming a newer format: the release is
  // newer than this program, and the one alert says so.
  const struct {
    const char* name;
    int newer_mirrors;  // mirror A, or both, send version 1000; the other a web page
  } given_up[] = {{"every mirror newer", 2}, {"one mirror newer, the other damaged", 1}};
  for (const auto& r : given_up) {
    SCOPED_TRACE(r.name);
    start_row();
    for (int m = 0; m < 2; ++m) serve(m, m < r.newer_mirrors ? kinds[3].second : kinds[1].second);
    EXPECT_EQ(run_update(), -1);
    EXPECT_EQ(web_update.stage, web_update_stage::failed);
    auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].lines[0],
              "OK I am checking the Corvane servers and I am finding file formats that are newer than I can understand!");
    // It names the newer directory: mirror A's, or either when both sent one.
    const std::string at[] = {"http://" + server_name[0] + server_path[0] + "directory.txt.zip",
                              "http://" + server_name[1] + server_path[1] + "directory.txt.zip"};
    EXPECT_TRUE(alerts[0].lines[3] == at[0] || (r.newer_mirrors == 2 && alerts[0].lines[3] == at[1]))
        << alerts[0].lines[3];
    EXPECT_EQ(shell_double::urls(), std::vector<std::string>{maker_download_page});
    EXPECT_EQ(stg.format_error, 2);
    EXPECT_EQ(read_whole_file(dest_dir_path + "tiny.txt"), "x");
    app_done = 0;
  }
}

// A mirror the HTTP client cannot ask (its path holds a control character) is passed over at
// once, for the directory and for every file, without the wait a failed download earns: the
// update ends done from the other mirror.
TEST_F(WebUpdate, AMirrorThatCannotBeAskedIsPassedOverAtOnce) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  server_path[0] += "\x1b[2J";
  stg.server_pick = 0;
  fetch_retry_delay_scale = 1000;  // a wait would outlast the test
  ASSERT_TRUE(start_update());
  stg.server_pick = 0;  // and every file is first asked of it
  const int64_t start = platform_microseconds();
  while (web_update_step() == web_update_stage::download) {
    xtim.xtim_update();
    ASSERT_LT(platform_microseconds() - start, 120e6) << "the update did not end";
  }
  EXPECT_EQ(web_update.stage, web_update_stage::done);
  expect_installed();
  EXPECT_TRUE(shell_double::alerts().empty());
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find(" from " + server_name[0] + ": the request holds a control character, so it was not sent"),
            std::string::npos)
      << log;
}

// An answer in a form the updater does not read (a proxy that passes it on in pieces) is a failed
// attempt, not a request refused: the mirror is asked again later, for the directory and for a
// file, and the log says why.
TEST_F(WebUpdate, AnAnswerNotReadLeavesTheMirrorToBeAskedAgain) {
  raw_peer in_pieces({peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")});
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  const int64_t start = platform_microseconds();

  // The directory: each mirror answers in pieces once, then whole.
  http.proxy_port = in_pieces.port();
  web_update_begin();
  while (web_update.directory_retry.failures < 2) {
    ASSERT_NE(web_update.stage, web_update_stage::failed) << "a mirror was left out for good";
    ASSERT_LT(platform_microseconds() - start, 60e6);
    web_update_step();
    usleep(100);
  }
  http.proxy_port = port;
  while (web_update.stage != web_update_stage::download && web_update.stage != web_update_stage::failed) {
    ASSERT_LT(platform_microseconds() - start, 60e6);
    web_update_step();
    usleep(100);
  }
  ASSERT_EQ(web_update.stage, web_update_stage::download);

  // A file: answered in pieces once, then whole.
  http.proxy_port = in_pieces.port();
  const std::string reason = ": the answer came in a form this installer does not read (attempt 1 of " +
                             std::to_string(retry_attempts(2)) + ")\n";
  while (shell_double::log_text().find(reason) == std::string::npos) {
    ASSERT_EQ(web_update_step(), web_update_stage::download) << shell_double::log_text();
    xtim.xtim_update();
    ASSERT_LT(platform_microseconds() - start, 60e6);
  }
  http.proxy_port = port;
  while (web_update_step() == web_update_stage::download) {
    xtim.xtim_update();
    ASSERT_LT(platform_microseconds() - start, 120e6) << "the update did not end";
  }
  EXPECT_EQ(web_update.stage, web_update_stage::done);
  expect_installed();
  EXPECT_TRUE(shell_double::alerts().empty());
  const std::string log = shell_double::log_text();
  const size_t at = log.find(reason);
  const std::string line = log.substr(log.rfind('\n', at) + 1, at + reason.size() - log.rfind('\n', at) - 1);
  EXPECT_EQ(line.rfind("WARNING: " + server_path[0], 0), 0u) << line;
  EXPECT_TRUE(line.find(" from " + server_name[0] + ": ") != std::string::npos ||
              line.find(" from " + server_name[1] + ": ") != std::string::npos)
      << line;
}

TEST_F(WebUpdate, ADeleteOnlyReleaseIsApplied) {
  release_tree one = release_one(), two = release_one();
  two.erase("All/Resources/retired/old.txt");
  install_tree(one, dest_dir_path);
  publish(one, two);
  EXPECT_EQ(run_update(), 1);
  EXPECT_FALSE(path_exists(dest_dir_path + "Resources/retired/old.txt"));
  expect_installed();
}

// A file the release marks as gone that cannot be deleted (here it is on a read-only volume)
// stays in the model as it is and is logged; the rest of the release is installed, and the other
// gone file is deleted.
TEST_F(WebUpdate, AGoneFileThatCannotBeDeletedStaysInTheModel) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  const std::string stuck = dest_dir_path + "Resources/retired/deeper/";
  if (mount("tmpfs", stuck.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  unmount_at_end guard{stuck};
  write_whole_file(stuck + "older.txt", "and this\n");
  ASSERT_EQ(mount("tmpfs", stuck.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  publish(one, two);
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(failed_deletes, 1);
  EXPECT_EQ(read_whole_file(stuck + "older.txt"), "and this\n");
  EXPECT_NE(shell_double::log_text().find("WARNING: could not delete " + stuck + "older.txt"), std::string::npos)
      << shell_double::log_text();
  int kept = 0;
  for (size_t h = 0; h < sim_info.size(); ++h) {
    const file_version_struct& v = sim_info[h].back();
    if (v.path == "All/Resources/retired/deeper/older.txt" && v.sig_have != "NONE") ++kept;
  }
  EXPECT_EQ(kept, 1);
  EXPECT_FALSE(path_exists(dest_dir_path + "Resources/retired/old.txt"));
  expect_installed({"All/Resources/retired/deeper/older.txt"});
}

TEST_F(WebUpdate, InstalledGlobalSceneryIsLeftAlone) {
  release_tree one = release_one();
  one["All/Global Scenery/+40-120/+45-118.dsf"] = {"tile v1"};
  release_tree two = one;
  two["All/Global Scenery/+40-120/+45-118.dsf"] = {"tile v2"};
  two["All/Global Scenery/+50+000/+51+001.dsf"] = {"a tile the user never installed"};
  install_tree(one, dest_dir_path);
  publish(one, two);
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(read_whole_file(dest_dir_path + "Global Scenery/+40-120/+45-118.dsf"), "tile v2");
  EXPECT_FALSE(path_exists(dest_dir_path + "Global Scenery/+50+000/+51+001.dsf"));
}

// What the installation holds: every file with its MD5, as one text.
std::string tree_signatures(const std::string& folder) {
  return run_process({"sh", "-c", "find . -type f -print0 | sort -z | xargs -0 -r md5sum"}, "", {}, folder).out;
}

// Leaving the search or the install page between two slices of the work that runs apart from
// the frames (as Back and Quit do) stops it there: the installation's files are as they were,
// nothing temporary is left and nothing runs on. The update run again, all of it in the
// smallest slices, asks the same question and ends with the release installed.
TEST_F(WebUpdate, StoppedBetweenSlicesTheInstallationStaysWholeAndTheUpdateRunsAgain) {
  release_tree one = release_one(), two = release_two();
  for (int i = 0; i < 30; ++i) {
    one["All/Bulk/file " + std::to_string(i) + ".txt"] = {"release one, file " + std::to_string(i)};
    two["All/Bulk/file " + std::to_string(i) + ".txt"] = {"release two, file " + std::to_string(i)};
  }
  publish(one, two);
  struct row {
    const char* name;
    std::function<bool()> reached;
    bool on_install_page;  // else on the search page
    bool hold_the_read;    // the directory's read is held too, not only its unpacking
  };
  const std::string fresh_folder = dest_dir_path + "New Folder";
  const row rows[] = {
      {"unpacking the directory", [] { return web_update_unpacking_directory(); }, false, false},
      {"reading the directory", [] { return directory_read_running(); }, false, true},
      {"scanning", [] { return checksum_workers != nullptr; }, false, false},
      {"summing the sizes", [] { return web_update.summing; }, false, false},
      {"deciding", [] { return web_update.setting_up; }, true, false},
      {"making the folders",
       [&] { return web_update.stage == web_update_stage::decide && path_exists(fresh_folder); }, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    new_run();
    shell_double::reset();
    question_double::reset();
    question_double::script_by_path({{"user_edited.txt", answer_keep}}, answer_cancel);
    remove_tree(dest_dir_path);
    install_tree(one, dest_dir_path);
    write_whole_file(dest_dir_path + "Resources/user_edited.txt", "my own edits\n");
    const std::string before = tree_signatures(dest_dir_path);

    // The directory's unpacking and reading run on threads of their own: they are held before
    // they begin, so the step that starts one surely sees it under way. The steps in between
    // are the smallest slices of the main thread's work.
    slice_items_for_tests = 1;
    background_job::hold_new_work_for_tests(true);
    web_update_begin();
    bool reached = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!reached && std::chrono::steady_clock::now() < give_up) {
      const web_update_stage stage = web_update_step();
      if (stage == web_update_stage::download || stage == web_update_stage::failed) break;
      reached = r.reached();
      if (reached) break;
      // Past the unpacking, the work runs free, but for the read when that is the row's.
      if (web_update_unpacking_directory()) {
        if (r.hold_the_read) background_job::let_held_work_go_for_tests();
        else background_job::hold_new_work_for_tests(false);
      }
      usleep(20);  // paces the polls of the directory's transfer
    }
    ASSERT_TRUE(reached) << web_update.failure;
    // Leaving stops the work while it is held: the stop itself lets it begin and waits for it.
    if (r.on_install_page) leave_web_install();
    else web_update_stop_search();
    background_job::hold_new_work_for_tests(false);

    EXPECT_FALSE(web_update_unpacking_directory());
    EXPECT_FALSE(directory_read_running());
    EXPECT_EQ(checksum_workers, nullptr);
    EXPECT_EQ(tree_signatures(dest_dir_path), before);
    EXPECT_FALSE(path_exists(dest_dir_path + ".installer staging"));
    expect_no_temporary_archive();
    EXPECT_TRUE(shell_double::alerts().empty());

    // Run again from the start; the decisions in one-file steps.
    question_double::reset();
    question_double::script_by_path({{"user_edited.txt", answer_keep}}, answer_cancel);
    EXPECT_EQ(run_update(), 1);
    slice_items_for_tests = 0;
    EXPECT_EQ(next.all_done, 1);
    ASSERT_EQ(question_double::asked().size(), 1u);
    EXPECT_EQ(question_double::asked()[0].local_path, dest_dir_path + "Resources/user_edited.txt");
    expect_installed({"All/Resources/user_edited.txt"});
    EXPECT_EQ(read_whole_file(dest_dir_path + "Resources/user_edited.txt"), "my own edits\n");
    expect_no_temporary_archive();
  }
}

// A stream count below zero (a damaged preference) still runs the update to its end; taken as
// is, it would switch every slot off after its first file.
TEST_F(WebUpdate, ANegativeStreamCountStillCompletesTheUpdate) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  stg.stream_count = -5;
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 0);
  expect_installed();
}

TEST_F(WebUpdate, OneStreamAndFourStreams) {
  for (int streams : {1, 4}) {
    new_run();
    remove_tree(dest_dir_path);
    release_tree one = release_one(), two = release_two();
    install_tree(one, dest_dir_path);
    publish(one, two);
    stg.stream_count = streams;
    EXPECT_EQ(run_update(), 1) << streams;
    int active = 0;
    for (int i = 0; i < 4; ++i) active += next.slot_active[i];
    EXPECT_EQ(active, streams) << streams;
    expect_installed();
  }
}

// Back from the install step leaves transfers in the scheduler's slots; they must not deliver one
// file's archive for another when the step comes back.
TEST_F(WebUpdate, EnteringAndLeavingTheStepStopsItsTransfers) {
  release_tree one = release_one();
  publish(one, one);
  // One poll reads at most http_receive_size bytes, so a transfer of this file is still
  // running after it.
  write_whole_file(mirror[0] + "big.bin", std::string(8 << 20, 'b'));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(http.net_check(download_http_slot(i), server_name[0], server_path[0] + "big.bin",
                               slot_archive_path(i)),
                0);
      ASSERT_NE(http.slots[download_http_slot(i)], nullptr);
    }
    if (pass == 0) {
      leave_web_install();
    } else {
      EXPECT_EQ(begin_web_install(), 1);
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(http.slots[download_http_slot(i)], nullptr) << pass;
      EXPECT_FALSE(path_exists(slot_archive_path(i))) << pass;
    }
  }
}

// Releases made by the release builder from generated source trees, served by both mirrors
// (mirror A lacking some files), applied to an installation of release 1 that the user changed.
TEST_F(WebUpdate, BuilderReleasesFromOneToTwo) {
  temp_tree t;
  write_release_source(t.path() + "src1/", sample_release_files(1));
  release_build r1 = run_release_builder(t.path() + "src1/", t.path() + "masters1/", "", release_older);
  ASSERT_EQ(r1.exit_code, 0) << r1.output;
  std::vector<release_source_file> files2 = sample_release_files(2);
  for (release_source_file& f : files2)
    if (f.path == "Linux/skyrill") f.content = "#!/bin/sh\necho skyrill two\n";
  write_release_source(t.path() + "src2/", files2);
  release_build r2 = run_release_builder(t.path() + "src2/", t.path() + "masters2/",
                                         r1.directory_file, release_current);
  ASSERT_EQ(r2.exit_code, 0) << r2.output;
  for (int m = 0; m < 2; ++m) {
    server_path[m] = "/" + name + "/" + release_name + "/";
    publish_web_mirror(r2.masters, nginx_root(nginx_hosts[1 + m]) + name + "/" + release_name + "/");
  }
  std::string mirror_a = nginx_root(nginx_hosts[1]) + name + "/" + release_name + "/";
  unlink((mirror_a + "All/Weapons/new rocket.wpn.zip").c_str());
  unlink((mirror_a + "Linux/skyrill.zip").c_str());

  // The installation of release 1: every file for Linux, as the builder's source had it.
  for (const release_source_file& f : sample_release_files(1)) {
    if (f.path.compare(0, 4, "All/") != 0 && f.path.compare(0, 6, "Linux/") != 0) continue;
    std::string local = dest_dir_path + f.path.substr(f.path.find('/') + 1);
    make_folders(local.substr(0, local.rfind('/') + 1));
    write_whole_file(local, f.content);
    chmod(local.c_str(), f.mode);
  }
  write_whole_file(dest_dir_path + "Instructions/readme.txt", "my notes\n");
  unlink((dest_dir_path + "Airfoils/naca 2412.afl").c_str());
  write_whole_file(dest_dir_path + "Resources/stray.txt", "mine\n");
  question_double::script_by_path({{"Instructions/readme.txt", answer_replace}}, answer_cancel);

  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_EQ(question_double::asked().size(), 1u);
  EXPECT_EQ(read_whole_file(dest_dir_path + "Resources/stray.txt"), "mine\n");
  EXPECT_FALSE(path_exists(dest_dir_path + "Resources/retired.txt"));
  struct stat st;
  ASSERT_EQ(stat((dest_dir_path + "skyrill").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(read_whole_file(dest_dir_path + "skyrill"), "#!/bin/sh\necho skyrill two\n");
  expect_no_temporary_archive();

  // Every wanted file of release 2's directory is installed with its signature.
  reset_model();
  stg.download_os = 3;
  ASSERT_EQ(read_directory(r2.directory_file, ""), 3);
  int checked = 0;
  for (size_t h = 0; h < sim_info.size(); ++h) {
    const file_version_struct& v = sim_info[h].back();
    if (!want_this_f(static_cast<int>(h), static_cast<int>(sim_info[h].size() - 1))) continue;
    std::string local = local_path_of(v);
    if (v.sig_want == "GONE") {
      EXPECT_FALSE(path_exists(local)) << v.path;
    } else {
      EXPECT_EQ(md5sum_of(local), v.sig_want) << v.path;
    }
    ++checked;
  }
  EXPECT_GE(checked, 10);

  // Cross-check of the builder against zip and md5sum: each archive unpacks to the bytes the
  // directory signs, which are the source file's, and the size is whole KB of it.
  for (const file_history_struct& h : sim_info) {
    const file_version_struct& v = h.back();
    if (v.sig_want == "GONE") continue;
    std::string archive = nginx_root(nginx_hosts[2]) + name + "/" + release_name + "/" + v.path;
    auto unzipped = run_process({"unzip", "-p", archive + ".zip"});
    ASSERT_EQ(unzipped.exit_code, 0) << v.path;
    EXPECT_EQ(md5_of_text(unzipped.out), v.sig_want) << v.path;
    EXPECT_EQ(md5sum_of(t.path() + "src2/" + v.path), v.sig_want) << v.path;
    EXPECT_EQ(static_cast<int64_t>(v.unz_size), static_cast<int64_t>(unzipped.out.size() / 1000))
        << v.path;
  }
}

// A file that moved from a platform folder to All between two builder releases: the update's
// directory lists the new file and, in another history, the old one ending "GONE", both landing
// on one installed path. The new file is installed, and the old history deletes nothing there,
// in this run or the next; the untouched old copy is replaced without a question.
TEST_F(WebUpdate, AFileThatMovedToAllIsInstalledAndNotDeletedByItsOldEntry) {
  temp_tree t;
  const std::string old_tool = "tool, release one, Macintosh only\n" + noise(4000, 7);
  const std::string new_tool = "tool, release two, every platform\n" + noise(9000, 8);
  std::vector<release_source_file> files1 = sample_release_files(1);
  files1.push_back({"Macintosh/Resources/tool.bin", old_tool});
  write_release_source(t.path() + "src1/", files1);
  release_build r1 = run_release_builder(t.path() + "src1/", t.path() + "masters1/", "", release_older);
  ASSERT_EQ(r1.exit_code, 0) << r1.output;
  std::vector<release_source_file> files2 = sample_release_files(2);
  files2.push_back({"All/Resources/tool.bin", new_tool});
  write_release_source(t.path() + "src2/", files2);
  release_build r2 = run_release_builder(t.path() + "src2/", t.path() + "masters2/",
                                         r1.directory_file, release_current);
  ASSERT_EQ(r2.exit_code, 0) << r2.output;
  ASSERT_NE(r2.directory_text.find("DIR Macintosh/Resources/\nFILE 0 1 90901 "), std::string::npos)
      << r2.directory_text;
  ASSERT_NE(r2.directory_text.find(" GONE tool.bin\n"), std::string::npos);
  for (int m = 0; m < 2; ++m) {
    server_path[m] = "/" + name + "/" + release_name + "/";
    publish_web_mirror(r2.masters, nginx_root(nginx_hosts[1 + m]) + name + "/" + release_name + "/");
  }

  // A Macintosh installation of release 1.
  stg.download_os = 1;
  for (const release_source_file& f : files1) {
    if (f.path.compare(0, 4, "All/") != 0 && f.path.compare(0, 10, "Macintosh/") != 0) continue;
    std::string local = dest_dir_path + f.path.substr(f.path.find('/') + 1);
    make_folders(local.substr(0, local.rfind('/') + 1));
    write_whole_file(local, f.content);
  }
  const std::string tool = dest_dir_path + "Resources/tool.bin";
  // Whatever would be asked is answered "replace" (or "delete"): nothing here should be asked.
  question_double::script({}, answer_replace);
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_EQ(next.all_done, 1);
  EXPECT_TRUE(question_double::asked().empty()) << question_double::asked()[0].local_path;
  ASSERT_TRUE(path_exists(tool));
  EXPECT_EQ(md5sum_of(tool), md5_of_text(new_tool));

  // The next run finds the installation current: nothing to fetch, delete or ask.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    reset_model();
    stg.server_count = 2;
    stg.download_os = 1;
    question_double::reset();
    question_double::script({}, answer_replace);
    EXPECT_EQ(web_update_run(120), web_update_stage::done);
    EXPECT_TRUE(nothing_to_update());
    for (auto& h : sim_info) {
      EXPECT_EQ(h.back().do_install, 0) << h.back().path;
      EXPECT_EQ(h.back().do_delete, 0) << h.back().path;
    }
    EXPECT_TRUE(question_double::asked().empty());
    ASSERT_TRUE(path_exists(tool));
    EXPECT_EQ(md5sum_of(tool), md5_of_text(new_tool));
  }
}

// Killed at several points and run again: every run ends with the installation equal to the
// release, nothing lost and nothing half written.
TEST_F(WebUpdate, KilledMidUpdateAndRunAgain) {
  release_tree one = release_one(), two = release_two();
  for (int i = 0; i < 40; ++i)
    two["All/Bulk/file " + std::to_string(i) + ".bin"] = {std::string(20000 + i, 'a' + i % 26)};
  install_tree(one, dest_dir_path);
  publish(one, two);
  for (int stop_after : {1, 4, 9}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Dies without any clean-up once stop_after files are in.
      new_run();
      question_double::script({}, answer_keep);
      if (!start_update()) _exit(3);
      while (web_update_step() == web_update_stage::download) {
        int installed = 0;
        for (auto& h : sim_info) installed += h.back().do_install && h.back().is_current;
        if (installed >= stop_after) raise(SIGKILL);
      }
      _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << stop_after;
  }
  new_run();
  question_double::script({}, answer_cancel);
  EXPECT_EQ(run_update(), 1);
  EXPECT_TRUE(question_double::asked().empty());
  expect_installed();
  EXPECT_FALSE(path_exists(dest_dir_path + "Resources/retired"));
  // Nothing the killed runs left behind stays: no archive, no staging folder.
  expect_no_temporary_archive();
  EXPECT_FALSE(path_exists(dest_dir_path + ".installer staging"));
}

// A full disk: the update stops with the reason, the installation keeps its files whole.
// Content of a large file that zips small and fast but is not one repeated byte: a 4 KB block
// of pseudo-random bytes over and over.
std::string large_content(size_t bytes) {
  std::string block(4096, '\0');
  uint32_t x = 2463534242u;
  for (char& c : block) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out.append(block, 0, std::min(block.size(), bytes - out.size()));
  return out;
}

// A 300 MB file among many small ones: it is unpacked and checked on the worker pool while the
// main thread steps on. The longest step is recorded for the report (not asserted: timing
// depends on the machine).
TEST_F(WebUpdate, ALargeFileIsUnpackedOffTheMainThread) {
  release_tree one = release_one(), two = release_two();
  two["All/Resources/large scenery.dat"] = {large_content(300u << 20)};
  for (int i = 0; i < 60; ++i)
    two["All/Resources/small/s" + std::to_string(i) + ".txt"] = {"small file " + std::to_string(i)};
  install_tree(one, dest_dir_path);
  publish(one, two);
  stg.log_actions = 1;
  ASSERT_TRUE(start_update());
  double longest_ms = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < give_up) {
    auto start = std::chrono::steady_clock::now();
    web_update_stage stage = web_update_step();
    longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start).count());
    if (stage != web_update_stage::download) break;
    usleep(100);
  }
  RecordProperty("longest_main_thread_step_ms", std::to_string(longest_ms));
  EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
  expect_installed();
  int installed = 0;
  for (auto& h : sim_info) installed += h.back().do_install;
  EXPECT_NE(shell_double::log_text().find("Unpacked " + std::to_string(installed) + " files on the worker pool."),
            std::string::npos);
  EXPECT_FALSE(path_exists(dest_dir_path + ".installer staging"));
}

// A file over 4 GiB, shipped as the release builder ships it (a zip64 entry), is the one file
// release two changes. The update fetches its archive (about 4 MB) and unpacks it once, within the
// size the release lists, and ends done: the file has its size and marker bytes, the sums count
// its KB, and nothing is left in the staging or the temporary folder. The next run's scan signs
// the installed file (the one read of it here) as the release lists it and finds nothing to do.
TEST_F(WebUpdate, AFileOverFourGibibytesFromTheBuildersArchiveIsInstalled) {
  const big_archive& big = builder_archive_over_4_gib();
  ASSERT_FALSE(big.archive.empty());
  const std::string path = "All/Resources/" + big.leaf;
  const std::string installed = dest_dir_path + "Resources/" + big.leaf;
  release_tree one = release_one(), two = release_one();
  one[path] = {"release one's small version\n"};
  two[path] = built_release_file(big.archive, big.size, big.md5);
  install_tree(one, dest_dir_path);
  publish(one, two);
  stg.log_actions = 1;

  EXPECT_EQ(run_update(900), 1);
  const std::string log = shell_double::log_text();
  EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure << "\n" << log;
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_TRUE(shell_double::alerts().empty());
  const std::string expanded = "EXPANDING file " + installed + ", with result=";
  EXPECT_NE(log.find(expanded + "0.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(expanded), log.rfind(expanded)) << "unpacked more than once:\n" << log;
  EXPECT_EQ(big_file_flaws(big, installed), "");
  EXPECT_EQ(next.kb_installed, static_cast<float>(big.size / 1000));
  EXPECT_EQ(next.kb_done, static_cast<float>(std::filesystem::file_size(big.archive) / 1000));
  expect_installed({path});
  EXPECT_FALSE(path_exists(staging_folder()));
  expect_no_temporary_archive();

  // The next run, whose scan is the one read of the installed file.
  new_run();
  question_double::script({}, answer_keep);
  EXPECT_EQ(web_update_run(900), web_update_stage::done) << web_update.failure;
  bool listed = false;
  for (auto& h : sim_info) {
    EXPECT_EQ(h.back().do_install, 0) << h.back().path;
    if (h.back().path != path) continue;
    listed = true;
    EXPECT_EQ(h.back().sig_have, big.md5);
  }
  EXPECT_TRUE(listed);
}

// Back while a worker is unpacking the large file: the step waits for the worker, and the
// installation holds either the old file or the new one, whole; nothing staged is left.
TEST_F(WebUpdate, LeavingDuringAnUnpackLeavesNothingHalfDone) {
  release_tree one = release_one(), two = release_two();
  one["All/Resources/large scenery.dat"] = {"release one's small version\n"};
  const std::string large = large_content(300u << 20);
  two["All/Resources/large scenery.dat"] = {large};
  install_tree(one, dest_dir_path);
  publish(one, two);
  ASSERT_TRUE(start_update());
  const std::string staging = dest_dir_path + ".installer staging/";
  // The worker is held part way through the large file, so the step surely meets it there.
  large_hold.reached = large_hold.released = false;
  replace_writer_wrote_for_tests = hold_the_large_file;
  ASSERT_TRUE(step_until_the_large_file_is_held()) << "no unpack of the large file began";
  EXPECT_NE(run_process({"find", staging, "-name", ".sky-part-*"}).out, "");
  let_the_large_file_go();
  leave_web_install();
  EXPECT_FALSE(path_exists(staging));
  EXPECT_EQ(run_process({"find", dest_dir_path, "-name", ".sky-part-*"}).out, "");
  const std::string now = read_whole_file(dest_dir_path + "Resources/large scenery.dat");
  EXPECT_TRUE(now == "release one's small version\n" || now == large) << now.size() << " bytes";
  expect_no_temporary_archive();
}

// Quit, as the window's Quit leaves the step (leave_web_install), while a worker unpacks a file of
// 24 MB, held after its first piece: the step asks the unpack to stop before it waits for the
// pool (the hold is let go only then), and the unpack ends at its next piece. The Quit returns,
// nothing is shown, the file is release one's and not current, no fetch failure is counted, and
// nothing is left in the staging or the temporary folder.
std::atomic<int> large_pieces{0};
void count_and_hold_the_large_file(const std::string& target) {
  if (target.find("large scenery.dat") == std::string::npos) return;
  ++large_pieces;
  hold_the_large_file(target);
}

TEST_F(WebUpdate, AQuitDuringAnUnpackStopsItWithinAPiece) {
  release_tree one = release_one(), two = release_two();
  one["All/Resources/large scenery.dat"] = {"release one's small version\n"};
  two["All/Resources/large scenery.dat"] = {std::string(24 << 20, 'z')};
  install_tree(one, dest_dir_path);
  publish(one, two);
  stg.log_actions = 1;
  ASSERT_TRUE(start_update());
  large_hold.reached = large_hold.released = false;
  large_pieces = 0;
  replace_writer_wrote_for_tests = count_and_hold_the_large_file;
  unpacks_stopping_for_tests = let_the_large_file_go;
  ASSERT_TRUE(step_until_the_large_file_is_held()) << "no unpack of the large file began";
  leave_web_install();
  unpacks_stopping_for_tests = nullptr;
  // The piece the unpack was held in, and at most the one under way as the stop came.
  EXPECT_LE(large_pieces.load(), 2) << "the unpack went on after the Quit";
  EXPECT_TRUE(shell_double::alerts().empty());
  const std::string large = dest_dir_path + "Resources/large scenery.dat";
  const std::string now = read_whole_file(large);
  EXPECT_TRUE(now == "release one's small version\n") << now.size() << " bytes";
  for (auto& h : sim_info) {
    if (h.back().path == "All/Resources/large scenery.dat") {
      EXPECT_FALSE(h.back().is_current);
    }
  }
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("Unpacking " + large + " stopped: the install step is left.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("large scenery.dat.zip from "), std::string::npos) << "a stopped unpack counted as a failed fetch";
  EXPECT_FALSE(path_exists(staging_folder()));
  expect_no_temporary_archive();
}

// Whatever mirror A's archive of a file holds beside or instead of the file is mirror A's failure
// for that file, as an MD5 mismatch is, and the file comes from mirror B: names too long, a file
// where a folder must go, folders nested deep or by the hundred thousand, a hundred thousand tiny
// files, side entries that lead to one stream of 300 MB, a link longer than any path. The
// installation shares a volume of 20,000 inodes with the
// temporary folder; each archive is within the size the release lists for the file's. Each
// update ends done, with every file right, nothing left in the staging folder and no alert.
TEST_F(WebUpdate, WhateverAMirrorsArchiveHoldsIsOnlyThatMirrorsFailure) {
  const std::string small = work.path() + "small/";
  small_tmpfs volume(small, "64m", "nr_inodes=20000");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  release_tree one = release_one(), two = release_two();
  // Listed at 6 MB packed, above every shape below.
  two["All/Resources/changed.dat"] = {noise(6000000, 7)};
  publish(one, two);
  // Each shape, and why the warning says the file came from the other mirror.
  const char* const more = "the archive holds more than the file and its side entry";
  const std::pair<const char*, const char*> shapes[] = {
      {"long name", more},
      {"a file where a folder must go", more},
      {"folders nested deep", more},
      {"many folders", more},
      {"many tiny files", more},
      {"side entries over one stream", more},
      {"a link longer than any path", "the link's text is longer than any path"},
  };
  for (const auto& [shape, why] : shapes) {
    SCOPED_TRACE(shape);
    next_row();
    dest_dir_path = small + "Skyrill 9/";
    temp_path = small + "tmp/";
    remove_tree(dest_dir_path);
    remove_tree(temp_path);
    make_folders(temp_path);
    install_tree(one, dest_dir_path);
    const std::string archive = mirror[0] + "All/Resources/changed.dat.zip";
    ASSERT_TRUE(write_shaped_zip(archive, shape, "changed.dat"));
    ASSERT_LT(read_whole_file(archive).size(), 6000000u);

    EXPECT_EQ(run_update(), 1);
    EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
    EXPECT_EQ(stg.install_problem, 0);
    EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[1];
    expect_installed();
    EXPECT_FALSE(path_exists(staging_folder()));
    expect_no_temporary_archive();
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find("WARNING: " + server_path[0] + "All/Resources/changed.dat.zip from " + server_name[0] + ": " +
                       why + " (attempt 1 of 6)"),
              std::string::npos)
        << log.substr(0, 4000);
  }
}

// A copy whose staging folder holds the stage folders an earlier run left, one of them a volume's
// mount point that cannot be removed, updates to done: the folder that stays is stepped over,
// with a warning that names it, and is all that is left of the staging folder. The single-file
// extract steps over its own folder the same way.
TEST_F(WebUpdate, StageFoldersAnEarlierRunLeftNeverStopTheUpdate) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  const std::string staging = dest_dir_path + ".installer staging/";
  make_folders(staging + "3/");
  write_whole_file(staging + "3/left.dat", "left by an earlier run\n");
  small_tmpfs volume(staging + "6/", "64k");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_whole_file(staging + "6/left.dat", "left by an earlier run\n");
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[1];
  expect_installed();
  leave_web_install();
  EXPECT_NE(shell_double::log_text().find("WARNING: could not remove " + staging +
                                          "6/, left by an earlier run: Device busy; it stays, and the unpack "
                                          "takes another folder.\n"),
            std::string::npos)
      << shell_double::log_text();
  EXPECT_EQ(list_tree(staging), std::vector<std::string>{"6/"});

  small_tmpfs here(staging + "here/", "64k");
  ASSERT_TRUE(here.mounted());
  const std::string source = work.path() + "source/readme.txt";
  make_folders(work.path() + "source/");
  write_whole_file(source, "the release's readme, again\n");
  const std::string archive = temp_path + "readme.txt.zip";
  ASSERT_EQ(file_to_zip(source, archive), 0);
  EXPECT_EQ(extract_and_delete_file(archive, dest_dir_path + "readme.txt", md5sum_of(source)), 0);
  EXPECT_EQ(read_whole_file(dest_dir_path + "readme.txt"), "the release's readme, again\n");
  EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[1];
}

// A copy whose staging folder an earlier run left holding a tree 1,500 folders deep, updated with
// the usual limit of 1,024 open descriptors, ends done, and the staging folder is gone.
TEST_F(WebUpdate, AStagingFolderLeftDeeperThanTheDescriptorLimitIsRemoved) {
  release_tree one = release_one(), two = release_two();
  install_tree(one, dest_dir_path);
  publish(one, two);
  const std::string staging = dest_dir_path + ".installer staging/";
  make_folders(staging + "6/");
  ASSERT_TRUE(deep_tree::make_chain(staging + "6/", 1500, "d")) << "the tree was not made whole";
  {
    deep_tree::usual_descriptor_limit limit;
    ASSERT_TRUE(limit.lowered());
    EXPECT_EQ(run_update(), 1);
  }
  EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
  EXPECT_EQ(stg.install_problem, 0);
  EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[1];
  expect_installed();
  EXPECT_FALSE(path_exists(staging));
  EXPECT_NE(shell_double::log_text().find("Removed the staging folder an earlier run left: " + staging + "\n"),
            std::string::npos)
      << shell_double::log_text();
}

// Two runs of the program on one installation, each in a process of its own as two installers
// are. While one run is in its install step, the other starts (where it removes a staging folder
// an earlier run left), searches, comes to its own install step and ends. That step is refused
// with an alert that names the installation, before it decides, makes or deletes anything: it
// asks nothing about the file the user changed, makes no folder for the new release's file, and
// the installation and the staging folder of the run in its step stay as they were. That run
// ends with the release installed (the user's file kept), no fetch failed and no alert. The run
// in its step is held at its question about the user's file (past its start, with nothing made
// yet) or part way through writing the large file; and in both orders: this run in its step and
// the other arriving, and the other in its step and this one arriving.
class TwoRuns : public WebUpdate {
 protected:
  // Release two adds the large file in a folder of its own: the install step's one file, whose
  // held unpack is all the step does meanwhile. The installation holds release one with a file
  // the user changed, which the step asks about and keeps (the question's fallback answer).
  void publish_releases() {
    release_tree one = release_one();
    release_tree two = one;
    two[large_file] = {large_content(8u << 20)};
    publish(one, two);
    installed_before = one;
  }

  enum class held_at { question, large_file };

  // The run in its install step: held at where, it calls meanwhile, then goes on to the end.
  void install(held_at where, const std::function<void()>& meanwhile) {
    const std::string staging = dest_dir_path + ".installer staging/";
    // Meanwhile the other run, which leaves the installation as it found it: every file and
    // folder, the staging folder's included.
    auto other_run = [&] {
      const std::string files = tree_signatures(dest_dir_path), entries = listing(dest_dir_path);
      meanwhile();
      EXPECT_EQ(tree_signatures(dest_dir_path), files) << "the other run changed a file";
      EXPECT_EQ(listing(dest_dir_path), entries) << "the other run made or deleted something";
    };
    struct forget_action {
      ~forget_action() { question_double::set_ask_action(nullptr); }
    } forget;
    large_hold.reached = large_hold.released = false;
    replace_writer_wrote_for_tests = where == held_at::large_file ? hold_the_large_file : nullptr;
    if (where == held_at::question) question_double::set_ask_action([&](const asked_question&) { other_run(); });
    ASSERT_TRUE(start_update()) << web_update.failure;
    question_double::set_ask_action(nullptr);
    ASSERT_EQ(question_double::asked().size(), 1u);
    EXPECT_EQ(question_double::asked()[0].local_path, dest_dir_path + inside(user_file));
    if (where == held_at::large_file) {
      ASSERT_TRUE(step_until_the_large_file_is_held()) << "no unpack of the large file began";
      EXPECT_NE(run_process({"find", staging, "-name", ".sky-part-*"}).out, "");
      other_run();
      let_the_large_file_go();
    }
    while (web_update_step() == web_update_stage::download) xtim.xtim_update();
    EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
    EXPECT_EQ(next.all_done, 1);
    expect_installed({user_file});
    EXPECT_EQ(read_whole_file(dest_dir_path + inside(user_file)), users_text);
    EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[0];
    EXPECT_EQ(shell_double::log_text().find("WARNING"), std::string::npos) << shell_double::log_text();
    EXPECT_FALSE(path_exists(staging));
  }

  // The run that arrives meanwhile: its start, its search, its install step, its end.
  void arrive() {
    EXPECT_FALSE(remove_left_staging_folder());
    EXPECT_FALSE(start_update());
    EXPECT_EQ(web_update.stage, web_update_stage::failed);
    const std::vector<recorded_alert> alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].lines[0], "Another installer is updating this copy of Skyrill 9:");
    EXPECT_EQ(alerts[0].lines[1], dest_dir_path);
    EXPECT_EQ(alerts[0].lines[2], "Please wait until it has finished, then try again.");
    EXPECT_TRUE(question_double::asked().empty()) << "the refused step decided the files";
    leave_web_install();
  }

  static std::string listing(const std::string& folder) {
    return run_process({"sh", "-c", "find . -printf '%p %s\\n' | sort"}, "", {}, folder).out;
  }
  // A release path's place inside the installation.
  static std::string inside(const std::string& path) { return path.substr(path.find('/') + 1); }

  const std::string large_file = "All/New Scenery/large scenery.dat";
  const std::string user_file = "All/Resources/user_edited.txt";
  const std::string users_text = "the user's own edits\n";
  release_tree installed_before;
};

TEST_F(TwoRuns, TheSecondInstallStepIsRefusedAndTheFirstEndsRight) {
  publish_releases();
  // A started run plays its part on the installation of the run that started it, held where its
  // role names.
  const std::string role = second_run_role();
  if (!role.empty()) dest_dir_path = std::getenv("SKY_TWO_RUNS_INSTALLATION");
  if (role == "install at question") return install(held_at::question, second_run_gate);
  if (role == "install at large file") return install(held_at::large_file, second_run_gate);
  if (role == "arrive") return arrive();

  const std::vector<std::string> env = {"SKY_TWO_RUNS_INSTALLATION=" + dest_dir_path};
  struct row {
    const char* name;
    held_at where;
    bool this_run_installs;
  };
  for (const row& r : {row{"this run at its question, the other arriving", held_at::question, true},
                       row{"the other run at its question, this one arriving", held_at::question, false},
                       row{"this run writing the large file, the other arriving", held_at::large_file, true},
                       row{"the other run writing the large file, this one arriving", held_at::large_file, false}}) {
    SCOPED_TRACE(r.name);
    new_run();
    shell_double::reset();
    shell_double::reopen_log();
    question_double::reset();
    remove_tree(dest_dir_path);
    install_tree(installed_before, dest_dir_path);
    write_whole_file(dest_dir_path + inside(user_file), users_text);
    if (r.this_run_installs) {
      install(r.where, [&] {
        second_run other("arrive", env);
        EXPECT_EQ(other.wait(), 0) << other.output();
      });
    } else {
      second_run other(r.where == held_at::question ? "install at question" : "install at large file", env);
      ASSERT_TRUE(other.wait_until_at_gate()) << other.output();
      arrive();
      EXPECT_EQ(other.wait(), 0) << other.output();
      expect_installed({user_file});
    }
  }
}

// A new copy's install step (the demo's) makes the installation's folder itself, after its
// start: from then on it holds the folder as every install step holds its installation, so the
// staging folder it works in is no one else's to remove.
TEST_F(WebUpdate, ANewCopysStepHoldsTheFolderItMakes) {
  release_tree two = release_two();
  publish(two, two);
  web_update_begin();
  while (web_update.stage != web_update_stage::decide && web_update.stage != web_update_stage::failed) {
    web_update_step();
    usleep(100);
  }
  ASSERT_EQ(web_update.stage, web_update_stage::decide) << web_update.failure;
  ASSERT_FALSE(path_exists(dest_dir_path));
  set_install_filter(1, 1);
  scenery_take_all();
  ASSERT_EQ(begin_web_install(1), 1);
  ASSERT_TRUE(path_exists(staging_folder()));
  EXPECT_FALSE(remove_left_staging_folder());
  EXPECT_TRUE(path_exists(staging_folder()));
  leave_web_install();
  EXPECT_FALSE(path_exists(staging_folder()));
}

// Something that is no folder has the staging folder's name: a link to a folder beside the
// installation, a link to nowhere, a file. The update neither works through it nor removes it:
// its install step is refused with an alert that names it, before anything in the installation
// is decided, made or deleted, and nothing is made in the folder a link leads to. A start leaves
// it too. The log never says it was removed. Once the user has moved it away, the update runs.
TEST_F(WebUpdate, WhatIsNoFolderAtTheStagingFoldersNameIsNeitherFollowedNorRemoved) {
  release_tree one = release_one(), two = release_two();
  publish(one, two);
  const std::string staging = dest_dir_path + ".installer staging";
  const std::string beside = work.path() + "Beside/";
  enum class kind { link_to_a_folder_beside, link_to_nowhere, file };
  for (kind k : {kind::link_to_a_folder_beside, kind::link_to_nowhere, kind::file}) {
    SCOPED_TRACE(k == kind::file ? "a file" : k == kind::link_to_nowhere ? "a link to nowhere" : "a link beside");
    new_run();
    shell_double::reset();
    shell_double::reopen_log();
    question_double::reset();
    remove_tree(dest_dir_path);
    remove_tree(beside);
    install_tree(one, dest_dir_path);
    make_folders(beside);
    write_whole_file(beside + "theirs.txt", "beside the installation\n");
    const std::string target = k == kind::link_to_a_folder_beside ? beside : work.path() + "nowhere/";
    if (k == kind::file) {
      write_whole_file(staging, "a file of the user's\n");
    } else {
      ASSERT_EQ(symlink(target.c_str(), staging.c_str()), 0);
    }
    auto still_there = [&] {
      if (k == kind::file) {
        EXPECT_EQ(read_whole_file(staging), "a file of the user's\n");
      } else {
        std::string to;
        EXPECT_EQ(is_sim_link(staging, &to), 1);
        EXPECT_EQ(to, target);
      }
      EXPECT_EQ(run_process({"ls", "-A", beside}).out, "theirs.txt\n");
      EXPECT_FALSE(path_exists(work.path() + "nowhere"));
    };
    const std::string installed = tree_signatures(dest_dir_path);

    EXPECT_FALSE(remove_left_staging_folder());  // the update's start
    still_there();
    EXPECT_EQ(run_update(), -1);
    EXPECT_EQ(web_update.stage, web_update_stage::failed);
    leave_web_install();
    still_there();
    EXPECT_EQ(tree_signatures(dest_dir_path), installed);
    EXPECT_TRUE(question_double::asked().empty()) << "the refused step decided the files";
    const std::vector<recorded_alert> alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].lines[0], "Something that is not a folder has the name of the installer's work folder:");
    EXPECT_EQ(alerts[0].lines[1], staging);
    EXPECT_EQ(alerts[0].lines[2], "The installer works only in a folder of its own there. Please move it away or "
                                  "delete it, then try again.");
    const std::string log = shell_double::log_text();
    const std::string warning =
        "WARNING: " + staging + " is not a folder but a link or a file; the installer neither works through it nor removes it";
    EXPECT_NE(log.find(warning + "; it stays.\n"), std::string::npos) << log;
    EXPECT_NE(log.find(warning + "; this install step is refused.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Removed the staging folder"), std::string::npos) << log;

    // Moved away by the user: the update runs, in a staging folder of its own.
    ASSERT_EQ(unlink(staging.c_str()), 0);
    shell_double::reset();
    new_run();
    question_double::script({}, answer_keep);
    EXPECT_EQ(run_update(), 1);
    EXPECT_EQ(next.all_done, 1);
    expect_installed();
    EXPECT_TRUE(shell_double::alerts().empty());
    EXPECT_FALSE(path_exists(staging));
    EXPECT_EQ(run_process({"ls", "-A", beside}).out, "theirs.txt\n");
  }
}

// A left staging folder that cannot be removed whole (a volume is mounted on a folder inside it):
// the log says that it could not be removed and why, never that it was, and what is there stays.
TEST_F(WebUpdate, ALeftStagingFolderIsSaidToBeRemovedOnlyOnceItHasGone) {
  install_tree(release_one(), dest_dir_path);
  const std::string staging = dest_dir_path + ".installer staging/";
  small_tmpfs volume(staging + "0", "64k");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_whole_file(staging + "left.zip", "left by a run that was killed");
  EXPECT_FALSE(remove_left_staging_folder());
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("WARNING: could not remove the staging folder an earlier run left: " + staging + ": Device busy\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Removed the staging folder"), std::string::npos) << log;
  EXPECT_TRUE(path_exists(staging + "0"));
}

// A link to a folder beside the installation put at the staging folder's name after the install
// step began (while it asks about the file the user changed): the step makes nothing through it.
// It stops with the folder alert, which names the staging folder, and the link and the folder it
// leads to stay as they were.
TEST_F(WebUpdate, ALinkPutAtTheStagingFoldersNameDuringTheStepIsNotWrittenThrough) {
  release_tree one = release_one();
  install_tree(one, dest_dir_path);
  write_whole_file(dest_dir_path + "Resources/user_edited.txt", "my own edits\n");
  publish(one, release_two());
  const std::string staging = dest_dir_path + ".installer staging";
  const std::string beside = work.path() + "Beside/";
  make_folders(beside);
  question_double::script({}, answer_keep);
  question_double::set_ask_action([&](const asked_question&) {
    ASSERT_EQ(symlink(beside.c_str(), staging.c_str()), 0);
  });
  EXPECT_EQ(run_update(), -1);
  question_double::set_ask_action(nullptr);
  EXPECT_EQ(question_double::asked().size(), 1u);
  EXPECT_EQ(web_update.stage, web_update_stage::failed);
  leave_web_install();
  EXPECT_EQ(run_process({"ls", "-A", beside}).out, "");
  std::string to;
  EXPECT_EQ(is_sim_link(staging, &to), 1);
  EXPECT_EQ(to, beside);
  const std::vector<recorded_alert> alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].lines[0].find("An error occurred while creating new folders."), std::string::npos)
      << alerts[0].lines[0];
  EXPECT_EQ(alerts[0].lines[1], "Error: Not a directory");
  EXPECT_EQ(alerts[0].lines[3], "Install Path:" + staging + "/");
  EXPECT_EQ(shell_double::log_text().find("Removed the staging folder"), std::string::npos) << shell_double::log_text();
}

// Once the download is under way, the staging folder, or every stage folder in it, is moved
// aside and a link to the user's folder (or a folder of the user's) put at each name, as the first
// unpack begins. The update goes on in the folders it holds and ends with every file as
// released; nothing appears in the user's folder or goes from it, not even for a moment. The
// staging folder the step held goes, or, moved away, is emptied where it is; what was put at its
// name stays as it was put, and the log says so.
TEST_F(WebUpdate, AFolderSwappedMidStepLeadsNoUnpackOutOfTheStagingFolder) {
  using what = link_swap::swap_kind;
  const release_tree one = release_one(), two = release_two();
  publish(one, two);
  struct row {
    const char* name;
    what kind;
  } rows[] = {
      {"a link at the staging folder's name", what::staging_link},
      {"a link at every stage folder's name", what::inner_links},
      {"a folder of the user's at the staging folder's name", what::staging_folder},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    new_run();
    shell_double::reopen_log();
    dest_dir_path = work.path() + "row " + std::to_string(n++) + "/Skyrill 9/";
    install_tree(one, dest_dir_path);
    link_swap::user_folder user(dest_dir_path.substr(0, dest_dir_path.size() - 1) + " users folder/");
    link_swap::plan(r.kind, staging_folder(), user.root());
    unpack_starting_for_tests = link_swap::swap_at_first_unpack;
    question_double::script({}, answer_keep);
    EXPECT_EQ(run_update(), 1);
    unpack_starting_for_tests = nullptr;
    // What matters most first, before anything that can stop the row.
    user.expect_untouched();
    EXPECT_TRUE(link_swap::planned().swapped);
    EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
    EXPECT_EQ(stg.install_problem, 0);
    expect_installed();
    leave_web_install();
    user.expect_untouched();
    const std::string staging = staging_folder().substr(0, staging_folder().size() - 1);
    if (r.kind == what::inner_links) {
      EXPECT_FALSE(path_exists(staging)) << "the links inside went with the folder the step held";
      continue;
    }
    std::string to;
    EXPECT_EQ(is_sim_link(staging, &to), r.kind == what::staging_link ? 1 : 0);
    if (r.kind == what::staging_link) {
      EXPECT_EQ(to, user.root());
    } else {
      EXPECT_EQ(list_tree(staging_folder()), std::vector<std::string>{"mine.txt"});
      EXPECT_EQ(read_whole_file(staging_folder() + "mine.txt"), "the user's own\n");
    }
    EXPECT_EQ(run_process({"ls", "-A", link_swap::aside_of(staging_folder())}).out, "")
        << "the step's own folder is emptied where it was moved";
    EXPECT_NE(shell_double::log_text().find("WARNING: " + staging +
                                            " no longer leads to the staging folder this install step worked in"),
              std::string::npos)
        << shell_double::log_text();
  }
}

// A real folder at the staging folder's name by the time the step makes its own (put there while
// the modified-file question showed, with a stage folder of an earlier try in it) is the
// installer's: the step takes it, makes its stage folders afresh in it, and the update runs to
// its end and removes it.
TEST_F(WebUpdate, AStagingFolderFoundAtTheStepsStartIsTakenWithItsStageFoldersMadeAfresh) {
  release_tree one = release_one();
  install_tree(one, dest_dir_path);
  write_whole_file(dest_dir_path + "Resources/user_edited.txt", "my own edits\n");
  publish(one, release_two());
  question_double::script({}, answer_keep);
  question_double::set_ask_action([&](const asked_question&) {
    make_folders(staging_folder() + "3/");
    write_whole_file(staging_folder() + "3/left.dat", "from an earlier try\n");
  });
  // Looked at as the first unpack begins, the stage folders made and held by then.
  static std::atomic<int> left_file_seen;
  left_file_seen = -1;
  unpack_starting_for_tests = [](const std::string&) {
    int unseen = -1;
    left_file_seen.compare_exchange_strong(unseen, path_exists(staging_folder() + "3/left.dat") ? 1 : 0);
  };
  EXPECT_EQ(run_update(), 1);
  unpack_starting_for_tests = nullptr;
  question_double::set_ask_action(nullptr);
  EXPECT_EQ(left_file_seen, 0) << "the stage folder was taken as found, with what an earlier try left in it";
  ASSERT_EQ(question_double::asked().size(), 1u);
  EXPECT_EQ(web_update.stage, web_update_stage::done) << web_update.failure;
  EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[0];
  expect_installed({"All/Resources/user_edited.txt"});
  leave_web_install();
  EXPECT_FALSE(path_exists(staging_folder()));
}

// The single-file extract with something not a folder at the staging folder's name touches
// nothing: neither what a link there leads to nor the link. Otherwise it unpacks in a folder of
// its own in the staging folder and leaves no staging folder behind.
TEST_F(WebUpdate, TheSingleFileExtractWorksOnlyInAStagingFolderOfItsOwn) {
  make_folders(dest_dir_path);
  const std::string staging = staging_folder().substr(0, staging_folder().size() - 1);
  const std::string source = work.path() + "source/readme.txt";
  make_folders(work.path() + "source/");
  write_whole_file(source, "the release's readme\n");
  link_swap::user_folder user(work.path() + "Users folder/");
  ASSERT_EQ(symlink(user.root().c_str(), staging.c_str()), 0);
  for (const bool link_there : {true, false}) {
    SCOPED_TRACE(link_there ? "a link at the staging folder's name" : "nothing there");
    if (!link_there) {
      ASSERT_EQ(unlink(staging.c_str()), 0);
    }
    const std::string archive = temp_path + "readme.txt.zip";
    ASSERT_EQ(file_to_zip(source, archive), 0);
    const int code = extract_and_delete_file(archive, dest_dir_path + "readme.txt", md5sum_of(source));
    EXPECT_EQ(code, link_there ? ENOTDIR : 0);
    EXPECT_EQ(read_whole_file(dest_dir_path + "readme.txt"), link_there ? "" : "the release's readme\n");
    EXPECT_FALSE(path_exists(archive));
    user.expect_untouched();
    std::string to;
    EXPECT_EQ(is_sim_link(staging, &to), link_there ? 1 : 0);
    if (!link_there) {
      EXPECT_FALSE(path_exists(staging));
    }
  }
}

TEST_F(WebUpdate, AFullDiskIsReportedAndTheInstallationStaysWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  std::string small = work.path() + "small/";
  make_folders(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  unmount_at_end guard{small};
  dest_dir_path = small + "Skyrill 9/";
  release_tree one = release_one(), two = release_two();
  two["All/Resources/changed.dat"] = {std::string(600000, 'z')};
  install_tree(one, dest_dir_path);
  publish(one, two);
  EXPECT_EQ(run_update(), 1);
  EXPECT_EQ(stg.install_problem, 1);
  auto alerts = shell_double::alerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_NE(alerts.back().lines[1].find("No space left on device"), std::string::npos);
  // The unpack failed on a worker; its report is shown by the main thread, as before.
  EXPECT_TRUE(alerts.back().on_main_thread);
  // The file that could not be written is release one's, whole.
  EXPECT_EQ(read_whole_file(dest_dir_path + "Resources/changed.dat"), std::string(5000, 'a'));
  auto r = run_process({"find", dest_dir_path, "-name", ".*"});
  EXPECT_EQ(r.out, "") << "a temporary file was left in the installation";
  expect_no_temporary_archive();
  // The failed write names the file in the stage folder by the name the user knows.
  const std::string log = shell_double::log_text();
  EXPECT_EQ(log.find("/proc/self/fd"), std::string::npos) << log;
  EXPECT_NE(log.find(". inFile=" + staging_folder()), std::string::npos) << log;
}

}  // namespace
