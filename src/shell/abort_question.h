// The window side of the install engine's question before it cancels a disc or demo install:
// modal screen 997 with the question, two buttons and a note beside each. Installed as the
// engine's abort question at start-up.
#pragma once

#include <string>

// Runs the screen's own frames until a button is pressed: 1 for the first (upper) button, 0 for
// the second; 3 when the screen is left another way or the program is asked to quit, and when
// there is no frame to ask in (before the window exists). The question and the notes come
// translated; the labels come in English and are shown translated. Once the screen is up, the
// log gets the question and where it was asked (file, line) before the first frame, and the
// English label of the button pressed after the last.
int shell_abort_question(std::string question, const char* first_label, std::string first_text,
                         const char* second_label, std::string second_text, const char* file, int line);

// Where the screen puts its buttons: centre, width; the note stands 150 units from the left,
// level with its button.
struct abort_question_button {
  float x, y, width;
};
const abort_question_button* abort_question_buttons();  // two of them, the upper first
