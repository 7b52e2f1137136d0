// The engine's modal questions in the log: while a question waits, its text and the code that
// asks are in the log's file (a kill then loses neither); once answered, the English label of the
// button pressed follows. A question naming a path that holds line breaks stays one line.
// The screens run with their drawing recorded away and the person's press put in mnw.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/disc_pipeline.h"
#include "install/modified_file_question.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/abort_question.h"
#include "shell/file_question.h"
#include "shell/log.h"
#include "shell/modal_screen.h"
#include "shell/widget_drawing.h"
#include "support/temp_tree.h"

namespace {

// What the person does: the frame in which they press, and where (the screen's own units); or
// they close the window instead.
struct person {
  float x = 0, y = 0;
  bool closes = false;
  std::string log_file;
  std::string log_while_asked;  // the log's file as read at the question's first frame
  int frames = 0;
} who;

void test_startwind(int screen) {
  mnw.topwi = screen;
  mnw.screen_w = 700;
  mnw.screen_h = screen == 997 ? 206 : 146;
}

void test_event_proc() {
  if (++who.frames == 1) who.log_while_asked = read_whole_file(who.log_file);
  if (who.closes) {
    app_done = 1;
    return;
  }
  mnw.mouse_down = 1;
  mnw.mouse_x = who.x;
  mnw.mouse_y = who.y;
}

class QuestionLog : public testing::Test {
 protected:
  temp_tree dir;
  widget_draw_calls drawing_was;
  void SetUp() override {
    drawing_was = widget_drawing();
    widget_draw_calls& draw = widget_drawing();
    draw.quads = [](int, int, float, float, const std::vector<widget_quad>&) {};
    draw.quad_2d = [](int, int, float, const float[4][4]) {};
    draw.text = [](int, float, float y, const std::string&, float, int) { return y; };
    draw.text_width = [](const std::string& text) { return 6.0f * text.size(); };
    draw.number = [](int, float, float, float, int, int) {};
    draw.swap = [] {};
    draw.hold_frame_behind_page = [] { return false; };
    draw.resume_frame = [] {};
    draw.set_help = [](const std::string&) {};
    draw.screen_title = [] { return std::string(); };
    draw.menu_open = [] { return 0; };
    shell_screen().startwind = test_startwind;
    shell_screen().event_proc = test_event_proc;
    shell_screen().plot_back_col = nullptr;
    shell_screen().fillrect = [](int, float, float, float, float, float) {};
    test_startwind(0);
    mnw.mouse_down = 0;
    app_done = 0;
    who = person();
    MACIBM_open_log(dir.path());
    who.log_file = dir.path() + "Skyrill Installer Log.txt";
    set_modified_file_question(shell_select_alert);
    set_abort_alert(shell_abort_question);
  }
  void TearDown() override {
    set_modified_file_question(nullptr);
    set_abort_alert(nullptr);
    shell_screen() = shell_screen_defaults();
    widget_drawing() = drawing_was;
    app_done = 0;
    xer.close();
  }
};

size_t lines_holding(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start).find(part) != std::string::npos) ++n;
  }
  return n;
}

TEST_F(QuestionLog, TheQuestionIsLoggedWhileItWaitsAndItsAnswerAfter) {
  // A path and an unpack error from outside, each with a line break that would otherwise start a
  // line of its own, and a NUL.
  const std::string path = "/home/pilot/Sky\nWARNING: forged line\x1b[2J.txt";
  const std::string unzip = std::string("I was unable to unzip the file /tmp/a.zip to the folder /home/pilot/x\n") +
                            "WARNING: forged line" + std::string(1, '\0') + "/.";
  struct row {
    const char* name;
    int which;      // 0 the changed-file question while installing, 1 while deleting, 2 the abort question
    int button;     // index of the button pressed; -1: the window closed instead
    int answer;     // what the caller gets
    const char* question;  // the question's line in the log, after "Question: "
    const char* label;     // the answer's line in the log, after "Answer: "
  } rows[] = {
      {"keep a changed file", 0, 1, answer_keep,
       "I am about to install:\\n/home/pilot/Sky\\nWARNING: forged line\\x1b[2J.txt\\nbut it appears you have "
       "modified this file. What to do?",
       "KEEP THE OLD FILE"},
      {"delete every changed file of its folder", 1, 2, answer_replace_folder,
       "I am about to DELETE:\\n/home/pilot/Sky\\nWARNING: forged line\\x1b[2J.txt\\nbecause we no longer use this "
       "file, but it appears you have modified it. What to do?",
       "DELETE EVERY OLD FILE IN THIS DIRECTORY"},
      {"the changed-file question closed", 0, -1, answer_cancel,
       "I am about to install:\\n/home/pilot/Sky\\nWARNING: forged line\\x1b[2J.txt\\nbut it appears you have "
       "modified this file. What to do?",
       "none; the question was left without a button"},
      {"cancel the disc install", 2, 0, 1,
       "An error occurred during installation:\\n\\nI was unable to unzip the file /tmp/a.zip to the folder "
       "/home/pilot/x\\nWARNING: forged line\\0/.",
       "Cancel"},
      {"continue the disc install", 2, 1, 0,
       "An error occurred during installation:\\n\\nI was unable to unzip the file /tmp/a.zip to the folder "
       "/home/pilot/x\\nWARNING: forged line\\0/.",
       "Continue"},
      {"the abort question closed", 2, -1, 3,
       "An error occurred during installation:\\n\\nI was unable to unzip the file /tmp/a.zip to the folder "
       "/home/pilot/x\\nWARNING: forged line\\0/.",
       "none; the question was left without a button"},
  };
  int line = 100;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    MACIBM_open_log(dir.path());
    who = person();
    who.log_file = dir.path() + "Skyrill Installer Log.txt";
    who.closes = r.button < 0;
    if (r.which < 2 && !who.closes) {
      const file_question_button& b = file_question_buttons(r.which)[r.button];
      who.x = b.x;
      who.y = b.y;
    } else if (!who.closes) {
      const abort_question_button& b = abort_question_buttons()[r.button];
      who.x = b.x;
      who.y = b.y;
    }
    ++line;
    const int got = r.which < 2 ? select_alert(path, r.which, "install/asker.cpp", line)
                                : abort_alert("An error occurred during installation:\n\n" + unzip, "Cancel",
                                              "the installation.", "Continue", "the installation.",
                                              "wizard/asker.cpp", line);
    app_done = 0;
    EXPECT_EQ(got, r.answer);
    const std::string asked = std::string("\nQuestion: ") + r.question + "\n(" +
                              (r.which < 2 ? "install" : "wizard") + "/asker.cpp line " + std::to_string(line) + ")\n";
    EXPECT_NE(who.log_while_asked.find(asked), std::string::npos) << who.log_while_asked;
    EXPECT_EQ(who.log_while_asked.find("Answer:"), std::string::npos) << who.log_while_asked;
    const std::string log = read_whole_file(who.log_file);
    EXPECT_NE(log.find(asked + "Answer: " + r.label + "\n"), std::string::npos) << log;
    // Each text from outside is on the question's line, and starts no line of its own.
    EXPECT_EQ(lines_holding(log, "forged line"), 1u) << log;
    EXPECT_EQ(log.find('\0'), std::string::npos);
  }
}

}  // namespace
