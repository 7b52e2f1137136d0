// The alerts once the window is up: the in-window alert on screen 994 with its lines, its
// button and Return; the language chooser; the fatal alert's exit; the two-choice question;
// texts too long for the native box; and the log in its file while an alert, the native box or
// a native dialog waits for a person. The widgets and text drawing are recorders. Each test
// starts as the program does, through the wizard's start-up, which gives the alert its button.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/dialogs.h"
#include "platform/window_events.h"
#include "files/folder_listing.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/alerts.h"
#include "shell/event_proc.h"
#include "shell/frame_parts.h"
#include "shell/log.h"
#include "shell/menus.h"
#include "shell/shell_globals.h"
#include "shell/startup.h"
#include "support/temp_tree.h"
#include "wizard/program_start.h"

namespace {

const bool hooks = (shell_install_hooks(), true);

struct recorder {
  std::vector<std::string> strings;  // "colour x y text" of the first frame
  std::vector<std::string> radios;   // "x y value label"
  std::vector<std::string> buttons;  // "x y label"
  int frames = 0;
  // The frame in which the button is clicked (0 never), and a language radio to click first.
  int click_at = 0;
  std::string pick;
  int leave_at = 0;  // the frame in which another party makes screen 0 current
  int nuke_button = 0;
  void (*first_frame)() = nullptr;  // what the person does once the alert's first frame is up
} rec;

std::vector<std::string> boxes;

void install_recorder() {
  rec = recorder();
  frame_parts = shell_frame_parts();
  frame_parts.swap_buffers = [] {};
  frame_parts.draw_string = [](int colour, float x, float y, const std::string& text, float,
                               int) {
    if (rec.frames == 0)
      rec.strings.push_back(std::to_string(colour) + " " + std::to_string(int(x)) + " " +
                            std::to_string(int(y)) + " " + text);
    return y;
  };
  frame_parts.is_int = [](float x, float y, int* variable, int value, const std::string& label) {
    if (rec.frames == 0)
      rec.radios.push_back(std::to_string(int(x)) + " " + std::to_string(int(y)) + " " +
                           std::to_string(value) + " " + label);
    if (label == rec.pick) *variable = value;
    return label == rec.pick ? 1 : 0;
  };
  frame_parts.action = [](float x, float y, float, int, int, const std::string& label,
                          const std::string&) {
    if (rec.frames == 0)
      rec.buttons.push_back(std::to_string(int(x)) + " " + std::to_string(int(y)) + " " + label);
    if (rec.nuke_button && label == stls.texts[606 + rec.nuke_button] && rec.frames >= 1)
      return 1;
    return rec.click_at && rec.frames + 1 == rec.click_at ? 1 : 0;
  };
  frame_parts.str_dx = [](const std::string& text) { return 10.0f * text.size(); };
  frame_parts.languages = [] { return std::vector<int>{0, 1, 2}; };
  frame_parts.language_button = [](int l) {
    return std::string(l == 0 ? "|English" : l == 1 ? "|Francais" : "|Deutsch");
  };
  // Every frame the alert runs counts; the leave hook stands for a party that changes screens.
  frame_parts.begin_focus_ring = [] {
    ++rec.frames;
    if (rec.first_frame && rec.frames == 1) rec.first_frame();
    if (rec.leave_at && rec.frames == rec.leave_at) MACIBM_startwind(0);
  };
}

class WindowAlerts : public testing::Test {
 protected:
  temp_tree dir;
  void SetUp() override {
    diagnostics_folder = dir.path();
    ASSERT_TRUE(window_init_events());
    window_flush_events();
    shell_event_proc_reset();
    install_recorder();
    platform_set_alert_box([](const std::string& m, const std::string& e) {
      boxes.push_back(m + "|" + e);
    });
    boxes.clear();
    mnw = mnw_struct();
    mnw.draw_w = 1024;
    mnw.draw_h = 768;
    mnw.pix_per_unit = 1;
    stls = stls_struct();
    // The program's own step before the shell's start-up: the alerts' button label.
    wizard_before_shell();
    MACIBM_clear_menus(1);
    MACIBM_open_log(dir.path());
    // The program's start-up after the shell's: its settings and registrations in this folder.
    setenv("XDG_CONFIG_HOME", (dir.path() + "config").c_str(), 1);
    char program[] = "skyrill-installer";
    char* argv[] = {program, nullptr};
    wizard_startup(1, argv);
    ogl_inited = 1;
    MACIBM_event_proc();  // the first frame makes screen 0
    rec.frames = 0;
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    diagnostics_folder.clear();
    ogl_inited = 0;
    frame_parts = shell_frame_parts();
    platform_set_alert_box(nullptr);
    window_flush_events();
    xer.close();
  }
};

// The alert's lines centred in the 420-unit screen; Return accepts it like its button, is
// cleared, and the screen below gets back its mouse position.
TEST_F(WindowAlerts, ReturnAcceptsAnInWindowAlert) {
  mnw.mouse_x = 321;
  mnw.mouse_y = 123;
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  __MACIBM_alert(0, "one", "two", "three", "four", t_alert, "a.cpp", 5);
  EXPECT_TRUE(boxes.empty()) << "shown in the window";
  EXPECT_EQ(rec.strings, (std::vector<std::string>{"43 210 205 one", "43 210 165 two",
                                                   "43 210 125 three", "43 210 85 four"}));
  EXPECT_EQ(rec.buttons, std::vector<std::string>{"210 18 OK"});
  EXPECT_EQ(mnw.topwi, 0);
  EXPECT_EQ(return_hit, 0);
  EXPECT_FLOAT_EQ(mnw.mouse_x, 321);
  EXPECT_FLOAT_EQ(mnw.mouse_y, 123);
  EXPECT_NE(read_whole_file(dir.path() + "Skyrill Installer Log.txt")
                .find("\none\ntwo\nthree\nfour\n(a.cpp line 5)\n"),
            std::string::npos);
}

// Lines longer than the screen's 0.9 (378 units here, 37 characters) wrap inside the panel,
// each text in rows of its own under the one before and a path broken inside; what does not
// fit above the panel's bottom edge is cut with "…". The texts of the folder alert with an
// install name of 256 bytes.
TEST_F(WindowAlerts, LongLinesWrapInRowsOfTheirOwnInsideThePanel) {
  rec.click_at = 2;
  const std::string path = "/home/pilot/Applications/" + std::string(256, 'n') + "/";
  __MACIBM_alert(0,
                 "I am unable to install or update Skyrill. An error occurred while creating new folders. "
                 "Make sure you are installing to a directory that you have access to!",
                 "Error: No space left on device. Perhaps your hard drive is full", "Install Location: " + path,
                 "Install Path:" + path + "Aircraft/", t_alert, "a.cpp", 8);
  ASSERT_GT(rec.strings.size(), 8u);
  int last_y = 1000;
  std::string shown;
  for (const std::string& s : rec.strings) {
    const size_t a = s.find(' '), b = s.find(' ', a + 1), c = s.find(' ', b + 1);
    const int x = std::stoi(s.substr(a + 1, b - a - 1)), y = std::stoi(s.substr(b + 1, c - b - 1));
    const std::string text = s.substr(c + 1);
    EXPECT_EQ(x, 210) << "centred";
    EXPECT_LE(y, 205) << s;
    EXPECT_GE(y, 45) << s << ": above the panel's bottom edge (35)";
    EXPECT_LE(y, last_y - 10) << s << ": under the row before";
    EXPECT_LE(10 * text.size(), 378u + 20) << s;  // "…" is three bytes, one character
    last_y = y;
    shown += text + "|";
  }
  EXPECT_EQ(rec.strings.front(), "43 210 185 I am unable to install or update") << "a long first line starts under the panel's top strip";
  EXPECT_NE(shown.find("|Install Location: /home/pilot/Applica|tions/nnn"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\xE2\x80\xA6|"), std::string::npos) << "cut: " << shown;
}

TEST_F(WindowAlerts, ButtonReturnsToTheGivenScreen) {
  rec.click_at = 3;
  MACIBM_startwind(2);
  __MACIBM_alert(2, "a", "", "", "", t_alert, "a.cpp", 6);
  EXPECT_EQ(rec.frames, 2) << "frames run until the button";
  EXPECT_EQ(mnw.topwi, 2);
}

TEST_F(WindowAlerts, AllEmptyLinesShowNothing) {
  __MACIBM_alert(0, "", "", "", "", t_alert, "a.cpp", 7);
  EXPECT_EQ(rec.frames, 0);
  EXPECT_TRUE(boxes.empty());
}

// The chooser offers one radio per language, 20 units apart; Francais then Accept leaves
// French in mnw and returns to the screen before the first (-1).
TEST_F(WindowAlerts, LanguageChooser) {
  mnw.topwi = -1;
  mnw.language = 0;
  rec.pick = "|Francais";
  rec.click_at = 2;
  __MACIBM_alert(-1, "-", "-", "-", "-", t_lang, "hl_init", 1669);
  EXPECT_EQ(rec.radios, (std::vector<std::string>{"185 180 0 |English", "185 160 1 |Francais",
                                                  "185 140 2 |Deutsch"}));
  EXPECT_EQ(rec.buttons, std::vector<std::string>{"210 18 Accept"});
  EXPECT_EQ(stls.title, "Language/");
  EXPECT_EQ(mnw.language, 1);
  EXPECT_EQ(mnw.topwi, -1);
  EXPECT_EQ(read_whole_file(dir.path() + "Skyrill Installer Log.txt").find("hl_init"),
            std::string::npos)
      << "the chooser writes nothing to the log";
}

void fatal_in_window(const std::string& folder) {
  MACIBM_open_log(folder);
  rec.click_at = 2;
  __MACIBM_alert(0, "fatal", "", "", "", t_exit, "f.cpp", 9);
  std::_Exit(10);
}

TEST_F(WindowAlerts, FatalAlertShowsWhereAndExitsAfterItsButton) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(fatal_in_window(dir.path()), testing::ExitedWithCode(1), "");
  const std::string log = read_whole_file(dir.path() + "Skyrill Installer Log.txt");
  EXPECT_NE(log.find("\nfatal\n\n\n\n(f.cpp line 9)\n"), std::string::npos) << log;
}

TEST_F(WindowAlerts, TwoChoiceQuestion) {
  stls.texts[607] = "Nuke";
  stls.texts[608] = "Keep";
  stls.texts[609] = "Later";
  for (int button : {1, 2, 3}) {
    install_recorder();
    rec.nuke_button = button;
    EXPECT_EQ(MACIBM_nuke_alert("the file", button == 3), button);
    EXPECT_EQ(mnw.topwi, 0);
  }
  EXPECT_EQ(rec.buttons,
            (std::vector<std::string>{"40 60 Nuke", "40 25 Keep", "255 25 Later"}));
  install_recorder();
  rec.leave_at = 2;
  EXPECT_EQ(MACIBM_nuke_alert("the file", 0), 3) << "left some other way";
}

// The window's close box (or the system's quit request) during an alert accepts it and leaves
// the quit flag for the main loop; the two-choice question counts it as left some other way.
TEST_F(WindowAlerts, QuitRequestEndsTheAlert) {
  for (int nuke : {0, 1}) {
    app_done = 0;
    window_event quit;
    quit.type = window_event_type::quit;
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    if (nuke) EXPECT_EQ(MACIBM_nuke_alert("the file", 1), 3);
    else __MACIBM_alert(0, "a", "", "", "", t_alert, "q.cpp", 1);
    EXPECT_EQ(app_done, 1);
    EXPECT_EQ(mnw.topwi, 0);
  }
  app_done = 0;
}

// A stop signal ends an alert at once, as the quit request does, and also one raised while the
// program already ends (the quit flag set before it): nobody is left to answer it. The leave
// hook ends an alert that waits regardless, after 40 frames.
TEST_F(WindowAlerts, AStopSignalEndsTheAlertAlsoWhileTheProgramEnds) {
  platform_catch_stop_signals();
  raise(SIGTERM);
  for (int ending : {0, 1})
    for (int nuke : {0, 1}) {
      SCOPED_TRACE(std::string(ending ? "while the program ends" : "") + (nuke ? " the two-choice question" : ""));
      install_recorder();
      rec.leave_at = 40;
      app_done = ending;
      if (nuke) EXPECT_EQ(MACIBM_nuke_alert("the file", 1), 3);
      else __MACIBM_alert(0, "a", "", "", "", t_alert, "q.cpp", 1);
      EXPECT_LT(rec.frames, 3);
      EXPECT_EQ(mnw.topwi, 0);
      MACIBM_event_proc();
      EXPECT_EQ(app_done, 1) << "the frame after it ends the main loop";
    }
  platform_release_stop_signals();
  app_done = 0;
}

// What a person who opens the log while the program asks them finds: the file read afresh from
// the disk, never through the stream.
std::string log_file;
std::string found_in_file;
void open_the_log() { found_in_file = read_whole_file(log_file); }

// Whatever waits for a person waits with the log in its file: a line that a lower layer has just
// written, and nobody has flushed, is there for the person who opens the log while the program
// asks, in each way it asks: the in-window alert, the native box (before the window exists) and
// the native folder dialog (a stand-in zenity, which copies the log as it opens).
TEST_F(WindowAlerts, EveryWaitForAPersonFindsTheLogInItsFile) {
  log_file = dir.path() + "Skyrill Installer Log.txt";
  const std::string bin = dir.path() + "bin/";
  const std::string as_opened = dir.path() + "log as the dialog opened";
  make_folders(bin);
  write_whole_file(bin + "zenity", "#!/bin/sh\n/bin/cp '" + log_file + "' '" + as_opened + "'\necho '" + dir.path() + "'\n");
  ASSERT_EQ(chmod((bin + "zenity").c_str(), 0755), 0);
  const char* path_was = std::getenv("PATH");
  const char* display_was = std::getenv("DISPLAY");
  const std::string old_path = path_was ? path_was : "", old_display = display_was ? display_was : "";
  const bool had_display = display_was != nullptr;

  struct wait_case {
    const char* name;
    std::function<void()> ask;
  };
  const wait_case cases[] = {
      {"the in-window alert",
       [] {
         rec.first_frame = open_the_log;
         rec.click_at = 2;
         __MACIBM_alert(0, "a", "", "", "", t_alert, "w.cpp", 1);
       }},
      {"the native box",
       [] {
         ogl_inited = 0;
         platform_set_alert_box([](const std::string&, const std::string&) { open_the_log(); });
         __MACIBM_alert(0, "a", "", "", "", t_alert, "w.cpp", 2);
       }},
      {"the native folder dialog",
       [&] {
         // The stand-in is the only dialog tool; a display named is all the dialog looks for.
         setenv("PATH", bin.c_str(), 1);
         setenv("DISPLAY", ":0", 1);
         std::string folder;
         EXPECT_EQ(GetFilePathFromUser(2, "Pick a folder", "Choose", 0, "", folder), 1);
         found_in_file = read_whole_file(as_opened);
       }},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    install_recorder();
    found_in_file.clear();
    const std::string line = std::string("WARNING: written just before ") + c.name + "\n";
    xer << line;
    c.ask();
    setenv("PATH", old_path.c_str(), 1);
    if (had_display) setenv("DISPLAY", old_display.c_str(), 1);
    else unsetenv("DISPLAY");
    EXPECT_NE(found_in_file.find(line), std::string::npos) << found_in_file;
  }
}

// The log's file as the person found it while an alert waited, kept on the disk: a fatal alert
// is answered in a child process, which ends there.
std::string log_as_found;
void keep_the_log_as_found() { write_whole_file(log_as_found, read_whole_file(log_file)); }

size_t times_in(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// While an alert waits for its button, its own lines ("\n", the four lines and where it was
// raised) are in the log's file, in every way an alert is shown: in the window, in the native box
// before the window exists, fatal or not, and in the native box of one raised while another is
// up (both are there; it ends the program). Once the alert is over they are there once.
TEST_F(WindowAlerts, AnAlertsOwnLinesAreInTheLogFileWhileItWaits) {
  GTEST_FLAG_SET(death_test_style, "fast");
  log_file = dir.path() + "Skyrill Installer Log.txt";
  log_as_found = dir.path() + "log as found";
  struct row {
    const char* name;
    int type;
    bool in_window;
    bool inside_another;
  };
  const row rows[] = {
      {"an alert in the window", t_alert, true, false},
      {"a fatal alert in the window", t_exit, true, false},
      {"an alert in the native box", t_alert, false, false},
      {"a fatal alert in the native box", t_exit, false, false},
      {"an alert whose frames raise another", t_alert, true, true},
  };
  const std::string inner = "\ninner\n\n\n\n(inner.cpp line 7)\n";
  int line = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    install_recorder();
    std::remove(log_as_found.c_str());
    ++line;
    const std::string own = std::string("\n") + r.name + "\ntwo\n\nfour\n(up.cpp line " + std::to_string(line) + ")\n";
    auto raise = [&] {
      ogl_inited = r.in_window;
      rec.click_at = 2;
      rec.first_frame = r.inside_another
                            ? [] { __MACIBM_alert(0, "inner", "", "", "", t_alert, "inner.cpp", 7); }
                            : keep_the_log_as_found;
      platform_set_alert_box([](const std::string&, const std::string&) { keep_the_log_as_found(); });
      __MACIBM_alert(0, r.name, "two", "", "four", r.type, "up.cpp", line);
    };
    // Nothing of the parent's waits in the stream to be written again by the child.
    xer.flush();
    if (r.type == t_exit || r.inside_another) {
      EXPECT_EXIT(raise(), testing::ExitedWithCode(1), "");
    } else {
      raise();
    }
    ogl_inited = 1;
    const std::string found = read_whole_file(log_as_found);
    EXPECT_EQ(times_in(found, own), 1u) << found;
    if (r.inside_another) {
      EXPECT_EQ(times_in(found, inner), 1u) << found;
    }
    const std::string log = read_whole_file(log_file);
    EXPECT_EQ(times_in(log, own), 1u) << log;
  }
}

// Before the window, a text too long for the native box is shown cut at a character boundary,
// never by raising another alert from inside this one.
TEST_F(WindowAlerts, LongTextsAreCutForTheNativeBox) {
  ogl_inited = 0;
  std::string long_line;
  while (long_line.size() < 600) long_line += "\xC3\xA9";  // two bytes each
  __MACIBM_alert(0, "x", long_line, "", "", t_alert, "l.cpp", 1);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string shown = boxes[0].substr(0, boxes[0].find('|'));
  EXPECT_EQ(shown.size(), 498u) << "\"x \" and 248 whole characters";
  EXPECT_EQ(shown.substr(0, 4), "x \xC3\xA9");
  EXPECT_EQ(app_done, 0);
}

}  // namespace
