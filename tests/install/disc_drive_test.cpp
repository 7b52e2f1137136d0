// The install discs as the start and swap screens see them: the identity file, the release
// directory read once from the first disc, and the check of the disc in the drive. Discs are
// folders in the test drive, written by hand here (the whole install from builder-made discs is
// in disc_pipeline_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "files/zip_archive.h"
#include "install/disc_drive.h"
#include "install/disc_pipeline.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/wizard_globals.h"
#include "model_fixture.h"
#include "platform/volumes.h"
#include "runtime/constants.h"
#include "support/fifo_unblocker.h"
#include "support/other_user.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

TEST(DiscIdentity, ReleaseNameFromTheIdentityFile) {
  struct row {
    const char* name;
    std::string text;
    bool accepted;
    std::string release;
  } rows[] = {
      {"plain", "I\n900 version\nDVD\n\nVERSION Skyrill 9.10r1\n", true, "Skyrill 9.10r1"},
      {"indented, CR LF", "I\r\n900 x\r\nDVD\r\n   \tVERSION Skyrill 9.10r1\r\n", true, "Skyrill 9.10r1"},
      {"tab after the keyword", "A\n900\nDVD\nVERSION\tSkyrill 9\n", true, "Skyrill 9"},
      {"trailing blank and tab", "I\n900\nDVD\nVERSION Skyrill 9 \t\n", true, "Skyrill 9"},
      {"no line end at the end", "I\n900\nDVD\nVERSION Skyrill 9", true, "Skyrill 9"},
      {"VERSIONX is another word", "I\n900\nDVD\nVERSIONX Skyrill 9\n", false, ""},
      {"the last VERSION wins", "I\n900\nDVD\nVERSION one\nOTHER x\nVERSION two\n", true, "two"},
      {"header 899", "I\n899\nDVD\nVERSION Skyrill 9\n", false, ""},
      {"other keyword", "I\n900\nINSTALLER\nVERSION Skyrill 9\n", false, ""},
      {"empty file", "", false, ""},
      {"no VERSION line", "I\n900\nDVD\n\n", false, ""},
      {"VERSION without a name", "I\n900\nDVD\nVERSION   \n", false, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string name;
    EXPECT_EQ(parse_disc_identity(r.text.data(), r.text.data() + r.text.size(), &name), r.accepted);
    if (r.accepted) {
      EXPECT_EQ(name, r.release);
    }
  }
}

TEST(DiscIdentity, ReleaseNamesThatCannotNameAFolderAreRefused) {
  for (const char* bad : {"", ".", "..", "a/b", "../up", "a\\b", "tab\there"}) EXPECT_FALSE(is_safe_release_name(bad)) << bad;
  EXPECT_TRUE(is_safe_release_name(std::string(255, 'r')));
  EXPECT_FALSE(is_safe_release_name(std::string(256, 'r'))) << "no folder name is that long";
  for (const char* good : {"Skyrill 9.10r1", "...", "a.b"}) EXPECT_TRUE(is_safe_release_name(good)) << good;
}

// Hand-made discs: the first with the identity file and the directory, the others with their
// release folder only, as the release builder writes them.
class DiscDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_model();
    shell_double::reset();
    dvd_forget_disc();
    // The disc a run wants and the one in the drive start as a new run has them.
    want_file_disk = 0;
    current_disk = 0;
    temp_path = t.path() + "tmp/";
    make_folders(temp_path);
    platform_set_test_drive("");
  }
  void TearDown() override { platform_set_test_drive(""); }

  std::string disc(int n) { return t.path() + "disk_" + std::to_string(n) + "/"; }

  void write_first_disc(const std::string& root, const std::string& identity, const std::string& directory) {
    t.write("plain/directory.txt", directory);
    make_folders(root + "Rel/");
    if (!identity.empty()) write_whole_file(root + "dvd_version.txt", identity);
    if (!directory.empty()) {
      ASSERT_EQ(file_to_zip(t.path() + "plain/directory.txt", root + "Rel/directory.txt.zip"), 0);
    }
  }

  const std::string identity = "I\n900 x\nDVD\n\nVERSION Rel\n";
  const std::string directory =
      "I\n900 x\nINSTALLER\n\nDIR All/Resources/\nFILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef one.txt\n"
      "DISK 1\nFILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef two.txt\n"
      "DISK 2\nFILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef three.txt\n";
  temp_tree t;
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(DiscDrive, StartScreenStatesFromTheDiscInTheDrive) {
  EXPECT_EQ(UTIL_scan_dvd(), dvd_no_disc);
  // A folder without an identity file is no install disc.
  make_folders(disc(9));
  platform_set_test_drive(disc(9));
  EXPECT_EQ(UTIL_scan_dvd(), dvd_no_disc);
  write_whole_file(disc(9) + "dvd_version.txt", "I\n901\nDVD\nVERSION Rel\n");
  EXPECT_EQ(UTIL_scan_dvd(), dvd_not_install_disc);
  EXPECT_TRUE(dvd_path.empty());
  // The name is read, but the directory archive is damaged: a page with retry, not the end.
  write_first_disc(disc(0), identity, "");
  write_whole_file(disc(0) + "Rel/directory.txt.zip", "not a zip");
  platform_set_test_drive(disc(0));
  EXPECT_EQ(UTIL_scan_dvd(), dvd_directory_unreadable);
  EXPECT_NE(dvd_scan_error.code, 0);
  EXPECT_EQ(dvd_scan_error.archive, disc(0) + "Rel/directory.txt.zip");
  EXPECT_TRUE(shell_double::alerts().empty());
  EXPECT_EQ(stg.dir_stage, dir_stage_fetch);
  // Retry with the disc readable.
  write_first_disc(disc(0), identity, directory);
  EXPECT_EQ(UTIL_scan_dvd(), dvd_ready);
  EXPECT_EQ(install_name, "Rel");
  ASSERT_EQ(sim_info.size(), 3u);
  EXPECT_EQ(sim_info[2].back().disk, 2);
}

