// The bottom bar of every page of every flow, a row for each page in each state that changes it:
// whether Back and Next are enabled, whether the right-hand button quits, and where each button
// leads. Each row starts the wizard as the program's start-up does (the flow's first screen and
// the command line) and reaches its page with the user's clicks through the wizard's driver:
// the web update and the web demo against the nginx fixture's update host and mirrors, the disc
// flows from disc sets made by our release builder in the test drive. Work that would move the
// page on by itself (a fetch, a scan, a copy from the disc) is held at a gate while the row is
// read. The licence's accept choice and the demo's name field are the shell's own widgets, so
// the wizard draws on the test display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>

#include "disc_flow_fixture.h"
#include "files/archive_fixtures.h"
#include "files/file_ops.h"
#include "files/zip_archive.h"
#include "install/disc_drive.h"
#include "install/disc_pipeline.h"
#include "install/download_scheduler.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "platform/folders.h"
#include "platform/volumes.h"
#include "runtime/constants.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/widgets.h"
#include "support/graphics_fixture.h"
#include "support/modified_file_question_double.h"
#include "support/raw_peer.h"
#include "support/release_fixture.h"
#include "support/update_check_fixture.h"
#include "support/wizard_flow_driver.h"
#include "../install/web_mirror_fixture.h"
#include "wizard/demo_flow.h"
#include "wizard/disc_screens.h"
#include "wizard/install_registry.h"
#include "wizard/licence_screen.h"
#include "wizard/page_calls.h"
#include "wizard/program_start.h"
#include "wizard/server_list.h"
#include "wizard/web_update_flow.h"
#include "wizard/wizard_driver.h"

namespace {

// A button that leads nowhere: drawn disabled.
constexpr wizard_func off = nullptr;

// The screens by name, for the messages.
std::string name_of(wizard_func f) {
  static const std::vector<std::pair<wizard_func, const char*>> names = {
      {off, "nothing"},
      {wizard_quit, "Quit"},
      {net_start, "net_start"},
      {net_pick_dest, "net_pick_dest"},
      {net_get_updates, "net_get_updates"},
      {net_check_disk, "net_check_disk"},
      {net_run_patch, "net_run_patch"},
      {net_done, "net_done"},
      {dvd_do_run_sim, "dvd_do_run_sim"},
      {demo_start, "demo_start"},
      {demo_eula, "demo_eula"},
      {demo_get_updates, "demo_get_updates"},
      {demo_pick_dest, "demo_pick_dest"},
      {demo_run_patch, "demo_run_patch"},
      {demo_done, "demo_done"},
      {dvd_start, "dvd_start"},
      {dvd_pick_install, "dvd_pick_install"},
      {dvd_eula_install, "dvd_eula_install"},
      {dvd_scenery_install, "dvd_scenery_install"},
      {dvd_run_install, "dvd_run_install"},
      {dvd_done_install, "dvd_done_install"},
      {dvd_switch_disk_install, "dvd_switch_disk_install"},
      {dvd_verify_disk_install, "dvd_verify_disk_install"},
      {dvd_pick_run_sim, "dvd_pick_run_sim"},
      {dvd_pick_scenery, "dvd_pick_scenery"},
      {dvd_scan_scenery, "dvd_scan_scenery"},
      {dvd_edit_scenery, "dvd_edit_scenery"},
      {dvd_install_scenery, "dvd_install_scenery"},
      {dvd_switch_disk_scenery, "dvd_switch_disk_scenery"},
      {dvd_verify_disk_scenery, "dvd_verify_disk_scenery"},
      {dvd_done_scenery, "dvd_done_scenery"},
      {dvd_pick_repair, "dvd_pick_repair"},
      {dvd_scan_repair, "dvd_scan_repair"},
      {dvd_confirm_repair, "dvd_confirm_repair"},
      {dvd_install_repair, "dvd_install_repair"},
      {dvd_switch_disk_repair, "dvd_switch_disk_repair"},
      {dvd_verify_disk_repair, "dvd_verify_disk_repair"},
      {dvd_done_repair, "dvd_done_repair"},
  };
  for (const auto& [func, name] : names)
    if (func == f) return name;
  return "another screen";
}

// A bottom-bar button as the last frame drew it.
struct bar_button {
  bool drawn = false;
  float left = 0, right = 0, bottom = 0, top = 0;
  float alpha = 0;
  int icon = -1;
  bool enabled() const { return alpha == 1.0f; }
  float x() const { return (left + right) / 2; }
  float y() const { return (bottom + top) / 2; }
};

// What the last frame drew of the page.
struct page_seen {
  std::string title, text, report;
  std::vector<std::string> choices;
  bar_button back, next;
  bar_button select_all;  // the world map's
};
page_seen seen;

// The icon whose left edge in the English button atlas a quad starts at.
int icon_at(float u) {
  for (int k = 0; k < 7; ++k)
    if (std::abs(u * 1024 - btn_cuts[k][0]) < 0.01f) return k;
  return -1;
}

void rec_quad(int texture, int, float alpha, const float c[4][4], int, int) {
  if (texture != button_atlas_texture) return;
  bar_button b;
  b.drawn = true;
  b.left = c[0][0];
  b.bottom = c[0][1];
  b.right = c[2][0];
  b.top = c[1][1];
  b.alpha = alpha;
  b.icon = icon_at(c[0][2]);
  if (b.bottom == 12 && b.right == 770) seen.next = b;  // Next, or Quit on a finish page
  else if (b.bottom == 12 && b.icon == 1) seen.back = b;
  else if (b.bottom != 12 && b.icon == 3) seen.select_all = b;
}
void rec_string(int, float x, float y, const std::string& text, float, int, int) {
  if (x == 500 && y == 480) seen.title = text;
  else if (x == 230 && y == 440) seen.text = text;
}
void rec_text(int, float x, float y, const std::string& text, float) {
  if (x == 220 && y <= 130 && y > 50) seen.report += text + "\n";  // the disk report
}

// The user's hand for the next frame: the choice button (by label) and the chooser's check box
// (by its place) clicked, the text typed into the name field.
std::string click_label;
int click_box = -1;
int boxes_drawn = 0;
bool typing = false;
std::string typed;

int rec_action(float, float, float, int, int, const std::string& label, const std::string&) {
  seen.choices.push_back(label);
  return label == click_label ? 1 : 0;
}
int rec_box(float, float, int) { return boxes_drawn++ == click_box ? 1 : 0; }
int rec_field(float, float, std::string* text, int, const std::string&, float) {
  if (!typing) return 0;
  typing = false;
  *text = typed;
  return 1;
}
// The cancel questions: closed unanswered, which goes on with the work.
int closed_question(std::string, const char*, std::string, const char*, std::string, const char*, int) { return 3; }

// The scan's gate: a worker that has signed a file waits there while the gate is shut, so that
// the scan page keeps scanning however fast the machine.
std::mutex scan_gate_lock;
std::condition_variable scan_gate_changed;
bool scan_gate_shut = false;
void wait_at_scan_gate(const std::string&) {
  std::unique_lock<std::mutex> lock(scan_gate_lock);
  scan_gate_changed.wait(lock, [] { return !scan_gate_shut; });
}
void shut_scan_gate() {
  {
    std::lock_guard<std::mutex> lock(scan_gate_lock);
    scan_gate_shut = true;
  }
  checksum_signed_for_tests = wait_at_scan_gate;
}
void open_scan_gate() {
  {
    std::lock_guard<std::mutex> lock(scan_gate_lock);
    scan_gate_shut = false;
  }
  scan_gate_changed.notify_all();
  checksum_signed_for_tests = nullptr;
}

// A disc's archive whose copy is held: the disc pipeline's copy thread waits at its start until
// the gate opens, as at a drive that does not answer, so that the install page stays busy.
class archive_gate {
 public:
  explicit archive_gate(const std::string& archive) {
    std::lock_guard<std::mutex> lock(held().m);
    held().path = archive;
    held().waiting = held().open = false;
    install_files_copying_for_tests = wait_at_gate;
  }
  ~archive_gate() { let_go(); }
  archive_gate(const archive_gate&) = delete;
  archive_gate& operator=(const archive_gate&) = delete;

