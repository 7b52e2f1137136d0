#include "files/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "files/archive_fixtures.h"
#include "support/link_swap.h"
#include "support/other_user.h"

namespace {

// A folder with the user's files, and the work folder whose name will lead to it.
struct swapped_work {
  temp_tree t;
  std::string work = t.path() + "work/";
  std::string victim = t.path() + "victim/";
  swapped_work() {
    t.write("victim/precious.txt", "keep me");
    t.write("victim/inner/mine.txt", "mine");
    make_folders(work);
  }
  // The held folder moves aside and a link to the victim takes its name.
  void swap(const std::string& folder) {
    const std::string from = folder.substr(0, folder.size() - 1);
    ASSERT_EQ(rename(from.c_str(), (from + " aside").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), from.c_str()), 0);
  }
  void expect_victim_untouched() {
    EXPECT_EQ(list_tree(victim), (std::vector<std::string>{"inner/", "inner/mine.txt", "precious.txt"}));
    EXPECT_EQ(read_whole_file(victim + "precious.txt"), "keep me");
  }
};

// Once held, the work goes to the folder held, whatever is put at its name or at an inner
// folder's name: files written by path, folders made, removed and emptied inside.
TEST(HeldFolder, WorkStaysInTheFolderHeldWhateverIsPutAtItsName) {
  swapped_work w;
  held_folder work;
  ASSERT_EQ(work.hold(w.work), 0);
  EXPECT_EQ(work.name(), w.work);
  held_folder inner;
  ASSERT_EQ(work.make_inside("inner", &inner), 0);
  EXPECT_EQ(inner.name(), w.work + "inner/");
  ASSERT_NO_FATAL_FAILURE(w.swap(w.work));
  ASSERT_NO_FATAL_FAILURE(w.swap(w.t.path() + "work aside/inner/"));

  write_whole_file(work.path() + "a.txt", "written by path");
  write_whole_file(inner.path() + "b.txt", "written inside");
  held_folder other;
  EXPECT_EQ(work.make_inside("other", &other), 0);
  EXPECT_EQ(work.has_inside("other", other), true);
  EXPECT_EQ(work.has_inside("inner", inner), false) << "a link has the name now";
  EXPECT_EQ(read_whole_file(w.t.path() + "work aside/a.txt"), "written by path");
  EXPECT_EQ(read_whole_file(w.t.path() + "work aside/inner aside/b.txt"), "written inside");
  w.expect_victim_untouched();

  // The inner folder's name leads elsewhere: it is emptied and stays where it was moved.
  EXPECT_EQ(work.remove_held_inside("inner", inner), ESTALE);
  EXPECT_FALSE(inner.held());
  EXPECT_EQ(list_tree(w.t.path() + "work aside/inner aside/"), std::vector<std::string>{});
  EXPECT_EQ(work.remove_held_inside("other", other), 0);
  EXPECT_FALSE(path_exists(w.t.path() + "work aside/other"));
  // The link inside goes as itself.
  EXPECT_EQ(work.remove_inside("inner"), 0);
  EXPECT_EQ(work.remove_inside("never there"), 0);
  EXPECT_EQ(work.empty(), 0);
  EXPECT_EQ(list_tree(w.t.path() + "work aside/"), std::vector<std::string>{});
  w.expect_victim_untouched();
  std::string to;
  EXPECT_EQ(is_sim_link(w.work.substr(0, w.work.size() - 1), &to), 1) << "the link at the name stays";
}

