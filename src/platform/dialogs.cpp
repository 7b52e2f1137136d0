#include "platform/dialogs.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/display_servers.h"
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

void show_native(const std::string& message, const std::string& explanation) {
  const std::string text = alert_box_wrap(message) + "\n\n" + alert_box_wrap(explanation);
  // SDL hands the box to zenity where it is installed, and takes any exit of zenity's for an
  // answer, also the one that says it could not open the display: where no server answers or
  // the server refuses the program, the texts would reach nobody. Only a server that takes a
  // connection gets the box, and that connection is held while the box is up (it keeps an X
  // server from resetting just as zenity connects); SDL's own failure (no zenity, and its own
  // X11 box could not be shown) also sends the texts to standard error.
  const display_servers servers;
  if (servers.any_answers() &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_name().c_str(), text.c_str(), nullptr) == 0)
    return;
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