  // Whether the copy of the archive has begun and waits.
  bool copy_waits() const {
    std::lock_guard<std::mutex> lock(held().m);
    return held().waiting;
  }
  // The waiting copy goes on, and so does every later one.
  void let_go() {
    install_files_copying_for_tests = nullptr;
    {
      std::lock_guard<std::mutex> lock(held().m);
      held().open = true;
    }
    held().changed.notify_all();
  }

 private:
  struct gate_state {
    std::mutex m;
    std::condition_variable changed;
    std::string path;
    bool waiting = false, open = false;
  };
  static gate_state& held() {
    static gate_state state;
    return state;
  }
  static void wait_at_gate(const std::string& archive) {
    std::unique_lock<std::mutex> lock(held().m);
    if (archive != held().path) return;
    held().waiting = true;
    held().changed.wait(lock, [] { return held().open; });
  }
};

// One row: the page in its state, how the user gets there from the program's start, and where
// Back and Next lead (off: drawn disabled; wizard_quit: the right-hand button quits).
struct row {
  const char* page;
  std::function<void()> reach;
  wizard_func shown;
  wizard_func back, next;
};

// The web releases.
release_tree release_one() {
  release_tree t;
  t["All/Resources/readme.txt"] = {"read me, release one\n"};
  t["All/Resources/changed.dat"] = {std::string(5000, 'a')};
  t["All/Airfoils/a.afl"] = {"airfoil\n"};
  t["All/Instructions/manual.txt"] = {"manual\n"};
  t["All/Output/.keep"] = {""};
  return t;
}
release_tree release_two() {
  release_tree t = release_one();
  t["All/Resources/changed.dat"] = {std::string(70000, 'b')};
  t["All/New Folder/fresh.bin"] = {std::string(120000, 'f')};
  return t;
}

// A directory in which the newest entry of the file named leaf claims 2 TB once installed:
// more than the disk of any test machine has free.
std::string claiming_huge(const std::string& directory, const std::string& leaf) {
  std::istringstream in(directory);
  std::string out, line, claimed;
  size_t last = std::string::npos;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    lines.push_back(line);
    std::istringstream fields(line);
    std::string word, number[5], sig, name;
    fields >> word;
    if (word != "FILE") continue;
    for (std::string& n : number) fields >> n;
    fields >> sig >> std::ws;
    std::getline(fields, name);
    if (name == leaf) {
      last = lines.size() - 1;
      claimed = "FILE " + number[0] + " " + number[1] + " " + number[2] + " " + number[3] + " 2000000000 " + sig +
                " " + name;
    }
  }
  EXPECT_NE(last, std::string::npos) << leaf << " is not in the directory";
  if (last != std::string::npos) lines[last] = claimed;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The disc set: the release of the scenery bench (an aircraft, a few data files and five
// scenery tiles) on discs of about 15 KB, so that the aircraft fills the first disc and the
// tiles and the rest follow on the next ones.
struct disc_set {
  std::string masters, directory;
  std::vector<release_source_file> files;
};

class PageButtons : public update_check_test {
 protected:
  static void SetUpTestSuite() {
    std::string problem;
    ASSERT_TRUE(open_test_window(800, 600, &problem)) << problem;
    start_test_graphics(800, 600);
    // The bundled resources (the licence texts) are the program's.
    platform_set_executable_path(SKY_BINARY_DIR "/src/skyrill-installer");
    if (seven_zip_tool().empty()) return;
    shared = new temp_tree;
    discs = new disc_set;
    const std::string source = shared->path() + "src/";
    discs->masters = shared->path() + "masters/";
    discs->files = disc_bench::release_files();
    write_release_source(source, discs->files);
    for (const disc_bench::tile& t : disc_bench::release_tiles()) {
      const std::string path = source + t.path;
      const std::string folder = path.substr(0, path.rfind('/') + 1);
      const std::string leaf = path.substr(folder.size());
      process_result z = run_process({seven_zip_tool(), "a", "-bd", "-y", "--", leaf + ".7z", leaf}, "", {}, folder);
      ASSERT_EQ(z.exit_code, 0) << z.out << z.err;
    }
    release_build b = run_release_builder(source, discs->masters, "", release_current, 15);
    ASSERT_EQ(b.exit_code, 0) << b.output;
    discs->directory = b.directory_text;
  }
  static void TearDownTestSuite() {
    delete discs;
    delete shared;
    discs = nullptr;
    shared = nullptr;
    close_test_window();
  }

  void SetUp() override {
    update_check_test::SetUp();
    if (HasFatalFailure()) return;
    for (int m = 0; m < 2; ++m) {
      mirror[m] = nginx_root(nginx_hosts[1 + m]) + name + "/Release 2/";
      make_folders(mirror[m]);
    }
    old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", work.path().c_str(), 1);
    desktop = work.path() + "Desktop/";
    make_folders(desktop);
    setenv("XDG_CONFIG_HOME", (work.path() + "config").c_str(), 1);
    make_folders(work.path() + "config/");
    question_double::reset();
    set_abort_alert(closed_question);

    page_calls c;
    c.draw_string = rec_string;
    c.draw_text = rec_text;
    c.quad_2d = rec_quad;
    c.action = rec_action;
    c.check_box = rec_box;
    c.text_field = rec_field;
    c.string_sub = wizard_flow::subst;
    install_page_calls(c);
    std::memset(&mnw, 0, sizeof mnw);
    mnw.screen_w = mnw.draw_w = 800;
    mnw.screen_h = mnw.draw_h = 600;
    mnw.pix_per_unit = 1;
  }
  void TearDown() override {
    end_row();
    install_page_calls(page_calls{});
    set_abort_alert(nullptr);
    platform_set_test_drive("");
    wizard_first_screen = net_start;
    setenv("HOME", old_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    update_check_test::TearDown();
  }

  // The end of a row: what it held goes on, then its work stops as at the program's end.
  void end_row() {
    open_scan_gate();
    if (gate) gate->let_go();
    wizard_cancel_work();
    for (int s = 0; s < http_slot_count; ++s) http.cancel(s);
    wizard_reset_records();
    holder.reset();
    gate.reset();
  }

  // The program's start with this flow's first screen and these arguments after the program's
  // name; then the user's settings for the start, as "--pref:" gives them: the update host and
  // the proxy (the nginx fixture).
  void start(wizard_func first_screen, std::vector<std::string> args = {}) {
    wizard_first_screen = first_screen;
    args.insert(args.begin(), "skyrill-installer");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    wizard_startup(static_cast<int>(args.size()), argv.data());
    http.proxy_host = "127.0.0.1";
    http.proxy_port = port;
    update_host_setting = nginx_hosts[0];
    app_done = 0;
    click_label.clear();
    click_box = -1;
    typing = false;
    frame();
  }

  // From now on the fetches go to a proxy that takes them and never answers.
  void hold_fetches() {
    holder = std::make_unique<raw_peer>(std::vector<peer_action>{peer::hold()});
    http.proxy_port = holder->port();
  }

  void register_copies(const std::vector<std::string>& copies) {
    std::string lines;
    for (const std::string& c : copies) lines += c + "\n";
    write_whole_file(registration_file_path(), lines);
  }

  // One frame; a press at (x, y) when x >= 0, released within the frame.
  void frame(float x = -100, float y = -100) {
    seen = page_seen{};
    boxes_drawn = 0;
    wizard_flow::frame(x, y, [] {
      mnw.mouse_held = mnw.mouse_down;
      BTN_begin_focus_ring();  // as the shell's frame does before the wizard's
    });
    mnw.mouse_held = 0;
  }
  void click(const bar_button& b) { frame(b.x(), b.y()); }
  void next() {
    ASSERT_TRUE(seen.next.drawn);
    click(seen.next);
  }
  void choose(const std::string& label) {
    click_label = label;
    frame();
    click_label.clear();
  }
  bool frames_until(const std::function<bool()>& done, double seconds = 60) {
    return wizard_flow::frames_until(done, [this] { frame(); }, seconds, 500);
  }

  // Reaches the row's page, reads its bar, then clicks Back and Next in turn. The click's frame
  // ends with the driver's choice in g_wizard, before that screen's first frame has run: the
  // page is put back then, and goes on as if the click had missed.
  void check(const row& r) {
    SCOPED_TRACE(r.page);
    end_row();
    r.reach();
    frame();
    ASSERT_EQ(name_of(g_wizard), name_of(r.shown)) << seen.title << ": " << seen.text;
    ASSERT_TRUE(seen.back.drawn);
    ASSERT_TRUE(seen.next.drawn);
    EXPECT_EQ(seen.back.enabled(), r.back != off) << "Back enabled";
    EXPECT_EQ(seen.next.enabled(), r.next != off) << "Next enabled";
    EXPECT_EQ(seen.next.icon == 0, r.next == wizard_quit) << "the right-hand button shows Quit";
    const bar_button back = seen.back, next = seen.next;
    click(back);
    EXPECT_EQ(name_of(g_wizard), name_of(r.back ? r.back : r.shown)) << "where Back leads";
    g_wizard = r.shown;
    click(next);
    EXPECT_EQ(name_of(g_wizard), name_of(r.next ? r.next : r.shown)) << "where Next leads";
    g_wizard = r.shown;
  }

  void publish(const std::string& directory, const release_tree& newer, const std::string& list = "") {
    for (int m = 0; m < 2; ++m) {
      write_archives(newer, mirror[m]);
      write_directory_archive(directory, mirror[m]);
    }
    write_whole_file(nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt",
                     list.empty() ? "I\n820 test list\nSERVERS\nFINAL Release 2\nSERVER " + nginx_hosts[1] + "\n/" +
                                        name + "/\nA|Mirror A\nSERVER " + nginx_hosts[2] + "\n/" + name +
                                        "/\nB|Mirror B\nENDOFLIST\n"
                                  : list);
  }

  // A copy of the disc set for a row that changes it.
  std::string own_discs(const std::string& stem) {
    const std::string copy = work.path() + stem + "/";
    process_result r = run_process({"cp", "-a", discs->masters, copy});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return copy;
  }
  // The archive of a release path on the discs of masters (its ".7z" or ".zip").
  static std::string archive_of(const std::string& masters, const std::string& release_path) {
    for (int d = 0; d < 9; ++d)
      for (const char* suffix : {".7z", ".zip"}) {
        const std::string a = masters + "disk_" + std::to_string(d) + "/" + release_name + "/" + release_path + suffix;
        if (file_exists(a)) return a;
      }
    ADD_FAILURE() << release_path << " is on no disc";
    return "";
  }
  // The disc that holds a release path, numbered from 0.
  static int disc_of(const std::string& release_path) {
    const std::string a = archive_of(discs->masters, release_path);
    const size_t at = a.find("disk_");
    return at == std::string::npos ? -1 : std::atoi(a.c_str() + at + 5);
  }
  // An installation of the disc set's files (all but those left out), registered with others.
  std::string copy_of_release(const std::string& stem, const std::vector<std::string>& left_out = {}) {
    const std::string copy = work.path() + stem + "/";
    for (const release_source_file& f : discs->files) {
      if (std::find(left_out.begin(), left_out.end(), f.path) != left_out.end()) continue;
      if (f.path.find("Global Scenery") != std::string::npos) continue;  // no scenery installed
      disc_bench::put(copy + f.path.substr(f.path.find('/') + 1), f.content);
    }
    for (const char* folder : {"Airfoils", "Instructions", "Output", "Resources"}) make_folders(copy + folder + "/");
    return copy;
  }
  // The disc start page with the drive and the registered copies, once it has read what it can.
  void disc_start(const std::string& drive, const std::vector<std::string>& copies, bool readable = true) {
    register_copies(copies);
    platform_set_test_drive(drive);
    start(dvd_start);
    if (readable) {
      ASSERT_TRUE(frames_until([] { return stg.dir_stage == dir_stage_ready; })) << seen.text;
    }
  }

  raw_peer* holding() { return holder.get(); }

  std::string mirror[2];
  std::string desktop, old_home;
  std::unique_ptr<raw_peer> holder;
  std::unique_ptr<archive_gate> gate;
  static temp_tree* shared;
  static disc_set* discs;
};
temp_tree* PageButtons::shared = nullptr;
disc_set* PageButtons::discs = nullptr;

TEST_F(PageButtons, WebUpdate) {
  const std::string a = work.path() + "Skyrill 9/", b = work.path() + "Skyrill 9 copy/";
  const std::string current = work.path() + "Skyrill 9 current/";
  install_tree(release_one(), a);
  install_tree(release_one(), b);
  install_tree(release_two(), current);
  const std::string update = directory_text(release_one(), release_two());
  const std::string no_mirrors = "I\n820 test list\nSERVERS\nFINAL Release 2\nENDOFLIST\n";

  auto welcome = [&](const std::vector<std::string>& copies, const std::vector<std::string>& args = {}) {
    register_copies(copies);
    start(net_start, args);
  };
  auto to_disk_page = [&](const std::string& directory) {
    publish(directory, release_two());
    welcome({a});
    next();  // the only copy is picked
    next();
    ASSERT_TRUE(frames_until([] { return g_wizard != net_get_updates; })) << seen.text;
    ASSERT_EQ(g_wizard, net_check_disk) << "the search goes on by itself once its scan has ended";
    ASSERT_TRUE(frames_until([] { return !seen.report.empty(); })) << seen.text;
  };
  auto up_to_date = [&] {
    publish(update, release_two());
    welcome({current});
    next();
    next();
    ASSERT_TRUE(frames_until([] { return g_wizard == net_done; })) << seen.text;
  };

  const row rows[] = {
      {"Welcome", [&] { welcome({a, b}); }, net_start, off, net_pick_dest},
      {"Welcome, the installation named with -path", [&] { welcome({a, b}, {"-path", a}); }, net_start, off,
       net_get_updates},
      {"Pick Destination, two copies and none ticked",
       [&] {
         welcome({a, b});
         next();
       },
       net_pick_dest, net_start, off},
      {"Pick Destination, a copy ticked",
       [&] {
         welcome({a, b});
         next();
         click_box = 1;
         frame();
         click_box = -1;
       },
       net_pick_dest, net_start, net_get_updates},
      {"Pick Destination, the only copy, ticked at once",
       [&] {
         welcome({a});
         next();
       },
       net_pick_dest, net_start, net_get_updates},
      {"Search for Updates, the update host contacted",
       [&] {
         welcome({a});
         next();
         hold_fetches();
         next();
       },
       net_get_updates, net_pick_dest, off},
      {"Search for Updates, the installation named with -path: Back to the page the list leaves out",
       [&] {
         welcome({a}, {"-path", a});
         hold_fetches();
         next();
       },
       net_get_updates, net_pick_dest, off},
      {"Search for Updates, the search failed",
       [&] {
         publish(update, release_two(), no_mirrors);
         welcome({a});
         next();
         next();
         ASSERT_TRUE(frames_until([] { return stg.dir_stage == dir_stage_failed; })) << seen.text;
       },
       net_get_updates, net_pick_dest, off},
      {"Check Disk Space, an update to fetch", [&] { to_disk_page(update); }, net_check_disk, net_get_updates,
       net_run_patch},
      {"Check Disk Space, too little free space for the update",
       [&] { to_disk_page(claiming_huge(update, "changed.dat")); }, net_check_disk, net_get_updates, off},
      {"Installing, a file on its way",
       [&] {
         to_disk_page(update);
         hold_fetches();
         next();
         ASSERT_TRUE(frames_until([this] { return holding()->connections() > 0; })) << seen.text;
       },
       net_run_patch, net_check_disk, off},
      {"Finish, the update installed",
       [&] {
         to_disk_page(update);
         next();
         ASSERT_TRUE(frames_until([] { return g_wizard == net_done; })) << seen.text;
       },
       net_done, off, wizard_quit},
      {"Finish, the installation already up to date", up_to_date, net_done, off, wizard_quit},
      {"The simulator could not be started",
       [&] {
         up_to_date();
         choose("Fly Skyrill Now");
         ASSERT_EQ(g_wizard, dvd_do_run_sim);
       },
       dvd_do_run_sim, net_done, wizard_quit},
  };
  // The last row starts the installation's simulator: there is none, so it fails.
  ASSERT_FALSE(path_exists(current + launch_bundle_executable));
  for (const row& r : rows) check(r);
}

TEST_F(PageButtons, WebDemo) {
  const release_tree demo = release_one();
  const std::string directory = directory_text(demo, demo);
  const std::string copy = desktop + "Skyrill 9 Demo/";
  auto to_licence = [&] {
    start(demo_start);
    next();
    ASSERT_EQ(g_wizard, demo_eula);
  };
  auto accept = [&] { frame(licence_choice_x, licence_accept_y); };
  auto to_destination = [&](const std::string& served) {
    publish(served, demo);
    to_licence();
    accept();
    next();
    ASSERT_TRUE(frames_until([] { return g_wizard != demo_get_updates; })) << seen.text;
    ASSERT_EQ(g_wizard, demo_pick_dest) << "the server check goes on by itself once the directory is read";
    frame();
  };
  auto fresh_destination = [&] { remove_tree(copy); };

  const row rows[] = {
      {"Welcome", [&] { start(demo_start); }, demo_start, off, demo_eula},
      {"License, not accepted", to_licence, demo_eula, demo_start, off},
      {"License, accepted",
       [&] {
         to_licence();
         accept();
       },
       demo_eula, demo_start, demo_get_updates},
      {"Check Servers, the update host contacted",
       [&] {
         to_licence();
         accept();
         hold_fetches();
         next();
       },
       demo_get_updates, demo_eula, off},
      {"Pick Destination, a new folder on the desktop",
       [&] {
         fresh_destination();
         to_destination(directory);
       },
       demo_pick_dest, demo_eula, demo_run_patch},
      {"Pick Destination, the folder exists",
       [&] {
         fresh_destination();
         make_folders(copy);
         to_destination(directory);
       },
       demo_pick_dest, demo_eula, off},
      {"Pick Destination, no name",
       [&] {
         fresh_destination();
         to_destination(directory);
         demo_set_destination(desktop, "");  // the name field emptied
       },
       demo_pick_dest, demo_eula, off},
      {"Pick Destination, too little free space",
       [&] {
         fresh_destination();
         to_destination(claiming_huge(directory, "changed.dat"));
       },
       demo_pick_dest, demo_eula, off},
      {"Installing, a file on its way",
       [&] {
         fresh_destination();
         to_destination(directory);
         hold_fetches();
         next();
         ASSERT_TRUE(frames_until([this] { return holding()->connections() > 0; })) << seen.text;
       },
       demo_run_patch, demo_pick_dest, off},
      {"Finish",
       [&] {
         fresh_destination();
         to_destination(directory);
         next();
         ASSERT_TRUE(frames_until([] { return g_wizard == demo_done; })) << seen.text;
       },
       demo_done, off, wizard_quit},
  };
  for (const row& r : rows) check(r);
}

TEST_F(PageButtons, DiscInstallAndRun) {
  if (!discs) GTEST_SKIP() << "no 7z tool";
  // The first file of the release, the aircraft, fills the first disc.
  const std::string aircraft = "All/Aircraft/c4 trainer/c4.acf";
  ASSERT_EQ(disc_of(aircraft), 0);
  const std::string one = copy_of_release("Skyrill 9"), two = copy_of_release("Skyrill 9 copy");
  const std::string new_copy = desktop + release_name + "/";

  // A disc without the simulator, written by hand: only a scenery tile in its directory.
  const std::string scenery_disc = work.path() + "scenery disc/";
  make_folders(scenery_disc + "Skyrill 9.10/");
  write_whole_file(scenery_disc + "dvd_version.txt", "I\n900 x\nDVD\n\nVERSION Skyrill 9.10\n");
  write_whole_file(work.path() + "directory.txt",
                   "I\n900 x\nINSTALLER\n\nDIR All/Global Scenery/Skyrill Scenery/Earth nav data/+40-120/\n"
                   "FILE 0 0 91001 12 24 0123456789abcdef0123456789abcdef +44-118.dsf\n");
  ASSERT_EQ(file_to_zip(work.path() + "directory.txt", scenery_disc + "Skyrill 9.10/directory.txt.zip"), 0);
  const std::string empty_drive = work.path() + "not a disc/";
  make_folders(empty_drive);

  auto to_destination = [&] {
    remove_tree(new_copy);
    disc_start(discs->masters, {});
    next();
    ASSERT_EQ(g_wizard, dvd_pick_install);
  };
  auto to_licence = [&] {
    to_destination();
    next();
    ASSERT_EQ(g_wizard, dvd_eula_install);
  };
  auto to_scenery = [&] {
    to_licence();
    frame(licence_choice_x, licence_accept_y);
    next();
    ASSERT_EQ(g_wizard, dvd_scenery_install);
  };
  auto to_run = [&] {
    disc_start(discs->masters, {one, two});
    choose("Run Skyrill Now");
    ASSERT_EQ(g_wizard, dvd_pick_run_sim);
  };

  const row rows[] = {
      {"Welcome, no disc in the drive",
       [&] {
         platform_set_test_drive(empty_drive);
         platform_eject(empty_drive);
         register_copies({});
         start(dvd_start);
       },
       dvd_start, off, off},
      {"Welcome, a disc that is not an install disc", [&] { disc_start(empty_drive, {}, false); }, dvd_start, off,
       off},
      {"Welcome, a disc whose list of files cannot be read",
       [&] {
         const std::string scratched = own_discs("scratched");
         write_whole_file(scratched + "disk_0/" + release_name + "/directory.txt.zip", "PK\x03\x04 scratched");
         disc_start(scratched, {}, false);
         ASSERT_TRUE(frames_until([] { return seen.text.rfind("I cannot read the list of files", 0) == 0; }))
             << seen.text;
       },
       dvd_start, off, off},
      {"Welcome, a disc of scenery only and no copy installed", [&] { disc_start(scenery_disc, {}); }, dvd_start,
       off, off},
      {"Welcome, no copy installed", [&] { disc_start(discs->masters, {}); }, dvd_start, off, dvd_pick_install},
      {"Welcome, a copy installed: the choices",
       [&] {
         disc_start(discs->masters, {one});
         frame();
         EXPECT_EQ(seen.choices.size(), 4u);
       },
       dvd_start, off, off},
      {"Pick Destination, a new folder on the desktop", to_destination, dvd_pick_install, dvd_start,
       dvd_eula_install},
      {"Pick Destination, the folder exists",
       [&] {
         to_destination();
         make_folders(new_copy);
       },
       dvd_pick_install, dvd_start, off},
      {"Pick Destination, no name",
       [&] {
         to_destination();
         typing = true;
         typed = "";
         frame();
       },
       dvd_pick_install, dvd_start, off},
      {"License, not accepted", to_licence, dvd_eula_install, dvd_pick_install, off},
      {"License, accepted",
       [&] {
         to_licence();
         frame(licence_choice_x, licence_accept_y);
       },
       dvd_eula_install, dvd_pick_install, dvd_scenery_install},
      {"Select Scenery", to_scenery, dvd_scenery_install, dvd_eula_install, dvd_run_install},
      {"Select Scenery, too little free space",
       [&] {
         const std::string huge = own_discs("huge");
         write_whole_file(work.path() + "directory.txt", claiming_huge(discs->directory, "c4.acf"));
         ASSERT_EQ(file_to_zip(work.path() + "directory.txt", huge + "disk_0/" + release_name + "/directory.txt.zip"),
                   0);
         remove_tree(new_copy);
         disc_start(huge, {});
         next();
         next();
         frame(licence_choice_x, licence_accept_y);
         next();
         ASSERT_EQ(g_wizard, dvd_scenery_install);
       },
       dvd_scenery_install, dvd_eula_install, off},
      {"Installing, a file being copied from the disc",
       [&] {
         const std::string held = own_discs("held");
         gate = std::make_unique<archive_gate>(archive_of(held, aircraft));
         remove_tree(new_copy);
         disc_start(held, {});
         next();
         next();
         frame(licence_choice_x, licence_accept_y);
         next();
         next();
         ASSERT_EQ(g_wizard, dvd_run_install);
         ASSERT_TRUE(frames_until([this] { return gate->copy_waits(); })) << seen.text;
       },
       dvd_run_install, dvd_scenery_install, off},
      {"Installing, the next disc asked for",
       [&] {
         to_scenery();
         next();
         ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_install; })) << seen.text;
       },
       dvd_switch_disk_install, dvd_scenery_install, dvd_verify_disk_install},
      {"Finish",
       [&] {
         to_scenery();
         next();
         ASSERT_TRUE(frames_until([this] {
           if (g_wizard == dvd_switch_disk_install) next();
           return g_wizard == dvd_done_install;
         })) << seen.text;
       },
       dvd_done_install, dvd_start, wizard_quit},
      {"Run Skyrill, two copies and none picked", to_run, dvd_pick_run_sim, dvd_start, off},
      {"Run Skyrill, a copy picked",
       [&] {
         to_run();
         click_box = 0;
         frame();
         click_box = -1;
       },
       dvd_pick_run_sim, dvd_start, dvd_do_run_sim},
  };
  for (const row& r : rows) check(r);
}