// Only a real folder is made or held inside: anything at the name, a link to nowhere included,
// refuses a make, and a link or a file refuses a hold.
TEST(HeldFolder, MakesAndHoldsOnlyRealFoldersInside) {
  swapped_work w;
  held_folder work;
  ASSERT_EQ(work.hold(w.work), 0);
  ASSERT_EQ(symlink(w.victim.c_str(), (w.work + "to victim").c_str()), 0);
  ASSERT_EQ(symlink((w.work + "nowhere").c_str(), (w.work + "to nowhere").c_str()), 0);
  write_whole_file(w.work + "a file", "x");
  struct row {
    const char* name;
    int make, hold;
  } rows[] = {
      {"to victim", EEXIST, ENOTDIR},
      {"to nowhere", EEXIST, ENOTDIR},
      {"a file", EEXIST, ENOTDIR},
      {"missing", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    held_folder made, taken;
    EXPECT_EQ(work.make_inside(r.name, &made), r.make);
    EXPECT_EQ(made.held(), r.make == 0);
    EXPECT_EQ(work.hold_inside(r.name, &taken), r.hold);
    EXPECT_EQ(taken.held(), r.hold == 0);
  }
  EXPECT_FALSE(path_exists(w.work + "nowhere"));
  EXPECT_FALSE(path_exists(w.victim + "missing"));
  w.expect_victim_untouched();

  held_folder none;
  EXPECT_EQ(none.hold(w.t.path() + "missing/"), ENOENT);
  EXPECT_EQ(none.path(), "");
  EXPECT_EQ(none.empty(), EBADF);
}

// What a row puts at the name of a folder just made inside a held one, before make_inside holds
// it (the made folder moved aside): a link to a folder of the user's, a file, a folder of the
// user's with files in it, or an empty folder.
namespace put_before_hold {
enum class what { link, file, users_folder, empty_folder };
what put = what::link;
std::string users_root;
std::unique_ptr<link_swap::user_folder> user;
void put_now(const std::string& folder) {
  const std::string name = folder.substr(0, folder.size() - 1);
  ASSERT_EQ(rename(name.c_str(), (name + " aside").c_str()), 0);
  switch (put) {
    case what::link:
      user = std::make_unique<link_swap::user_folder>(users_root);
      ASSERT_EQ(symlink(users_root.c_str(), name.c_str()), 0);
      break;
    case what::file: write_whole_file(name, "the user's own\n"); break;
    case what::users_folder: user = std::make_unique<link_swap::user_folder>(folder); break;
    case what::empty_folder: ASSERT_EQ(mkdir(name.c_str(), 0755), 0); break;
  }
}
}  // namespace put_before_hold

// Between the make and the hold of a folder made inside a held one, something else may take its
// name. A link or a file there is never held, nor is a folder with anything in it (the folder just
// made is empty): each is refused as the link is, and left as it was. An empty folder put there
// cannot be told from the one made: it is held, worked in and removed.
TEST(HeldFolder, WhatTakesAMadeFolderNameBeforeItsHoldIsHeldOnlyWhenEmpty) {
  namespace put = put_before_hold;
  struct row {
    const char* name;
    put::what what;
    int make;
  } rows[] = {
      {"a link to the user's folder", put::what::link, ENOTDIR},
      {"a file", put::what::file, ENOTDIR},
      {"a folder of the user's", put::what::users_folder, ENOTDIR},
      {"an empty folder", put::what::empty_folder, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_tree t;
    const std::string work = t.path() + "work/", made_at = work + "unpack 1/";
    make_folders(work);
    put::put = r.what;
    put::users_root = t.path() + "users folder/";
    held_folder held, made;
    ASSERT_EQ(held.hold(work), 0);
    made_inside_for_tests = put::put_now;
    const int code = held.make_inside("unpack 1", &made);
    made_inside_for_tests = nullptr;
    EXPECT_EQ(code, r.make);
    EXPECT_EQ(made.held(), r.make == 0);
    if (made.held()) {
      EXPECT_EQ(made.identity(), identity_of_folder(made_at)) << "the folder put there is the one held";
      // The unpack's work and its cleanup, as an install step does them.
      write_whole_file(made.path() + "unpacked.dat", "unpacked");
      EXPECT_EQ(held.remove_held_inside("unpack 1", made), 0);
      EXPECT_FALSE(path_exists(made_at));
    }
    if (r.what == put::what::file) {
      EXPECT_EQ(read_whole_file(made_at.substr(0, made_at.size() - 1)), "the user's own\n");
    }
    if (put::user) {
      put::user->expect_untouched();
      put::user.reset();
    }
    EXPECT_EQ(list_tree(work + "unpack 1 aside/"), std::vector<std::string>{}) << "the folder made stays aside";
  }
}

// Each held folder's paths are shown by its own name while folders are held and let go on other
// threads at once: a descriptor's number, given again to another hold as soon as one is closed,
// never takes another folder's name with it, nor takes the name of the folder now holding it away.
TEST(HeldFolder, PathsAreShownByTheirOwnFolderNameWhileOtherThreadsHoldAndLetGo) {
  temp_tree t;
  constexpr int threads = 8, cycles = 400;
  std::atomic<int> misnamed{0}, failed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    const std::string folder = t.path() + "thread " + std::to_string(i) + "/";
    make_folders(folder);
    workers.emplace_back([&, folder] {
      while (!go) std::this_thread::yield();
      for (int c = 0; c < cycles; ++c) {
        held_folder own, copy, inner;
        if (own.hold(folder) || own.share(&copy) || own.make_inside("inner", &inner)) {
          ++failed;
          return;
        }
        for (int look = 0; look < 4; ++look) {
          misnamed += shown_path(own.path() + "a.zip") != folder + "a.zip";
          misnamed += shown_path(copy.path()) != folder;
          misnamed += shown_path(inner.path() + "b/c.dat") != folder + "inner/b/c.dat";
        }
        if (own.remove_held_inside("inner", inner)) ++failed;
        copy.release();
        own.release();
      }
    });
  }
  go = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(misnamed, 0);
}

// A folder held to work inside (an installation) may be one the user can write and search but
// not read: making, holding, writing in, emptying and removing a folder inside it need no more.
TEST(HeldFolder, AFolderThatMayBeWrittenButNotReadIsEnoughToWorkInside) {
  temp_tree t;
  const std::string folder = t.path() + "installation/";
  t.write("installation/stays.txt", "stays");
  if (!other_user::give_tree(t.path(), folder)) GTEST_SKIP() << "the temporary folder is closed to other users";
  ASSERT_EQ(chmod(folder.c_str(), 0300), 0);
  const int code = other_user::run_bound_by_permissions([&] {
    held_folder installation, work;
    if (int err = installation.hold(folder)) return err;
    if (int err = installation.make_inside("work", &work)) return 100 + err;
    write_whole_file(work.path() + "a.txt", "unpacked");
    if (int err = work.empty()) return 150 + err;
    write_whole_file(work.path() + "b.txt", "unpacked");
    return installation.remove_held_inside("work", work) == 0 ? 0 : 200;
  });
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(list_tree(folder), std::vector<std::string>{"stays.txt"});
}

}  // namespace
