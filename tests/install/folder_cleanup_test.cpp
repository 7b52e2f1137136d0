// Folder creation, deletion and clean-up on real temporary folders.
#include "install/folder_cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/error_codes.h"
#include "install/file_decisions.h"
#include "install/wizard_globals.h"
#include "model_fixture.h"
#include "runtime/slice_budget.h"
#include "support/process.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

bool is_folder(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_link(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class FolderCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_model();
    shell_double::reset();
    shell_double::reopen_log();
    failed_deletes = 0;
  }
  temp_tree tree;
};

TEST_F(FolderCleanup, MakesTheInstallationTheFileFoldersAndTheWorkingFolders) {
  // The installation folder and its parents a/b/c/ do not exist yet, so make_dirs has to create
  // the whole chain, not just the folders below it.
  dest_dir_path = tree.path() + "a/b/c/";
  add_history("All/x/y/z/file", {sig("a")}, "NONE");
  add_history("All/top", {sig("a")}, "NONE");
  // This history starts current (sig_have equals its newest sig_want), so it needs no folder; the
  // check below that current/ is absent depends on that.
  add_history("All/current/sub/file", {sig("a")}, sig("a"));
  ASSERT_EQ(choose_files(), 1);
  EXPECT_EQ(make_dirs(), 0);
  EXPECT_TRUE(shell_double::alerts().empty());
  // The expected folders are the new files' folders (x/y/z/ and every parent, plus "" for the
  // installation itself, which "top" lives in) and the working folders that make_dirs creates even
  // though no history names them.
  for (const char* f : {"", "x/", "x/y/", "x/y/z/", "Output/FMS plans/", "Output/logbooks/",
                        "Output/movies/", "Output/situations/", "Resources/preferences/"})
    EXPECT_TRUE(is_folder(dest_dir_path + f)) << f;
  EXPECT_FALSE(is_folder(dest_dir_path + "current/"));
  // Again over what exists: no alert.
  EXPECT_EQ(make_dirs(), 0);
  EXPECT_TRUE(shell_double::alerts().empty());
}

// The alert's texts in the interface language, the error's text among them.
std::string bracketed(const std::string& english) { return "[" + english + "]"; }

TEST_F(FolderCleanup, AFileInTheWayStopsWithTheAlert) {
  // Wrapping each translated text in brackets lets the checks below see which parts of an alert
  // line went through translation: the label and the error text do, the path does not.
  shell_double::set_translation(bracketed);
  // A plain file named blocker sits where the folder blocker/deep/ must be made, so the mkdir
  // fails with ENOTDIR.
  tree.write("inst/blocker", "a file where a folder must go");
  dest_dir_path = tree.path() + "inst/";
  add_history("All/blocker/deep/file", {sig("a")}, "NONE");
  ASSERT_EQ(choose_files(), 1);
  EXPECT_EQ(make_dirs(), ENOTDIR);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[1], "[Error: ][" + error_str(ENOTDIR) + "]");
  EXPECT_EQ(alerts[0].lines[3], "[Install Path:]" + dest_dir_path + "blocker/deep/");
  // The failure stops make_dirs before it reaches the working folders, so Output/ is never made.
  EXPECT_FALSE(is_folder(dest_dir_path + "Output/"));

  // A working folder in the way is reported and passed over.
  reset_model();
  shell_double::reset();
  tree.write("inst2/Output", "file");
  dest_dir_path = tree.path() + "inst2/";
  EXPECT_EQ(make_dirs(), 0);
  EXPECT_GE(shell_double::alerts().size(), 1u);
  EXPECT_TRUE(is_folder(dest_dir_path + "Resources/preferences/"));
}

