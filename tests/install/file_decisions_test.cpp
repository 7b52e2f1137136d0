// The per-file decisions against one fixture model, one history per case, with the modified-file
// question answered by a script.
#include "install/file_decisions.h"

#include <gtest/gtest.h>

#include <sstream>

#include "install/wizard_globals.h"
#include "install/modified_file_question.h"
#include "model_fixture.h"
#include "runtime/slice_budget.h"
#include "support/modified_file_question_double.h"
#include "support/shell_double.h"

namespace {

// Tests the per-file install decisions against a fixture model: each case adds one file history,
// and choose_files sets do_install or do_delete on its newest version. The modified-file question
// is a double whose answers are scripted, and the test records each question asked. Further cases
// check the progress weights, the install, download and deletion sums, the nothing-to-update test,
// the web update and the take-all choice. They also check that deciding in one-file slices gives
// the same text as deciding in one go.
const std::string tile_wanted = "All/Global Scenery/+40-120/+45-118.dsf";     // cell (13, 6)
const std::string tile_unwanted = "All/Global Scenery/+40-010/+41-002.dsf";   // cell (13, 17)
const std::string tile_unwanted_absent = "All/Global Scenery/+40-010/+42-002.dsf";
const std::string tile_unwanted_modified = "All/Global Scenery/+40-010/+43-002.dsf";

// One case: the file's release history, what is installed locally, and the decisions and question
// expected.
struct decision_row {
  const char* what;
  std::string path;
  // A last entry of "GONE" means the newest release drops the file.
  std::vector<std::string> sigs;  // versions, newest last
  // "NONE" stands for a file that is not installed; any signature found in no release stands for a
  // modified file.
  std::string sig_have;
  int platform;
  int want_install, want_delete;
  // 0 expects a question about overwriting, 1 a question about deleting; the test requires exactly
  // one question in either case.
  int asked_deleting;  // -1 when no question may be asked
};

class FileDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_model();
    shell_double::reset();
    question_double::reset();
    dest_dir_path = "/inst/";
    // Sets the download platform; the rows below decide platform 0 files, and platforms 2 and 4
    // are left alone.
    stg.download_os = 1;
    // Wants the cell of tile_wanted only, so tile_unwanted and its siblings count as scenery to
    // remove.
    stg.sector_want[6][13] = 1;
  }
};

