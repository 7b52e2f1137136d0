// The disc flow through the wizard driver, one frame at a time with the user's clicks injected:
// the start screen against the disc in the test drive, the install from disc folders made by
// our release builder (the second disc asked for and put in the drive), cancelling at each
// stage, an unpack error gone on through, and starting a registered copy. The installation is
// checked file by file against the release's source with md5sum.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>

#include "files/archive_fixtures.h"
#include "files/file_ops.h"
#include "files/zip_archive.h"
#include "install/disc_drive.h"
#include "install/disc_pipeline.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/modified_file_question.h"
#include "install/wizard_globals.h"
#include "platform/volumes.h"
#include "runtime/background_job.h"
#include "runtime/constants.h"
#include "runtime/frame_clock.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "support/fifo_unblocker.h"
#include "support/folder_modes.h"
#include "support/modified_file_question_double.h"
#include "support/name_taken_meanwhile.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"
#include "support/wizard_flow_driver.h"
#include "wizard/disc_screens.h"
#include "wizard/install_registry.h"
#include "wizard/page_calls.h"
#include "wizard/partial_copy.h"
#include "wizard/program_start.h"
#include "wizard/web_update_flow.h"
#include "wizard/wizard_driver.h"

namespace {

// What the last frame drew of the page, and the user's hand for the next one.
struct page_seen {
  std::string title, text, progress_text, report;
  std::vector<std::string> choices;
};
page_seen seen;
std::string click_label;     // the button that reports a click
std::string typed;           // text typed into the name field in the next frame
bool typing = false;
std::string chooser_answer;  // the folder the dialog answers ("" cancels it)

void rec_string(int, float x, float y, const std::string& text, float, int, int) {
  if (x == 500 && y == 480) seen.title = text;
  else if (x == 230 && y == 440) seen.text = text;
  else if (x == 242 && y == 120) seen.progress_text = text;
  else if (x == 220 && y <= 130 && y > 50) seen.report += text + "\n";  // the disk report, a line a call
}
int rec_action(float, float, float, int, int, const std::string& label, const std::string&) {
  seen.choices.push_back(label);
  return label == click_label ? 1 : 0;
}
int rec_push(float, float, float, const std::string& label) { return label == click_label ? 1 : 0; }
int rec_field(float, float, std::string* text, int, const std::string&, float) {
  if (!typing) return 0;
  typing = false;
  *text = typed;
  return 1;
}
using wizard_flow::subst;
int scripted_chooser(const std::string&, const std::string&, std::string& io_path) {
  if (chooser_answer.empty()) return 0;
  io_path = chooser_answer;
  return 1;
}

// The cancel questions: answered from a script, each recorded.
std::vector<std::string> questions;
std::vector<int> answers;
int scripted_alert(std::string question, const char*, std::string, const char*, std::string, const char*, int) {
  questions.push_back(question);
  if (answers.empty()) return 3;
  const int a = answers.front();
  answers.erase(answers.begin());
  return a;
}

const std::string scenery_tile = "All/Global Scenery/Skyrill Scenery/Earth nav data/+40-120/+44-118.dsf";

// A release built into disc masters by our release builder, the scenery tile shipped as 7z.
struct disc_masters {
  std::string source, masters;
  std::vector<release_source_file> files;
};

disc_masters build_discs(const std::string& root, double disc_limit_kb) {
  disc_masters d;
  d.source = root + "src/";
  d.masters = root + "masters/";
  d.files = {{"All/Aircraft/c4 trainer/c4.acf", noise(30000, 1)},
             {scenery_tile, noise(30000, 2)},
             {"Linux/Skyrill", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n", 0755},
             {"All/Instructions/readme.txt", "Read me first.\n"}};
  for (int i = 0; i < 4; ++i) d.files.push_back({"All/Resources/data " + std::to_string(i) + ".dat", noise(30000, 10 + i)});
  write_release_source(d.source, d.files);
  for (const char* kind : {"menus", "text"})
    d.files.push_back({std::string("All/Resources/") + kind + "/English/Skyrill.txt", std::string(kind) + "\n"});
  const std::string tile = d.source + scenery_tile;
  const std::string folder = tile.substr(0, tile.rfind('/') + 1);
  const std::string leaf = tile.substr(folder.size());
  process_result z = run_process({seven_zip_tool(), "a", "-bd", "-y", leaf + ".7z", leaf}, "", {}, folder);
  EXPECT_EQ(z.exit_code, 0) << z.out << z.err;
  release_build b = run_release_builder(d.source, d.masters, "", release_current, disc_limit_kb);
  EXPECT_EQ(b.exit_code, 0) << b.output;
  return d;
}

// Bottom-bar points (English): Quit, Back, Next.
constexpr float quit_x = 50, back_x = 600, next_x = 700, bar_y = 20;

class DiscFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (seven_zip_tool().empty()) return;
    shared = new temp_tree;
    // Archives of 30 KB, 100 KB a disc: the release needs two discs.
    two_discs = new disc_masters(build_discs(shared->path() + "two/", 100));
  }
  static void TearDownTestSuite() {
    delete two_discs;
    delete shared;
    two_discs = nullptr;
    shared = nullptr;
  }

  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (work.path() + "config").c_str(), 1);
    make_folders(work.path() + "config/");
    make_folders(work.path() + "tmp/");
    parent = work.path() + "Apps/";
    make_folders(parent);
    page_calls c;
    c.draw_string = rec_string;
    c.draw_text = [](int colour, float x, float y, const std::string& t, float w) { rec_string(colour, x, y, t, w, 0, -1); };
    c.action = rec_action;
    c.push_button = rec_push;
    c.text_field = rec_field;
    c.string_sub = subst;
    install_page_calls(c);
    set_folder_chooser(scripted_chooser);
    set_abort_alert(scripted_alert);
    std::memset(&mnw, 0, sizeof mnw);
    mnw.screen_w = 800;
    mnw.screen_h = 600;
    fresh();
  }
  void TearDown() override {
    wizard_cancel_work();
    leave_disc_install();
    checksum_directory_kill();
    install_page_calls(page_calls{});
    set_folder_chooser(nullptr);
    set_abort_alert(nullptr);
    platform_set_test_drive("");
    app_done = 0;
    unsetenv("XDG_CONFIG_HOME");
  }

  // The state a start of the program leaves.
  void fresh() {
    leave_disc_install();
    // The program's start resets the records first and then sets what it sets: so does this.
    wizard_reset_records();
    temp_path = work.path() + "tmp/";
    sim_info.clear();
    std::memset(&stg, 0, sizeof stg);
    reset_installer_state();
    stg.download_os = 3;
    dvd_forget_disc();
    current_disk = 0;
    want_file_disk = 0;
    dest_dir_path.clear();
    g_wizard = dvd_start;
    app_done = 0;
    shell_double::reset();
    shell_double::reopen_log();
    question_double::reset();
    click_label.clear();
    typing = false;
    chooser_answer.clear();
    questions.clear();
    answers.clear();
    unlink(registration_file_path().c_str());
  }

  // A fresh start on the n-th copy of the two-disc masters, with a parent folder of its own for
  // the install: the copy's folder, or "" when it could not be made.
  std::string fresh_on_a_copy_of_the_discs(int n) {
    fresh();
    parent = work.path() + "Apps" + std::to_string(n) + "/";
    make_folders(parent);
    const std::string copy = work.path() + "damaged" + std::to_string(n) + "/";
    if (run_process({"cp", "-a", two_discs->masters, copy}).exit_code != 0) return "";
    return copy;
  }
  // The path of a file's archive on whichever disc of the copy holds it; "" when none does.
  static std::string archive_on_a_disc(const std::string& copy, const std::string& in_all) {
    for (int d = 0; d < 2; ++d) {
      const std::string candidate = copy + "disk_" + std::to_string(d) + "/" + release_name + "/All/" + in_all;
      if (file_exists(candidate)) return candidate;
    }
    return "";
  }

  void frame(float x = -100, float y = -100) {
    seen = page_seen{};
    wizard_flow::frame(x, y);
  }
  void next_click() { frame(next_x, bar_y); }
  void back_click() { frame(back_x, bar_y); }
  bool frames_until(const std::function<bool()>& done, double seconds = 60) {
    return wizard_flow::frames_until(done, [this] { frame(); }, seconds, 300);
  }
  void register_copy(const std::string& folder) {
    make_folders(folder);
    std::string text = file_exists(registration_file_path()) ? read_whole_file(registration_file_path()) : "";
    write_whole_file(registration_file_path(), text + folder + "\n");
  }

  // A hand-made first disc: the identity file and the zipped directory of the given entries.
  std::string hand_disc(const std::string& tag, const std::string& identity, const std::string& entries) {
    const std::string root = work.path() + "discs/" + tag + "/";
    make_folders(root + "Rel/");
    if (!identity.empty()) write_whole_file(root + "dvd_version.txt", identity);
    if (!entries.empty()) {
      const std::string plain = work.path() + "discs/" + tag + "-plain/directory.txt";
      make_folders(work.path() + "discs/" + tag + "-plain/");
      write_whole_file(plain, "I\n900 x\nINSTALLER\n\n" + entries);
      EXPECT_EQ(file_to_zip(plain, root + "Rel/directory.txt.zip"), 0);
    }
    return root;
  }

  // From the start screen to the install step, the new copy named `name` in `parent`.
  void to_install_step(const std::string& name = "Skyrill 9") {
    ASSERT_EQ(g_wizard, dvd_start);
    frame();
    ASSERT_EQ(seen.text, "Welcome to the Skyrill 9 Installer.  I will guide you through the process of installing " +
                             std::string(release_name) + ".");
    next_click();
    ASSERT_EQ(g_wizard, dvd_pick_install);
    chooser_answer = parent.substr(0, parent.size() - 1);
    click_label = "Change Destination";
    frame();
    click_label.clear();
    typed = name;
    typing = true;
    frame();
    EXPECT_EQ(seen.text, "I will create the folder '" + name + "' inside the folder '" + parent + "'.");
    next_click();
    ASSERT_EQ(g_wizard, dvd_eula_install);
    // The licence screen draws with the shell's own widgets; the user accepts it.
    accept_eula = 1;
    g_wizard = dvd_scenery_install;
    frame();
    EXPECT_EQ(seen.title, "Select Scenery");
    next_click();
    ASSERT_EQ(g_wizard, dvd_run_install);
    dest = parent + name + "/";
  }

  void expect_installed_as_source() {
    for (const auto& f : two_discs->files) {
      SCOPED_TRACE(f.path);
      EXPECT_EQ(md5sum_of(dest + f.path.substr(f.path.find('/') + 1)), md5sum_of(two_discs->source + f.path));
    }
  }
  size_t log_count(const std::string& what) {
    const std::string log = shell_double::log_text();
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  }

  temp_tree work;
  std::string parent, dest;
  static temp_tree* shared;
  static disc_masters* two_discs;
};
temp_tree* DiscFlow::shared = nullptr;
disc_masters* DiscFlow::two_discs = nullptr;

