/*
 * Tests the mount look-up, optical-drive detection, eject, free space and the child-process
 * runner. mount_fixture writes a mountinfo file and sysfs type files into a temporary tree and
 * points the volume code at them through platform_set_volume_roots, whose mount points are real
 * folders of that tree. The fixture hands empty roots back when it is destroyed. Eject is tested
 * through a small shell script named eject that is found on PATH and records its arguments.
 * platform_run is tested with sh and sleep.
 */
#include "platform/volumes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/process.h"
#include "support/temp_tree.h"

namespace {

// mountinfo lines as the kernel writes them; every mount point is a real folder of the fixture
// tree so that the path look-up can resolve it.
struct mount_fixture {
  temp_tree t;
  // root reads t, so t must stay declared first: members are built in declaration order.
  std::string root = t.path();
  mount_fixture() {
    for (const char* d : {"disc/", "udf/", "data/", "net/", "my disc/", "usb/"}) make_folders(root + d);
    // Mount points in mountinfo carry no trailing slash, so root's last character is cut; the rows
    // expect mount points in this form, e.g. root + "disc".
    std::string r = root.substr(0, root.size() - 1);
    // The fifth field of each line is the mount point, and the source follows the " - " separator
    // and the file-system type. The space in "my disc" is written as the octal escape \040, which
    // the look-up has to decode to match the real folder.
    std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 11:0 / " + r + "/disc ro,nosuid - iso9660 /dev/sr0 ro\n"
        "41 22 11:1 / " + r + "/udf ro master:3 - udf /dev/sr1 ro\n"
        "42 22 8:17 / " + r + "/data rw - ext4 /dev/sdb1 rw\n"
        "43 22 0:50 / " + r + "/net rw - nfs4 server:/export rw\n"
        "44 22 8:33 / " + r + "/my\\040disc ro - ext4 /dev/sdc1 ro\n"
        "45 22 8:49 / " + r + "/usb rw - vfat /dev/sdd1 rw\n";
    t.write("mountinfo", info);
    // sdc is a ROM drive by its SCSI type even though it holds ext4.
    t.write("sys/dev/block/8:33/device/type", "5\n");
    // Type 0 leaves the vfat drive not optical. The drives at 11:0 and 11:1 have no type file and
    // still count as optical through their iso9660 and udf file systems.
    t.write("sys/dev/block/8:49/device/type", "0\n");
    platform_set_volume_roots(root + "mountinfo", root + "sys");
  }
  ~mount_fixture() { platform_set_volume_roots("", ""); }
};

TEST(Volumes, MountsAndDiscsFromMountinfoAndSysfs) {
  mount_fixture f;
  struct row {
    std::string path;
    std::string mount_point;
    std::string device;
    int optical;
  } rows[] = {
      {f.root + "disc/Skyrill/file", f.root + "disc", "/dev/sr0", 1},
      {f.root + "udf/", f.root + "udf", "/dev/sr1", 1},
      {f.root + "data/x/y/", f.root + "data", "/dev/sdb1", 0},
      {f.root + "net/a", f.root + "net", "server:/export", 0},
      {f.root + "my disc/", f.root + "my disc", "/dev/sdc1", 1},
      {f.root + "usb/", f.root + "usb", "/dev/sdd1", 0},
      {f.root, "/", "/dev/sda1", 0},
  };
  // Each path resolves to the deepest mount that holds it. data/x/y/ gives data, not "/", and root
  // itself falls to "/". A trailing slash, as in "udf/", does not change the answer, and the nfs
  // source comes back as written.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    platform_mount m;
    ASSERT_TRUE(platform_find_mount(r.path, m));
    EXPECT_EQ(m.mount_point, r.mount_point);
    EXPECT_EQ(m.source, r.device);
    EXPECT_EQ(platform_mount_is_optical(m), r.optical);
  }
  // With a mountinfo path that does not exist, the look-up fails, even for a path under "/".
  platform_set_volume_roots(f.root + "missing", "");
  platform_mount m;
  EXPECT_FALSE(platform_find_mount(f.root, m));
}