TEST_F(FileDecisions, EveryCaseDecidesAsTheReleaseAndTheUserSay) {
  // X appears in no history, so a file installed with signature X is treated as modified locally.
  const std::string A = sig("a"), B = sig("b"), C = sig("c"), X = sig("x");
  const std::vector<decision_row> rows = {
      {"another platform is left alone", "Windows/w.dll", {A}, X, 2, 0, 0, -1},
      {"platform 4 is never wanted", "All/p4", {A}, "NONE", 4, 0, 0, -1},
      {"missing file is installed", "All/m", {A, B}, "NONE", 0, 1, 0, -1},
      {"missing gone file needs nothing", "All/mg", {A, "GONE"}, "NONE", 0, 0, 0, -1},
      {"current file is left", "All/c", {A, B}, B, 0, 0, 0, -1},
      {"older release is replaced silently", "All/o", {A, B, C}, A, 0, 1, 0, -1},
      {"modified, answer overwrite", "All/q/overwrite", {A, B}, X, 0, 1, 0, 0},
      {"modified, answer keep", "All/q/keep", {A, B}, X, 0, 0, 0, 0},
      {"gone, untouched older release is deleted", "All/g", {A, "GONE"}, A, 0, 0, 1, -1},
      {"gone, modified, answer delete", "All/q/gone_delete", {A, "GONE"}, X, 0, 0, 1, 1},
      {"gone, modified, answer keep", "All/q/gone_keep", {A, "GONE"}, X, 0, 0, 0, 1},
      {"tile of a wanted cell, older, is replaced", tile_wanted, {A, B}, A, 0, 1, 0, -1},
      {"current tile of an unwanted cell goes", tile_unwanted, {A}, A, 0, 0, 1, -1},
      {"absent tile of an unwanted cell needs nothing", tile_unwanted_absent, {A}, "NONE", 0, 0, 0, -1},
      {"modified tile of an unwanted cell asks to delete", tile_unwanted_modified, {A}, X, 0, 0, 1, 1},
      {"folder answer overwrite-all given here", "All/f/r/one", {A}, X, 0, 1, 0, 0},
      {"same folder takes it without asking", "All/f/r/two", {A}, X, 0, 1, 0, -1},
      {"a subfolder is asked again", "All/f/r/sub/three", {A}, X, 0, 0, 0, 0},
      {"folder answer keep-all given here", "All/f/k/one", {A}, X, 0, 0, 0, 0},
      {"same folder kept without asking", "All/f/k/two", {A}, X, 0, 0, 0, -1},
  };
  // Each history is appended in row order, so row i is checked later through sim_info[i].
  for (const decision_row& r : rows) add_history(r.path, r.sigs, r.sig_have, r.platform);
  // Answers are keyed by part of the path; from the rows, 1 overwrites or deletes, 2 keeps, 4
  // overwrites the whole folder and 5 keeps the whole folder.
  question_double::script_by_path({{"/q/overwrite", 1},
                                   {"/q/keep", 2},
                                   {"/q/gone_delete", 1},
                                   {"/q/gone_keep", 2},
                                   {"+43-002", 1},
                                   {"/f/r/one", 4},
                                   {"/f/r/sub/three", 2},
                                   {"/f/k/one", 5}},
                                  3);

  ASSERT_EQ(choose_files(), 1);

  std::vector<asked_question> asked = question_double::asked();
  for (size_t i = 0; i < rows.size(); ++i) {
    const decision_row& r = rows[i];
    // back() is the newest version, which is the one that carries the decision flags.
    const file_version_struct& v = sim_info[i].back();
    EXPECT_EQ(v.do_install, r.want_install) << r.what;
    EXPECT_EQ(v.do_delete, r.want_delete) << r.what;
    // The questions name the local path, so the row's path is turned into its installed form
    // before matching.
    std::string local = local_path_of(v);
    int count = 0;
    for (const asked_question& q : asked) {
      if (q.local_path != local) continue;
      ++count;
      EXPECT_EQ(q.deleting, r.asked_deleting) << r.what;
    }
    // A count of exactly one also proves that no file is asked about twice and that folder answers
    // stop later questions.
    EXPECT_EQ(count, r.asked_deleting >= 0 ? 1 : 0) << r.what;
  }
  // Each question left its line in the log.
  EXPECT_NE(shell_double::log_text().find("File: /inst/q/overwrite  sig_want=" + B +
                                          "  sig_have=" + X),
            std::string::npos);
}

// choose_files returns 0 on cancel; decisions already made stay, and files after the cancelled one
// keep do_install 0 even when they are missing.
TEST_F(FileDecisions, CancelStopsAndLeavesLaterFilesUndecided) {
  add_history("All/a", {sig("a")}, "NONE");
  add_history("All/b", {sig("b")}, sig("x"));
  add_history("All/c", {sig("c")}, "NONE");
  question_double::script({answer_cancel});
  EXPECT_EQ(choose_files(), 0);
  EXPECT_EQ(sim_info[0].back().do_install, 1);
  EXPECT_EQ(sim_info[1].back().do_install, 0);
  EXPECT_EQ(sim_info[2].back().do_install, 0);
  // Only All/b is modified, so the cancel came at the first and only question.
  EXPECT_EQ(question_double::asked().size(), 1u);
  // A later run asks again: folder answers do not outlive their run.
  question_double::script({answer_replace_folder, answer_keep});
  add_history("All/b2", {sig("b")}, sig("x"));
  EXPECT_EQ(choose_files(), 1);
  EXPECT_EQ(question_double::asked().size(), 2u);
  EXPECT_EQ(sim_info[1].back().do_install, 1);
  EXPECT_EQ(sim_info[3].back().do_install, 1);
}

