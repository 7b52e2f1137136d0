/*
 * Keeps the one installed question hook and passes each question to it; while no hook is
 * installed, the answer is answer_keep.
 */
#include "install/modified_file_question.h"

namespace {
modified_file_question_hook hook = nullptr;
}  // namespace

void set_modified_file_question(modified_file_question_hook ask) { hook = ask; }

int select_alert(std::string local_path, int deleting, const char* file, int line) {
  return hook ? hook(std::move(local_path), deleting, file, line) : answer_keep;
}
