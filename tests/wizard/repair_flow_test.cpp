// The repair flow through the wizard driver from disc folders made by our release builder: a
// damaged installation (a changed file, a missing one, one the user edited and keeps, a damaged
// scenery tile the repair leaves alone, the user's own files) is scanned, the count of files to
// reinstall is shown, and after the repair the damaged and missing files are as released and
// everything else is as it was; stopping at each stage.
#include <fcntl.h>
#include <sys/file.h>

#include <condition_variable>
#include <mutex>

#include "disc_flow_fixture.h"
#include "files/extract_output.h"
#include "support/folder_modes.h"
#include "support/link_swap.h"
#include "support/second_run.h"

namespace {

using namespace disc_bench;

const std::string changed = "All/Resources/data.dat";
const std::string missing = "All/Instructions/readme.txt";
const std::string edited = "All/Resources/settings.txt";
const std::string tile = tiles + "+40-120/+44-118.dsf";

void flip_a_byte(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << path;
  std::fseek(f, 100, SEEK_SET);
  const int c = std::fgetc(f);
  std::fseek(f, 100, SEEK_SET);
  std::fputc(c ^ 0x5a, f);
  std::fclose(f);
}

class Repair : public Bench {
 public:
  void SetUp() override {
    Bench::SetUp();
    if (IsSkipped()) return;
    install_copy({{6, 13}});
    own_file = dest_dir_path + "Custom Scenery/my airport/apt.dat";
    put(own_file, "my airport\n");
    g_wizard = dvd_pick_repair;
  }
  // The damage of the full case.
  void damage() {
    flip_a_byte(installed(changed));
    unlink(installed(missing).c_str());
    ASSERT_NE(access(installed(missing).c_str(), F_OK), 0);
    put(installed(edited), "the user's own settings\n");
    flip_a_byte(installed(tile));
    // The changed file is replaced, the user's edit kept.
    question_double::script_by_path({{"data.dat", answer_replace}, {"settings.txt", answer_keep}}, answer_keep);
  }
  // From the chooser to the confirm page.
  void to_confirm() {
    frame();
    EXPECT_EQ(seen().title, "Repair Skyrill 9");
    EXPECT_EQ(seen().text, "Please pick which copy of Skyrill 9 you would like to repair.");
    EXPECT_EQ(step_names, (std::vector<std::string>{"Welcome", "Select Skyrill", "Scan For Problems",
                                                    "Confirm Repairs", "Repair Skyrill", "Finish"}));
    next_click();
    ASSERT_EQ(g_wizard, dvd_scan_repair);
    frame();
    EXPECT_EQ(seen().title, "Scanning Skyrill for Problems");
    ASSERT_TRUE(frames_until([] { return g_wizard == dvd_confirm_repair; }));
    frame();
    EXPECT_EQ(seen().title, "Confirm Repairs");
  }

  std::string own_file;
};

TEST_F(Repair, TheCountOfFilesToReinstall) {
  struct row {
    const char* name;
    std::function<void(Repair&)> harm;
    std::string count_text;
  } rows[] = {
      {"nothing damaged", [](Repair&) {}, "I need to install approximately 0 files to repair "},
      {"one file missing", [](Repair&) { unlink(installed(missing).c_str()); },
       "I need to install approximately 1 file to repair "},
      {"changed, missing and edited; a damaged tile is not counted", [](Repair& t) { t.damage(); },
       "I need to install approximately 3 files to repair "},
  };
  // Each row adds to the damage of the one before.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    r.harm(*this);
    g_wizard = dvd_pick_repair;
    wizard_driver_reset();
    to_confirm();
    EXPECT_EQ(seen().text, r.count_text + dest_dir_path + ".\n\nClick continue to begin repairing Skyrill.");
    EXPECT_EQ(g_want_sim, 1);
    EXPECT_EQ(g_want_global, 0);
    next_click();
    EXPECT_EQ(g_wizard, dvd_install_repair);
  }
}

