// Whole builds through the builder's own entry, each on a small real tree with one thing the
// release cannot carry as it is: the build stops with status 1, names the file or folder at
// fault, and leaves the masters folder as it found it. A build that ends with status 0 makes a
// release that installs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "install/release_builder.h"
#include "runtime/shell_services.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

int (*const original_md5)(const std::string&, std::string&) = builder_file_md5;

// The file the digest seam below grows, just before the compile takes its digest.
std::string grown_file;

class RefusedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_double::reset();
    shell_double::reset_builder_display();
    shell_double::reopen_log();
    src = tree.path() + "src/";
    write_release_source(src, sample_disc_set_files());
    masters = tree.path() + "masters/";
    // What a masters folder may hold before a build: a file at the top and a folder of a disc.
    make_folders(masters + "disk_1/" + release_name + "/All/Aircraft/");
    write_whole_file(masters + "notes.txt", "the release manager's notes\n");
  }
  void TearDown() override {
    builder_set_source_root("/Skyrill 9.00/");
    builder_file_md5 = original_md5;
  }

  // The builder program's entry on src into masters: its status.
  int build() {
    std::string program = "skyrill-release-builder";
    std::string src_option = "--build_src=" + src, dst_option = "--build_dst=" + masters;
    char* argv[] = {&program[0], &src_option[0], &dst_option[0]};
    return release_builder_main(3, argv);
  }

  temp_tree tree;
  std::string src, masters;
};

// Whether one line of the alert is the path, as the alert gives it.
bool names(const recorded_alert& alert, const std::string& path) {
  for (const std::string& line : alert.lines)
    if (line == path) return true;
  return false;
}

struct refused_row {
  const char* name;
  // Puts the fault into the tree (src, masters may be moved); returns the path the alert names.
  std::function<std::string(const std::string& src, std::string& masters)> make;
  const char* headline;  // the alert's first line
  const char* second;    // its second line when that is fixed text, else null
};

TEST_F(RefusedSource, EachFaultStopsTheBuildNamingItsPath) {
  const refused_row rows[] = {
      {"a file name that begins with a blank",
       [](const std::string& s, std::string&) {
         write_whole_file(s + "All/Aircraft/ lead.txt", "lead\n");
         return s + "All/Aircraft/ lead.txt";
       },
       "YOU IDIOT!", "You tried to include a file with a space at the start!"},
      {"a link whose text leads out of its folder",
       [](const std::string& s, std::string&) {
         symlink("../Instructions/readme.txt", (s + "All/Aircraft/link.txt").c_str());
         return s + "All/Aircraft/link.txt";
       },
       "A link of the release leads out of its folder!", nullptr},
      {"an absolute link",
       [](const std::string& s, std::string&) {
         symlink((s + "All/Aircraft/General Aviation/c4 trainer.acf").c_str(), (s + "All/Aircraft/abs.acf").c_str());
         return s + "All/Aircraft/abs.acf";
       },
       "A link of the release leads out of its folder!", nullptr},
      {"a link to a folder",
       [](const std::string& s, std::string&) {
         symlink("General Aviation", (s + "All/Aircraft/planes").c_str());
         return s + "All/Aircraft/planes";
       },
       "A link of the release points to no file!", nullptr},
      {"a dangling link",
       [](const std::string& s, std::string&) {
         symlink("gone.acf", (s + "All/Aircraft/gone link.acf").c_str());
         return s + "All/Aircraft/gone link.acf";
       },
       "A link of the release points to nothing!", nullptr},
      {"a masters folder inside the tree",
       [](const std::string& s, std::string& m) {
         m = s + "All/Aircraft/masters/";
         make_folders(m);
         write_whole_file(m + "notes.txt", "kept\n");
         return m;
       },
       "The masters folder is inside the source tree of the release!", nullptr},
      {"the source tree as the masters folder",
       [](const std::string& s, std::string& m) {
         m = s;
         return m;
       },
       "The masters folder is inside the source tree of the release!", nullptr},
      {"a file at the top of the tree",
       [](const std::string& s, std::string&) {
         write_whole_file(s + "stray.txt", "stray\n");
         return s + "stray.txt";
       },
       "I cannot tell which platform this file is for!", nullptr},
  };
  for (const refused_row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_tree t;
    src = t.path() + "src/";
    write_release_source(src, sample_disc_set_files());
    masters = t.path() + "masters/";
    make_folders(masters + "disk_1/" + release_name + "/All/Aircraft/");
    write_whole_file(masters + "notes.txt", "the release manager's notes\n");
    const std::string named = r.make(src, masters);
    const std::map<std::string, std::string> before = masters_listing(masters);
    shell_double::reset();

    EXPECT_EQ(build(), 1);
    const auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].type, t_exit);
    EXPECT_EQ(alerts[0].lines[0], r.headline);
    if (r.second) {
      EXPECT_EQ(alerts[0].lines[1], r.second);
    }
    EXPECT_TRUE(names(alerts[0], named)) << alerts[0].lines[1] << " | " << alerts[0].lines[2] << " | "
                                         << alerts[0].lines[3];
    EXPECT_EQ(masters_listing(masters), before);
  }
}