// A directory archive on the disc that unpacks past the fixed bound of what no directory lists
// (256 MB; here 300 MB of zeros) is refused before any of it is unpacked: the page that offers to
// try again, with the log line that names the archive and the bound.
TEST_F(DiscDrive, ADirectoryArchiveThatUnpacksPastTheBoundIsUnreadable) {
  write_first_disc(disc(0), identity, "");
  ASSERT_TRUE(write_archive_of_zeros(disc(0) + "Rel/directory.txt.zip", "directory.txt", 300 << 20));
  platform_set_test_drive(disc(0));
  shell_double::reopen_log();
  EXPECT_EQ(UTIL_scan_dvd(), dvd_directory_unreadable);
  EXPECT_EQ(dvd_scan_error.code, err_zip_read);
  EXPECT_FALSE(path_exists(temp_path + "directory.txt"));
  EXPECT_NE(shell_double::log_text().find("Zip entry refused: directory.txt would unpack " + disc(0) +
                                          "Rel/directory.txt.zip past its bound of 268435456 bytes.\n"),
            std::string::npos)
      << shell_double::log_text();
}

TEST_F(DiscDrive, TheDirectoryIsReadOncePerRun) {
  write_first_disc(disc(0), identity, directory);
  platform_set_test_drive(disc(0));
  ASSERT_EQ(UTIL_scan_dvd(), dvd_ready);
  // Another first disc with another directory: ejected and inserted, nothing is read again.
  write_first_disc(disc(5), identity, "I\n900 x\nINSTALLER\n\nDIR All/\nFILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef x\n");
  EXPECT_EQ(UTIL_switch_disk(1), 0);
  platform_set_test_drive(disc(5));
  EXPECT_EQ(UTIL_scan_dvd(), dvd_ready);
  EXPECT_EQ(sim_info.size(), 3u);
}