// The count takes wanted files that are not current and are to be installed: not the files
// the release marks gone, not scenery, not another platform's files.
TEST_F(Repair, TheCountLeavesOutGoneFilesSceneryAndOtherPlatforms) {
  sim_info.clear();
  auto entry = [](const std::string& path, const std::string& want, const std::string& have, int platform) {
    file_version_struct v;
    v.path = path;
    v.sig_want = want;
    v.sig_have = have;
    v.platform = platform;
    v.is_current = want == have;
    int lon = 0, lat = 0;
    if (is_global_scenery_f(path.c_str()) && find_sector(&lon, &lat, path)) v.is_global = 1;
    sim_info.push_back({v});
  };
  const std::string a(32, 'a'), b(32, 'b');
  entry("All/Resources/absent.txt", a, "NONE", 0);       // counted
  entry("All/Resources/damaged.txt", a, b, 0);           // counted
  entry("Linux/skyrill", a, "NONE", 3);                  // counted
  entry("All/Resources/current.txt", a, a, 0);
  entry("All/Resources/retired.txt", "GONE", "NONE", 0);
  entry("All/Resources/retired too.txt", "GONE", b, 0);  // deleted, not installed
  entry(tile, a, "NONE", 0);
  entry("Windows/skyrill.exe", a, "NONE", 2);
  set_install_filter(1, 0);
  dest_dir_path = work.path();
  g_wizard = dvd_confirm_repair;
  frame();
  EXPECT_EQ(seen().text, "I need to install approximately 3 files to repair " + dest_dir_path +
                             ".\n\nClick continue to begin repairing Skyrill.");
}

void expect_repaired(const std::string& source, const std::map<std::string, std::string>& before) {
  std::map<std::string, std::string> after = tree_md5(dest_dir_path);
  EXPECT_EQ(after[installed(changed)], md5sum_of(source + changed));
  EXPECT_EQ(after[installed(missing)], md5sum_of(source + missing));
  std::map<std::string, std::string> expected = before;
  expected[installed(changed)] = after[installed(changed)];
  expected[installed(missing)] = after[installed(missing)];
  EXPECT_EQ(after, expected) << "the edited file, the damaged tile and the user's own file stay as they were";
}

TEST_F(Repair, ARepairRestoresTheDamagedAndMissingFilesOnly) {
  damage();
  const std::map<std::string, std::string> before = tree_md5(dest_dir_path);
  to_confirm();
  next_click();
  ASSERT_EQ(g_wizard, dvd_install_repair);
  ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_repair; }));
  frame();
  EXPECT_EQ(seen().title, "Finished Repairing Skyrill.");
  EXPECT_EQ(seen().text,
            "I have finished repairing " + dest_dir_path + " - click Go Back to return to the main menu.");
  EXPECT_EQ(seen().choices, std::vector<std::string>{"Run Skyrill Now"});
  expect_repaired(release->source, before);
  EXPECT_EQ(question_double::asked().size(), 2u);
}

// The folders a repair makes again are the user's as its files are: 0777 less the umask, the
// owner's bits always kept. So is the staging folder the step works in.
TEST_F(Repair, TheFoldersARepairMakesFollowTheUmask) {
  const std::string aircraft = dest_dir_path + "Aircraft/";
  for (const folder_umask_row& r : folder_umask_rows) {
    SCOPED_TRACE(umask_shown(r.mask));
    remove_tree(aircraft);
    remove_tree(dest_dir_path + "Output/FMS plans/");
    const folder_bits before = folder_modes(dest_dir_path);
    held_folders_made staged;
    {
      umask_for_test mask(r.mask);
      g_wizard = dvd_pick_repair;
      wizard_driver_reset();
      to_confirm();
      next_click();
      ASSERT_EQ(g_wizard, dvd_install_repair);
      ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_repair; }));
    }
    frame();
    EXPECT_EQ(seen().choices, std::vector<std::string>{"Run Skyrill Now"}) << "no error";
    const folder_bits made = folders_made(before, folder_modes(dest_dir_path));
    EXPECT_EQ(made.size(), 3u);
    for (const std::string& f : {aircraft, aircraft + "c4 trainer/", dest_dir_path + "Output/FMS plans/"})
      EXPECT_EQ(made.count(f), 1u) << f;
    EXPECT_EQ(folders_without(made, r.folder), "");
    EXPECT_EQ(staged.folders().count(dest_dir_path + ".installer staging/"), 1u);
    EXPECT_EQ(folders_without(staged.folders(), r.folder), "");
  }
}

