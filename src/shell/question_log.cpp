/*
 * Writes a modal question and its answer to the log, flushing each so the record survives a wait
 * that never ends.
 */
#include "shell/question_log.h"

#include "runtime/log_text.h"
#include "runtime/shell_services.h"

void log_question(const std::string& text, const char* file, int line) {
  xer << "\nQuestion: " << log_text(text) << "\n" << raised_at(file, line) << "\n";
  xer.flush();
}

void log_answer(const char* label) {
  xer << "Answer: " << (label ? label : "none; the question was left without a button") << "\n";
  xer.flush();
}
