#include "files/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <thread>
#include <vector>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "files/held_folder.h"
#include "platform/folders.h"
#include "support/deep_tree.h"
#include "support/fifo_guard.h"
#include "support/other_user.h"
#include "support/shell_double.h"

namespace {

TEST(CopyFile, SizesAroundTheBufferModesAndFailures) {
  temp_tree t;
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537),
                      size_t(131072), size_t(5 << 20)}) {
    SCOPED_TRACE(size);
    std::string src = t.write("src.bin", random_bytes(size, static_cast<unsigned>(size)));
    chmod(src.c_str(), 0751);
    std::string dst = t.path() + "dst.bin";
    ASSERT_EQ(copy_file(src, dst), 0);
    EXPECT_EQ(run_process({"cmp", src, dst}).exit_code, 0);
    EXPECT_EQ(mode_of(dst), 0751u);
  }
  std::string dst = t.write("keep.bin", "old bytes");
  EXPECT_EQ(copy_file(t.path() + "missing", dst), 2);
  EXPECT_EQ(read_whole_file(dst), "old bytes");
  EXPECT_EQ(copy_file(dst, t.path() + "no/such/folder/x"), 2);
  // A full disk must never read as a finished copy.
  std::string big = t.write("big.bin", random_bytes(200000, 1));
  EXPECT_EQ(copy_file(big, "/dev/full"), ENOSPC);
  std::string small = t.write("small.bin", "x");
  EXPECT_EQ(copy_file(small, "/dev/full"), ENOSPC);
}

// The copy into a new file makes it, or leaves whatever has the name alone: a file, a link to
// another file (never written through), a link to nowhere (nothing made where it points).
TEST(CopyFile, IntoANewFileNeverWritesThroughWhatHasTheName) {
  temp_tree t;
  const std::string src = t.write("src.bin", "the archive");
  const std::string victim = t.write("victim.txt", "the user's");
  struct row {
    const char* name;
    int code;
  } rows[] = {{"new.bin", 0}, {"a file", EEXIST}, {"to victim", EEXIST}, {"to nowhere", EEXIST}};
  t.write("a file", "was here");
  ASSERT_EQ(symlink(victim.c_str(), (t.path() + "to victim").c_str()), 0);
  ASSERT_EQ(symlink((t.path() + "nowhere").c_str(), (t.path() + "to nowhere").c_str()), 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(copy_file_new(src, t.path() + r.name), r.code);
  }
  EXPECT_EQ(read_whole_file(t.path() + "new.bin"), "the archive");
  EXPECT_EQ(read_whole_file(t.path() + "a file"), "was here");
  EXPECT_EQ(read_whole_file(victim), "the user's");
  EXPECT_FALSE(path_exists(t.path() + "nowhere"));
  EXPECT_EQ(copy_file_new(t.path() + "missing", t.path() + "other.bin"), 2);
  EXPECT_FALSE(path_exists(t.path() + "other.bin"));
}