TEST_F(Repair, DoneTextWithErrors) {
  const std::string error_text =
      "There were errors during the repair; your copy of Skyrill may not be usable.\n\nYou can click Go Back and use "
      "the repair and add-remove scenery functions to try to reinstall any missing or damaged files.";
  for (auto [errors, failed] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}}) {
    num_install_errors = errors;
    failed_deletes = failed;
    g_wizard = dvd_done_repair;
    frame();
    EXPECT_EQ(seen().text, error_text);
    EXPECT_TRUE(seen().choices.empty());
  }
}

// Stopping before the repair changes nothing; Back from the running repair asks, and only the
// Stop button stops it, keeping what was repaired and stopping the unpacks under way.
TEST_F(Repair, StoppingAtEachStage) {
  damage();
  const std::map<std::string, std::string> before = tree_md5(dest_dir_path);
  frame();
  next_click();
  frame();
  back_click();  // during the scan
  EXPECT_EQ(g_wizard, dvd_pick_repair);
  frame();
  EXPECT_EQ(checksum_workers, nullptr);
  to_confirm();
  back_click();
  EXPECT_EQ(g_wizard, dvd_pick_repair);
  frame();
  EXPECT_EQ(tree_md5(dest_dir_path), before);

  to_confirm();
  next_click();
  ASSERT_EQ(g_wizard, dvd_install_repair);
  // The repair underway: decided, the pipeline holding the files.
  ASSERT_NO_FATAL_FAILURE(start_disc_step());
  repair_is_running = 1;

  for (int answer : {0, 3}) {
    SCOPED_TRACE(answer);
    abort_answer() = answer;
    abort_questions().clear();
    g_wizard = dvd_confirm_repair;  // as Back from the step does
    wizard_driver_reset();
    frame();
    ASSERT_EQ(abort_questions().size(), 1u);
    EXPECT_EQ(abort_questions()[0],
              "Are you sure you want to stop the repair operation?  Skyrill may not be usable until repairs are "
              "complete.  You can run the repair operation on Skyrill again later to complete repairs.");
    EXPECT_EQ(g_wizard, dvd_install_repair);
    EXPECT_EQ(repair_is_running, 1);
  }
  abort_answer() = 1;
  g_wizard = dvd_confirm_repair;
  wizard_driver_reset();
  frame();
  EXPECT_EQ(g_wizard, dvd_confirm_repair);
  EXPECT_EQ(repair_is_running, 0);
  EXPECT_EQ(copy_pool, nullptr);
  // The unpacks in the pipeline were stopped: each of its files is repaired (its unpack had
  // ended) or as it was; nothing else changed.
  const std::map<std::string, std::string> after = tree_md5(dest_dir_path);
  std::map<std::string, std::string> expected = before;
  for (const std::string& f : {changed, missing}) {
    const auto now = after.find(installed(f)), was = before.find(installed(f));
    if (now != after.end() && now->second == md5sum_of(release->source + f)) {
      expected[installed(f)] = now->second;
    } else {
      EXPECT_TRUE(now == after.end() ? was == before.end() : was != before.end() && was->second == now->second) << f;
    }
  }
  EXPECT_EQ(after, expected) << "the edited file, the damaged tile and the user's own file stay as they were";
}

