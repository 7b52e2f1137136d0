/*
 * Stands in for the engine's modified-file question. Each question is logged and the optional ask
 * action runs. The answer comes from the first path rule whose text occurs in the path, else from
 * the next queued answer, else from the fallback. The scripted state is global and outlives each
 * test until reset().
 */
#include "support/modified_file_question_double.h"

#include <deque>
#include <utility>

#include "install/modified_file_question.h"

namespace {
std::deque<int> queued;
std::vector<std::pair<std::string, int>> path_rules;
int fallback_answer = 2;
std::vector<asked_question> asked_log;
std::function<void(const asked_question&)> ask_action;

int answer(std::string local_path, int deleting, const char*, int) {
  const asked_question question{local_path, deleting};
  asked_log.push_back(question);
  if (ask_action) ask_action(question);
  // Rules come before the queue, but script and script_by_path each clear the other's, so only one
  // applies.
  for (const auto& rule : path_rules)
    if (local_path.find(rule.first) != std::string::npos) return rule.second;
  if (!queued.empty()) {
    int a = queued.front();
    queued.pop_front();
    return a;
  }
  return fallback_answer;
}

// Installed before any test runs: a test program that links this double asks it.
const bool installed = (set_modified_file_question(answer), true);
}  // namespace

namespace question_double {
void script(const std::vector<int>& answers, int fallback) {
  queued.assign(answers.begin(), answers.end());
  path_rules.clear();
  fallback_answer = fallback;
}
void script_by_path(const std::vector<std::pair<std::string, int>>& rules, int fallback) {
  queued.clear();
  path_rules = rules;
  fallback_answer = fallback;
}
std::vector<asked_question> asked() { return asked_log; }
void set_ask_action(std::function<void(const asked_question& question)> action) { ask_action = std::move(action); }
void reset() {
  ask_action = nullptr;
  queued.clear();
  path_rules.clear();
  // 2 matches the default fallback of script and script_by_path.
  fallback_answer = 2;
  asked_log.clear();
}
}  // namespace question_double
