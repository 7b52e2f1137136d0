/*
 * Routes the release builder's progress line and its Q-key poll through two function pointers that
 * set_builder_display installs. Without a draw hook the status and path are printed on two lines
 * of standard output, and without a poll hook no key is ever reported.
 */
#include "install/release_builder_display.h"

#include <cstdio>

#include "platform/stop_signals.h"
#include "runtime/shell_services.h"

namespace {
void (*draw_hook)(const std::string&, const std::string&) = nullptr;
int (*poll_hook)() = nullptr;
}  // namespace

void set_builder_display(void (*draw)(const std::string& status, const std::string& path),
                         int (*poll_key_q)()) {
  draw_hook = draw;
  poll_hook = poll_key_q;
}

void builder_draw_progress(const std::string& status, const std::string& path) {
  if (draw_hook) draw_hook(status, path);
  else std::printf("%s\n%s\n", status.c_str(), path.c_str());
}

int builder_poll_key_q() { return poll_hook ? poll_hook() : 0; }

bool builder_stopped() {
  const int stop = platform_stop_signal();
  if (!stop) return false;
  xer << "Stopped by " << platform_signal_name(stop) << ": the build ends, and what it made goes.\n";
  return true;
}