// A repair that does not start goes back to Confirm Repairs and leaves the copy to any other
// installer (whose lock, on an open of the folder of its own, stands here as its process would
// take it): cancelled at the modified-file question, or a folder that cannot be made (a link to
// nowhere where the missing file's folder belongs).
TEST_F(Repair, ARepairThatDoesNotStartLeavesTheCopyToOtherInstallers) {
  struct row {
    const char* name;
    std::function<void()> harm;
    std::string alert;  // the first line of the one alert, "" for none
  };
  const row rows[] = {
      {"cancelled at the question",
       [] {
         flip_a_byte(installed(changed));
         question_double::script_by_path({{"data.dat", answer_cancel}}, answer_keep);
       },
       ""},
      {"a folder that cannot be made",
       [] {
         const std::string folder = installed(missing).substr(0, installed(missing).rfind('/'));
         remove_tree(folder + "/");
         ASSERT_EQ(symlink("nowhere", folder.c_str()), 0);
       },
       "I am unable to install or update Skyrill. An error occurred while creating new folders. Make sure you are "
       "installing to a directory that you have access to!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    question_double::reset();
    r.harm();
    shell_double::reset();
    g_wizard = dvd_pick_repair;
    wizard_driver_reset();
    to_confirm();
    next_click();
    ASSERT_EQ(g_wizard, dvd_install_repair);
    frame();
    EXPECT_EQ(g_wizard, dvd_confirm_repair);
    EXPECT_EQ(repair_is_running, 0);
    const std::vector<recorded_alert> alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), r.alert.empty() ? 0u : 1u);
    if (!alerts.empty()) {
      EXPECT_EQ(alerts[0].lines[0], r.alert);
    }
    const int other = open(dest_dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the copy is still held";
    close(other);
  }
}

// Holds the worker that writes the changed file after its first piece, until the test lets it
// go.
struct changed_file_hold {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false, released = false;
};
changed_file_hold changed_hold;

void hold_the_changed_file(const std::string& target) {
  if (target.find("data.dat") == std::string::npos) return;
  std::unique_lock<std::mutex> g(changed_hold.lock);
  if (changed_hold.reached) return;
  changed_hold.reached = true;
  changed_hold.changed.wait(g, [] { return changed_hold.released; });
}

void let_the_changed_file_go() {
  {
    std::lock_guard<std::mutex> g(changed_hold.lock);
    changed_hold.released = true;
  }
  changed_hold.changed.notify_all();
}

// While a file is being written, the user goes Back and is asked whether to stop the repair; while
// the question shows, the staging folder is moved aside and a link to the user's folder put at its
// name, and the user answers Continue. The repair goes on in the folder it holds and repairs the
// copy; nothing appears in the user's folder or goes from it, and the link stays.
TEST_F(Repair, AStagingFolderSwappedForALinkDuringTheStopQuestionLeadsNothingOutOfIt) {
  damage();
  const std::map<std::string, std::string> before = tree_md5(dest_dir_path);
  link_swap::user_folder user(work.path() + "users folder/");
  changed_hold.reached = changed_hold.released = false;
  replace_writer_wrote_for_tests = hold_the_changed_file;
  struct forget_hold {
    ~forget_hold() {
      let_the_changed_file_go();
      replace_writer_wrote_for_tests = nullptr;
    }
  } forget;
  to_confirm();
  next_click();
  ASSERT_EQ(g_wizard, dvd_install_repair);
  ASSERT_TRUE(frames_until([] {
    std::lock_guard<std::mutex> g(changed_hold.lock);
    return changed_hold.reached;
  })) << "no unpack of the damaged file began";
  bool swapped = false;
  abort_meanwhile() = [&] {
    swapped = link_swap::swap_for_link(staging_folder(), user.root());
    let_the_changed_file_go();
  };
  abort_answer() = 0;
  g_wizard = dvd_confirm_repair;  // as Back from the step does
  wizard_driver_reset();
  frame();
  ASSERT_EQ(abort_questions().size(), 1u);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(g_wizard, dvd_install_repair);
  const bool finished = frames_until([] { return g_wizard == dvd_done_repair; });
  // What matters most first, before anything that can stop the test.
  user.expect_untouched();
  ASSERT_TRUE(finished);
  frame();
  EXPECT_EQ(seen().title, "Finished Repairing Skyrill.");
  EXPECT_EQ(seen().choices, std::vector<std::string>{"Run Skyrill Now"}) << "the repair had no error";
  leave_disc_install();
  user.expect_untouched();
  std::map<std::string, std::string> after = tree_md5(dest_dir_path);
  // What the repair worked in, moved aside inside the copy, is emptied; the link stays.
  const std::string staging = staging_folder().substr(0, staging_folder().size() - 1);
  std::string to;
  EXPECT_EQ(is_sim_link(staging, &to), 1);
  EXPECT_EQ(to, user.root());
  EXPECT_EQ(run_process({"ls", "-A", link_swap::aside_of(staging_folder())}).out, "");
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind(staging, 0) == 0 ? after.erase(it) : std::next(it);
  std::map<std::string, std::string> expected = before;
  expected[installed(changed)] = md5sum_of(release->source + changed);
  expected[installed(missing)] = md5sum_of(release->source + missing);
  EXPECT_EQ(after, expected) << "the damaged and missing files repaired, nothing else changed";
}

