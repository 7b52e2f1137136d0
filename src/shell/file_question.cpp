// The modified-file question: a modal screen with its own loop of frames inside the engine's
// decision pass, which waits for the answer.
#include "shell/file_question.h"

#include "install/modified_file_question.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/modal_screen.h"
#include "shell/question_log.h"
#include "shell/text_fit.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"

namespace {

constexpr int kQuestionScreen = 996;

// Three columns across the 700-unit screen, 16 units in from its sides and 11 apart, each as
// wide as its longest label (English) and a margin of 10 or more on either side.
const file_question_button kInstalling[5] = {
    {96, 53, 160, answer_replace, "OVERWRITE THE OLD FILE"},
    {96, 28, 160, answer_keep, "KEEP THE OLD FILE"},
    {325, 53, 276, answer_replace_folder, "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY"},
    {325, 28, 276, answer_keep_folder, "KEEP EVERY OLD FILE IN THIS DIRECTORY"},
    {579, 28, 210, answer_cancel, "CANCEL THE WHOLE INSTALLATION!"},
};
const file_question_button kDeleting[5] = {
    {96, 53, 160, answer_replace, "DELETE THE OLD FILE"},
    {96, 28, 160, answer_keep, "KEEP THE OLD FILE"},
    {325, 53, 276, answer_replace_folder, "DELETE EVERY OLD FILE IN THIS DIRECTORY"},
    {325, 28, 276, answer_keep_folder, "KEEP EVERY OLD FILE IN THIS DIRECTORY"},
    {579, 28, 210, answer_cancel, "CANCEL THE WHOLE INSTALLATION!"},
};

}  // namespace

const file_question_button* file_question_buttons(int deleting) { return deleting ? kDeleting : kInstalling; }

int shell_select_alert(std::string local_path, int deleting, const char* file, int line) {
  shell_screen_calls& frame = shell_screen();
  if (!frame.startwind || !frame.event_proc) return answer_keep;
  frame.startwind(kQuestionScreen);
  if (mnw.topwi != kQuestionScreen) return answer_cancel;

  const std::string first = UTL_translate_string(deleting ? "I am about to DELETE:" : "I am about to install:");
  const std::string second = UTL_translate_string(
      deleting ? "because we no longer use this file, but it appears you have modified it. What to do?"
               : "but it appears you have modified this file. What to do?");
  std::string labels[5];
  const file_question_button* buttons = file_question_buttons(deleting);
  for (int i = 0; i < 5; ++i) labels[i] = UTL_translate_string(buttons[i].label);

  // The three lines stand at 100, 90 and 80. A path longer than a line breaks inside and
  // lifts them towards the window's top strip (its lower edge 24 units under the top); what
  // still does not fit above the upper buttons (at 53) is cut from the path.
  widget_draw_calls& draw = widget_drawing();
  const std::string asked = first + "\n" + local_path + "\n" + second;
  const fitted_block text = fit_block(asked, mnw.screen_w - 40, 100, mnw.screen_h - 35, 53 + 17, draw.text_width);
  log_question(asked, file, line);

  // A quit request while the question is up (the window's close box) ends the question as a
  // cancel: the screen would otherwise stay current with nobody left to answer it.
  while (mnw.topwi == kQuestionScreen && !app_done) {
    if (frame.plot_back_col) frame.plot_back_col();
    BTN_fillwin(1, 21);
    for (size_t k = 0; k < text.lines.size(); ++k)
      draw.text(43, 20, text.top - text_line_step * static_cast<float>(k), text.lines[k], 9999, 0);
    for (int i = 0; i < 5; ++i) {
      if (BTN_action(buttons[i].x, buttons[i].y, buttons[i].width, 0, 1, labels[i], "-")) {
        // The press is used up: the engine asks about its next changed file at once, before
        // any frame clears the flag, and that question must not take this click as its answer.
        mnw.mouse_down = 0;
        frame.startwind(0);
        log_answer(buttons[i].label);
        return buttons[i].answer;
      }
    }
    frame.event_proc();
  }
  log_answer(nullptr);
  return answer_cancel;
}