const std::string identity = "I\n900 x\nDVD\n\nVERSION Rel\n";
const std::string sim_entry = "DIR All/Resources/\nFILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef one.txt\n";
const std::string scenery_entry =
    "DIR All/Global Scenery/Skyrill Scenery/Earth nav data/+40-120/\n"
    "FILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef +44-118.dsf\n";

TEST_F(DiscFlow, StartScreenOffersWhatTheDiscAndTheRegistryAllow) {
  const std::string welcome = "Welcome to the Skyrill 9 Installer.  I will guide you through the process of installing Rel.";
  const std::string not_disc = "This DVD does not appear to be an Skyrill 9 DVD.";
  const std::string have = "You already have Skyrill 9 installed on this computer.  What would you like to do?";
  const std::vector<std::string> none;
  struct row {
    const char* name;
    std::string disc_identity;  // "-": the drive is empty
    std::string entries;
    bool registered;
    std::string text;
    std::vector<std::string> choices;
    bool next;
  } rows[] = {
      {"no disc", "-", "", false, "Please insert Skyrill 9 DVD number one to begin.", none, false},
      // The drive looks only for discs that carry the identity file.
      {"no identity file", "", "", false, "Please insert Skyrill 9 DVD number one to begin.", none, false},
      {"identity file of another kind", "I\n900 x\nINSTALLER\n\nVERSION Rel\n", sim_entry, false, not_disc, none, false},
      {"header 901", "I\n901 x\nDVD\n\nVERSION Rel\n", sim_entry, false, not_disc, none, false},
      {"a blank after the release name", "I\n900 x\nDVD\n\nVERSION Rel \n", sim_entry, false, welcome, none, true},
      {"sim only, nothing registered", identity, sim_entry, false, welcome, none, true},
      {"scenery only, nothing registered", identity, scenery_entry, false,
       "This DVD (Rel) contains global scenery.  You must install the sim before you install the global scenery.",
       none, false},
      {"scenery only, a registered copy", identity, scenery_entry, true, have,
       {"Run Skyrill Now", "Add Or Remove Scenery"}, false},
      {"sim only, a registered copy", identity, sim_entry, true, have,
       {"Run Skyrill Now", "Repair Skyrill", "Install A Second Copy of Skyrill"}, false},
      {"sim and scenery, a registered copy", identity, sim_entry + scenery_entry, true, have,
       {"Run Skyrill Now", "Add Or Remove Scenery", "Repair Skyrill", "Install A Second Copy of Skyrill"}, false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    if (r.registered) register_copy(work.path() + "Registered/");
    const std::string disc = hand_disc("d" + std::to_string(n++), r.disc_identity == "-" ? "" : r.disc_identity, r.entries);
    platform_set_test_drive(disc);
    if (r.disc_identity == "-") platform_eject(disc);
    frame();
    frame();
    EXPECT_EQ(seen.title, "Skyrill 9 Installer");
    EXPECT_EQ(seen.text, r.text);
    EXPECT_EQ(seen.choices, r.choices);
    next_click();
    EXPECT_EQ(g_wizard == dvd_pick_install, r.next);
  }
}

TEST_F(DiscFlow, ADiscInsertedWhileTheStartScreenShowsChangesThePage) {
  const std::string disc = hand_disc("late", identity, sim_entry);
  platform_set_test_drive(disc);
  platform_eject(disc);
  frame();
  EXPECT_EQ(seen.text, "Please insert Skyrill 9 DVD number one to begin.");
  platform_set_test_drive(disc);
  frame();
  EXPECT_NE(seen.text.find("Welcome to the Skyrill 9 Installer."), std::string::npos) << seen.text;
}

// A damaged directory archive is a page that says so, not the end of the program; the disc is
// read again once it is put right.
TEST_F(DiscFlow, AnUnreadableDirectoryIsAPageAndIsTriedAgain) {
  const std::string disc = hand_disc("bad", identity, "");
  write_whole_file(disc + "Rel/directory.txt.zip", "PK\x03\x04 scratched");
  platform_set_test_drive(disc);
  frame();
  EXPECT_EQ(app_done, 0);
  EXPECT_NE(seen.text.find("I cannot read the list of files on this DVD"), std::string::npos) << seen.text;
  EXPECT_TRUE(shell_double::alerts().empty());
  hand_disc("bad", identity, sim_entry);
  ASSERT_TRUE(frames_until([] { return seen.text.find("Welcome") != std::string::npos; }, 10)) << seen.text;
}

// A directory on the disc that is damaged, whatever the damage, gets the page that says the list
// of files cannot be read, and no alert: a disc number no set has (or whose successor, the disc
// asked for, would overflow), NULs for line ends, a header that is no directory's, a directory
// of which no line is a record, a directory.txt that is a link. Only a directory's header of a
// newer version keeps the newer-format alert, naming the archive on the disc.
TEST_F(DiscFlow, ADamagedDirectoryOnTheDiscIsCalledDamaged) {
  const std::string damaged =
      "I cannot read the list of files on this DVD (the list is damaged).\n\nThe disc may be dirty or scratched.  "
      "Please clean it and insert it again; I will keep trying.";
  const std::string header = "I\n900 x\nINSTALLER\n\n";
  std::string nul_ends = header + sim_entry;
  for (char& c : nul_ends)
    if (c == '\n') c = '\0';
  // The archive holds directory as its "directory.txt", or a link to link_to of that name:
  // nothing is read through a link, and it is no reason for the alert that the directory file
  // does not exist.
  const struct {
    const char* name;
    std::string directory;
    const char* link_to;
  } rows[] = {
      {"DISK -5", header + "DISK -5\n" + sim_entry, nullptr},
      {"DISK 2147483647", header + "DISK 2147483647\n" + sim_entry, nullptr},
      {"NULs in place of line ends", nul_ends, nullptr},
      {"a header that is a web page", "<!DOCTYPE html>\n<html><body>" + sim_entry + "</body></html>\n", nullptr},
      {"no line a record", header + "Directory of the release\n\nAll/Resources/one.txt\n", nullptr},
      {"a link to a missing name", "", "missing.txt"},
      {"a link to itself", "", "directory.txt"},
      {"a link to its folder", "", "."},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    const std::string disc = hand_disc("damaged" + std::to_string(n), identity, "");
    const std::string plain = work.path() + "discs/damaged-plain" + std::to_string(n++) + "/";
    make_folders(plain);
    if (r.link_to) {
      ASSERT_EQ(symlink(r.link_to, (plain + "directory.txt").c_str()), 0);
      ASSERT_EQ(
          run_process({"zip", "-q", "-X", "-y", disc + "Rel/directory.txt.zip", "directory.txt"}, "", {}, plain).exit_code,
          0);
    } else {
      write_whole_file(plain + "directory.txt", r.directory);
      ASSERT_EQ(file_to_zip(plain + "directory.txt", disc + "Rel/directory.txt.zip"), 0);
    }
    platform_set_test_drive(disc);
    frame();
    frame();
    EXPECT_EQ(seen.text, damaged);
    EXPECT_TRUE(shell_double::alerts().empty()) << shell_double::alerts()[0].lines[0];
    EXPECT_EQ(app_done, 0);
    if (r.link_to) {
      EXPECT_NE(shell_double::log_text().find("WARNING: DVD scan: the directory.txt in " + disc +
                                              "Rel/directory.txt.zip is no regular file\n"),
                std::string::npos)
          << shell_double::log_text();
    }
    next_click();
    EXPECT_EQ(g_wizard, dvd_start);
  }

  fresh();
  const std::string disc = hand_disc("newer", identity, "");
  const std::string plain = work.path() + "discs/newer-plain/";
  make_folders(plain);
  write_whole_file(plain + "directory.txt", "I\n1000 version\nINSTALLER\n\n" + sim_entry);
  ASSERT_EQ(file_to_zip(plain + "directory.txt", disc + "Rel/directory.txt.zip"), 0);
  platform_set_test_drive(disc);
  frame();
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0],
            "OK I am checking the Corvane servers and I am finding file formats that are newer than I can understand!");
  EXPECT_EQ(alerts[0].lines[3], disc + "Rel/directory.txt.zip");
  EXPECT_EQ(app_done, 1);
}