// A copy into a new file takes no more than its bound. A source whose size says it is longer is
// refused before anything is made; one that turns out longer as it is read (a file of /proc says
// it holds nothing) is cut at the bound, never written past it. One of exactly the bound is whole.
TEST(CopyFile, IntoANewFileTakesNoMoreThanItsBound) {
  temp_tree t;
  const std::string src = t.write("archive.zip", random_bytes(100000, 3));
  EXPECT_EQ(copy_file_new(src, t.path() + "exact.zip", 100000), 0);
  EXPECT_EQ(read_whole_file(t.path() + "exact.zip"), read_whole_file(src));
  EXPECT_EQ(copy_file_new(src, t.path() + "longer.zip", 99999), err_longer_than_listed);
  EXPECT_FALSE(path_exists(t.path() + "longer.zip"));
  struct stat st;
  ASSERT_EQ(stat("/proc/self/status", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(copy_file_new("/proc/self/status", t.path() + "status", 10), err_longer_than_listed);
  ASSERT_EQ(stat((t.path() + "status").c_str(), &st), 0);
  EXPECT_LE(st.st_size, 10);
}

// A failed open gives the system's reason, whichever file it is: a source the user may not read
// is no missing file (EACCES, not ENOENT), nor is a destination in a folder the user may not
// write. Something at the source's name that is no file is refused without a read, and without
// an open that waits (a FIFO); nothing is made.
TEST(CopyFile, AFailedOpenGivesItsOwnReason) {
  temp_tree t;
  const std::string folder = t.path() + "disc/";
  const std::string unreadable = t.write("disc/unreadable.zip", "the archive");
  const std::string readable = t.write("disc/readable.zip", "the archive");
  t.write("disc/closed/placeholder", "");
  if (!other_user::give_tree(t.path(), folder)) GTEST_SKIP() << "the temporary folder is closed to other users";
  ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
  ASSERT_EQ(chmod((folder + "closed").c_str(), 0555), 0);
  EXPECT_EQ(other_user::run_bound_by_permissions([&] { return copy_file_new(unreadable, folder + "copy.zip"); }),
            EACCES);
  EXPECT_EQ(other_user::run_bound_by_permissions([&] { return copy_file(readable, folder + "closed/copy.zip"); }),
            EACCES);
  EXPECT_FALSE(path_exists(folder + "copy.zip"));
  EXPECT_FALSE(path_exists(folder + "closed/copy.zip"));

  ASSERT_EQ(symlink("/dev/zero", (t.path() + "zero.zip").c_str()), 0);
  ASSERT_EQ(mkfifo((t.path() + "fifo.zip").c_str(), 0644), 0);
  for (const char* name : {"zero.zip", "fifo.zip"}) {
    SCOPED_TRACE(name);
    fifo_guard guard(t.path() + name);
    // Bounded, so that a copy that did read the device could not fill the disk.
    EXPECT_EQ(copy_file_new(t.path() + name, t.path() + "copy of " + name, 1 << 20), err_not_regular_file);
    if (std::string(name) == "fifo.zip") {
      EXPECT_EQ(copy_file(t.path() + name, t.path() + "copy of " + name), err_not_regular_file);
    }
    EXPECT_FALSE(guard.released()) << "the copy waited for a writer";
    EXPECT_FALSE(path_exists(t.path() + "copy of " + name));
  }
}

// A tree as users have them: blanks, UTF-8, dot-files, links to a file and to a folder outside.
struct user_tree {
  temp_tree t;
  std::string root = t.path() + "tree/";
  std::string outside = t.path() + "outside/";
  user_tree() {
    t.write("tree/a file.txt", "one");
    t.write("tree/.hidden", "dot");
    t.write("tree/sub/\xC3\xA9t\xC3\xA9/deep.bin", random_bytes(70000, 2));
    t.write("tree/sub/.config/settings", "s");
    t.write("outside/precious.txt", "keep me");
    symlink("a file.txt", (root + "to file").c_str());
    symlink(outside.c_str(), (root + "sub/to folder").c_str());
  }
};

TEST(TreeOperations, CopyKeepsDotFilesAndLinksAsLinks) {
  user_tree u;
  std::string copy = u.t.path() + "copy/";
  ASSERT_EQ(copy_file_recursive(u.root, copy), 0);
  EXPECT_EQ(list_tree(copy), list_tree(u.root));
  EXPECT_EQ(read_whole_file(copy + ".hidden"), "dot");
  EXPECT_EQ(md5sum_of(copy + "sub/\xC3\xA9t\xC3\xA9/deep.bin"), md5sum_of(u.root + "sub/\xC3\xA9t\xC3\xA9/deep.bin"));
  std::string text;
  ASSERT_EQ(is_sim_link(copy + "sub/to folder", &text), 1);
  EXPECT_EQ(text, u.outside);
  ASSERT_EQ(is_sim_link(copy + "to file", &text), 1);
  EXPECT_EQ(text, "a file.txt");
  // An unreadable source folder is a failure, not an empty copy.
  EXPECT_EQ(copy_file_recursive(u.t.path() + "missing/", u.t.path() + "copy2/"), ENOENT);
}

TEST(TreeOperations, DeleteRemovesLinksButNeverWhatTheyPointAt) {
  user_tree u;
  // Asked to delete a link to a folder as if it were the folder: refused, nothing goes.
  EXPECT_EQ(recursive_delete_folder(u.root + "sub/to folder/"), ENOTDIR);
  EXPECT_EQ(read_whole_file(u.outside + "precious.txt"), "keep me");
  // A FIFO in the tree is removed as itself; opening it would wait for a writer for ever.
  ASSERT_EQ(mkfifo((u.root + "sub/a fifo").c_str(), 0644), 0);
  ASSERT_EQ(recursive_delete_folder(u.root), 0);
  EXPECT_FALSE(path_exists(u.root));
  EXPECT_EQ(read_whole_file(u.outside + "precious.txt"), "keep me");
  EXPECT_EQ(recursive_delete_folder(u.t.path() + "missing/"), ENOENT);
  // A path without the folder mark is the listing's fatal misuse alert.
  shell_double::reset();
  recursive_delete_folder(u.outside.substr(0, u.outside.size() - 1));
  ASSERT_EQ(shell_double::alerts().size(), 1u);
  EXPECT_EQ(shell_double::alerts()[0].lines[0], "Working path does not appear to be a directory!");
  EXPECT_EQ(shell_double::alerts()[0].type, 2);
  EXPECT_TRUE(path_exists(u.outside + "precious.txt"));
}

// A folder of the tree is moved aside and a link to the user's folder put at its name while the
// delete works: just after the delete opened the folder named "opened", the folder "swapped"
// goes. Nothing of the user's folder goes, at any level; what was moved aside is emptied only
// where it is the folder the delete had opened. A link at the top's own name stays (it is not the
// folder asked for); one below is removed as itself.
namespace swap_in_tree {
std::string opened_at, swap_from, aside, to;
int swaps = 0;
void swap(const std::string& folder) {
  if (folder != opened_at || swaps++) return;
  const std::string from = swap_from.substr(0, swap_from.size() - 1);
  if (rename(from.c_str(), aside.c_str()) != 0 || symlink(to.c_str(), from.c_str()) != 0) swaps = -100;
}
}  // namespace swap_in_tree

TEST(TreeOperations, AFolderSwappedForALinkMidwayLeadsTheDeleteNowhere) {
  struct row {
    const char* what;
    const char* opened;   // below the tree's folder; "" for the folder itself
    const char* swapped;  // the same
    int code;
    std::vector<std::string> aside_left;  // what stays of the folder moved aside
    bool link_stays;
  } rows[] = {
      {"the folder itself, once opened", "", "", ENOTDIR, {}, true},
      {"a folder below, before it is listed", "", "sub/", 0, {"deep/", "deep/b.txt", "keep.txt"}, false},
      {"a folder below, once it is opened", "sub/", "sub/", 0, {}, false},
      {"a folder two below, once its parent is opened", "sub/", "sub/deep/", 0, {"b.txt"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_tree t;
    const std::string tree = t.path() + "tree/", victim = t.path() + "victim/";
    t.write("tree/a.txt", "a");
    t.write("tree/sub/keep.txt", "k");
    t.write("tree/sub/deep/b.txt", "b");
    t.write("victim/precious.txt", "keep me");
    t.write("victim/sub/deep.txt", "keep me too");
    t.write("victim/sub/deep/b.txt", "the user's b");
    const std::vector<std::string> victim_before = list_tree(victim);
    swap_in_tree::opened_at = tree + r.opened;
    swap_in_tree::swap_from = tree + r.swapped;
    swap_in_tree::aside = t.path() + "aside";
    swap_in_tree::to = victim;
    swap_in_tree::swaps = 0;
    tree_folder_opened_for_tests = swap_in_tree::swap;
    const int code = recursive_delete_folder(tree);
    tree_folder_opened_for_tests = nullptr;
    EXPECT_EQ(swap_in_tree::swaps, 1) << "the swap was made once";
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(list_tree(victim), victim_before);
    EXPECT_EQ(read_whole_file(victim + "precious.txt"), "keep me");
    EXPECT_EQ(read_whole_file(victim + "sub/deep/b.txt"), "the user's b");
    EXPECT_EQ(list_tree(t.path() + "aside/"), r.aside_left);
    const std::string link = swap_in_tree::swap_from.substr(0, swap_in_tree::swap_from.size() - 1);
    EXPECT_EQ(is_sim_link(link), r.link_stays ? 1 : 0);
    if (!r.link_stays) {
      EXPECT_FALSE(path_exists(tree));
    }
  }
}

// A tree deeper than the process may hold descriptors, and deeper than a path can name, goes under
// the usual limit of 1,024 open descriptors, by path and held inside a held folder, each of its
// folders shown to the hook once by its path. Nothing a link in it leads to is touched. Once the
// delete is far below a shallow folder of the tree, that folder is moved out of the tree and
// something put at its name: a link goes as itself, and nothing it leads to; a folder of the
// user's stays with everything in it (a link named as the tree's folders too), and the delete
// stops there (ENOTEMPTY, as at the name of a folder it has emptied).
namespace deep_swap {
enum class put { nothing, link_to_outside, users_folder };
put what = put::nothing;
std::string opened_at, swapped, aside, users_folder, outside, deepest;
int opened = 0, swaps = 0;
void opened_hook(const std::string& folder) {
  ++opened;
  if (folder.size() > deepest.size()) deepest = folder;
  if (what == put::nothing || folder != opened_at || swaps++) return;
  const std::string name = swapped.substr(0, swapped.size() - 1);
  const bool put_there = rename(name.c_str(), aside.c_str()) == 0 &&
                         (what == put::link_to_outside ? symlink(outside.c_str(), name.c_str())
                                                       : rename(users_folder.c_str(), name.c_str())) == 0;
  if (!put_there) swaps = -100;
}
}  // namespace deep_swap

TEST(TreeOperations, ATreeDeeperThanTheDescriptorLimitGoesWithoutFollowingALink) {
  using deep_swap::put;
  enum class way { by_path, held_inside };
  struct row {
    const char* what;
    const char* folder_name;  // of every folder in the chain
    bool past_path_max;
    way delete_by;
    put swap;  // at level 3's name, once the delete has opened level 1,000
    int code;
  } rows[] = {
      {"1,100 levels, the deepest past PATH_MAX, by path", "deep", true, way::by_path, put::nothing, 0},
      {"the same, held inside a held folder", "deep", true, way::held_inside, put::nothing, 0},
      {"a link to the user's folder put at a shallow folder's name", "d", false, way::by_path, put::link_to_outside, 0},
      {"a folder of the user's put at a shallow folder's name", "d", false, way::by_path, put::users_folder, ENOTEMPTY},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    deep_tree::chain tree(1100, r.folder_name);
    ASSERT_TRUE(tree.made);
    ASSERT_EQ(tree.past_path_max(), r.past_path_max);
    tree.t.write("users/mine.txt", "the user's");
    ASSERT_EQ(symlink("mine.txt", (tree.t.path() + "users/" + r.folder_name).c_str()), 0);
    held_folder scratch;
    ASSERT_EQ(scratch.hold(tree.t.path()), 0);
    deep_swap::what = r.swap;
    deep_swap::opened_at = tree.below(1000);
    deep_swap::swapped = tree.below(3);
    deep_swap::aside = tree.t.path() + "aside";
    deep_swap::users_folder = tree.t.path() + "users";
    deep_swap::outside = tree.outside;
    deep_swap::deepest.clear();
    deep_swap::opened = deep_swap::swaps = 0;
    int code = -1;
    {
      deep_tree::usual_descriptor_limit limit;
      ASSERT_TRUE(limit.lowered());
      tree_folder_opened_for_tests = deep_swap::opened_hook;
      held_folder held_tree;
      switch (r.delete_by) {
        case way::by_path: code = recursive_delete_folder(tree.root); break;
        case way::held_inside:
          code = scratch.hold_inside("tree", &held_tree);
          if (code == 0) code = scratch.remove_held_inside("tree", held_tree);
          break;
      }
      tree_folder_opened_for_tests = nullptr;
    }
    EXPECT_EQ(code, r.code);
    tree.expect_outside_untouched();
    if (r.swap == put::users_folder) {
      EXPECT_EQ(read_whole_file(deep_swap::swapped + "mine.txt"), "the user's");
      EXPECT_EQ(list_tree(deep_swap::swapped), (std::vector<std::string>{"d", "mine.txt"}));
    } else {
      EXPECT_FALSE(path_exists(tree.root));
    }
    if (r.swap == put::nothing) {
      EXPECT_EQ(deep_swap::opened, tree.depth + 1) << "each folder is shown once";
      EXPECT_EQ(deep_swap::deepest, tree.below(tree.depth));
    } else {
      EXPECT_EQ(deep_swap::swaps, 1) << "the swap was made once";
    }
  }
}

// The tree delete bound to a folder's identity goes only while the path leads to the very folder
// known by it. Another folder's identity, or none, is ESTALE and every file stays. A link at the
// path is refused (ENOTDIR) and stays, even given the identity of the folder it leads to, which
// is untouched. A folder of the user's put at the name after the delete opened the tree stays
// (ESTALE), while the tree it opened is emptied where it was moved.
namespace swap_in_tree_if {
std::string opened_at, aside;
int swaps = 0;
void swap(const std::string& folder) {
  if (folder != opened_at || swaps++) return;
  const std::string name = folder.substr(0, folder.size() - 1);
  if (rename(name.c_str(), aside.c_str()) != 0 || mkdir(name.c_str(), 0755) != 0) swaps = -100;
}
}  // namespace swap_in_tree_if

TEST(TreeOperations, DeleteIfGoesOnlyWhileThePathLeadsToTheFolderKnown) {
  enum class known_by { the_tree, another_folder, nothing };
  struct row {
    const char* what;
    bool link_at_path;  // the path is a link to the tree
    known_by id;
    bool swapped_once_opened;
    int code;
  } rows[] = {
      {"the tree by its own identity", false, known_by::the_tree, false, 0},
      {"the tree by another folder's identity", false, known_by::another_folder, false, ESTALE},
      {"the tree by no identity", false, known_by::nothing, false, ESTALE},
      {"a link to the tree by the tree's identity", true, known_by::the_tree, false, ENOTDIR},
      {"the tree swapped for a folder of the user's once opened", false, known_by::the_tree, true, ESTALE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    user_tree u;
    const std::string other = u.t.path() + "other/";
    u.t.write("other/mine.txt", "the user's");
    const std::string link = u.t.path() + "link";
    ASSERT_EQ(symlink(u.root.c_str(), link.c_str()), 0);
    const std::vector<std::string> tree_before = list_tree(u.root);
    ASSERT_FALSE(tree_before.empty());
    const folder_identity identity = r.id == known_by::the_tree         ? identity_of_folder(u.root)
                                     : r.id == known_by::another_folder ? identity_of_folder(other)
                                                                        : folder_identity{};
    ASSERT_EQ(identity.known(), r.id != known_by::nothing);
    swap_in_tree_if::opened_at = u.root;
    swap_in_tree_if::aside = u.t.path() + "aside";
    swap_in_tree_if::swaps = 0;
    if (r.swapped_once_opened) tree_folder_opened_for_tests = swap_in_tree_if::swap;
    const int code = recursive_delete_folder_if(r.link_at_path ? link + "/" : u.root, identity);
    tree_folder_opened_for_tests = nullptr;
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(read_whole_file(other + "mine.txt"), "the user's");
    EXPECT_EQ(read_whole_file(u.outside + "precious.txt"), "keep me");
    EXPECT_EQ(is_sim_link(link), 1) << "the link beside the tree stays";
    if (r.swapped_once_opened) {
      EXPECT_EQ(swap_in_tree_if::swaps, 1) << "the swap was made once";
      EXPECT_EQ(dir_exists(u.root), 1) << "the user's folder at the name stays";
      EXPECT_EQ(list_tree(u.root), std::vector<std::string>{});
      EXPECT_EQ(dir_exists(u.t.path() + "aside/"), 1);
      EXPECT_EQ(list_tree(u.t.path() + "aside/"), std::vector<std::string>{}) << "the tree opened was emptied";
    } else if (r.code == 0) {
      EXPECT_FALSE(path_exists(u.root));
    } else {
      EXPECT_EQ(list_tree(u.root), tree_before);
      EXPECT_EQ(read_whole_file(u.root + "a file.txt"), "one");
    }
  }
}

// The tree delete lists the folder it deletes and removes its name: a parent that may be written
// and searched but not read is enough (a Cancel of a new copy made in such a folder, say).
TEST(TreeOperations, AParentThatMayBeWrittenButNotReadIsEnough) {
  const bool by_identity[] = {false, true};
  for (bool checked : by_identity) {
    SCOPED_TRACE(checked ? "recursive_delete_folder_if" : "recursive_delete_folder");
    temp_tree t;
    const std::string parent = t.path() + "p/", folder = parent + "c/";
    t.write("p/c/a.txt", "a");
    t.write("p/c/sub/b.txt", "b");
    t.write("p/stays.txt", "stays");
    const folder_identity made = identity_of_folder(folder);
    if (!other_user::give_tree(t.path(), parent)) GTEST_SKIP() << "the temporary folder is closed to other users";
    ASSERT_EQ(chmod(parent.c_str(), 0300), 0);
    const int code = other_user::run_bound_by_permissions(
        [&] { return checked ? recursive_delete_folder_if(folder, made) : recursive_delete_folder(folder); });
    chmod(parent.c_str(), 0755);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(path_exists(folder));
    EXPECT_EQ(read_whole_file(parent + "stays.txt"), "stays");
  }
}

// Paths that would take far more than a folder of ours with them are refused, whatever their
// spelling: the empty path (the current folder, the program's own while it runs) and the home
// folder. Nothing in them is touched.
TEST(TreeOperations, DeleteRefusesTheCurrentAndTheHomeFolder) {
  temp_tree t;
  const std::string home = t.path() + "home/";
  t.write("home/notes.txt", "mine");
  t.write("home/sub/deeper.txt", "mine too");
  const char* old_home = getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", (t.path() + "home").c_str(), 1);
  struct row {
    std::string path;
    int code;
  } rows[] = {
      {"", EINVAL},
      {home, EPERM},
      {home + "./", EPERM},
      {home + "sub/../", EPERM},
      {t.path() + "home//", EPERM},
  };
  {
    current_folder_guard here(home);
    for (const row& r : rows) {
      SCOPED_TRACE(r.path);
      EXPECT_EQ(recursive_delete_folder(r.path), r.code);
      EXPECT_EQ(read_whole_file(home + "notes.txt"), "mine");
      EXPECT_EQ(read_whole_file(home + "sub/deeper.txt"), "mine too");
    }
  }
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
  // A folder inside the home folder is an ordinary folder.
  EXPECT_EQ(recursive_delete_folder(home + "sub/"), 0);
  EXPECT_FALSE(path_exists(home + "sub"));
}

// The root folder, tried inside a folder made the root of a child process, so that a failure
// costs only that folder.
TEST(TreeOperations, DeleteRefusesTheRootFolder) {
  temp_tree t;
  t.write("root/etc/settings", "keep");
  t.write("root/top.txt", "keep");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chroot((t.path() + "root").c_str()) != 0 || chdir("/") != 0) _exit(77);
    for (const char* path : {"/", "//", "/etc/../", "/./"})
      if (recursive_delete_folder(path) != EPERM) _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no right to change the root folder here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_whole_file(t.path() + "root/etc/settings"), "keep");
  EXPECT_EQ(read_whole_file(t.path() + "root/top.txt"), "keep");
}

TEST(FileOperations, CreateDeleteRenameAndQueries) {
  temp_tree t;
  std::string d = t.path() + "made";
  EXPECT_EQ(make_folder(d + "/"), 0);
  EXPECT_EQ(make_folder(d), EEXIST);
  EXPECT_EQ(make_folder(t.path() + "a/b/c"), ENOENT);
  EXPECT_EQ(dir_exists(d + "/"), 1);
  EXPECT_EQ(file_exists(d), 0);
  t.write("made/x", "x");
  EXPECT_EQ(delete_file(""), 2);
  EXPECT_EQ(delete_file(d + "/"), ENOTEMPTY);
  EXPECT_STREQ(sErrFile, "files/file_ops.cpp");
  EXPECT_EQ(rename_file(d + "/", "x", "y"), 0);
  EXPECT_EQ(file_exists(d + "/y"), 1);
  EXPECT_EQ(rename_file(d + "/", "x", "z"), ENOENT);
  EXPECT_EQ(delete_file(d + "/y"), 0);
  EXPECT_EQ(delete_file(d + "/"), 0);
  EXPECT_EQ(dir_exists(d), 0);

  EXPECT_EQ(APL_file_size(t.path()), -1);
  EXPECT_EQ(APL_file_size(t.path() + "missing"), -1);
  EXPECT_EQ(APL_file_size(t.write("empty", "")), 0);
  std::string sparse = t.path() + "sparse";
  ASSERT_EQ(run_process({"truncate", "-s", "3G", sparse}).exit_code, 0);
  EXPECT_EQ(APL_file_size(sparse), int64_t(3) << 30);

  std::string f = t.write("exe", "#!/bin/sh\n");
  chmod(f.c_str(), 0600);
  EXPECT_EQ(make_file_executable(f), 0);
  EXPECT_EQ(mode_of(f), 0755u);
  EXPECT_EQ(make_file_executable(t.path() + "missing"), ENOENT);

  std::string long_text(3000, 'L');  // far beyond the old 499-byte buffer
  symlink(long_text.c_str(), (t.path() + "long link").c_str());
  std::string text;
  EXPECT_EQ(is_sim_link(t.path() + "long link", &text), 1);
  EXPECT_EQ(text, long_text);
  EXPECT_EQ(is_sim_link(f, &text), 0);
  EXPECT_EQ(file_exists(t.path() + "long link"), 1);
}

// An executable the update makes is the user's as a folder it makes is: 0777 less the umask, and
// the owner able to read, write and run it even where the umask would take those bits.
TEST(FileOperations, AnExecutableTakesTheUsersBitsAndTheOwnersAlways) {
  temp_tree t;
  std::vector<folder_umask_row> rows(std::begin(folder_umask_rows), std::end(folder_umask_rows));
  rows.insert(rows.end(), std::begin(owner_taking_umask_rows), std::end(owner_taking_umask_rows));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(umask_shown(rows[i].mask));
    const std::string f = t.write("exe " + std::to_string(i), "#!/bin/sh\n");
    chmod(f.c_str(), 0600);
    {
      umask_for_test mask(rows[i].mask);
      EXPECT_EQ(make_file_executable(f), 0);
    }
    EXPECT_EQ(mode_of(f), rows[i].folder);
  }
}

// A folder made by path or inside an open folder is the user's: 0777 less the umask, and the
// owner's own bits always, even where the umask would take them.
TEST(FileOperations, AFolderMadeTakesTheUsersBitsAndTheOwnersAlways) {
  temp_tree t;
  const int top = open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  std::vector<folder_umask_row> rows(std::begin(folder_umask_rows), std::end(folder_umask_rows));
  rows.insert(rows.end(), std::begin(owner_taking_umask_rows), std::end(owner_taking_umask_rows));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(umask_shown(rows[i].mask));
    const std::string by_path = "by path " + std::to_string(i), inside = "inside " + std::to_string(i);
    {
      umask_for_test mask(rows[i].mask);
      EXPECT_EQ(make_folder(t.path() + by_path + "/"), 0);
      EXPECT_EQ(make_folder_at(top, inside), 0);
    }
    EXPECT_EQ(mode_of(t.path() + by_path), rows[i].folder);
    EXPECT_EQ(mode_of(t.path() + inside), rows[i].folder);
  }
  close(top);
}

TEST(FileMd5, MatchesMd5sumOnEveryShape) {
  temp_tree t;
  for (size_t size : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(64), size_t(1 << 20),
                      size_t(100 << 20) + 13}) {
    SCOPED_TRACE(size);
    std::string f = t.write("f" + std::to_string(size), random_bytes(size, 9));
    std::string digest;
    ASSERT_EQ(calc_file_md5(f, digest), 0);
    EXPECT_EQ(digest, md5sum_of(f));
    unlink(f.c_str());
  }
  std::string digest;
  ASSERT_EQ(calc_file_md5(t.write("empty", ""), digest), 0);
  EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");

  symlink("some/target text", (t.path() + "link").c_str());
  ASSERT_EQ(calc_file_md5(t.path() + "link", digest), 0);
  EXPECT_EQ(digest, run_process({"md5sum"}, "some/target text").out.substr(0, 32));

  digest = "unchanged";
  EXPECT_EQ(calc_file_md5(t.path() + "missing", digest), 20006);
  EXPECT_EQ(calc_file_md5("RESOURCE:no such resource", digest), 20006);
  EXPECT_EQ(digest, "unchanged");
  shell_double::reset();
  EXPECT_EQ(calc_file_md5(t.path() + "a\\b", digest), 20006);
  ASSERT_EQ(shell_double::alerts().size(), 1u);
  EXPECT_EQ(shell_double::alerts()[0].lines[1], "I got a bad dirchar! I only want '/'!");
  EXPECT_EQ(digest, "unchanged");
  // ':' is an ordinary character in Linux names.
  std::string colon = t.write("a:b", "abc");
  ASSERT_EQ(calc_file_md5(colon, digest), 0);
  EXPECT_EQ(digest, "900150983cd24fb0d6963f7d28e17f72");
}

