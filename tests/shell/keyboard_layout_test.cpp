// Real X key events with the US, French and German layouts, through the program's own key path:
// the program's window, its events drained by the event procedure (each key-down taking the
// text typed with it), the window's key events read by the key part that the program's start-up
// installs, translated by the keyboard and delivered. The keys are watched where the delivery
// first offers them, to the focus ring. Runs on the tests' private X server, whose layout it
// switches.
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/window.h"
#include "runtime/shell_records.h"
#include "shell/event_proc.h"
#include "shell/frame_parts.h"
#include "shell/keyboard.h"
#include "shell/menus.h"
#include "shell/startup.h"
#include "support/display_fixture.h"
#include "support/event_proc_window.h"
#include "support/process.h"

namespace {

const bool hooks = (shell_install_hooks(), true);

struct seen_key {
  int vkey;
  int character;
  int flags;
};

// Every key-down the delivery offers to the focus ring, which then gets it as in the program.
std::vector<seen_key> seen;
int (*focus_ring)(int, int, int) = nullptr;
int watch_focus(int character, int vkey, int flags) {
  if (flags & key_flag_down) seen.push_back({vkey, character, flags});
  return focus_ring ? focus_ring(character, vkey, flags) : 0;
}

// Shift presses of uppercase letters and the like come as key-downs of their own.
std::vector<seen_key> keys_only(const std::vector<seen_key>& got) {
  std::vector<seen_key> out;
  for (const seen_key& k : got)
    if (k.character != 0 || k.vkey < 300) out.push_back(k);
  return out;
}

class KeyboardLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(test_display(&problem)) << problem;
  }
  void TearDown() override {
    frame_parts = shell_frame_parts();
    close_test_window();
    run_process({"setxkbmap", "us"});
  }

  // Switches the server's layout, opens the program's window with the keyboard focus, and
  // installs the program's frame parts.
  void open_with_layout(const std::string& layout) {
    ASSERT_EQ(run_process({"setxkbmap", layout}).exit_code, 0);
    std::string problem;
    ASSERT_TRUE(open_test_window(300, 200, &problem, true)) << problem;
    shell_use_frame_parts();
    // No interface atlas is loaded here: the frames draw no pointer of their own.
    frame_parts.quad_2d = nullptr;
    key_delivery delivery = keys_delivery();
    focus_ring = delivery.dispatch_to_focus;
    delivery.dispatch_to_focus = watch_focus;
    keys_set_delivery(delivery);
    // The window record as the program's start leaves it, on the main screen.
    mnw = mnw_struct();
    window_drawable_size(&mnw.draw_w, &mnw.draw_h);
    mnw.pix_per_unit = 1;
    MACIBM_clear_menus(1);
    MACIBM_startwind(0);
    const std::string ids = run_process({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^test$"}).out;
    ASSERT_FALSE(ids.empty());
    window_id = ids.substr(0, ids.find('\n'));
    ASSERT_EQ(run_process({"xdotool", "windowfocus", "--sync", window_id}).exit_code, 0);
    frames(20);
    seen.clear();
  }

  // Runs frames of the event procedure until `count` key-downs with a character or a named key
  // have been seen (a few seconds at most).
  void frames_until(size_t count) {
    event_frames_until([count] { return keys_only(seen).size() >= count; }, 400);
    frames(5);  // and what may follow them
  }
  static void frames(int n) {
    for (int i = 0; i < n; ++i) MACIBM_event_proc();
  }

  // Presses keys by X key symbol (xdotool picks the physical key that has it on the layout)
  // and returns the key-downs the program made of them.
  std::vector<seen_key> press(const std::vector<std::string>& keysyms, size_t expected) {
    seen.clear();
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "30"};
    argv.insert(argv.end(), keysyms.begin(), keysyms.end());
    EXPECT_EQ(run_process(argv).exit_code, 0);
    frames_until(expected);
    return seen;
  }

  std::string window_id;
};

struct layout_case {
  const char* keysym;
  int vkey;
  int character;
};

std::string describe(const std::vector<seen_key>& got) {
  std::string out;
  for (const seen_key& k : got)
    out += "(" + std::to_string(k.vkey) + " " + std::to_string(k.character) + " " + std::to_string(k.flags) + ")";
  return out;
}

