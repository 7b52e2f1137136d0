/*
 * Tests the writer behind ouf_open and the shared stream ouf: the exact header it puts before a
 * body, reading that header back with xmap_class, and how failures show. Each write runs ouf_open,
 * then the stream, then close, and the target is checked only after close, since until then the
 * old file is left as it was. Alerts and log lines go to shell_double, which a test resets before
 * counting them.
 */
#include "files/house_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "files/mapped_file.h"
#include "runtime/shell_services.h"
#include "support/folder_modes.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

// Runs the full open, write, close path and returns the file's bytes; the body defaults to empty
// so a header alone can be checked.
std::string written(const std::string& path, int type, int version, const std::string& notice,
                    const std::string& body = "") {
  EXPECT_EQ(ouf_open(path, type, version, notice), 1);
  ouf << body;
  ouf.close();
  EXPECT_FALSE(ouf.fail());
  return read_whole_file(path);
}

TEST(HouseWriter, ExactHeaderBytes) {
  temp_tree t;
  const std::string p = t.path() + "h.txt";
  EXPECT_EQ(written(p, xmap_text, 9002, "no-copyright-string"), "I\n9002 version\n");
  EXPECT_EQ(written(p, xmap_text, 900, " (c) Skyrill"), "I\n900 version (c) Skyrill\n");
  EXPECT_EQ(written(p, xmap_text, 900, ""), "I\n900 version\n");
  EXPECT_EQ(written(p, xmap_text, -5, "no-copyright-string", "INSTALLER\n"),
            "I\n-5 version\nINSTALLER\n");
  // A binary header is i and the version as four bytes, least significant first, with the notice
  // left out: 900 is 0x384, so 84 03 00 00, and -2 is fe ff ff ff.
  EXPECT_EQ(written(p, xmap_binary, 900, "ignored"), std::string("i\x84\x03\0\0", 5));
  EXPECT_EQ(written(p, xmap_binary, -2, ""), std::string("i\xfe\xff\xff\xff", 5));
  EXPECT_FALSE(path_exists(p + ".partial"));
}

TEST(HouseWriter, WrittenHeadersReadBack) {
  temp_tree t;
  const std::string p = t.path() + "r.dat";
  const int v900[] = {900, 0};
  written(p, xmap_text, 900, "no-copyright-string", "SERVERS\nSERVER a b\n");
  xmap_class m(p);
  // check_file returns the version when it is in the list ending in 0 and the first body line is
  // SERVERS, which it consumes, so the next line scanned is the entry.
  EXPECT_EQ(m.check_file(xmap_text, v900, "SERVERS", nullptr), 900);
  std::string line;
  m.TXT_str_scan_eoln(&line);
  EXPECT_EQ(line, "SERVER a b");

  written(p, xmap_binary, 900, "", std::string("\x01\x02\x03\x04", 4));
  m.retry(p);
  EXPECT_EQ(m.check_file(xmap_binary, v900, nullptr, nullptr), 900);
  // With swap_flag 0, read_n_rev returns the body bytes 01 02 03 04 as 0x04030201.
  EXPECT_EQ(m.swap_flag, 0);
  int word = 0;
  m.read_n_rev(&word, 4);
  EXPECT_EQ(word, 0x04030201);

  // The same pair through the reader object's symmetric open and close.
  xmap_class w;
  // A first argument of 1 writes through ouf and 0 reads; 2, like a missing file, gives 0.
  ASSERT_EQ(w.io_file_open(1, t.path() + "io.txt", v900, xmap_text), 1);
  ouf << "DVD\n";
  w.io_file_close();
  EXPECT_FALSE(ouf.fail());
  EXPECT_EQ(read_whole_file(t.path() + "io.txt"), "I\n900 version\nDVD\n");
  xmap_class r;
  EXPECT_EQ(r.io_file_open(0, t.path() + "io.txt", v900, xmap_text), 1);
  EXPECT_EQ(r.io_file_open(0, t.path() + "missing", v900, xmap_text), 0);
  EXPECT_EQ(r.io_file_open(2, t.path() + "io.txt", v900, xmap_text), 0);
}