// A disc whose identity names a release it holds no folder of belongs to another release: the
// page says so and names it, the log once while the disc stays as it is, and a changed identity
// is read afresh, so the right disc is taken when it comes.
TEST_F(DiscFlow, ADiscOfAnotherReleaseIsNamed) {
  const std::string disc = hand_disc("other", "I\n900 x\nDVD\n\nVERSION Skyrill 9.20r1\n", sim_entry);
  platform_set_test_drive(disc);
  frame();
  EXPECT_EQ(seen.text, "This DVD belongs to another release (Skyrill 9.20r1), which this installer cannot read.  "
                       "Please insert another Skyrill 9 DVD number one, or use the installer on this DVD.");
  EXPECT_TRUE(shell_double::alerts().empty());
  const std::string refused =
      "WARNING: DVD scan: " + disc + " names its release Skyrill 9.20r1 but holds no folder of that name\n";
  EXPECT_EQ(log_count(refused), 1u) << shell_double::log_text();
  // The page looks at the drive every two seconds: while the disc stays as it is, it says the
  // same, and the log says it once.
  frames_until([] { return false; }, 5);
  EXPECT_NE(seen.text.find("This DVD belongs to another release (Skyrill 9.20r1)"), std::string::npos) << seen.text;
  EXPECT_EQ(log_count(refused), 1u) << shell_double::log_text();
  write_whole_file(disc + "dvd_version.txt", identity);
  ASSERT_TRUE(frames_until([] { return seen.text.find("Welcome") != std::string::npos; }, 10)) << seen.text;
}

// A drive that holds the read of the disc's files (held here before it begins) keeps neither the
// first page nor Quit waiting: the page comes, says after a while that the disc does not answer,
// and Quit ends the program at once, the read left behind.
TEST_F(DiscFlow, WhileTheDriveHoldsTheReadThePageComesAndQuitEndsAtOnce) {
  const std::string disc = hand_disc("held", identity, sim_entry);
  platform_set_test_drive(disc);
  struct hold {
    hold() { background_job::hold_new_work_for_tests(true); }
    ~hold() { background_job::hold_new_work_for_tests(false); }
  } held;
  frame();
  EXPECT_EQ(seen.title, "Skyrill 9 Installer");
  EXPECT_EQ(seen.text, "");
  ASSERT_TRUE(frames_until(
      [] { return seen.text == "The DVD does not answer.  I will keep waiting for it; you can quit at any time."; }, 30))
      << seen.text;
  EXPECT_EQ(seen.title, "Skyrill 9 Installer");
  frame(quit_x, bar_y);
  EXPECT_EQ(app_done, 1);
  wizard_cancel_work();
}

