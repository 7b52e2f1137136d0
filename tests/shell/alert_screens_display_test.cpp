// Every alert and question screen on the test display with the real widgets and faces, in
// English, French and German, filled with the longest text of the three translation tables
// and a 250-byte path: the screens' texts (drawn in a colour of their own here) stay inside
// the screen's box and out of every button. The pictures are saved to be looked at.
#include <GL/gl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "graphics/draw_2d.h"
#include "graphics/gl_capabilities.h"
#include "graphics/gl_state.h"
#include "graphics/text_draw.h"
#include "graphics/texture_manager.h"
#include "install/disc_pipeline.h"
#include "install/modified_file_question.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "platform/window_events.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/abort_question.h"
#include "shell/alerts.h"
#include "shell/event_proc.h"
#include "shell/file_question.h"
#include "shell/frame_parts.h"
#include "shell/menus.h"
#include "shell/shell_globals.h"
#include "shell/startup.h"
#include "shell/translation.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"
#include "support/display_fixture.h"
#include "support/interface_atlas.h"
#include "support/temp_tree.h"
#include "wizard/program_start.h"

namespace {

const bool hooks = (shell_install_hooks(), true);

const char* const language_names[3] = {"English", "French", "German"};

// The screens' texts are drawn in magenta, the buttons' labels in green.
constexpr int kLabelColour = 45;
// The least room between a label's ink and the edges of its button, in pixels.
constexpr int kLabelMargin = 8;

// A rectangle in window pixels, y up.
struct box {
  float x0, y0, x1, y1;
};

// What the screen under test drew in its first frame.
struct shot {
  gl_picture picture;
  float origin_x = 0, origin_y = 0;
  std::vector<box> buttons;  // screen units
  int frames = 0;
} now;
std::set<std::string> labels;

bool is_text(const uint8_t* p) { return p[0] - p[1] > 70 && p[2] - p[1] > 70; }
bool is_label(const uint8_t* p) { return p[1] - p[0] > 70 && p[1] - p[2] > 70; }

// The first frame is kept; then the screen is left, as another party would leave it.
void keep_first_frame() {
  if (now.frames++ == 0) {
    now.picture = read_back_buffer();
    now.origin_x = mnw.origin_x;
    now.origin_y = mnw.origin_y;
  }
  MACIBM_startwind(0);
}

float draw_text(int colour, float x, float y, const std::string& text, float width, int align) {
  return widget_default_drawing().text(labels.count(text) ? kLabelColour : colour, x, y, text, width, align);
}

// The buttons of the alerts, which go through the frame's parts: recorded as drawn.
int record_action(float x, float y, float width, int lit, int style, const std::string& label,
                  const std::string& hint) {
  const float w = width > 0 ? width : str_dx(label) + 21;
  if (now.frames == 0) now.buttons.push_back({x - w / 2, y - 10, x + w / 2, y + 10});
  return BTN_action(x, y, width, lit, style, label, hint);
}

class AlertScreens : public gl_display_test {
 protected:
  static void SetUpTestSuite() {
    gl_display_test::SetUpTestSuite();
    OGL_extensions::init_entry_points();
    glExt = OGL_extensions();
    glExt.init_extensions();
    reset_gl_state_cache();
    TEX_reset_bind();
    // The faces come from the program's Resources folder.
    platform_set_executable_path(SKY_BINARY_DIR "/src/skyrill-installer");
    ASSERT_TRUE(load_interface_atlases());
    mkdir(SKY_BINARY_DIR "/screenshots", 0755);
    longest = longest_table_text();
    path = long_path();
  }
  static void TearDownTestSuite() {
    UTL_translate_clear();
    platform_set_executable_path("");
  }

  void SetUp() override {
    gl_display_test::SetUp();
    diagnostics_folder = dir.path();
    shell_use_frame_parts();
    install_engine_hooks();
    frame_parts.swap_buffers = keep_first_frame;
    frame_parts.action = record_action;
    frame_parts.draw_string = [](int colour, float x, float y, const std::string& text, float width, int align) {
      return draw_text(colour, x, y, text, width, align);
    };
    widget_drawing().text = draw_text;
    window_flush_events();
    shell_event_proc_reset();
    mnw = mnw_struct();
    window_drawable_size(&mnw.draw_w, &mnw.draw_h);
    frame_parts.pix_specs(0);
    MACIBM_clear_menus(1);
    MACIBM_startwind(0);
    ogl_inited = 1;
    colr.assign(43, 1, 0, 1);
    colr.assign(kLabelColour, 0, 0.75f, 0);
    now = shot();
  }
  void TearDown() override {
    ogl_inited = 0;
    frame_parts = shell_frame_parts();
    widget_drawing() = widget_default_drawing();
    diagnostics_folder.clear();
    xer.close();
  }

