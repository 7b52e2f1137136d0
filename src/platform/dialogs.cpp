#include "platform/dialogs.h"

#include <SDL2/SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/before_wait.h"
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

// A descriptor of the program's as it was before SDL's box, known again by what it is open on:
// the number alone could have been closed and taken by SDL since.
struct open_descriptor {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

bool same_file(const open_descriptor& d) {
  struct stat st {};
  return fstat(d.fd, &st) == 0 && st.st_dev == d.device && st.st_ino == d.inode;
}

// What a child that SDL forks for its box is given, read in the child (a copy of the thread that
// showed the box, and of its thread_local pointer to this).
struct sdl_box_child {
  pid_t parent = 0;
  open_descriptor output, error;  // fd -1 where the program had none
  std::vector<open_descriptor> inherited;  // the program's others, above standard error
};
thread_local const sdl_box_child* forking_sdl_box = nullptr;

// Run in every child forked anywhere in the program (pthread_atfork), acting only in one forked
// by the thread that shows SDL's box, while it shows it: SDL's own box drawn in a forked child,
// and zenity started by SDL. Such a child goes when the showing thread goes (SIGKILL included),
// as a helper of process.h does; and it holds nothing of the program's open, so that a reader of
// the program's output sees its end with the program's. SDL's child reports the button through
// a pipe it made before the fork, so only descriptors that were the program's before the box are
// closed, and standard output and error are put on /dev/null rather than closed, lest an open
// in the child take their numbers. Only calls that are safe in the child of a threaded process.
void on_sdl_box_fork() {
  const sdl_box_child* box = forking_sdl_box;
  if (!box) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != box->parent) _exit(127);  // the program ended before the line above
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const open_descriptor* d : {&box->output, &box->error}) {
    if (d->fd < 0 || !same_file(*d)) continue;
    if (null_fd < 0 || dup2(null_fd, d->fd) < 0) close(d->fd);
  }
  if (null_fd >= 0) close(null_fd);
  for (const open_descriptor& d : box->inherited)
    if (same_file(d)) close(d.fd);
}

open_descriptor describe(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  return {fd, st.st_dev, st.st_ino};
}

// The program's descriptors now, as the child SDL forks for the box is to know them.
sdl_box_child describe_for_sdl_box() {
  sdl_box_child box;
  box.parent = getpid();
  box.output = describe(STDOUT_FILENO);
  box.error = describe(STDERR_FILENO);
  if (DIR* listing = opendir("/proc/self/fd")) {
    const int own = dirfd(listing);
    while (const dirent* e = readdir(listing)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (*end || end == e->d_name || fd <= STDERR_FILENO || fd == own) continue;
      const open_descriptor d = describe(static_cast<int>(fd));
      if (d.fd >= 0) box.inherited.push_back(d);
    }
    closedir(listing);
  }
  return box;
}

// SDL's box, where zenity is missing or failed: SDL tries zenity again, then draws a box of its
// own with Xlib in a child it forks and waits for. The call runs on a thread of its own, so that
// a stop signal can end that child (the children of the thread that forked them are listed by the
// kernel) and the wait, and so that SDL's children go with that thread (on_sdl_box_fork).
bool sdl_box(const std::string& text) {
  static const bool forks_watched = pthread_atfork(nullptr, nullptr, on_sdl_box_fork) == 0;
  if (!forks_watched) return false;
  struct shown_by_sdl {
    std::atomic<pid_t> thread{0};
    std::atomic<bool> shown{false};
    int done = eventfd(0, EFD_CLOEXEC);
  } box;
  if (box.done < 0) return false;
  const sdl_box_child child = describe_for_sdl_box();
  std::thread showing([&] {
    box.thread = static_cast<pid_t>(syscall(SYS_gettid));
    forking_sdl_box = &child;
    box.shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, program_name().c_str(), text.c_str(), nullptr) == 0;
    forking_sdl_box = nullptr;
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
  platform_before_wait();
  const std::string m = message.substr(0, utf8_cut(message, 499));
  const std::string e = explanation.substr(0, utf8_cut(explanation, 499));
  if (platform_alert_box_fn show = replacement.load()) {
    show(m, e);
    return;
  }
  show_native(m, e);
}

void platform_set_alert_box(platform_alert_box_fn show) { replacement.store(show); }