// Each file's progress_at is the share of the install total fetched before it: sizes 10, 30 and 60
// give 0, 0.1 and 0.4, and the current 50-size file adds nothing, so it and the next file both sit
// at 0.1.
TEST_F(FileDecisions, ProgressWeightsFollowTheInstallSizes) {
  add_history("All/one", {sig("a")}, "NONE", 0, 10);
  add_history("All/skip", {sig("b")}, sig("b"), 0, 50);
  add_history("All/two", {sig("c")}, "NONE", 0, 30);
  add_history("All/three", {sig("d")}, "NONE", 0, 60);
  ASSERT_EQ(choose_files(), 1);
  EXPECT_FLOAT_EQ(sim_info[0].back().progress_at, 0.0f);
  EXPECT_FLOAT_EQ(sim_info[1].back().progress_at, 0.1f);
  EXPECT_FLOAT_EQ(sim_info[2].back().progress_at, 0.1f);
  EXPECT_FLOAT_EQ(sim_info[3].back().progress_at, 0.4f);

  // With nothing at all to install, the test expects the single file to sit at 0.5.
  reset_model();
  add_history("All/current", {sig("a")}, sig("a"));
  ASSERT_EQ(choose_files(), 1);
  EXPECT_FLOAT_EQ(sim_info[0].back().progress_at, 0.5f);
}

// Only files to fetch are summed: install 120 + 7 = 127 and download 40 + 3 = 43. The two
// deletions are the present unwanted tile and the present gone file; the current, other-platform
// and absent files add nothing.
TEST_F(FileDecisions, SumsCountFetchesAndDeletions) {
  add_history("All/new", {sig("a")}, "NONE", 0, 120);
  sim_info.back().back().zip_size = 40;
  add_history("All/old", {sig("a"), sig("b")}, sig("a"), 0, 7);
  sim_info.back().back().zip_size = 3;
  add_history("All/current", {sig("c")}, sig("c"), 0, 500);
  add_history("Windows/other", {sig("d")}, "NONE", 2, 900);
  add_history(tile_unwanted, {sig("t")}, sig("t"));         // current tile, cell not wanted
  add_history(tile_unwanted_absent, {sig("t")}, "NONE");   // absent tile: nothing
  add_history("All/gone_present", {sig("g"), "GONE"}, sig("g"));
  add_history("All/gone_absent", {sig("g"), "GONE"}, "NONE");
  recalc_disk_sizes();
  EXPECT_FLOAT_EQ(stg.install_total, 127);
  EXPECT_FLOAT_EQ(stg.download_total, 43);
  EXPECT_EQ(stg.install_count, 2);
  EXPECT_EQ(stg.delete_count, 2);
  EXPECT_FALSE(nothing_to_update());
}

// A zero-size install and a release that only deletes both count as work to do; only when nothing
// is fetched and nothing is deleted is there nothing to update.
TEST_F(FileDecisions, SmallAndDeleteOnlyReleasesAreNotNothing) {
  // Files under 1 KB are listed with size 0: the sums say nothing, the counts do not.
  add_history("All/tiny", {sig("a")}, "NONE", 0, 0);
  recalc_disk_sizes();
  EXPECT_FLOAT_EQ(stg.install_total, 0);
  EXPECT_FALSE(nothing_to_update());

  reset_model();
  add_history("All/removed", {sig("a"), "GONE"}, sig("a"));
  recalc_disk_sizes();
  EXPECT_FALSE(nothing_to_update());

  reset_model();
  add_history("All/current", {sig("a")}, sig("a"));
  add_history("All/removed", {sig("a"), "GONE"}, "NONE");
  recalc_disk_sizes();
  EXPECT_TRUE(nothing_to_update());
}

TEST_F(FileDecisions, WebUpdateLeavesInstalledScenery) {
  // The web flow wants the cells that are installed: a current tile is kept, an outdated one in
  // such a cell is updated, and nothing of a cell the user never installed is fetched.
  add_history(tile_unwanted, {sig("a")}, sig("a"));
  add_history("All/Global Scenery/+40-010/+44-002.dsf", {sig("a"), sig("b")}, sig("a"));
  add_history("All/Global Scenery/-10+020/-05+025.dsf", {sig("a")}, "NONE");
  // Clears every wanted cell so that scenery_from_install alone decides which cells are wanted.
  std::memset(stg.sector_want, 0, sizeof(stg.sector_want));
  scenery_from_install();
  ASSERT_EQ(choose_files(), 1);
  EXPECT_EQ(sim_info[0].back().do_delete, 0);
  EXPECT_EQ(sim_info[1].back().do_install, 1);
  EXPECT_EQ(sim_info[2].back().do_install, 0);
  // A web update with these histories decides everything without questions.
  EXPECT_TRUE(question_double::asked().empty());
}

