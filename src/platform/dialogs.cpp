#include "platform/dialogs.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "platform/display_servers.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "platform/utf8.h"

namespace {

std::atomic<platform_alert_box_fn> replacement{nullptr};

std::string& program_name() {
  static std::string name;
  return name;
}

// The start of the character after the one at p, and after the marks that follow it and are
// read as part of it: a decomposed accent stays with its letter and takes no room of its own.
const char* next_character(const char* p, const char* begin, const char* end) {
  p = utf8_next(p, begin, end);
  while (p < end) {
    const char* after = p;
    if (!utf8_joins_previous(utf8_decode(p, end, &after))) break;
    p = after;
  }
  return p;
}

// One line of the text (without its line break) appended to out in lines of at most `columns`
// characters.
void wrap_line(const char* p, const char* const end, size_t columns, std::string& out) {
  size_t width = 0;  // characters on the line being filled
  while (p < end) {
    const char* word = p;
    while (word < end && *word == ' ') ++word;
    const char* word_end = word;
    size_t length = 0;
    while (word_end < end && *word_end != ' ') {
      word_end = next_character(word_end, word, end);
      ++length;
    }
    const size_t spaces = static_cast<size_t>(word - p);
    if (width + spaces + length <= columns) {
      out.append(p, word);
      width += spaces;
    } else if (length == 0) {
      // Blanks that end the line are kept where they fit, else dropped with no break after them.
      return;
    } else if (width > 0) {
      // The blanks give way to a break; at the start of a line they give way to the word alone.
      out += '\n';
      width = 0;
    }
    while (word < word_end) {
      if (width >= columns) {
        out += '\n';
        width = 0;
      }
      const char* piece_end = word;
      for (; piece_end < word_end && width < columns; ++width) piece_end = next_character(piece_end, word, word_end);
      out.append(word, piece_end);
      word = piece_end;
    }
    p = word_end;
  }
}

// Shows the box with zenity, the desktop's own dialog program, started as the program's helper
// (process.h): it goes when the program goes, and a stop signal closes it. True once it has been
// shown and closed (OK, Escape or its close box); false where zenity is missing or failed.
bool zenity_box(const std::string& text) {
  int status = -1;
  const int started = platform_run({"zenity", "--error", "--no-wrap", "--no-markup", "--title", program_name(),
                                    "--text", text},
                                   nullptr, &status);
  return started == 0 && (status == 0 || status == 1 || platform_stop_signal());
}

// SDL's box, where zenity is missing or failed: SDL tries zenity again, then draws a box of its
// own with Xlib in a child it forks and waits for. The call runs on a thread of its own, so that
// a stop signal can end that child (the children of the thread that forked them are listed by the
// kernel) and the wait; a child of SDL's is not ended with the program where SIGKILL ends it.
bool sdl_box(const std::string& text) {
  struct shown_by_sdl {
    std::atomic<pid_t> thread{0};
    std::atomic<bool> shown{false};
    int done = eventfd(0, EFD_CLOEXEC);
  } box;
  if (box.done < 0) return false;
  std::thread showing([&] {
    box.thread = static_cast<pid_t>(syscall(SYS_gettid));
    box.shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_name().c_str(), text.c_str(), nullptr) == 0;
    const uint64_t one = 1;
    (void)!write(box.done, &one, sizeof one);
  });
  pollfd p[2] = {{box.done, POLLIN, 0}, {platform_stop_descriptor(), POLLIN, 0}};
  while (poll(p, 2, -1) <= 0 || !(p[0].revents || p[1].revents)) {
  }
  // Stopped: every child the thread has started, and any it starts before its call returns (SDL
  // may be between zenity and its own box), is ended.
  for (pollfd finished{box.done, POLLIN, 0}; !p[0].revents && poll(&finished, 1, 50) == 0;) {
    const std::string list = "/proc/self/task/" + std::to_string(box.thread.load()) + "/children";
    if (FILE* children = box.thread.load() ? std::fopen(list.c_str(), "re") : nullptr) {
      for (long pid; std::fscanf(children, "%ld", &pid) == 1;) kill(static_cast<pid_t>(pid), SIGTERM);
      std::fclose(children);
    }
  }
  showing.join();
  close(box.done);
  return box.shown || platform_stop_signal();
}

void show_native(const std::string& message, const std::string& explanation) {
  const std::string text = alert_box_wrap(message) + "\n\n" + alert_box_wrap(explanation);
  // A helper shown where no server answers or the server refuses the program ends with an exit
  // that reads as the box's close (zenity's "cannot open display" is exit 1), and the texts
  // would reach nobody: only a server that takes a connection gets the box, and that connection
  // is held while the box is up (it keeps an X server from resetting just as the helper
  // connects). Where no box could be shown, and where a stop signal cut the box short, the texts
  // go to standard error.
  {
    const display_servers servers;
    if (servers.any_answers() && (zenity_box(text) || sdl_box(text)) && !platform_stop_signal()) return;
  }
  std::fprintf(stderr, "%s\n", message.c_str());
  if (!explanation.empty()) std::fprintf(stderr, "%s\n", explanation.c_str());
  std::fflush(stderr);
}

}  // namespace

std::string alert_box_wrap(const std::string& text, size_t columns) {
  if (columns == 0) return text;
  std::string out;
  out.reserve(text.size() + text.size() / columns + 1);
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* line_end = std::find(p, end, '\n');
    wrap_line(p, line_end, columns, out);
    if (line_end == end) break;
    out += '\n';
    p = line_end + 1;
  }
  return out;
}

void platform_set_program_name(const std::string& name) { program_name() = name; }

// The cut comes first and the wrap after it, on the native box's copy alone: the line breaks
// the wrap adds never count against a text's 499 bytes, so the box loses nothing that the cut
// keeps.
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