  static void load_language(int language) {
    mnw.language = language;
    if (language == lang_english) UTL_translate_clear();
    else
      translate_load_file(language, std::string(SKY_SOURCE_DIR) + "/resources/" + language_names[language] + ".txt",
                          std::string(language_names[language]) + ".txt");
  }

  // The widest text of the three tables, their English side included.
  static std::string longest_table_text() {
    std::string widest;
    for (const char* name : {"French", "German"}) {
      std::ifstream in(std::string(SKY_SOURCE_DIR) + "/resources/" + name + ".txt");
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("STRING ", 0) != 0) continue;
        const size_t bar = line.find("====");
        if (bar == std::string::npos) continue;
        for (std::string text : {line.substr(7, bar - 7), line.substr(bar + 4)}) {
          for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
          if (str_dx(text) > str_dx(widest)) widest = text;
        }
      }
    }
    return widest;
  }

  // 250 bytes: folders with blanks and one long name without any.
  static std::string long_path() {
    std::string p = "/media/pilot/Skyrill 9 Install Disc 2/Skyrill 9.10/All/Global Scenery/Skyrill Scenery/";
    p += "Earth_nav_data_with_a_very_long_folder_name_that_no_line_can_hold_whole_";
    while (p.size() < 238) p += "x";
    return p + "/+40-120.dsf";
  }

  // The screen's texts lie inside its box (window pixels from its origin) and out of every
  // button; there are some.
  void expect_texts_inside(const std::string& name, box inside, std::vector<box> buttons) {
    ASSERT_GE(now.frames, 1) << name;
    const std::string saved = SKY_BINARY_DIR "/screenshots/" + name + ".png";
    write_png(saved, now.picture);
    int text_pixels = 0, outside = 0, on_buttons = 0;
    const gl_picture& p = now.picture;
    auto holds = [&](const box& b, int x, int y) {
      return x >= now.origin_x + b.x0 && x <= now.origin_x + b.x1 && y >= now.origin_y + b.y0 &&
             y <= now.origin_y + b.y1;
    };
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (!is_text(p.at(x, y))) continue;
        ++text_pixels;
        if (!holds(inside, x, y)) ++outside;
        for (const box& b : buttons)
          if (holds(b, x, y)) ++on_buttons;
      }
    EXPECT_GT(text_pixels, 1000) << name;
    EXPECT_EQ(outside, 0) << name << ": text outside the box, see " << saved;
    EXPECT_EQ(on_buttons, 0) << name << ": text on a button, see " << saved;
  }

  // Every button's label keeps its margin from the button's edges: each label pixel belongs to
  // the nearest button of its row, and the ink of each button's label is measured.
  void expect_labels_clear_of_edges(const std::string& name, const std::vector<box>& buttons) {
    const gl_picture& p = now.picture;
    std::vector<box> ink(buttons.size(), box{1e9f, 1e9f, -1e9f, -1e9f});
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (!is_label(p.at(x, y))) continue;
        const float sx = x - now.origin_x, sy = y - now.origin_y;
        size_t nearest = buttons.size();
        float distance = 1e9f;
        for (size_t i = 0; i < buttons.size(); ++i) {
          if (sy < buttons[i].y0 || sy > buttons[i].y1) continue;
          const float d = std::max({buttons[i].x0 - sx, sx - buttons[i].x1, 0.0f});
          if (d < distance) distance = d, nearest = i;
        }
        if (nearest == buttons.size()) continue;
        box& b = ink[nearest];
        b = {std::min(b.x0, sx), std::min(b.y0, sy), std::max(b.x1, sx), std::max(b.y1, sy)};
      }
    for (size_t i = 0; i < buttons.size(); ++i) {
      ASSERT_LE(ink[i].x0, ink[i].x1) << name << ": button " << i << " shows no label";
      EXPECT_GE(std::min(ink[i].x0 - buttons[i].x0, buttons[i].x1 - ink[i].x1), kLabelMargin)
          << name << ": the label of button " << i << " comes near its edges (" << ink[i].x0 << " to " << ink[i].x1
          << " in " << buttons[i].x0 << " to " << buttons[i].x1 << ")";
    }
  }

  static std::string longest;
  static std::string path;
  temp_tree dir;
};

std::string AlertScreens::longest;
std::string AlertScreens::path;

// The alert: four lines in the panel above the button.
TEST_F(AlertScreens, Alert) {
  for (int language = 0; language < 3; ++language) {
    load_language(language);
    now = shot();
    labels = {"OK"};
    stls.texts[602] = "OK";
    __MACIBM_alert(0, longest, UTL_translate_string("Error: ") + longest, UTL_translate_string("Compressed File: ") + path,
                   longest, t_alert, "alert_screens_display_test.cpp", 1);
    expect_texts_inside(std::string("alert_") + language_names[language], {10, 35, 410, 222}, now.buttons);
  }
}