TEST_F(PageButtons, SceneryAndRepair) {
  if (!discs) GTEST_SKIP() << "no 7z tool";
  // The aircraft fills the first disc; the scenery tiles come after it, on the next.
  const std::string aircraft = "All/Aircraft/c4 trainer/c4.acf";
  const std::string first_tile = disc_bench::release_tiles()[0].path;
  ASSERT_EQ(disc_of(aircraft), 0);
  ASSERT_GT(disc_of(first_tile), 0);
  std::string later_file;  // a file of the simulator on a later disc
  for (const release_source_file& f : discs->files)
    if (f.path.find("Global Scenery") == std::string::npos && disc_of(f.path) > 0) later_file = f.path;
  ASSERT_FALSE(later_file.empty());

  const std::string whole = copy_of_release("Skyrill 9"), other = copy_of_release("Skyrill 9 copy");
  const std::string no_aircraft = copy_of_release("Skyrill 9 without aircraft", {aircraft});
  const std::string no_later = copy_of_release("Skyrill 9 without a later file", {later_file});
  const std::string huge = own_discs("huge");
  write_whole_file(work.path() + "directory.txt",
                   claiming_huge(claiming_huge(discs->directory, "c4.acf"),
                                 first_tile.substr(first_tile.rfind('/') + 1)));
  ASSERT_EQ(file_to_zip(work.path() + "directory.txt", huge + "disk_0/" + release_name + "/directory.txt.zip"), 0);

  // The flow's pick page with the only copy picked, then its scan to its end.
  auto picked = [&](const std::string& drive, const std::string& copy, const char* choice) {
    disc_start(drive, {copy});
    choose(choice);
  };
  auto to_map = [&](const std::string& drive) {
    picked(drive, whole, "Add Or Remove Scenery");
    ASSERT_EQ(g_wizard, dvd_pick_scenery);
    next();
    ASSERT_TRUE(frames_until([] { return g_wizard != dvd_scan_scenery; })) << seen.text;
    ASSERT_EQ(g_wizard, dvd_edit_scenery) << "the scan goes on by itself once it has ended";
    frame();
    ASSERT_TRUE(seen.select_all.drawn);
    click(seen.select_all);  // every cell the discs offer
  };
  auto to_confirm = [&](const std::string& drive, const std::string& copy) {
    picked(drive, copy, "Repair Skyrill");
    ASSERT_EQ(g_wizard, dvd_pick_repair);
    next();
    ASSERT_TRUE(frames_until([] { return g_wizard != dvd_scan_repair; })) << seen.text;
    ASSERT_EQ(g_wizard, dvd_confirm_repair) << "the scan goes on by itself once it has ended";
  };
  // Runs the install step to its end, putting in each disc it asks for.
  auto to_finish = [&](wizard_func change, wizard_func finish) {
    next();
    ASSERT_TRUE(frames_until([&] {
      if (g_wizard == change) next();
      return g_wizard == finish;
    })) << seen.text;
  };

  const row rows[] = {
      {"Select Skyrill (scenery), two copies and none picked",
       [&] {
         disc_start(discs->masters, {whole, other});
         choose("Add Or Remove Scenery");
       },
       dvd_pick_scenery, dvd_start, off},
      {"Select Skyrill (scenery), the only copy, picked at once",
       [&] { picked(discs->masters, whole, "Add Or Remove Scenery"); }, dvd_pick_scenery, dvd_start,
       dvd_scan_scenery},
      {"Scanning for the installed scenery",
       [&] {
         picked(discs->masters, whole, "Add Or Remove Scenery");
         shut_scan_gate();
         next();
       },
       dvd_scan_scenery, dvd_pick_scenery, off},
      {"Select New Scenery", [&] { to_map(discs->masters); }, dvd_edit_scenery, dvd_pick_scenery,
       dvd_install_scenery},
      {"Select New Scenery, too little free space", [&] { to_map(huge); }, dvd_edit_scenery, dvd_pick_scenery, off},
      {"Installing Scenery, the disc of the scenery asked for",
       [&] {
         to_map(discs->masters);
         next();
         ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_scenery; })) << seen.text;
       },
       dvd_switch_disk_scenery, dvd_edit_scenery, dvd_verify_disk_scenery},
      {"Installing Scenery, a tile being copied from the disc",
       [&] {
         const std::string held = own_discs("held scenery");
         gate = std::make_unique<archive_gate>(archive_of(held, first_tile));
         to_map(held);
         next();
         ASSERT_TRUE(frames_until([this] {
           if (g_wizard == dvd_switch_disk_scenery) next();
           return gate->copy_waits();
         })) << seen.text;
       },
       dvd_install_scenery, dvd_edit_scenery, off},
      {"Finished With Add/Remove Scenery",
       [&] {
         to_map(discs->masters);
         to_finish(dvd_switch_disk_scenery, dvd_done_scenery);
       },
       dvd_done_scenery, dvd_start, wizard_quit},

      {"Select Skyrill (repair), two copies and none picked",
       [&] {
         disc_start(discs->masters, {whole, other});
         choose("Repair Skyrill");
       },
       dvd_pick_repair, dvd_start, off},
      {"Select Skyrill (repair), the only copy, picked at once",
       [&] { picked(discs->masters, whole, "Repair Skyrill"); }, dvd_pick_repair, dvd_start, dvd_scan_repair},
      {"Scanning for problems",
       [&] {
         picked(discs->masters, whole, "Repair Skyrill");
         shut_scan_gate();
         next();
       },
       dvd_scan_repair, dvd_pick_repair, off},
      {"Confirm Repairs", [&] { to_confirm(discs->masters, no_aircraft); }, dvd_confirm_repair, dvd_pick_repair,
       dvd_install_repair},
      {"Confirm Repairs, too little free space", [&] { to_confirm(huge, no_aircraft); }, dvd_confirm_repair,
       dvd_pick_repair, off},
      {"Repairing, a file being copied from the disc",
       [&] {
         const std::string held = own_discs("held repair");
         gate = std::make_unique<archive_gate>(archive_of(held, aircraft));
         to_confirm(held, no_aircraft);
         next();
         ASSERT_TRUE(frames_until([this] { return gate->copy_waits(); })) << seen.text;
       },
       dvd_install_repair, dvd_confirm_repair, off},
      {"Repairing, the next disc asked for",
       [&] {
         to_confirm(discs->masters, no_later);
         next();
         ASSERT_TRUE(frames_until([] { return g_wizard == dvd_switch_disk_repair; })) << seen.text;
       },
       dvd_switch_disk_repair, dvd_confirm_repair, dvd_verify_disk_repair},
      {"Finished Repairing",
       [&] {
         to_confirm(discs->masters, no_later);
         to_finish(dvd_switch_disk_repair, dvd_done_repair);
       },
       dvd_done_repair, dvd_start, wizard_quit},
  };
  for (const row& r : rows) check(r);
}

}  // namespace