// A named pipe in the tree stops the build at once: nothing waits on it for a writer. Should the
// build wait all the same, a writer comes after a minute, so that the test ends, and fails.
TEST_F(RefusedSource, ANamedPipeStopsTheBuildWithoutWaitingOnIt) {
  const std::string pipe = src + "All/Resources/pipe.dat";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const std::map<std::string, std::string> before = masters_listing(masters);
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    while (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) {
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) close(writer);
    }
  });
  const int status = build();
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  changed.notify_all();
  watchdog.join();
  EXPECT_EQ(status, 1);
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "A source of the release is neither a file nor a folder!");
  EXPECT_EQ(alerts[0].lines[1], pipe);
  EXPECT_EQ(alerts[0].lines[2], "It is a named pipe.");
  EXPECT_EQ(masters_listing(masters), before);
}

// A folder the builder cannot list would leave its files out of the release, which would then
// tell every installation to delete them. Root lists every folder, so the build runs as a user
// the folder's bits bind.
TEST_F(RefusedSource, AFolderItCannotReadStopsTheBuildWithTheSystemsReason) {
  const std::string closed = src + "All/Instructions/";
  if (!other_user::give_tree(tree.path(), tree.path()))
    GTEST_SKIP() << "a folder above the test's own is closed to the user the build would run as";
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  const std::map<std::string, std::string> before = masters_listing(masters);
  const std::string report = tree.path() + "alert.txt";
  const int status = other_user::run_bound_by_permissions([&] {
    const int built = build();
    std::ofstream out(report);
    for (const auto& a : shell_double::alerts()) out << a.lines[0] << "\n" << a.lines[1] << "\n" << a.lines[2] << "\n";
    return built;
  });
  chmod(closed.c_str(), 0755);
  if (status < 0) GTEST_SKIP() << "could not run the build as another user";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_whole_file(report), "I could not read a folder of the release!\n" + closed + "\n" +
                                         std::strerror(EACCES) + "\n");
  EXPECT_EQ(masters_listing(masters), before);
}

// A file written to between its archive and its digest would be listed with an MD5 its archive
// does not hold: the seam grows it right there, as a file still being written grows.
TEST_F(RefusedSource, AFileThatChangesWhileItIsCompiledStopsTheBuild) {
  grown_file = src + "All/Instructions/readme.txt";
  builder_file_md5 = [](const std::string& path, std::string& digest) {
    if (path == grown_file) {
      std::ofstream grow(path, std::ios::app);
      grow << "a line written meanwhile\n";
    }
    return original_md5(path, digest);
  };
  const std::map<std::string, std::string> before = masters_listing(masters);
  EXPECT_EQ(build(), 1);
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "A source file of the release changed while it was compiled!");
  EXPECT_EQ(alerts[0].lines[1], grown_file);
  EXPECT_EQ(masters_listing(masters), before);
}

// A folder whose name ends in an extension the listing knows is still a folder: the build walks
// it and ships what it holds.
TEST_F(RefusedSource, AFolderNamedLikeAFileIsWalked) {
  make_folders(src + "All/Instructions/manual.txt/");
  write_whole_file(src + "All/Instructions/manual.txt/page one.txt", "page one\n");
  ASSERT_EQ(build(), 0);
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "OK compression is done. Checklist if doing net:");
  const std::string release = masters + "disk_0/" + release_name + "/";
  auto unzipped = run_process({"unzip", "-p", release + "All/Instructions/manual.txt/page one.txt.zip"});
  EXPECT_EQ(unzipped.out, "page one\n");
  auto directory = run_process({"unzip", "-p", release + "directory.txt.zip", "directory.txt"});
  EXPECT_NE(directory.out.find("\nDIR All/Instructions/manual.txt/\nFILE "), std::string::npos) << directory.out;
  EXPECT_NE(directory.out.find(" " + md5sum_of(src + "All/Instructions/manual.txt/page one.txt") + " page one.txt\n"),
            std::string::npos)
      << directory.out;
}

}  // namespace