// While the start page waits on a disc whose directory it cannot take, it reads the disc again
// every two seconds, and logs the refusal once, then again only when what is on the disc changes:
// an archive that cannot be unpacked (read again each time), records that are refused (read
// again once the archive changes).
TEST_F(DiscFlow, ABadDirectorysRefusalIsLoggedOnceWhileThePageWaits) {
  struct row {
    const char* name;
    std::string entries;  // "": the archive is no zip
    std::string line;
  } rows[] = {
      {"no zip", "", "WARNING: DVD scan: cannot extract "},
      {"refused records", "DIR All/\nFILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef ../../outside.txt\n",
       "WARNING: DVD scan: the release directory on the disc is refused\n"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    const std::string disc = hand_disc("refused" + std::to_string(n++), identity, r.entries);
    const std::string archive = disc + "Rel/directory.txt.zip";
    if (r.entries.empty()) write_whole_file(archive, "PK\x03\x04 scratched");
    platform_set_test_drive(disc);
    const std::string marker = temp_path + "directory.txt";
    // Each read of the archive takes away what an earlier one left in the temporary folder.
    auto a_read = [&] {
      write_whole_file(marker, "left from before\n");
      return frames_until([&] { return !path_exists(marker); }, 10);
    };
    if (r.entries.empty()) {
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(a_read()) << i;
    } else {
      frames_until([] { return false; }, 5);
    }
    EXPECT_NE(seen.text.find("I cannot read the list of files on this DVD"), std::string::npos) << seen.text;
    EXPECT_EQ(log_count(r.line), 1u) << shell_double::log_text();
    // What is on the disc changes: its time alone.
    struct timespec later[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), later, 0), 0);
    EXPECT_TRUE(frames_until([&] { return log_count(r.line) == 2; }, 10)) << shell_double::log_text();
  }
}

TEST_F(DiscFlow, PickScreenRefusesNamesThatAreNoNewFolder) {
  const std::string disc = hand_disc("pick", identity, sim_entry);
  platform_set_test_drive(disc);
  make_folders(parent + "Taken/");
  frame();
  next_click();
  ASSERT_EQ(g_wizard, dvd_pick_install);
  chooser_answer = parent.substr(0, parent.size() - 1);
  click_label = "Change Destination";
  frame();
  click_label.clear();
  const std::string bad_name = " cannot be the name of a folder.  Please pick another name for your Skyrill 9 installation.";
  struct row {
    std::string name;
    std::string text;
    bool next;
  } rows[] = {
      {"", "Please pick a name for your Skyrill 9 installation...", false},
      {".", "'.'" + bad_name, false},
      {"..", "'..'" + bad_name, false},
      {"a/b", "'a/b'" + bad_name, false},
      {"/", "'/'" + bad_name, false},
      // Blanks around a name are dropped, as on the demo's page.
      {"   ", "Please pick a name for your Skyrill 9 installation...", false},
      {" a/b ", "'a/b'" + bad_name, false},
      // A folder name holds at most 255 bytes.
      {std::string(256, 'n'), "'" + std::string(256, 'n') + "'" + bad_name, false},
      {std::string(255, 'n'), "I will create the folder '" + std::string(255, 'n') + "' inside the folder '" + parent + "'.",
       true},
      {"Taken",
       "The folder 'Taken' already exists inside the folder '" + parent + "'.\n\nPlease change the install name or destination.",
       false},
      {" Takem\t", "I will create the folder 'Takem' inside the folder '" + parent + "'.", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("name \"" + r.name + "\"");
    typed = r.name;
    typing = true;
    frame();
    EXPECT_EQ(seen.text, r.text);
    next_click();
    EXPECT_EQ(g_wizard == dvd_eula_install, r.next);
    g_wizard = dvd_pick_install;
  }
  // The need counts the 1 KB file (at up to 2 KB: its record is cut down to whole KB), its
  // archive waiting in the staging folder and the folder to make for it, not the file alone.
  frame();
  EXPECT_NE(seen.report.find("Disk space needed to install: 7 KB"), std::string::npos) << seen.report;
  // The root as the parent keeps its one slash.
  chooser_answer = "/";
  click_label = "Change Destination";
  frame();
  click_label.clear();
  frame();
  EXPECT_EQ(seen.text, "I will create the folder 'Takem' inside the folder '/'.");
  EXPECT_EQ(dest_dir_path, "/Takem/");
}

// The second copy goes on the desktop by default, and the page says so only where the user has a
// desktop folder: without one the default is the home folder, which is no desktop.
TEST_F(DiscFlow, PickScreenSpeaksOfTheDesktopOnlyWhereThereIsOne) {
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::string home = work.path(), desk = home + "Desktop/";
  setenv("HOME", home.c_str(), 1);
  const std::string disc = hand_disc("desk", identity, sim_entry);
  const std::string note = "\n\n(The folder Rel will appear on your desktop.)";
  struct row {
    const char* name;
    bool desktop_folder;
    std::string chosen;  // picked with Change Destination, "" for the default
    std::string parent;
    bool note;
  } rows[] = {
      {"a desktop folder", true, "", desk, true},
      {"no desktop folder: the home stands in", false, "", home, false},
      {"another folder", true, parent, parent, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.desktop_folder) make_folders(desk);
    else remove_tree(desk);
    fresh();
    platform_set_test_drive(disc);
    frame();
    next_click();
    ASSERT_EQ(g_wizard, dvd_pick_install);
    if (!r.chosen.empty()) {
      chooser_answer = r.chosen;
      click_label = "Change Destination";
      frame();
      click_label.clear();
    }
    frame();
    EXPECT_EQ(seen.text, "I will create the folder 'Rel' inside the folder '" + r.parent + "'." + (r.note ? note : ""));
  }
  setenv("HOME", old_home.c_str(), 1);
}

TEST_F(DiscFlow, InstallsFromTwoDiscsAskingForTheSecondAndRegistersTheCopy) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  platform_set_test_drive(two_discs->masters);  // the changer: disc 1 in, an eject brings disc 2
  to_install_step();
  std::vector<wizard_func> visited;
  int asked_for = -1;
  std::string change_text;
  ASSERT_TRUE(frames_until([&] {
    if (visited.empty() || visited.back() != g_wizard) visited.push_back(g_wizard);
    if (g_wizard == dvd_switch_disk_install && asked_for < 0) asked_for = want_file_disk;
    return g_wizard == dvd_switch_disk_install || g_wizard == dvd_done_install;
  }));
  ASSERT_EQ(g_wizard, dvd_switch_disk_install) << "the second disc is asked for";
  EXPECT_EQ(visited[1], dvd_verify_disk_install) << "the disc in the drive is checked first";
  frame();
  EXPECT_EQ(seen.title, "Installing Skyrill - Please Change DVDs");
  EXPECT_EQ(seen.text, "Please insert DVD number 2 and click continue.");
  EXPECT_EQ(newest_version(asked_for).disk, 1);
  EXPECT_TRUE(dvd_install_is_running);
  // The eject on the change screen's first frame put disc 2 in the changer.
  next_click();
  frame();  // the check accepts it and the install goes on
  EXPECT_EQ(current_disk, 1);
  ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_install; }));
  frame();
  EXPECT_EQ(seen.title, "Finished Installing Skyrill");
  EXPECT_EQ(seen.text, "Installation was successful.");
  EXPECT_EQ(seen.choices, std::vector<std::string>{"Run Skyrill Now"});
  EXPECT_EQ(log_count("Starting install at "), 1u) << "the install resumed where it stopped";
  expect_installed_as_source();
  EXPECT_FALSE(path_exists(dest + ".installer staging"));
  EXPECT_EQ(read_whole_file(registration_file_path()), dest + "\n");
  EXPECT_FALSE(dvd_install_is_running);
}