// On a case-sensitive file system "X.TXT" and "X.txt" are two files: lower-casing an
// extension in capitals would write a file other than the one asked for.
TEST(HouseWriter, NameIsKeptExactly) {
  temp_tree t;
  written(t.path() + "X.TXT", xmap_text, 1, "");
  written(t.path() + "README", xmap_text, 1, "");
  EXPECT_TRUE(path_exists(t.path() + "X.TXT"));
  EXPECT_FALSE(path_exists(t.path() + "X.txt"));
  EXPECT_TRUE(path_exists(t.path() + "README"));
  EXPECT_FALSE(path_exists(t.path() + "REAdme"));
}

TEST(HouseWriter, MissingFolders) {
  temp_tree t;
  shell_double::reset();
  EXPECT_EQ(written(t.path() + "new/p.prf", xmap_text, 9002, "no-copyright-string"),
            "I\n9002 version\n");
  EXPECT_TRUE(shell_double::alerts().empty());

  const std::string deep = t.path() + "a/b/p.prf";
  // Two missing levels: the open returns 0 and leaves ouf failed, so this write is dropped and no
  // file appears.
  EXPECT_EQ(ouf_open(deep, xmap_text, 9002, ""), 0);
  EXPECT_TRUE(ouf.fail());
  ouf << "lost\n";
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].type, t_alert);
  EXPECT_EQ(alerts[0].lines[0],
            "I could not save the file! Could the directory that the file sits in be missing? Or "
            "flagged as READ-ONLY by the operating system? (Windows machines typically do this).");
  EXPECT_EQ(alerts[0].lines[1], deep);
  EXPECT_EQ(alerts[0].lines[2],
            "Could the file be flagged as read-only? This happens in Windows if you copy it from a "
            "CD!");
  EXPECT_EQ(alerts[0].lines[3],
            "Try putting this app in the background and then flag the file as NOT read-only, or "
            "creating the folder listed in the path above.");
  EXPECT_EQ(alerts[0].file, "RIzirud/Files/io_utils");
  EXPECT_FALSE(path_exists(t.path() + "a/")) << "only the parent itself is tried, one level";
  EXPECT_FALSE(path_exists(deep));

  shell_double::reset();
  // An unknown type raises a t_exit alert naming the path, not the t_alert of a missing folder.
  EXPECT_EQ(ouf_open(t.path() + "x", 10002, 1, ""), 0);
  alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "Bad ouf_open type!");
  EXPECT_EQ(alerts[0].lines[1], t.path() + "x");
  EXPECT_EQ(alerts[0].type, t_exit);
}

// The missing parent a write makes is the user's as the file is: 0777 less the umask, the
// owner's bits kept even where the umask takes some of them (the file is still written).
TEST(HouseWriter, AMissingParentIsMadeWithTheUsersBits) {
  temp_tree t;
  // Each row gives a umask and the mode its new folder must have; one row whose umask takes owner
  // bits is added.
  std::vector<folder_umask_row> rows(std::begin(folder_umask_rows), std::end(folder_umask_rows));
  // Not 0777 as well: its file, 0000, could be read back only by root.
  rows.push_back(owner_taking_umask_rows[0]);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(umask_shown(rows[i].mask));
    const std::string folder = t.path() + "new " + std::to_string(i) + "/";
    {
      umask_for_test mask(rows[i].mask);
      ASSERT_EQ(ouf_open(folder + "p.prf", xmap_text, 9002, "no-copyright-string"), 1);
      ouf.close();
      EXPECT_FALSE(ouf.fail());
    }
    EXPECT_EQ(read_whole_file(folder + "p.prf"), "I\n9002 version\n");
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so any of them set would
    // fail the check.
    EXPECT_EQ(st.st_mode & 07777, rows[i].folder);
  }
}