// The install page makes the folders of a large release a few hundred a frame. In the smallest
// slices (one folder a step) the same folders are made, and a file in the way stops it at the
// same folder with the same alert.
TEST_F(FolderCleanup, InTheSmallestSlicesTheSameFoldersAndTheSameAlert) {
  // The destructor resets the global slice size on every exit, including an ASSERT that leaves the
  // test early, so later tests run unsliced.
  struct guard {
    ~guard() { slice_items_for_tests = 0; }
  } restore;
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "a file in the way" : "every folder made");
    // Index 0 holds the results of the unsliced run and index 1 those of the run with one folder a
    // step; the checks at the end compare the two.
    std::string made[2], alerts[2];
    int codes[2] = {-1, -1};
    for (int sliced = 0; sliced < 2; ++sliced) {
      reset_model();
      shell_double::reset();
      // Each of the four runs gets its own root, so folders made by one run never already exist
      // for another.
      const std::string root = std::string(blocked ? "blocked/" : "free/") + (sliced ? "sliced/" : "whole/");
      dest_dir_path = tree.path() + root + "inst/";
      // The file at b/c blocks b/c/d/, so this run must end with ENOTDIR.
      if (blocked) tree.write(root + "inst/b/c", "in the way");
      for (const char* p : {"All/a/x/file", "All/b/c/d/file", "All/b/e/file", "All/f/file", "All/top"})
        add_history(p, {sig("a")}, "NONE");
      ASSERT_EQ(choose_files(), 1);
      slice_items_for_tests = sliced;
      start_make_dirs();
      int steps = 0;
      for (;;) {
        // Each step gets a fresh budget. make_dirs_step returns true once the work is finished and
        // writes the result code; steps counts only the calls before that.
        slice_budget slice(0.5);
        if (make_dirs_step(slice, &codes[sliced])) break;
        ++steps;
      }
      slice_items_for_tests = 0;
      if (sliced) {
        // At least four extra steps show that the sliced run really split the work.
        EXPECT_GE(steps, 4);
      }
      // find runs inside dest_dir_path and lists paths relative to it, so the two runs' listings
      // compare equal even though their roots differ.
      made[sliced] = run_process({"find", ".", "-type", "d"}, "", {}, dest_dir_path).out;
      // The path line is cut from "inst/" on, because the part before it differs between the whole
      // and the sliced root.
      for (const auto& a : shell_double::alerts()) alerts[sliced] += a.lines[1] + "|" + a.lines[3].substr(a.lines[3].find("inst/")) + "\n";
    }
    EXPECT_EQ(codes[1], codes[0]);
    EXPECT_EQ(codes[0], blocked ? ENOTDIR : 0);
    EXPECT_EQ(made[1], made[0]);
    EXPECT_EQ(alerts[1], alerts[0]);
    EXPECT_EQ(alerts[0].empty(), !blocked);
  }
}

TEST_F(FolderCleanup, FrameworkEntriesThatMustBeLinksAreMovedAside) {
  dest_dir_path = tree.path() + "inst/";
  std::string fw = dest_dir_path + "Resources/plugins/OSTREL.framework/";
  std::string kit = dest_dir_path + "Resources/plugins/OstrelKit.framework/";
  make_folders(fw + "Versions/A/");
  make_folders(fw + "Resources/");
  make_folders(kit + "Versions/Current/");
  make_folders(kit + "Versions/_Current/");  // left by an earlier run
  ASSERT_EQ(symlink("A", (fw + "Versions/Current").c_str()), 0);
  ASSERT_EQ(symlink("Versions/Current/Resources", (kit + "Resources").c_str()), 0);
  EXPECT_EQ(make_dirs(), 0);
  EXPECT_TRUE(is_link(fw + "Versions/Current"));
  // An actual folder where a link belongs is renamed with a leading underscore, not deleted.
  EXPECT_TRUE(is_folder(fw + "_Resources/"));
  EXPECT_FALSE(is_folder(fw + "Resources/"));
  EXPECT_TRUE(is_link(kit + "Resources"));
  EXPECT_TRUE(is_folder(kit + "Versions/_Current/"));
  // _Current is already taken by the earlier run, so the folder moved aside now gets " 2" added to
  // its name.
  EXPECT_TRUE(is_folder(kit + "Versions/_Current 2/"));
  EXPECT_FALSE(is_folder(kit + "Versions/Current/"));
}