TEST(Volumes, EjectRunsTheToolWithTheDevice) {
  mount_fixture f;
  // PATH is the process's: the tests after this one start programs through it.
  struct path_guard {
    // A missing PATH is put back as an empty string, not unset.
    const char* was = getenv("PATH");
    std::string old = was ? was : "";
    ~path_guard() { setenv("PATH", old.c_str(), 1); }
  } path;
  std::string argv_file = f.root + "eject.args";
  // Exit 0 from the tool gives 0, and exit 1 is reported as EBUSY. Both times the script must have
  // received only the device, /dev/sr0, not the folder path.
  for (int status : {0, 1}) {
    SCOPED_TRACE(status);
    f.t.write("bin/eject", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv_file + "'\nexit " +
                               std::to_string(status) + "\n");
    // The script is written fresh each round and only runs once it is made executable.
    chmod((f.root + "bin/eject").c_str(), 0755);
    setenv("PATH", (f.root + "bin:/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(platform_eject(f.root + "disc/Skyrill/"), status == 0 ? 0 : EBUSY);
    EXPECT_EQ(read_whole_file(argv_file), "/dev/sr0\n");
  }
  // A PATH folder that does not exist leaves no eject tool to run, which comes back as ENOENT.
  setenv("PATH", (f.root + "empty").c_str(), 1);
  EXPECT_EQ(platform_eject(f.root + "disc/"), ENOENT);
  EXPECT_EQ(platform_eject(f.root + "net/"), ENODEV);  // no device to eject
}

// The reset takes the look-ups back to a run's start: the system's mount table, and the test
// drive the environment names.
TEST(Volumes, ResetGoesBackToTheSystemAndTheEnvironmentsDrive) {
  mount_fixture f;
  // The reset overrides this setting with the environment's drive, given a trailing slash: udf
  // becomes udf/.
  platform_set_test_drive(f.root + "disc/");
  const char* was = getenv("SKYRILL_DVD_DRIVE");
  const std::string old = was ? was : "";
  setenv("SKYRILL_DVD_DRIVE", (f.root + "udf").c_str(), 1);
  platform_reset_volumes();
  EXPECT_EQ(platform_test_drive_disc(), f.root + "udf/");
  platform_mount m;
  ASSERT_TRUE(platform_find_mount(f.root + "disc/", m));
  // After the reset, disc is read through the system's table, where it is not a mount point of its
  // own.
  EXPECT_NE(m.mount_point, f.root + "disc") << "the fixture's table is no longer read";

  // The variable is restored and the volumes are reset again, so later tests see the run's own
  // drive.
  if (was) setenv("SKYRILL_DVD_DRIVE", old.c_str(), 1);
  else unsetenv("SKYRILL_DVD_DRIVE");
  platform_reset_volumes();
}

TEST(Volumes, FreeSpaceOfAPathNotMadeYet) {
  temp_tree t;
  uint64_t total = 0, free_bytes = 0, total2 = 0, free2 = 0;
  // a/b/c does not exist; its answer must match the tree's own, which is the file system it would
  // be made on.
  ASSERT_EQ(platform_free_space(t.path() + "a/b/c", &total, &free_bytes), 0);
  ASSERT_EQ(platform_free_space(t.path(), &total2, &free2), 0);
  EXPECT_EQ(total, total2);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free_bytes, total);
}

TEST(Process, SpawnReportsFailedStartsAndCollectsOutput) {
  // A program that cannot start gives its errno as the return value. A started child's exit code
  // comes back through status, with the return value 0.
  EXPECT_EQ(platform_run({"/nonexistent/program"}, nullptr, nullptr), ENOENT);
  std::string out;
  int status = -1;
  // The argument with quotes, a semicolon and $(...) is printed back unchanged, so it reached the
  // child as one argv entry, not as shell text.
  ASSERT_EQ(platform_run({"sh", "-c", "printf '%s' \"$1\"; exit 3", "sh", "a b'; $(touch m)"}, &out,
                         &status),
            0);
  EXPECT_EQ(out, "a b'; $(touch m)");
  EXPECT_EQ(status, 3);
  // A child gets SIGPIPE back even though this process ignores it.
  signal(SIGPIPE, SIG_IGN);
  out.clear();
  // The child reads its own ignored-signal mask, the hex field after the colon; the bit for
  // SIGPIPE, SIGPIPE-1, must be clear.
  ASSERT_EQ(platform_run({"sh", "-c", "grep SigIgn /proc/self/status"}, &out, &status), 0);
  unsigned long long ignored = std::stoull(out.substr(out.find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
  int calls = 0;
  // The lambda reaches calls through this static pointer instead of a capture; calls > 0 shows it
  // ran while the 0.2 s child was still alive.
  static int* counter;
  counter = &calls;
  ASSERT_EQ(platform_run({"sleep", "0.2"}, nullptr, &status, [] { ++*counter; }), 0);
  EXPECT_GT(calls, 0);
}

}  // namespace