// Two disc installers on one copy, each in a process of its own. While one repairs it, the other
// picks the same copy, scans it and comes to its own repair, which is refused before it decides,
// makes or deletes anything: an alert names the copy, the page goes back to Confirm Repairs, where
// Next tries again (and is refused again while the first repairs), and the user quits. The log
// of that installer names the pages it showed, not the refused repair's. Nothing was touched: the
// first repair's copy and staging folder keep what they hold, and that repair ends with the file
// repaired and no error. The first repair is held at its question about the damaged file (the
// copy is its from the repair's start, while the user reads) or part way through writing that
// file; and in both orders: this installer repairing and the other arriving, and the other
// repairing and this one arriving.
class TwoRepairs : public Repair {
 protected:
  void TearDown() override {
    let_the_changed_file_go();
    replace_writer_wrote_for_tests = nullptr;
    Repair::TearDown();
  }

  // The copy of the installer that started this one, registered as the only copy.
  void take_the_starters_copy() {
    dest_dir_path = std::getenv("SKY_TWO_RUNS_INSTALLATION");
    write_whole_file(registration_file_path(), dest_dir_path + "\n");
    locate_all_skyrills();
  }

  enum class held_at { question, changed_file };

  // The installer in its repair: held at where, it calls meanwhile, then goes on to the end.
  void repair(held_at where, const std::function<void()>& meanwhile) {
    const std::string staging = dest_dir_path + ".installer staging/";
    // Meanwhile the other installer, which leaves every file of the copy as it found it, the
    // staging folder's included.
    auto other_installer = [&] {
      const std::map<std::string, std::string> files = tree_md5(dest_dir_path);
      meanwhile();
      EXPECT_EQ(tree_md5(dest_dir_path), files) << "the other installer touched the copy";
    };
    struct forget_action {
      ~forget_action() { question_double::set_ask_action(nullptr); }
    } forget;
    changed_hold.reached = changed_hold.released = false;
    replace_writer_wrote_for_tests = where == held_at::changed_file ? hold_the_changed_file : nullptr;
    auto held = [] {
      std::lock_guard<std::mutex> g(changed_hold.lock);
      return changed_hold.reached;
    };
    question_double::script_by_path({{"data.dat", answer_replace}}, answer_keep);
    if (where == held_at::question) question_double::set_ask_action([&](const asked_question&) { other_installer(); });
    g_wizard = dvd_pick_repair;
    to_confirm();
    next_click();
    ASSERT_EQ(g_wizard, dvd_install_repair);
    if (where == held_at::changed_file) {
      ASSERT_TRUE(frames_until(held)) << "no unpack of the damaged file began";
      ASSERT_FALSE(tree_md5(staging).empty());
      other_installer();
      let_the_changed_file_go();
    }
    ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_repair; }));
    frame();
    EXPECT_EQ(seen().text,
              "I have finished repairing " + dest_dir_path + " - click Go Back to return to the main menu.");
    EXPECT_EQ(question_double::asked().size(), 1u);
    EXPECT_EQ(md5sum_of(installed(changed)), md5sum_of(release->source + changed));
    EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[0];
    EXPECT_TRUE(abort_questions().empty()) << abort_questions()[0];
    EXPECT_FALSE(path_exists(staging));
  }

  // The installer that arrives meanwhile: the same copy picked, scanned and confirmed; Next twice;
  // Quit.
  void arrive() {
    shell_double::reopen_log();
    g_wizard = dvd_pick_repair;
    to_confirm();
    for (size_t tries = 1; tries <= 2; ++tries) {
      SCOPED_TRACE(tries);
      next_click();
      ASSERT_EQ(g_wizard, dvd_install_repair);
      frame();
      EXPECT_EQ(g_wizard, dvd_confirm_repair);
      frame();
      EXPECT_EQ(seen().title, "Confirm Repairs");
      const std::vector<recorded_alert> alerts = shell_double::alerts();
      ASSERT_EQ(alerts.size(), tries);
      EXPECT_EQ(alerts.back().lines[0], "Another installer is updating this copy of Skyrill 9:");
      EXPECT_EQ(alerts.back().lines[1], dest_dir_path);
      EXPECT_EQ(alerts.back().lines[2], "Please wait until it has finished, then try again.");
    }
    EXPECT_EQ(repair_is_running, 0);
    EXPECT_TRUE(question_double::asked().empty()) << "the refused repair decided the files";
    frame(quit_x, bar_y);
    EXPECT_EQ(app_done, 1);
    EXPECT_EQ(wizard_flow::pages_in_log(shell_double::log_text()),
              (std::vector<std::string>{"Repair Skyrill 9", "Scanning Skyrill for Problems", "Confirm Repairs",
                                        "Confirm Repairs", "Confirm Repairs"}));
  }

  static constexpr float quit_x = 50;
};