// The folders a disc install makes are the user's as its files are: 0777 less the umask, the
// owner's bits always kept. That holds for the copy's folder, every folder in it, a folder above
// it that had gone by the install's start, and the staging folder the step works in.
TEST_F(DiscFlow, TheFoldersTheInstallMakesFollowTheUmask) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  int n = 0;
  for (const folder_umask_row& r : folder_umask_rows) {
    SCOPED_TRACE(umask_shown(r.mask));
    fresh();
    const std::string disk = work.path() + "Disk " + std::to_string(n++) + "/";
    parent = disk + "Games/";
    make_folders(parent);
    platform_set_test_drive(two_discs->masters);
    held_folders_made staged;
    {
      umask_for_test mask(r.mask);
      to_install_step();
      remove_tree(parent);
      ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_install || g_wizard == dvd_done_install; }));
      ASSERT_EQ(g_wizard, dvd_switch_disk_install);
      frame();
      next_click();
      frame();
      ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_install; }));
    }
    frame();
    EXPECT_EQ(seen.text, "Installation was successful.");
    expect_installed_as_source();
    const folder_bits made = folders_made({{disk, 0}}, folder_modes(disk));
    for (const std::string& f : {parent, dest, dest + "Resources/menus/English/", dest + "Output/FMS plans/"})
      EXPECT_EQ(made.count(f), 1u) << f;
    EXPECT_EQ(folders_without(made, r.folder), "");
    EXPECT_EQ(staged.folders().count(dest + ".installer staging/"), 1u);
    EXPECT_EQ(folders_without(staged.folders(), r.folder), "");
  }
}

// While the install asks for the next disc, each look at the drive (the check as the install
// reaches the disc's files, then each Next on the request) logs the folder it read and why it did
// not take it, once a look however many frames the request stays: the first disc, an empty drive,
// a folder that is not there, one that holds no disc of the release, another release's first
// disc. The second disc is taken without a word.
TEST_F(DiscFlow, EachLookForTheNextDiscLogsWhatItReadAndWhyItWasNotTaken) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  const std::string first = two_discs->masters + "disk_0/";
  const std::string missing = work.path() + "no disc/";
  const std::string empty = work.path() + "empty disc/";
  const std::string other = work.path() + "other release/";
  make_folders(empty);
  make_folders(other + "Other/");
  write_whole_file(other + "dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Other\n");
  platform_set_test_drive(first);  // a plain folder: an eject leaves the drive empty
  to_install_step();
  ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_install || g_wizard == dvd_done_install; }));
  ASSERT_EQ(g_wizard, dvd_switch_disk_install) << "the second disc is asked for";
  const std::string wanted = std::string(" is not DVD number 2 of ") + release_name + ": ";
  std::vector<std::string> expected = {"WARNING: DVD check: " + first + wanted + "it is DVD number 1"};
  struct look {
    std::string drive;  // "" leaves the drive as the eject left it: empty
    std::string line;
  };
  const look looks[] = {
      {"", std::string("WARNING: DVD check: no disc is in the drive, which should hold DVD number 2 of ") + release_name},
      {missing, "WARNING: DVD check: " + missing + wanted + "there is no such folder"},
      {empty, "WARNING: DVD check: " + empty + wanted + "it holds neither dvd_version.txt nor a folder " + release_name + "/"},
      {other, "WARNING: DVD check: " + other + wanted + "its dvd_version.txt names another release, Other"},
  };
  for (const look& l : looks) {
    if (!l.drive.empty()) platform_set_test_drive(l.drive);
    for (int i = 0; i < 3; ++i) frame();  // the request's first frame ejects the disc
    next_click();
    frame();  // the check
    EXPECT_EQ(g_wizard, dvd_switch_disk_install) << l.line;
    expected.push_back(l.line);
  }
  platform_set_test_drive(two_discs->masters + "disk_1/");
  next_click();
  frame();
  EXPECT_EQ(current_disk, 1);
  ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_install; }));
  std::vector<std::string> logged;
  std::istringstream log(shell_double::log_text());
  for (std::string line; std::getline(log, line);)
    if (line.rfind("WARNING: DVD check: ", 0) == 0) logged.push_back(line);
  EXPECT_EQ(logged, expected);
}

// A disc set made by the shipped release builder from a plain source tree, with no prepared
// archive beside any tile, installs whole: the builder writes the 7z of each tile, which is what
// the install asks the disc for.
TEST_F(DiscFlow, ASetTheShippedBuilderMadeFromAPlainTreeInstallsEveryTile) {
  const std::string root = work.path() + "plain/";
  std::vector<release_source_file> files = {
      {"All/Aircraft/c4 trainer/c4.acf", noise(30000, 1)},
      {"All/Resources/default scenery/900 red terrain/red.dds", noise(3000, 2)},
      {"All/Resources/bitmaps/Earth Orbit Textures/orbit.dds", noise(3000, 3)},
      {"Linux/Skyrill", "#!/bin/sh\necho started\n", 0755},
  };
  const std::string nav = "All/Global Scenery/Skyrill Scenery/Earth nav data/";
  const std::vector<std::string> tiles = {nav + "+40-120/+44-118.dsf", nav + "+40-120/+45-117.dsf",
                                          nav + "+50+000/+51+005.dsf", nav + "-40+170/-34+172.dsf"};
  unsigned seed = 10;
  for (const std::string& tile : tiles) files.push_back({tile, noise(20000, seed++) + std::string(20000, 't')});
  write_release_source(root + "src/", files);
  for (const char* kind : {"menus", "text"})
    files.push_back({std::string("All/Resources/") + kind + "/English/Skyrill.txt", std::string(kind) + "\n"});
  make_folders(root + "masters/");
  // The folders are named as a user in the folder above them would name them.
  process_result b = run_process({SKY_BINARY_DIR "/src/skyrill-release-builder", "--fps_test", "--build_src=src",
                                  "--build_dst=masters"},
                                 "", {"HOME=" + work.path(), "DISPLAY=", "WAYLAND_DISPLAY="}, root);
  ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
  const std::string on_disc = root + "masters/disk_0/" + release_name + "/";
  for (const std::string& tile : tiles) {
    EXPECT_TRUE(path_exists(on_disc + tile + ".7z")) << tile;
    EXPECT_FALSE(path_exists(on_disc + tile + ".zip")) << tile;
  }

  platform_set_test_drive(root + "masters/");
  to_install_step();
  ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_install; }));
  frame();
  EXPECT_EQ(seen.text, "Installation was successful.");
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(md5sum_of(dest + f.path.substr(f.path.find('/') + 1)), md5sum_of(root + "src/" + f.path));
  }
  EXPECT_EQ(read_whole_file(registration_file_path()), dest + "\n");
}

