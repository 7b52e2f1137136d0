// The partial copy through the install's own start (partial_copy_make) and the two ways it is
// deleted, a Cancel and the end of a stop that a display holds: only the folder the start made
// goes, known by what it is and not by its name alone, and with it the folders the start made
// above it while they are left empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "install/wizard_globals.h"
#include "runtime/shell_services.h"
#include "shell/log.h"
#include "support/process.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"
#include "wizard/partial_copy.h"

namespace {

enum class how { cancel, stop };

const char* name_of(how h) { return h == how::cancel ? "a Cancel" : "a stop"; }

class PartialCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's log, both xer and the descriptor a stop writes its lines through.
    make_folders(work.path() + "log/");
    MACIBM_open_log(work.path() + "log/");
  }
  void TearDown() override {
    partial_copy_looked_for_tests = nullptr;
    partial_copy_moved_aside_for_tests = nullptr;
    partial_copy_forget();
    dest_dir_path.clear();
    shell_double::reopen_log();
  }

  std::string log() {
    xer.flush();
    return read_whole_file(work.path() + "log/Skyrill Installer Log.txt");
  }
  size_t log_count(const std::string& what) {
    const std::string text = log();
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static void delete_by(how h) {
    if (h == how::cancel) partial_copy_delete(dest_dir_path);
    else wizard_stop_held();
  }
  static std::string listing(const std::string& folder) { return run_process({"ls", "-A", folder}).out; }
  static std::string without_slash(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

  temp_tree work;
};

// The copy's folder renamed away and a folder with a file of the user's put at its name, by the
// hook at the moment the delete has found the name still leading to the folder made.
namespace swap_once_looked {
std::string folder, moved;
int swaps = 0;
void swap(const std::string& looked_at) {
  if (looked_at != folder || swaps++) return;
  if (rename(folder.substr(0, folder.size() - 1).c_str(), moved.c_str()) != 0) swaps = -100;
  make_folders(folder);
  write_whole_file(folder + "mine.txt", "the user's own\n");
}
}  // namespace swap_once_looked

// After the start made the copy's folder, it is renamed away and a folder with a file of the
// user's, or a link to a folder of the user's, takes its name: before the delete, or once the
// delete has found the name still leading to the folder made (before a Cancel's delete opens it,
// before a stop moves it aside). Neither a Cancel nor a stop deletes anything there (nor the
// renamed folder, nor anything beside it): the log warns and names the folder, and the record is
// forgotten, so that a second delete of either kind does nothing more. Left as it was made, the
// folder goes, as the log says.
TEST_F(PartialCopy, ACancelOrAStopDeletesOnlyTheFolderTheStartMade) {
  enum class at_the_name { the_folder_made, another_folder, a_link, another_folder_once_looked };
  struct row {
    how by;
    at_the_name found;
  } rows[] = {{how::cancel, at_the_name::the_folder_made}, {how::stop, at_the_name::the_folder_made},
              {how::cancel, at_the_name::another_folder},  {how::stop, at_the_name::another_folder},
              {how::cancel, at_the_name::a_link},          {how::stop, at_the_name::a_link},
              {how::cancel, at_the_name::another_folder_once_looked},
              {how::stop, at_the_name::another_folder_once_looked}};
  int n = 0;
  for (const row& r : rows) {
    const std::string tag = std::to_string(n++);
    SCOPED_TRACE(std::string(name_of(r.by)) + ", row " + tag);
    const std::string parent = work.path() + "Games " + tag + "/";
    make_folders(parent);
    const std::string copy = parent + "Skyrill 9/";
    dest_dir_path = copy;
    ASSERT_TRUE(partial_copy_make());
    ASSERT_EQ(partial_copy_folder(), copy);
    make_folders(copy + "Resources/");
    write_whole_file(copy + "Resources/data.dat", "installed\n");
    const std::string theirs = work.path() + "Theirs " + tag + "/";
    if (r.found == at_the_name::another_folder_once_looked) {
      swap_once_looked::folder = copy;
      swap_once_looked::moved = parent + "moved";
      swap_once_looked::swaps = 0;
      partial_copy_looked_for_tests = swap_once_looked::swap;
    } else if (r.found != at_the_name::the_folder_made) {
      ASSERT_EQ(rename(without_slash(copy).c_str(), (parent + "moved").c_str()), 0);
      if (r.found == at_the_name::another_folder) {
        make_folders(copy);
        write_whole_file(copy + "mine.txt", "the user's own\n");
      } else {
        make_folders(theirs);
        write_whole_file(theirs + "mine.txt", "the user's own\n");
        ASSERT_EQ(symlink(theirs.c_str(), without_slash(copy).c_str()), 0);
      }
    }
    delete_by(r.by);
    partial_copy_looked_for_tests = nullptr;
    if (r.found == at_the_name::another_folder_once_looked) {
      EXPECT_EQ(swap_once_looked::swaps, 1) << "the swap was made once";
    }
    EXPECT_EQ(partial_copy_folder(), "");
    if (r.found == at_the_name::the_folder_made) {
      EXPECT_FALSE(path_exists(copy));
      EXPECT_EQ(listing(parent), "");
      EXPECT_EQ(log_count("Deleted the partial copy " + copy + "\n"), 1u) << log();
      EXPECT_EQ(log_count("WARNING: " + copy), 0u) << log();
      continue;
    }
    // What is at the name, and the folder renamed away, as they were; nothing moved aside.
    EXPECT_EQ(listing(parent), "Skyrill 9\nmoved\n");
    EXPECT_EQ(read_whole_file(parent + "moved/Resources/data.dat"), "installed\n");
    if (r.found != at_the_name::a_link) {
      EXPECT_EQ(listing(copy), "mine.txt\n");
      EXPECT_EQ(read_whole_file(copy + "mine.txt"), "the user's own\n");
    } else {
      char target[4096];
      const ssize_t length = readlink(without_slash(copy).c_str(), target, sizeof target);
      EXPECT_EQ(length > 0 ? std::string(target, static_cast<size_t>(length)) : "", theirs);
      EXPECT_EQ(listing(theirs), "mine.txt\n");
      EXPECT_EQ(read_whole_file(theirs + "mine.txt"), "the user's own\n");
    }
    const std::string warning =
        "WARNING: " + copy + " is no longer the partial copy this run made; what is there stays\n";
    EXPECT_EQ(log_count(warning), 1u) << log();
    EXPECT_EQ(log_count("Deleted the partial copy " + copy), 0u) << log();
    // Forgotten: neither delete finds anything more to do.
    partial_copy_delete(dest_dir_path);
    wizard_stop_held();
    EXPECT_EQ(log_count(warning), 1u) << log();
    EXPECT_EQ(listing(parent), "Skyrill 9\nmoved\n");
  }
}

// A stop moves the copy aside before it deletes it. Where a folder of the user's took the copy's
// name just before (so that the stop moved that folder aside instead), it goes back under its
// name; but once something else has the name, nothing is put over that: an empty folder made
// there meanwhile stays, the user's folder stays whole where the stop moved it, and the log says
// where that is.
namespace taken_once_aside {
std::string copy, aside;
void take(const std::string& moved_to) {
  aside = moved_to;
  make_folders(copy);
}
}  // namespace taken_once_aside

TEST_F(PartialCopy, AStopPutsNothingBackOverWhatTookTheNameMeanwhile) {
  const std::string parent = work.path() + "Games/";
  make_folders(parent);
  const std::string copy = parent + "Skyrill 9/";
  dest_dir_path = copy;
  ASSERT_TRUE(partial_copy_make());
  write_whole_file(copy + "data.dat", "installed\n");
  swap_once_looked::folder = copy;
  swap_once_looked::moved = parent + "moved";
  swap_once_looked::swaps = 0;
  partial_copy_looked_for_tests = swap_once_looked::swap;
  taken_once_aside::copy = copy;
  taken_once_aside::aside.clear();
  partial_copy_moved_aside_for_tests = taken_once_aside::take;
  wizard_stop_held();
  partial_copy_looked_for_tests = nullptr;
  partial_copy_moved_aside_for_tests = nullptr;
  const std::string aside = taken_once_aside::aside;
  ASSERT_FALSE(aside.empty()) << "the stop moved the folder at the name aside";
  EXPECT_EQ(listing(copy), "") << "the empty folder made at the name stays";
  EXPECT_EQ(listing(aside), "mine.txt\n");
  EXPECT_EQ(read_whole_file(aside + "mine.txt"), "the user's own\n");
  EXPECT_EQ(read_whole_file(parent + "moved/data.dat"), "installed\n");
  EXPECT_EQ(log_count("WARNING: " + copy + " was moved aside to be deleted and cannot go back under its name (error " +
                      std::to_string(EEXIST) + "); it is now " + aside + "\n"),
            1u)
      << log();
  EXPECT_EQ(log_count("Deleted the partial copy " + copy), 0u) << log();
}

// The parent picked for the copy had gone by the start, which made the folders above the copy
// again. A Cancel or a stop removes them with the copy, the deepest first, up to the first that
// the start did not make (it was there before), holds something put there meanwhile, or is not
// the folder made any more (another empty folder took its name); that one stays, and so does
// every folder above it.
TEST_F(PartialCopy, TheFoldersTheStartMadeAboveTheCopyGoWhileEmpty) {
  enum class meanwhile { nothing, a_file_in_gone, games_swapped };
  struct row {
    how by;
    bool gone_was_there;  // the start found "Gone/" and made only "Games/" in it
    meanwhile then;
    const char* left;     // what is left in the picked parent's volume folder
  } rows[] = {
      {how::cancel, false, meanwhile::nothing, ""},
      {how::stop, false, meanwhile::nothing, ""},
      {how::cancel, true, meanwhile::nothing, "Gone\n"},
      {how::stop, true, meanwhile::nothing, "Gone\n"},
      {how::cancel, false, meanwhile::a_file_in_gone, "Gone\n"},
      {how::stop, false, meanwhile::games_swapped, "Gone\n"},
  };
  int n = 0;
  for (const row& r : rows) {
    const std::string tag = std::to_string(n++);
    SCOPED_TRACE(std::string(name_of(r.by)) + ", row " + tag);
    const std::string top = work.path() + "Volume " + tag + "/";
    make_folders(top);
    if (r.gone_was_there) make_folders(top + "Gone/");
    const std::string copy = top + "Gone/Games/Skyrill 9/";
    dest_dir_path = copy;
    ASSERT_TRUE(partial_copy_make());
    make_folders(copy + "Resources/");
    write_whole_file(copy + "Resources/data.dat", "installed\n");
    if (r.then == meanwhile::a_file_in_gone) write_whole_file(top + "Gone/notes.txt", "the user's own\n");
    if (r.then == meanwhile::games_swapped) {
      // The copy with the folder made above it, moved back under a new "Games" folder.
      ASSERT_EQ(rename((top + "Gone/Games").c_str(), (top + "Gone/Games made").c_str()), 0);
      make_folders(top + "Gone/Games/");
      ASSERT_EQ(rename((top + "Gone/Games made/Skyrill 9").c_str(), without_slash(copy).c_str()), 0);
      ASSERT_EQ(rmdir((top + "Gone/Games made").c_str()), 0);
    }
    delete_by(r.by);
    EXPECT_FALSE(path_exists(copy));
    EXPECT_EQ(log_count("Deleted the partial copy " + copy + "\n"), 1u) << log();
    EXPECT_EQ(listing(top), r.left);
    if (r.then == meanwhile::a_file_in_gone) {
      EXPECT_EQ(listing(top + "Gone/"), "notes.txt\n");
    } else if (r.then == meanwhile::games_swapped) {
      EXPECT_EQ(listing(top + "Gone/"), "Games\n");
      EXPECT_EQ(listing(top + "Gone/Games/"), "");
    } else if (r.gone_was_there) {
      EXPECT_EQ(listing(top + "Gone/"), "");
    }
  }
}

}  // namespace
