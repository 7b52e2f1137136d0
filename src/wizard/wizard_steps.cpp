// The flow's step list: the pages in order, which the driver lists at the left and takes Back and
// Next from. A unit of its own, apart from the driver's frame record: a page shown anew
// (wizard_driver_reset) keeps its flow's list, a new start empties it.
#include "runtime/shell_services.h"
#include "wizard/wizard_driver.h"

std::vector<std::string> step_names;
std::vector<wizard_func> step_funcs;

void wizard_steps_reset() {
  step_names.clear();
  step_funcs.clear();
}

void set_wizard_steps(const std::vector<wizard_step>& steps) {
  wizard_steps_reset();
  for (const wizard_step& step : steps) {
    step_names.push_back(UTL_translate_string(step.name));
    step_funcs.push_back(step.func);
  }
}

namespace {
// The place of a screen in the step list, or the list's size when it is not listed.
size_t step_index(wizard_func screen) {
  size_t i = 0;
  while (i < step_funcs.size() && step_funcs[i] != screen) ++i;
  return i;
}
}  // namespace

wizard_func wizard_step_before(wizard_func screen) {
  const size_t i = step_index(screen);
  return i > 0 && i < step_funcs.size() ? step_funcs[i - 1] : nullptr;
}

wizard_func wizard_step_after(wizard_func screen) {
  const size_t i = step_index(screen);
  return i + 1 < step_funcs.size() ? step_funcs[i + 1] : nullptr;
}
