#include "platform/dialogs.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/utf8.h"

namespace {

std::atomic<platform_alert_box_fn> replacement{nullptr};

bool display_named() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void show_native(const std::string& message, const std::string& explanation) {
  std::string text = message + "\n\n" + explanation;
  // Without a display SDL hands the box to zenity where it is installed, which cannot show it
  // either, and SDL takes its exit for an answer: the texts would reach nobody.
  if (display_named() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "", text.c_str(), nullptr) == 0) return;
  std::fprintf(stderr, "%s\n", message.c_str());
  if (!explanation.empty()) std::fprintf(stderr, "%s\n", explanation.c_str());
  std::fflush(stderr);
}

}  // namespace

void platform_alert_box(const std::string& message, const std::string& explanation) {
  const std::string m = message.substr(0, utf8_cut(message, 499));
  const std::string e = explanation.substr(0, utf8_cut(explanation, 499));
  if (platform_alert_box_fn show = replacement.load()) {
    show(m, e);
    return;
  }
  show_native(m, e);
}

void platform_set_alert_box(platform_alert_box_fn show) { replacement.store(show); }