TEST_F(FolderCleanup, DeletesMarkedFilesAndEmptiedFoldersDeepestFirst) {
  dest_dir_path = tree.path() + "inst/";
  tree.write("inst/a/b/c/gone.txt", "old");
  tree.write("inst/a/keep.txt", "stays");
  tree.write("inst/d/e/gone2.txt", "old");
  tree.write("inst/d/e/.hidden", "dot");
  tree.write("inst/f/g/gone3.txt", "old");
  for (const char* p : {"All/a/b/c/gone.txt", "All/d/e/gone2.txt", "All/f/g/gone3.txt"})
    add_history(p, {sig("o"), "GONE"}, sig("o"));
  // With log_actions set, each delete and each cleanup of an emptied folder is written to the log,
  // which the checks below read.
  stg.log_actions = 1;
  ASSERT_EQ(choose_files(), 1);
  delete_files();
  // c/ and b/ are left empty and removed, but a/ survives because keep.txt is still in it.
  EXPECT_FALSE(path_exists(dest_dir_path + "a/b/"));
  EXPECT_TRUE(path_exists(dest_dir_path + "a/keep.txt"));
  // A dot-file counts as content, so d/e/ is not treated as emptied.
  EXPECT_TRUE(path_exists(dest_dir_path + "d/e/.hidden"));
  EXPECT_FALSE(path_exists(dest_dir_path + "f/"));
  EXPECT_EQ(sim_info[0].back().sig_have, "NONE");
  std::string log = shell_double::log_text();
  EXPECT_NE(log.find("DELETING  file " + dest_dir_path + "a/b/c/gone.txt, with result=0."),
            std::string::npos);
  EXPECT_NE(log.find("cleanup: DELETING  file " + dest_dir_path + "a/b/c/, with result=0."),
            std::string::npos);
  // The cleanup deletes folders deepest first: c/ must appear in the log before its parent b/.
  EXPECT_LT(log.find("cleanup: DELETING  file " + dest_dir_path + "a/b/c/"),
            log.find("cleanup: DELETING  file " + dest_dir_path + "a/b/,"));
  EXPECT_EQ(failed_deletes, 0);
}

TEST_F(FolderCleanup, AFailedDeleteKeepsTheModelAndIsCounted) {
  dest_dir_path = tree.path() + "inst/";
  // A folder where the gone file is: unlink fails (EISDIR) even as root.
  make_folders(dest_dir_path + "x/stuck/");
  tree.write("inst/x/stuck/inner", "i");
  add_history("All/x/stuck", {sig("o"), "GONE"}, sig("o"));
  // do_delete is set by hand, without choose_files, to drive the deletion path directly.
  sim_info[0].back().do_delete = 1;
  delete_files();
  // A delete that fails leaves sig_have as it was, so the model still describes the file that is
  // really on disk.
  EXPECT_EQ(sim_info[0].back().sig_have, sig("o"));
  EXPECT_EQ(failed_deletes, 1);
  EXPECT_NE(shell_double::log_text().find("WARNING: could not delete " + dest_dir_path + "x/stuck"),
            std::string::npos);
}

TEST(FolderPart, OfPaths) {
  // The trailing slash is ignored, so "a/b/" yields its parent "a/". A name with no slash yields
  // an empty string, and the root stays "/".
  const char* rows[][2] = {{"a/b/c", "a/b/"}, {"a/b/", "a/"}, {"name", ""}, {"/x", "/"}, {"/", "/"}};
  for (auto& r : rows) {
    // The output starts filled with junk, to show that get_path_with_path overwrites it rather
    // than appending.
    std::string out = "junk";
    get_path_with_path(out, r[0]);
    EXPECT_EQ(out, r[1]) << r[0];
  }
}

}  // namespace