// What is no regular file has no digest: a folder, and a FIFO planted under a file's name, which
// once held the digest at its open until a writer came.
TEST(FileMd5, NoDigestOfAFolderOrAFifo) {
  temp_tree t;
  ASSERT_EQ(mkfifo((t.path() + "pipe").c_str(), 0600), 0);
  make_folder(t.path() + "folder");
  for (const char* name : {"pipe", "folder"}) {
    std::string digest = "unchanged";
    EXPECT_EQ(calc_file_md5(t.path() + name, digest), 20006) << name;
    EXPECT_FALSE(md5_of_regular_file(t.path() + name, &digest)) << name;
    EXPECT_EQ(digest, "unchanged");
  }
}

TEST(FileMd5, ThreadsDigestAtOnce) {
  temp_tree t;
  std::vector<std::string> files, want(8), got(8);
  for (int i = 0; i < 8; ++i) files.push_back(t.write("f" + std::to_string(i), random_bytes(3 << 20, i)));
  for (int i = 0; i < 8; ++i) want[i] = md5sum_of(files[i]);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { calc_file_md5(files[i], got[i]); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(got, want);
}

uint64_t df_field(const std::string& path, const char* field) {
  auto r = run_process({"df", "-B1", std::string("--output=") + field, path});
  auto nl = r.out.find('\n');
  return std::stoull(r.out.substr(nl + 1));
}

TEST(FreeSpace, OfTheVolumeThatHoldsThePath) {
  temp_tree t;
  for (const std::string& path :
       std::vector<std::string>{t.path(), t.path() + "not made yet/deeper/", "/dev/shm/"}) {
    SCOPED_TRACE(path);
    uint64_t total = 0, free_bytes = 0;
    ASSERT_EQ(get_free_space(path, &total, &free_bytes), 0);
    std::string probe = path_exists(path) ? path : t.path();
    EXPECT_EQ(total, df_field(probe, "size"));
    // Free space moves while other programs (and other tests, which fetch and unpack files of
    // hundreds of MB) write; the exact total above already tells the volumes apart.
    EXPECT_NEAR(double(free_bytes), double(df_field(probe, "avail")), 2048.0 * (1 << 20));
  }
  uint64_t untouched = 7;
  EXPECT_EQ(get_free_space("/", nullptr, &untouched), 0);
  EXPECT_NE(untouched, 7u);
}

// launch_app ends its process, so each case runs in a forked child.
struct launch_result {
  int status;
  std::string record;
};

launch_result launch_in_child(const std::string& app, const std::string& folder, int finish,
                              const std::string& record) {
  pid_t pid = fork();
  if (pid == 0) {
    // Descriptors a careless library might open without close-on-exec.
    int log = open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    (void)log;
    (void)sock;
    int rc = launch_app(app, folder, finish);
    _exit(100 + rc);  // only reached when the start failed
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The launched helper may still be writing its record.
  holds_within([&] { return !read_whole_file(record + ".done").empty(); });
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_whole_file(record + ".args")};
}

TEST(Launch, StartsWithArgumentsAndReportsAFailedStart) {
  temp_tree t;
  std::string record = t.path() + "record";
  std::string helper = t.write("helper", "#!/bin/sh\n"
                                         "for a in \"$0\" \"$@\"; do echo \"$a\"; done > " + record + ".args\n"
                                         "ls -l /proc/self/fd/ >> " + record + ".args\n"
                                         "echo done > " + record + ".done\n");
  chmod(helper.c_str(), 0755);
  auto r = launch_in_child(helper, "/some folder/", 0, record);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.record.substr(0, r.record.find("total")), helper + "\n-path\n/some folder/\n");
  // Neither the log-like file nor the socket reached the new program.
  EXPECT_EQ(r.record.find(record + "\n"), std::string::npos) << r.record;
  EXPECT_EQ(r.record.find("socket:"), std::string::npos) << r.record;

  unlink((record + ".done").c_str());
  r = launch_in_child(helper, "", 1, record);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.record.substr(0, r.record.find("total")), helper + "\n");

  // A bundle folder resolves to its executable.
  unlink((record + ".done").c_str());
  make_folders(t.path() + "Bundle.app/");
  copy_file(helper, t.path() + "Bundle.app/" + launch_bundle_executable);
  r = launch_in_child(t.path() + "Bundle.app/", "", 0, record);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.record.substr(0, r.record.find("total")),
            t.path() + "Bundle.app/" + launch_bundle_executable + "\n");

  // Failed starts come back to the caller, which goes on running.
  std::string plain = t.write("not executable", "#!/bin/sh\n");
  chmod(plain.c_str(), 0644);
  EXPECT_EQ(launch_in_child(plain, "", 1, record).status, 100 + EACCES);
  EXPECT_EQ(launch_in_child(t.path() + "missing", "", 1, record).status, 100 + ENOENT);
  std::string junk = t.write("junk", std::string("\x7f" "ELF garbage", 12));
  chmod(junk.c_str(), 0755);
  EXPECT_EQ(launch_in_child(junk, "", 1, record).status, 100 + ENOEXEC);
}

// Starting another program ends this one without its exit handlers: the run's private temporary
// folder (a partial download in it) and the folder of the disc relaunch's copy it runs from go
// before the end.
TEST(Launch, TheTemporaryFoldersGoBeforeTheProgramEnds) {
  temp_tree t;
  const std::string tmp = t.path() + "tmp/";
  make_folders(tmp);
  std::string helper = t.write("helper", "#!/bin/sh\necho done > " + t.path() + "record.done\n");
  chmod(helper.c_str(), 0755);
  const std::string copy = t.write("tmp/skyrill-Rl4nch/Installer/skyrill-installer", "");
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", tmp.c_str(), 1);
    platform_set_executable_path(copy);
    if (!platform_adopt_launch_folder()) _exit(20);
    std::string own;
    if (!platform_temp_folder(&own)) _exit(21);
    write_whole_file(own + "0.zip", "part of a download");
    launch_app(helper, "", 0);
    _exit(22);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(run_process({"ls", "-A", tmp}).out, "");
  EXPECT_TRUE(holds_within([&] { return path_exists(t.path() + "record.done"); })) << "the program started";
}

}  // namespace