// The fatal alert, with its location line at the bottom of the panel. It ends the process, so
// the child checks its own picture: status 1 is the alert's end after a clean picture.
void check_fatal_frame() {
  keep_first_frame();
  const gl_picture& p = now.picture;
  int bad = 0, seen = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (is_text(p.at(x, y))) {
        ++seen;
        const float sx = x - now.origin_x, sy = y - now.origin_y;
        if (sx < 10 || sx > 410 || sy < 35 || sy > 222) ++bad;
      }
  write_png(SKY_BINARY_DIR "/screenshots/fatal_alert.png", p);
  if (bad || seen < 1000) {
    std::fprintf(stderr, "%d of %d text pixels outside the panel\n", bad, seen);
    std::_Exit(3);
  }
}

void fatal_alert(const std::string& longest, const std::string& path) {
  frame_parts.swap_buffers = check_fatal_frame;
  __MACIBM_alert(0, longest, path, longest, path, t_exit, "Zuzazuziv-e/utils", 1234);
}

TEST_F(AlertScreens, FatalAlert) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int language = 0; language < 3; ++language) {
    load_language(language);
    now = shot();
    labels = {"OK"};
    stls.texts[602] = "OK";
    const std::string name = std::string("fatal_alert_") + language_names[language];
    EXPECT_EXIT(fatal_alert(longest, path), testing::ExitedWithCode(1), "") << name;
    std::rename(SKY_BINARY_DIR "/screenshots/fatal_alert.png", (SKY_BINARY_DIR "/screenshots/" + name + ".png").c_str());
  }
}

// The two-choice question: the message above its buttons.
TEST_F(AlertScreens, TwoChoiceQuestion) {
  for (int language = 0; language < 3; ++language) {
    load_language(language);
    now = shot();
    stls.texts[607] = UTL_translate_string("Cancel");
    stls.texts[608] = UTL_translate_string("Continue");
    stls.texts[609] = UTL_translate_string("Stop");
    stls.texts[610] = longest + " ";
    labels = {stls.texts[607], stls.texts[608], stls.texts[609]};
    EXPECT_EQ(MACIBM_nuke_alert(path, 1), 3);
    // Screen 995 is 300 x 166; its top strip is the window frame's.
    expect_texts_inside(std::string("two_choice_") + language_names[language], {5, 5, 295, 146}, now.buttons);
    for (int slot = 607; slot <= 610; ++slot) stls.texts[slot].clear();
  }
}

// The install engine's question about a changed file, installing and deleting.
TEST_F(AlertScreens, ChangedFileQuestion) {
  for (int language = 0; language < 3; ++language) {
    load_language(language);
    for (int deleting = 0; deleting <= 1; ++deleting) {
      now = shot();
      std::vector<box> buttons;
      labels.clear();
      for (int i = 0; i < 5; ++i) {
        const file_question_button& b = file_question_buttons(deleting)[i];
        buttons.push_back({b.x - b.width / 2, b.y - 10, b.x + b.width / 2, b.y + 10});
        labels.insert(UTL_translate_string(b.label));
      }
      EXPECT_EQ(shell_select_alert(path, deleting), answer_cancel);
      const std::string name =
          std::string(deleting ? "file_question_delete_" : "file_question_") + language_names[language];
      expect_texts_inside(name, {5, 5, 695, 126}, buttons);
      expect_labels_clear_of_edges(name, buttons);
    }
  }
}

// The question before a disc install is cancelled, with an unpack error's path in it.
TEST_F(AlertScreens, AbortQuestion) {
  for (int language = 0; language < 3; ++language) {
    load_language(language);
    now = shot();
    std::vector<box> buttons;
    for (int i = 0; i < 2; ++i) {
      const abort_question_button& b = abort_question_buttons()[i];
      buttons.push_back({b.x - b.width / 2, b.y - 10, b.x + b.width / 2, b.y + 10});
    }
    const std::string stop = UTL_translate_string("Cancel"), go_on = UTL_translate_string("Continue");
    labels = {stop, go_on};
    const std::string question = longest + "\n\nI was unable to copy the file " + path +
                                 " from the DVD to the hard drive. (" + UTL_translate_string("Input/output error") +
                                 ")\n\n" + longest;
    EXPECT_EQ(abort_alert(question, "Cancel", longest, "Continue", longest), 3);
    expect_texts_inside(std::string("abort_question_") + language_names[language], {5, 5, 695, 186}, buttons);
  }
}

}  // namespace