std::vector<std::string> keysyms_of(const std::vector<layout_case>& want) {
  std::vector<std::string> syms;
  for (const auto& w : want) syms.push_back(w.keysym);
  return syms;
}

void expect_keys(const std::vector<seen_key>& got, const std::vector<layout_case>& want, const char* layout) {
  const std::vector<seen_key> named = keys_only(got);
  ASSERT_EQ(named.size(), want.size()) << layout << ": " << describe(got);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(named[i].vkey, want[i].vkey) << layout << " " << want[i].keysym;
    EXPECT_EQ(named[i].character, want[i].character) << layout << " " << want[i].keysym;
  }
}

// The server's own layout (US): positions, characters, modifiers and the keypad.
TEST_F(KeyboardLayout, Us) {
  open_with_layout("us");
  const std::vector<layout_case> want = {
      {"a", 65, 'a'},       {"q", 81, 'q'},          {"1", 49, '1'},
      {"period", 185, '.'}, {"comma", 183, ','},     {"shift+b", 66, 'B'},
      {"Return", 13, 13},   {"KP_Enter", 188, 0},    {"Left", 37, 28},
      {"BackSpace", 8, 8},  {"Delete", 46, 0},       {"Home", 36, 0},
  };
  const std::vector<seen_key> got = press(keysyms_of(want), want.size());
  expect_keys(got, want, "us");
  // Shift+B carries its modifier; Control+C types nothing but keeps its key and modifier.
  for (const seen_key& k : got)
    if (k.vkey == 66) {
      EXPECT_EQ(k.flags, 8 | 1);
    }
  const std::vector<seen_key> control = press({"ctrl+c"}, 1);
  ASSERT_FALSE(control.empty());
  EXPECT_EQ(control.back().vkey, 67);
  EXPECT_EQ(control.back().flags, 8 | 4);
  EXPECT_EQ(control.back().character, 0);
}

// Other layouts, where the X server lets the test switch to them (some builds of Xvfb keep
// their first layout whatever setxkbmap asks).
TEST_F(KeyboardLayout, French) {
  open_with_layout("fr");
  if (platform_key_shifted(SDL_SCANCODE_Q, 'q') != 'A') GTEST_SKIP() << "the X server keeps its layout";
  const std::vector<layout_case> want = {
      {"a", 65, 'a'},            // on the Q position
      {"q", 81, 'q'},            // on the A position
      {"ampersand", 49, '&'},    // the digit row keeps its numbers
      {"eacute", 50, 0xE9},
      {"agrave", 48, 0xE0},
      {"comma", 183, ','},
      {"semicolon", 185, ';'},   // "." is this key's Shift level
      {"colon", 184, ':'},       // "/" is this key's Shift level
      {"Return", 13, 13},
      {"KP_Enter", 188, 0},
  };
  expect_keys(press(keysyms_of(want), want.size()), want, "fr");

  // A dead circumflex then e types one character, on the e key-down.
  const std::vector<seen_key> composed = press({"dead_circumflex", "e"}, 1);
  ASSERT_FALSE(composed.empty());
  EXPECT_EQ(composed.back().vkey, 69) << describe(composed);
  EXPECT_EQ(composed.back().character, 0xEA) << describe(composed);
}

TEST_F(KeyboardLayout, German) {
  open_with_layout("de");
  if (platform_key_shifted(SDL_SCANCODE_Y, 'y') != 'Z') GTEST_SKIP() << "the X server keeps its layout";
  const std::vector<layout_case> want = {
      {"z", 90, 'z'},  // on the Y position
      {"y", 89, 'y'},
      {"odiaeresis", 0, 0xF6},
      {"1", 49, '1'},
      {"period", 185, '.'},
      {"minus", 177, '-'},
      {"Left", 37, 28},
  };
  std::vector<seen_key> got = keys_only(press(keysyms_of(want), want.size()));
  ASSERT_EQ(got.size(), want.size()) << describe(got);
  // A key with no name of its own gets a number from the free list.
  EXPECT_GT(got[2].vkey, 0);
  EXPECT_EQ(keys_class::vkey_to_str(got[2].vkey).compare(0, 3, "KEY"), 0);
  got[2].vkey = 0;
  expect_keys(got, want, "de");
}

}  // namespace