// Back, Quit and the window's close during the install ask whether to cancel: only the Cancel
// button deletes, and only the copy this run made; Continue and a closed question go on. Quit
// and the close end the program once the copy is gone. The copy is registered only once its
// install has finished.
TEST_F(DiscFlow, CancellingLeavesTheInstallationAsTheUserAsked) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  enum how { back, quit, close };
  struct row {
    const char* name;
    how asked_by;
    bool while_copying;  // on the install step's first frame, else waiting for disc 2
    int answer;          // 1 Cancel, 0 Continue, 3 the question closed
    bool finished;
  } rows[] = {{"back, cancel", back, false, 1, false},
              {"back, continue", back, false, 0, true},
              {"back, question closed", back, false, 3, true},
              {"quit, cancel", quit, false, 1, false},
              {"quit, continue", quit, false, 0, true},
              {"quit while copying, cancel", quit, true, 1, false},
              {"window closed while copying, cancel", close, true, 1, false},
              {"window closed, question closed", close, false, 3, true}};
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    parent = work.path() + "Apps" + std::to_string(n++) + "/";
    make_folders(parent + "Neighbour/");
    write_whole_file(parent + "Neighbour/keep.txt", "not ours\n");
    platform_set_test_drive(two_discs->masters);
    to_install_step();
    if (!r.while_copying) {
      ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_install; }));
      frame();
    }
    answers = {r.answer};
    if (r.asked_by == back) {
      back_click();
      ASSERT_EQ(g_wizard, dvd_scenery_install);
      frame();
    } else if (r.asked_by == quit) {
      frame(quit_x, bar_y);  // the first frame of the install step when copying
    } else {
      if (r.while_copying) frame();  // the install step's first frame: copying begins
      EXPECT_EQ(wizard_may_quit(), 0) << "the shell leaves the close to the wizard";
      frame();
    }
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Are you sure you want to cancel the installation?  This will delete the partially "
                            "installed copy of Skyrill 9.");
    EXPECT_FALSE(path_exists(registration_file_path())) << "not registered before the install has finished";
    const bool ends = r.asked_by != back && r.answer == 1;
    EXPECT_EQ(app_done, ends ? 1 : 0);
    if (r.finished) {
      // Still on the page that asks for disc 2, which the changer put in.
      if (r.asked_by != back && !r.while_copying) next_click();
      ASSERT_TRUE(frames_until([] { return g_wizard == dvd_done_install; }));
      expect_installed_as_source();
      EXPECT_EQ(read_whole_file(registration_file_path()), dest + "\n");
    } else {
      if (r.asked_by == back) {
        EXPECT_EQ(g_wizard, dvd_scenery_install);
      }
      EXPECT_FALSE(dvd_install_is_running);
      EXPECT_EQ(copy_pool, nullptr);
      EXPECT_EQ(unzip_pool, nullptr);
      EXPECT_EQ(wizard_may_quit(), 1) << "nothing is left to ask about";
      // What the next start reads: no installed copy to offer.
      locate_all_skyrills();
      EXPECT_TRUE(all_nimbrels.empty());
    }
    EXPECT_EQ(path_exists(dest), r.finished);
    EXPECT_EQ(read_whole_file(parent + "Neighbour/keep.txt"), "not ours\n");
  }
}

// Cancel deletes the copy this run made and nothing else: not a folder that appeared under the
// chosen name before the install began, nor what a link put in the copy's place points to.
// A copy from the disc that the drive holds (held here as it begins): Quit and its Cancel wait for
// it a few seconds only, then the copy is left behind, the partial copy goes as ever, and the
// program says that the disc does not answer and ends.
struct copy_gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int entered = 0;
  bool held_to_the_end = false;  // the gate gave up before anything let the copy go
};
copy_gate* gate = nullptr;
void hold_the_copy(const std::string&) {
  std::unique_lock<std::mutex> lock(gate->m);
  ++gate->entered;
  gate->cv.notify_all();
  if (!gate->cv.wait_for(lock, std::chrono::seconds(30), [] { return gate->open; })) gate->held_to_the_end = true;
}

TEST_F(DiscFlow, ACopyTheDriveHoldsIsLeftBehindAndTheProgramEnds) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  static copy_gate held;
  gate = &held;
  struct unhook {
    ~unhook() {
      install_files_copying_for_tests = nullptr;
      {
        std::lock_guard<std::mutex> lock(gate->m);
        gate->open = true;
      }
      gate->cv.notify_all();
    }
  } unhooked;
  install_files_copying_for_tests = hold_the_copy;
  platform_set_test_drive(two_discs->masters);
  to_install_step();
  ASSERT_TRUE(frames_until([] {
    std::lock_guard<std::mutex> lock(gate->m);
    return gate->entered > 0;
  }));
  answers = {1};
  frame(quit_x, bar_y);
  {
    std::lock_guard<std::mutex> lock(gate->m);
    EXPECT_FALSE(held.held_to_the_end) << "Cancel waited for the copy until it was let go";
  }
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(app_done, 1);
  EXPECT_FALSE(path_exists(dest));
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("WARNING: the disc does not answer: the copy of " + two_discs->masters + "disk_0/" + release_name + "/"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" has not ended after 3 seconds and is left behind\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Deleted the partial copy " + dest + "\n"), std::string::npos) << log;
  const std::vector<recorded_alert> alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "The DVD does not answer.");
}

// A FIFO at the name of every archive on the first disc: whether the copy waits for a writer or
// refuses it, Cancel ends the install within a bounded time and the partial copy goes.
TEST_F(DiscFlow, AFifoAtAnArchivesNameEndsWithCancelInABoundedTime) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  const std::string masters = work.path() + "fifo masters/";
  std::filesystem::copy(two_discs->masters, masters, std::filesystem::copy_options::recursive);
  std::vector<std::unique_ptr<fifo_unblocker>> fifos;
  for (const auto& e : std::filesystem::recursive_directory_iterator(masters + "disk_0/" + release_name + "/")) {
    const std::string path = e.path().string();
    if (!e.is_regular_file() || path.find("/directory.txt.zip") != std::string::npos) continue;
    unlink(path.c_str());
    fifos.push_back(std::make_unique<fifo_unblocker>(path, 30));
    ASSERT_TRUE(fifos.back()->made());
  }
  platform_set_test_drive(masters);
  to_install_step();
  // An error question (the archive refused) is answered Cancel, and so is the question that
  // follows it, or the one Quit asks.
  answers = {1, 1};
  frames_until([] { return questions.size() >= 2; }, 2);
  frame(quit_x, bar_y);
  EXPECT_EQ(app_done, 1);
  EXPECT_FALSE(path_exists(dest)) << shell_double::log_text();
  EXPECT_FALSE(dvd_install_is_running);
  for (const auto& f : fifos) EXPECT_FALSE(f->had_to_unblock()) << "Cancel waited for the copy to be let go";
}

TEST_F(DiscFlow, CancelNeverDeletesWhatTheRunDidNotMake) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  platform_set_test_drive(two_discs->masters);
  to_install_step();
  g_wizard = dvd_scenery_install;  // the user is still on the scenery page ...
  make_folders(dest);              // ... when another program makes the folder
  write_whole_file(dest + "theirs.txt", "someone else's\n");
  next_click();
  frame();
  EXPECT_EQ(g_wizard, dvd_pick_install) << "the install does not merge into the folder";
  EXPECT_FALSE(dvd_install_is_running);
  EXPECT_EQ(read_whole_file(dest + "theirs.txt"), "someone else's\n");
  EXPECT_FALSE(path_exists(dest + "Resources"));

  // A second copy next to it; while it waits for disc 2 its folder is swapped for a link.
  fresh();
  platform_set_test_drive(two_discs->masters);
  to_install_step("Second");
  ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_install; }));
  const std::string foreign = work.path() + "Foreign/";
  make_folders(foreign);
  write_whole_file(foreign + "precious.txt", "keep me\n");
  ASSERT_EQ(rename(dest.substr(0, dest.size() - 1).c_str(), (work.path() + "moved").c_str()), 0);
  ASSERT_EQ(symlink(foreign.c_str(), dest.substr(0, dest.size() - 1).c_str()), 0);
  answers = {1};
  back_click();
  frame();
  EXPECT_EQ(read_whole_file(foreign + "precious.txt"), "keep me\n");
}