// The install page decides a large model a few thousand files a frame. Cut into the smallest
// slices (one file a step), the decisions, the questions in their order, the progress weights
// and the sums are those of one run in one go; so is a cancel half way.
TEST_F(FileDecisions, InTheSmallestSlicesEverythingIsAsInOneGo) {
  const std::string A = sig("a"), B = sig("b"), X = sig("x");
  // Builds the same model for every run; download_os is set again after reset_model, as in SetUp.
  auto build = [&] {
    reset_model();
    stg.download_os = 1;
    add_history("All/new", {A}, "NONE", 0, 40);
    add_history("All/older", {A, B}, A, 0, 7);
    add_history("All/q/first", {A, B}, X, 0, 3);
    add_history(tile_unwanted, {A}, A);
    add_history(tile_wanted, {A, B}, A, 0, 11);
    add_history("All/f/one", {A}, X);
    add_history("All/f/two", {A}, X, 0, 5);
    add_history("All/gone", {A, "GONE"}, A);
    add_history("All/q/second", {A, "GONE"}, X);
    // A file that moved from the Macintosh folder to All: two histories on one installed path.
    add_history("Macintosh/moved.bin", {A, "GONE"}, B, 1);
    add_history("All/moved.bin", {B}, B, 0, 9);
    add_history("All/q/third", {A}, X, 0, 2);
    add_history("All/last", {A}, "NONE", 0, 13);
  };
  // Every decision, weight, sum and question of one run, as text.
  auto run = [&](bool sliced, const std::vector<int>& answers) {
    build();
    shell_double::reset();
    question_double::reset();
    // Answers are used in order, and answer_keep is given to any question past the end of the
    // script.
    question_double::script(answers, answer_keep);
    // A value of 1 makes each step handle one item; 0 lets a step go as far as its budget allows.
    slice_items_for_tests = sliced ? 1 : 0;
    std::ostringstream out;
    int steps = 0;
    start_disk_sizes(true);
    // One budget serves every sizing step, while the deciding loop makes a fresh budget for each
    // step.
    slice_budget budget(0.5);
    while (!disk_sizes_step(budget)) ++steps;
    int result = 0;
    start_choose_files();
    for (;;) {
      slice_budget slice(0.5);
      if (choose_files_step(slice, &result)) break;
      ++steps;
    }
    slice_items_for_tests = 0;
    if (sliced) {
      // More than two steps per history shows that both phases really ran in slices.
      EXPECT_GT(steps, 2 * static_cast<int>(sim_info.size()));
    }
    out << "result " << result << " sums " << stg.download_total << " " << stg.install_total << " "
        << stg.install_count << " " << stg.delete_count << "\n";
    for (const file_history_struct& h : sim_info)
      out << h.back().path << " " << h.back().do_install << " " << h.back().do_delete << " "
          << h.back().progress_at << "\n";
    for (const asked_question& q : question_double::asked()) out << "asked " << q.local_path << " " << q.deleting << "\n";
    return out.str();
  };
  // Resets the slice setting however the test ends, so later tests run unsliced.
  struct guard {
    ~guard() { slice_items_for_tests = 0; }
  } restore;
  // The first script replaces q/first, replaces the f folder so f/two is not asked, and keeps the
  // rest; the second keeps q/first and cancels at f/one.
  for (const std::vector<int>& answers : std::vector<std::vector<int>>{
           {answer_replace, answer_replace_folder, answer_keep}, {answer_keep, answer_cancel}}) {
    const std::string whole = run(false, answers);
    // Questions, decisions, weights, sums and result must come out as the same text, cancel
    // included.
    EXPECT_EQ(run(true, answers), whole);
    EXPECT_NE(whole.find("asked /inst/q/first 0"), std::string::npos) << whole;
  }
}

// scenery_take_all sets the wanted cells to the offered ones, so a cell that was wanted but not
// offered ends up unwanted.
TEST_F(FileDecisions, TakeAllCopiesTheOfferedCells) {
  stg.sector_offered[6][13] = 1;
  stg.sector_offered[35][17] = 1;
  stg.sector_want[0][0] = 1;
  scenery_take_all();
  EXPECT_EQ(stg.sector_want[6][13], 1);
  EXPECT_EQ(stg.sector_want[35][17], 1);
  EXPECT_EQ(stg.sector_want[0][0], 0);
}

}  // namespace