// A relative path is written under the current folder, which the user never sees named: the
// alert gives the whole path, as the fallback preference file's failure shows it.
TEST(HouseWriter, TheAlertNamesAFailedRelativePathInFull) {
  temp_tree t;
  // getcwd with a null buffer allocates its result, hence the free.
  char* was = getcwd(nullptr, 0);
  ASSERT_NE(was, nullptr);
  ASSERT_EQ(chdir(t.path().c_str()), 0);
  shell_double::reset();
  EXPECT_EQ(ouf_open("Resources/preferences/Skyrill Installer.prf", xmap_text, 9002, "no-copyright-string"), 0);
  // The folder is restored before the alert checks, so a failed ASSERT cannot leave the process in
  // the tree.
  ASSERT_EQ(chdir(was), 0);
  free(was);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[1], t.path() + "Resources/preferences/Skyrill Installer.prf");
}

TEST(HouseWriter, FullDeviceFailureIsVisible) {
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  ASSERT_TRUE(S_ISCHR(st.st_mode));
  // Writes to /dev/full fail with ENOSPC; the open succeeds, and the failure surfaces at close as
  // the stream's fail flag.
  ASSERT_EQ(ouf_open("/dev/full", xmap_text, 9002, ""), 1) << "the header sits in the buffer";
  ouf << std::string(100, 'x');
  ouf.close();
  EXPECT_TRUE(ouf.fail());
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "a device is written in place, never replaced";
}

TEST(HouseWriter, FailedWriteKeepsTheOldFile) {
  temp_tree t;
  const std::string p = t.write("Skyrill Installer.prf", "I\n9002 version\n_stream_count 2\n");
  const std::string old = read_whole_file(p);

  // Until ouf is closed the old file is untouched: a crash mid-write loses nothing.
  ASSERT_EQ(ouf_open(p, xmap_text, 9002, "no-copyright-string"), 1);
  ouf << "_stream_count 3\n";
  // Even flushed bytes leave the target reading as before, so nothing is written in place.
  ouf.flush();
  EXPECT_EQ(read_whole_file(p), old);

  // A disk that fills up: the file-size limit makes the writes fail for real.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // A 64 KiB size limit that the 200000 bytes below run past.
  small.rlim_cur = 65536;
  // Past the limit the kernel sends SIGXFSZ, which ends the process by default; ignored, the write
  // returns an error instead.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  ouf << std::string(200000, 'x');
  ouf.close();
  // Limit and signal are restored before any check, so a failure cannot leave them set for later
  // tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(ouf.fail());
  EXPECT_TRUE(read_whole_file(p) == old) << "the old preferences survive";
  EXPECT_FALSE(path_exists(p + ".partial"));
  EXPECT_NE(shell_double::log_text().find("Could not save " + p), std::string::npos);

  // The stream is usable again for the next file.
  ASSERT_EQ(ouf_open(p, xmap_text, 9002, "no-copyright-string"), 1);
  ouf << "_stream_count 4\n";
  ouf.close();
  EXPECT_EQ(read_whole_file(p), "I\n9002 version\n_stream_count 4\n");
}

TEST(HouseWriter, ReplacementKeepsLinkAndPermissions) {
  temp_tree t;
  const std::string priv = t.write("private.prf", "old");
  // Replacing the file must keep its owner-only mode 0600.
  chmod(priv.c_str(), 0600);
  written(priv, xmap_text, 9002, "no-copyright-string", "k v\n");
  struct stat pst;
  ASSERT_EQ(stat(priv.c_str(), &pst), 0);
  EXPECT_EQ(pst.st_mode & 0777, 0600u);

  const std::string target = t.write("dotfiles/p.prf", "old");
  const std::string link = t.path() + "p.prf";
  // A write through a symlink updates the target and leaves the link a link.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  written(link, xmap_text, 9002, "no-copyright-string", "k v\n");
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_whole_file(target), "I\n9002 version\nk v\n");
}

}  // namespace