// The name is taken at the last moment, after every check and just before the install makes the
// copy's folder: by a folder with a file of the user's in it, or by a link to nowhere. The
// install never goes into it and never records it as its partial copy: the flow is back on the
// pick screen, which says that the name is taken, and neither a Cancel nor a stop that follows
// deletes or changes anything there.
TEST_F(DiscFlow, ANameTakenJustBeforeTheFolderIsMadeIsNeverInstalledInto) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  int n = 0;
  for (auto kind : {name_taken_meanwhile::what::folder_with_a_file, name_taken_meanwhile::what::link_to_nowhere}) {
    SCOPED_TRACE(name_taken_meanwhile::name_of(kind));
    fresh();
    parent = work.path() + "Taken" + std::to_string(n++) + "/";
    make_folders(parent);
    platform_set_test_drive(two_discs->masters);
    to_install_step();
    {
      const name_taken_meanwhile::armed taken(kind);
      frame();  // the install step's first frame
    }
    EXPECT_EQ(g_wizard, dvd_pick_install);
    EXPECT_FALSE(dvd_install_is_running);
    EXPECT_EQ(partial_copy_folder(), "");
    EXPECT_EQ(log_count("WARNING: " + dest + " appeared before the install started"), 1u) << shell_double::log_text();
    frame();
    EXPECT_EQ(seen.text, "The folder 'Skyrill 9' already exists inside the folder '" + parent +
                             "'.\n\nPlease change the install name or destination.");
    // The user's Cancel of an install (the question's Cancel button), then a stop's deletion.
    answers = {1};
    back_click();
    frame();
    wizard_stop_held();
    name_taken_meanwhile::expect_untouched(dest);
  }
}

// The install makes the copy's folder, and then a folder inside it cannot be made (the volume has
// no room for another: a tmpfs of three inodes). The step does not begin: the folder alert says
// so, the folder this run made goes, and the pick screen offers the name again.
TEST_F(DiscFlow, AStepThatCannotBeginRemovesTheFolderItMade) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  small_tmpfs volume(parent, "1m", "nr_inodes=3");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  platform_set_test_drive(two_discs->masters);
  to_install_step();
  frame();  // the install step's first frame
  EXPECT_EQ(g_wizard, dvd_pick_install);
  EXPECT_FALSE(dvd_install_is_running);
  EXPECT_EQ(partial_copy_folder(), "");
  bool folder_alert = false;
  for (const recorded_alert& a : shell_double::alerts())
    folder_alert = folder_alert || a.lines[0].find("An error occurred while creating new folders.") != std::string::npos;
  EXPECT_TRUE(folder_alert);
  EXPECT_EQ(run_process({"ls", "-A", parent}).out, "");
  frame();
  EXPECT_EQ(seen.text, "I will create the folder 'Skyrill 9' inside the folder '" + parent + "'.");
}

// The parent picked on the pick screen has gone by the install's start, which makes the folders
// above the copy again. They go with the copy, the deepest first, after a Cancel, a step that
// cannot begin (no room for a folder inside the copy: a tmpfs of four inodes) and a copy's folder
// that cannot be made (three inodes); a folder above that was there before stays, empty.
TEST_F(DiscFlow, TheFoldersMadeAboveTheCopyGoWithIt) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  enum class ending { cancel, step_cannot_begin, copy_cannot_be_made };
  struct row {
    const char* name;
    ending how;
    bool gone_was_there;  // only "Games/" had gone, not "Gone/" above it
  } rows[] = {
      {"a Cancel, the parent gone", ending::cancel, false},
      {"a Cancel, a folder above there before", ending::cancel, true},
      {"a step that cannot begin, the parent gone", ending::step_cannot_begin, false},
      {"a step that cannot begin, a folder above there before", ending::step_cannot_begin, true},
      {"a copy's folder that cannot be made, the parent gone", ending::copy_cannot_be_made, false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fresh();
    const std::string volume_folder = work.path() + "Volume " + std::to_string(n++) + "/";
    std::unique_ptr<small_tmpfs> volume;
    if (r.how != ending::cancel) {
      volume = std::make_unique<small_tmpfs>(volume_folder, "1m",
                                             r.how == ending::step_cannot_begin ? "nr_inodes=4" : "nr_inodes=3");
      if (!volume->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    parent = volume_folder + "Gone/Games/";
    make_folders(parent);
    platform_set_test_drive(two_discs->masters);
    to_install_step();
    remove_tree(r.gone_was_there ? parent : volume_folder + "Gone/");
    frame();  // the install step's first frame
    if (r.how == ending::cancel) {
      ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_install; }));
      frame();
      ASSERT_TRUE(path_exists(dest));
      answers = {1};
      back_click();
      ASSERT_EQ(g_wizard, dvd_scenery_install);
      frame();
      EXPECT_EQ(questions.size(), 1u);
    } else {
      EXPECT_EQ(g_wizard, dvd_pick_install);
      bool folder_alert = false;
      for (const recorded_alert& a : shell_double::alerts())
        folder_alert =
            folder_alert || a.lines[0].find("An error occurred while creating new folders.") != std::string::npos;
      EXPECT_TRUE(folder_alert);
    }
    EXPECT_FALSE(dvd_install_is_running);
    EXPECT_EQ(partial_copy_folder(), "");
    EXPECT_EQ(run_process({"ls", "-A", volume_folder}).out, r.gone_was_there ? "Gone\n" : "");
    if (r.gone_was_there) {
      EXPECT_EQ(run_process({"ls", "-A", volume_folder + "Gone/"}).out, "");
    }
  }
}

// An archive that cannot be unpacked, one that holds another file than the one asked for, and
// one whose file is not the release's: the question names the archive and gives the reason in words, never as a bare code; the
// user goes on, and the step ends on its error page without a run button.
TEST_F(DiscFlow, AnUnpackErrorGoneOnThroughEndsWithTheErrorTextAndNoRunButton) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  struct row {
    const char* name;
    const char* reason;
  } rows[] = {
      {"no zip archive", "We were unable to open a zip file. It may be missing or damaged"},
      {"the archive of another file", "We were unable to read from a zip file. It may be missing or damaged"},
      {"the file with other content", "The file does not match the release"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string copy = fresh_on_a_copy_of_the_discs(n++);
    ASSERT_FALSE(copy.empty());
    const std::string archive = archive_on_a_disc(copy, "Aircraft/c4 trainer/c4.acf.zip");
    const std::string other = archive_on_a_disc(copy, "Resources/data 1.dat.zip");
    ASSERT_FALSE(archive.empty());
    ASSERT_FALSE(other.empty());
    if (std::string(r.name) == "no zip archive")
      write_whole_file(archive, "PK\x03\x04 this is no zip archive");
    else if (std::string(r.name) == "the archive of another file")
      write_whole_file(archive, read_whole_file(other));
    else
      ASSERT_TRUE(make_crafted_zip(archive, {{"c4.acf", "not the release's"}}));
    platform_set_test_drive(copy);
    to_install_step();
    answers = {0};  // Continue
    ASSERT_TRUE(frames_until([this] {
      if (g_wizard == dvd_switch_disk_install) next_click();
      return g_wizard == dvd_done_install;
    }));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].rfind("An error occurred during installation:\n\nI was unable to unzip the file ", 0), 0u)
        << questions[0];
    EXPECT_NE(questions[0].find(". (" + std::string(r.reason) +
                                ")\n\nYou can continue with the installation and attempt to repair the damaged "
                                "files later, or you can cancel the installation."),
              std::string::npos)
        << questions[0];
    EXPECT_EQ(questions[0].find("Error code"), std::string::npos) << questions[0];
    frame();
    EXPECT_EQ(seen.text.rfind("There were errors during the install; your copy of Skyrill may not be usable.", 0), 0u);
    EXPECT_TRUE(seen.choices.empty());
    EXPECT_EQ(md5sum_of(dest + "Resources/data 0.dat"), md5sum_of(two_discs->source + "All/Resources/data 0.dat"));
    EXPECT_FALSE(path_exists(dest + "Aircraft/c4 trainer/c4.acf"));
  }
}