TEST_F(TwoRepairs, TheSecondRepairIsRefusedAndTheFirstEndsRight) {
  const std::string role = second_run_role();
  if (!role.empty()) take_the_starters_copy();
  if (role == "repair at question") return repair(held_at::question, second_run_gate);
  if (role == "repair at changed file") return repair(held_at::changed_file, second_run_gate);
  if (role == "arrive") return arrive();

  const std::vector<std::string> env = {"SKY_TWO_RUNS_INSTALLATION=" + dest_dir_path};
  struct row {
    const char* name;
    held_at where;
    bool this_installer_repairs;
  };
  for (const row& r :
       {row{"this installer at its question, the other arriving", held_at::question, true},
        row{"the other installer at its question, this one arriving", held_at::question, false},
        row{"this installer writing the damaged file, the other arriving", held_at::changed_file, true},
        row{"the other installer writing the damaged file, this one arriving", held_at::changed_file, false}}) {
    SCOPED_TRACE(r.name);
    flip_a_byte(installed(changed));
    shell_double::reset();
    question_double::reset();
    wizard_driver_reset();
    app_done = 0;
    if (r.this_installer_repairs) {
      repair(r.where, [&] {
        second_run other("arrive", env);
        EXPECT_EQ(other.wait(), 0) << other.output();
      });
    } else {
      second_run other(r.where == held_at::question ? "repair at question" : "repair at changed file", env);
      ASSERT_TRUE(other.wait_until_at_gate()) << other.output();
      arrive();
      EXPECT_EQ(other.wait(), 0) << other.output();
      EXPECT_EQ(md5sum_of(installed(changed)), md5sum_of(release->source + changed));
    }
  }
}

}  // namespace
