// The install engine's abort question: a modal screen with its own loop of frames inside the
// install step, which waits for the answer.
#include "shell/abort_question.h"

#include <vector>

#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/event_proc.h"
#include "shell/modal_screen.h"
#include "shell/question_log.h"
#include "shell/text_fit.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"

namespace {

constexpr int kQuestionScreen = 997;
constexpr int kTextColour = 43;
constexpr float kNoteX = 150;

const abort_question_button kButtons[2] = {{96, 56, 100}, {96, 31, 100}};

void draw_lines(float x, float top, const std::vector<std::string>& lines) {
  widget_draw_calls& draw = widget_drawing();
  for (size_t k = 0; k < lines.size(); ++k)
    draw.text(kTextColour, x, top - text_line_step * static_cast<float>(k), lines[k], 9999, 0);
}

}  // namespace

const abort_question_button* abort_question_buttons() { return kButtons; }

int shell_abort_question(std::string question, const char* first_label, std::string first_text,
                         const char* second_label, std::string second_text, const char* file, int line) {
  shell_screen_calls& frame = shell_screen();
  if (!frame.startwind || !frame.event_proc) return 3;
  const int quitting_before = app_done;
  frame.startwind(kQuestionScreen);
  if (mnw.topwi != kQuestionScreen) return 3;
  log_question(question, file, line);

  // The question stands at 160 and ends above the upper button; a long one (a message with a
  // file's path) may rise to just under the window's top strip (its lower edge 24 units under
  // the top). Each note keeps to one line beside its button.
  const text_measure measure = widget_drawing().text_width;
  const fitted_block asked = fit_block(question, mnw.screen_w - 40, 160, mnw.screen_h - 35,
                                       kButtons[0].y + 17, measure);
  const float note_width = mnw.screen_w - 210;
  const std::vector<std::string> notes[2] = {fit_lines(first_text, note_width, 1, measure),
                                             fit_lines(second_text, note_width, 1, measure)};
  const char* const english[2] = {first_label, second_label};
  const std::string labels[2] = {UTL_translate_string(first_label), UTL_translate_string(second_label)};

  while (mnw.topwi == kQuestionScreen) {
    if (shell_asked_to_end(quitting_before)) {
      frame.startwind(0);
      log_answer(nullptr);
      return 3;
    }
    if (frame.plot_back_col) frame.plot_back_col();
    BTN_fillwin(1, 21);
    draw_lines(20, asked.top, asked.lines);
    for (int i = 0; i < 2; ++i) draw_lines(kNoteX, kButtons[i].y - 3, notes[i]);
    for (int i = 0; i < 2; ++i) {
      if (BTN_action(kButtons[i].x, kButtons[i].y, kButtons[i].width, 0, 1, labels[i], "-")) {
        // The press is used up: the page below must not take it for a click of its own.
        mnw.mouse_down = 0;
        frame.startwind(0);
        log_answer(english[i]);
        return i == 0 ? 1 : 0;
      }
    }
    frame.event_proc();
  }
  log_answer(nullptr);
  return 3;
}