// An archive the disc cannot give as it should: longer than the directory lists, something at
// its name that is no file, a file the user may not read (by a user the permission bits bind).
// The question names the archive, says why in words (never that a file that is there is
// missing), and nothing of it is written into the installation or left in the staging folder.
TEST_F(DiscFlow, AnArchiveTheDiscCannotGiveEndsInItsErrorWithTheReason) {
  if (!two_discs) GTEST_SKIP() << "no 7z tool";
  struct row {
    const char* name;
    const char* reason;
    bool other_user;
  } rows[] = {
      {"longer than listed", "The file on the disc is larger than the release lists: the disc is damaged", false},
      {"a link to a device", "The name belongs to a device, a pipe or a socket, not to a file", false},
      {"unreadable", "Permission denied. Perhaps you do not have access to a directory or file system", true},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string copy = fresh_on_a_copy_of_the_discs(n++);
    ASSERT_FALSE(copy.empty());
    const std::string archive = archive_on_a_disc(copy, "Aircraft/c4 trainer/c4.acf.zip");
    ASSERT_FALSE(archive.empty());
    if (std::string(r.name) == "longer than listed") {
      write_whole_file(archive, noise(3000000, 5));  // listed at 30 KB
    } else if (std::string(r.name) == "a link to a device") {
      ASSERT_EQ(unlink(archive.c_str()), 0);
      ASSERT_EQ(symlink("/dev/zero", archive.c_str()), 0);
    }
    const std::string question_file = work.path() + "question" + std::to_string(n) + ".txt";
    // The install, Continue answered to the error, up to its last page; the question it asked is
    // kept in question_file.
    auto install = [&] {
      platform_set_test_drive(copy);
      to_install_step();
      answers = {0};  // Continue
      frames_until([this] {
        if (g_wizard == dvd_switch_disk_install) next_click();
        return g_wizard == dvd_done_install;
      });
      write_whole_file(question_file, questions.size() == 1 ? questions[0] : "asked " + std::to_string(questions.size()));
      return 0;
    };
    if (r.other_user) {
      if (!other_user::give_tree(work.path(), work.path())) GTEST_SKIP() << "the temporary folder is closed to other users";
      ASSERT_EQ(chmod(archive.c_str(), 0), 0);
      ASSERT_EQ(other_user::run_bound_by_permissions(install), 0);
    } else {
      install();
    }
    const std::string question = read_whole_file(question_file);
    EXPECT_EQ(question, "An error occurred during installation:\n\nI was unable to copy the file " + archive +
                            " from the DVD to the hard drive. (" + r.reason +
                            ")\n\nYou can continue with the installation and attempt to repair the damaged files "
                            "later, or you can cancel the installation.");
    dest = parent + "Skyrill 9/";
    EXPECT_FALSE(path_exists(dest + "Aircraft/c4 trainer/c4.acf"));
    EXPECT_EQ(md5sum_of(dest + "Resources/data 0.dat"), md5sum_of(two_discs->source + "All/Resources/data 0.dat"));
    EXPECT_FALSE(path_exists(dest + ".installer staging"));
  }
}

// A file the release retires that cannot be deleted (here a folder stands at its path) is
// counted as an error of the step, which goes on to its finish page.
TEST_F(DiscFlow, AFileThatCannotBeDeletedIsCountedAndTheStepGoesOn) {
  g_wizard = dvd_pick_repair;
  frame();  // the repair flow lists its steps
  dest_dir_path = work.path() + "Copy/";
  make_folders(dest_dir_path + "Resources/old.txt/");
  write_whole_file(dest_dir_path + "Resources/old.txt/inside", "x");
  file_version_struct v;
  v.version = 91001;
  v.sig_want = "GONE";
  v.sig_have = "0123456789abcdef0123456789abcdef";
  v.path = "All/Resources/old.txt";
  sim_info.push_back({v});
  set_install_filter(1, 0);
  question_double::script({}, answer_replace);
  g_wizard = dvd_install_repair;
  frame();
  EXPECT_EQ(g_wizard, dvd_done_repair);
  EXPECT_EQ(num_install_errors, 1);
  EXPECT_TRUE(path_exists(dest_dir_path + "Resources/old.txt/inside"));
  EXPECT_EQ(app_done, 0);
  EXPECT_TRUE(shell_double::alerts().empty());
}

TEST_F(DiscFlow, TheErrorQuestionPassesTheAnswerOnAndShowsAnEmptyError) {
  for (int answer : {1, 0, 3}) {
    questions.clear();
    answers = {answer};
    EXPECT_EQ(UTIL_cancel_install("Heading:", "Advice.", "Stop", "n", "Continue", "n"), answer);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Heading:\n\n ()\n\nAdvice.");
  }
}

TEST_F(DiscFlow, RunScreenStartsTheOnlyCopyAtOnceAndWaitsForAChoiceOfTwo) {
  const std::string disc = hand_disc("run", identity, sim_entry);
  platform_set_test_drive(disc);
  const std::string a = work.path() + "Copy A/", b = work.path() + "Copy B/";
  for (const std::string& copy : {a, b}) {
    make_folders(copy);
    write_whole_file(copy + "Skyrill", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n");
    chmod((copy + "Skyrill").c_str(), 0755);
  }
  register_copy(a);
  register_copy(b);
  frame();
  click_label = "Run Skyrill Now";
  frame();
  click_label.clear();
  ASSERT_EQ(g_wizard, dvd_pick_run_sim);
  frame();
  EXPECT_EQ(seen.title, "Run Skyrill");
  EXPECT_EQ(seen.text, "You have more than one copy of Skyrill 9 installed on this computer.  Please pick which "
                       "copy of Skyrill 9 you would like to run.");
  next_click();
  EXPECT_EQ(g_wizard, dvd_pick_run_sim) << "Next is off while no copy is chosen";

  fresh();
  write_whole_file(registration_file_path(), a + "\n");
  platform_set_test_drive(disc);
  EXPECT_EXIT(
      {
        frame();
        click_label = "Run Skyrill Now";
        frame();
        click_label.clear();
        frame();  // the run screen hands the only copy on at once
        frame();  // the simulator starts and the installer ends
      },
      ::testing::ExitedWithCode(1), "");
  holds_within([&] { return read_whole_file(a + "started.txt") == "started\n"; });
  EXPECT_EQ(read_whole_file(a + "started.txt"), "started\n");
  EXPECT_FALSE(path_exists(b + "started.txt"));
}

}  // namespace