TEST_F(DiscDrive, SwapChecksTheArchiveOnTheDiscInTheDrive) {
  write_first_disc(disc(0), identity, directory);
  for (int n : {0, 1, 2}) {
    const char* leaf = n == 0 ? "one.txt" : n == 1 ? "two.txt" : "three.txt";
    write_whole_file(t.write("disk_" + std::to_string(n) + "/Rel/All/Resources/" + std::string(leaf) + ".zip", ""), "");
  }
  platform_set_test_drive(disc(0));
  ASSERT_EQ(UTIL_scan_dvd(), dvd_ready);
  struct row {
    const char* name;
    int want;        // history the pipeline needs
    int in_drive;    // disc folder in the drive, -1 none
    int accepted;
    int asks_for;    // UTIL_switch_disk's disc
  } rows[] = {
      {"the right disc already in", 0, 0, 1, 0},
      {"entry on the third disc", 2, 0, 0, 2},
      {"the second disc in, the third wanted", 2, 1, 0, 2},
      {"the third disc in", 2, 2, 1, 2},
      {"no disc", 1, -1, 0, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    want_file_disk = r.want;
    current_disk = -1;
    platform_set_test_drive(r.in_drive < 0 ? t.path() + "absent/" : disc(r.in_drive));
    EXPECT_EQ(UTIL_verify_disk(), r.accepted);
    if (r.accepted) {
      EXPECT_EQ(current_disk, r.asks_for);
    }
    EXPECT_EQ(UTIL_switch_disk(1), r.asks_for);
    EXPECT_TRUE(dvd_path.empty());
    // The ejected disc is out of the drive: nothing is accepted until a disc goes in.
    EXPECT_EQ(UTIL_verify_disk(), 0);
  }
}

// What a disc says of itself, and the folder it is mounted at, are logged with their control
// characters escaped: a release name with an escape sequence, a tab and DEL, and a mount folder
// whose name holds a line break, each stay on the one line that names them.
TEST_F(DiscDrive, TheDiscsWordsAreLoggedEscaped) {
  make_folders(disc(9));
  write_whole_file(disc(9) + "dvd_version.txt", "I\n900 x\nDVD\n\nVERSION R\x1b[2J\tx\x7f\n");
  platform_set_test_drive(disc(9));
  shell_double::reopen_log();
  EXPECT_EQ(UTIL_scan_dvd(), dvd_not_install_disc);
  std::string log = shell_double::log_text();
  EXPECT_NE(log.find("WARNING: the disc names its release \"R\\x1b[2J\\tx\\x7f\", which is no folder name; "
                     "not an install disc\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find_first_of("\x1b\t\x7f"), std::string::npos) << log;

  write_first_disc(disc(0), identity, directory);
  platform_set_test_drive(disc(0));
  ASSERT_EQ(UTIL_scan_dvd(), dvd_ready);
  const std::string odd = t.path() + "mnt\nWARNING: forged line/";
  make_folders(odd);
  want_file_disk = 1;
  current_disk = -1;
  platform_set_test_drive(odd);
  shell_double::reopen_log();
  EXPECT_EQ(UTIL_verify_disk(), 0);
  log = shell_double::log_text();
  EXPECT_NE(log.find("WARNING: DVD check: " + t.path() + "mnt\\nWARNING: forged line/ is not DVD number 2 of Rel: "
                     "it holds neither dvd_version.txt nor a folder Rel/\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\nWARNING: forged line"), std::string::npos) << log;
}

// An identity file the start screen cannot take says why in one line with its path, once while it
// stays as it is (the screen looks every frame), and again once it changes. A FIFO at its name is
// refused without waiting for a writer; one that only root may read is read by a user it binds.
TEST_F(DiscDrive, ARefusedIdentityFileIsLoggedOnceWithItsPathAndWhy) {
  struct row {
    const char* name;
    const char* content;  // nullptr: a FIFO
    mode_t mode;
    std::string line;  // after the file's path
  } rows[] = {
      {"empty", "", 0644, " is empty; not an install disc\n"},
      {"a web page", "<html><body>Not Found</body></html>\n", 0644,
       " is no disc identity this installer takes; not an install disc\n"},
      {"no VERSION line", "I\n900 x\nDVD\n\n", 0644, " is no disc identity this installer takes; not an install disc\n"},
      {"a FIFO", nullptr, 0644, " cannot be read: The name belongs to a device, a pipe or a socket, not to a file; "
                                "not an install disc\n"},
      {"unreadable", "I\n900 x\nDVD\n\nVERSION Rel\n", 0, " cannot be read: " + std::string(error_str(EACCES)) + "; not an install disc\n"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    dvd_forget_disc();
    const std::string root = t.path() + "id" + std::to_string(n++) + "/";
    make_folders(root);
    const std::string file = root + "dvd_version.txt";
    std::unique_ptr<fifo_unblocker> fifo;
    if (r.content) {
      write_whole_file(file, r.content);
    } else {
      fifo = std::make_unique<fifo_unblocker>(file, 10);
      ASSERT_TRUE(fifo->made());
    }
    chmod(file.c_str(), r.mode);
    platform_set_test_drive(root);
    const std::string log = shell_double::reopen_log();
    const std::string line = "WARNING: DVD scan: " + file + r.line;
    // Looks every frame would make, then the file changed (a FIFO changes its time alone).
    auto looks = [&] {
      for (int i = 0; i < 4; ++i)
        if (UTIL_scan_dvd() != dvd_not_install_disc) return 2;
      if (count_of(shell_double::log_text(), line) != 1) return 3;
      struct timespec later[2] = {{0, UTIME_OMIT}, {12345, 0}};
      if (utimensat(AT_FDCWD, file.c_str(), later, 0) != 0) return 4;
      if (UTIL_scan_dvd() != dvd_not_install_disc || UTIL_scan_dvd() != dvd_not_install_disc) return 5;
      return count_of(shell_double::log_text(), line) == 2 ? 0 : 6;
    };
    if (r.mode == 0) {
      // The log is the test's own file: the user the work runs as writes and reads it.
      chmod(log.c_str(), 0666);
      ASSERT_TRUE(other_user::give_tree(t.path(), root));
      EXPECT_EQ(other_user::run_bound_by_permissions(looks), 0) << shell_double::log_text();
    } else {
      EXPECT_EQ(looks(), 0) << shell_double::log_text();
    }
    if (fifo) {
      EXPECT_FALSE(fifo->had_to_unblock()) << "the read waited for a writer";
    }
  }
}

// A folder in the drive that cannot be read may be the disc the page asks for: the log says so,
// once while it stays so.
TEST_F(DiscDrive, ADriveFolderThatCannotBeReadIsLoggedOnce) {
  const std::string root = t.path() + "closed/";
  write_first_disc(root, identity, directory);
  chmod(root.c_str(), 0);
  platform_set_test_drive(root);
  chmod(shell_double::reopen_log().c_str(), 0666);
  const std::string line = "WARNING: DVD scan: the disc folder " + root + " cannot be read: " + error_str(EACCES) + "\n";
  ASSERT_TRUE(other_user::give_tree(t.path(), root));
  EXPECT_EQ(other_user::run_bound_by_permissions([&] {
              for (int i = 0; i < 4; ++i)
                if (UTIL_scan_dvd() != dvd_no_disc) return 2;
              return count_of(shell_double::log_text(), line) == 1 ? 0 : 3;
            }),
            0)
      << shell_double::log_text();
}

// A FIFO or a device at the directory archive's name is refused at once, without a read that
// waits for a writer or never ends: the page that offers to try again, its reason in words, and
// one block in the log while it stays as it is.
TEST_F(DiscDrive, AFifoOrADeviceAtTheDirectoryArchiveIsRefusedWithoutARead) {
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    dvd_forget_disc();
    const std::string root = t.path() + kind + "/";
    write_first_disc(root, identity, "");
    const std::string archive = root + "Rel/directory.txt.zip";
    std::unique_ptr<fifo_unblocker> fifo;
    if (std::string(kind) == "fifo") {
      fifo = std::make_unique<fifo_unblocker>(archive, 10);
      ASSERT_TRUE(fifo->made());
    } else {
      ASSERT_EQ(symlink("/dev/zero", archive.c_str()), 0);
    }
    platform_set_test_drive(root);
    shell_double::reopen_log();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(UTIL_scan_dvd(), dvd_directory_unreadable);
      EXPECT_EQ(dvd_scan_error.code, err_not_regular_file);
    }
    if (fifo) {
      EXPECT_FALSE(fifo->had_to_unblock()) << "the read waited for a writer";
    }
    EXPECT_EQ(count_of(shell_double::log_text(), "WARNING: DVD scan: cannot extract " + archive + " to " + temp_path +
                                                     ": The name belongs to a device, a pipe or a socket, not to a file\n"),
              1u)
        << shell_double::log_text();
  }
}

// The test drive as a changer over the builder's disc masters: each eject puts the next in.
TEST_F(DiscDrive, ChangerPutsTheNextDiscInOnEject) {
  write_first_disc(disc(0), identity, directory);
  make_folders(disc(1) + "Rel/");
  platform_set_test_drive(t.path());
  EXPECT_EQ(platform_test_drive_disc(), disc(0));
  ASSERT_EQ(UTIL_scan_dvd(), dvd_ready);
  EXPECT_EQ(dvd_path, disc(0));
  UTIL_switch_disk(1);
  EXPECT_EQ(platform_test_drive_disc(), disc(1));
  want_file_disk = 1;
  EXPECT_EQ(UTIL_verify_disk(), 0);  // disc 1 holds no archive for "two.txt" here
  EXPECT_EQ(dvd_path, disc(1));      // but it is found by its release folder
  UTIL_switch_disk(1);
  EXPECT_EQ(platform_test_drive_disc(), disc(0));
}

}  // namespace

namespace {

// The disk report's extra need: the archives that may wait in the staging folder at once (all
// of them, or the byte bound, but never less than the largest) and 4 KB per folder to make.
TEST(DiscSpace, ExtraNeedCountsWaitingArchivesAndNewFolders) {
  temp_tree t;
  reset_model();
  dest_dir_path = t.path() + "inst/";
  make_folders(dest_dir_path + "Existing/");
  add_history("All/Existing/a.dat", {sig("a")}, "NONE");
  add_history("All/New/Deeper/b.dat", {sig("b")}, "NONE");
  add_history("All/New/c.dat", {sig("c")}, "NONE");
  add_history("All/Skipped/d.dat", {sig("d")}, "NONE");
  const float zip_kb[] = {100, 300, 200, 5000};
  for (size_t h = 0; h < sim_info.size(); ++h) {
    sim_info[h].back().zip_size = zip_kb[h];
    sim_info[h].back().do_install = h != 3;
  }
  const int64_t saved = disc_queue_byte_limit;
  struct row {
    int64_t limit;
    float kb;
  } rows[] = {{int64_t(1) << 30, 600 + 2 * 4}, {250000, 300 + 2 * 4}, {1, 300 + 2 * 4}};
  for (const row& r : rows) {
    disc_queue_byte_limit = r.limit;
    EXPECT_FLOAT_EQ(disc_install_extra_kb(), r.kb) << r.limit;
  }
  disc_queue_byte_limit = saved;
}

}  // namespace
