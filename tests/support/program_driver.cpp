/*
 * Drives a private copy of an installer program. spawn launches it with a merged environment and
 * its output appended to a file; start and start_on then wait for its window or a log line, and
 * reap keeps pid_ and status_ in step with the child's life. Input goes through xdotool after page
 * points are scaled to window pixels. Pictures come from ImageMagick's import, cropped to the
 * geometry start recorded, and window-manager messages go through Xlib loaded with dlopen. Most
 * waits read the log file, so counting log lines relies on spawn having removed the previous log.
 */
#include "support/program_driver.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <type_traits>

#include "support/process.h"

extern char** environ;

namespace {

// The steady clock is used so the deadlines below do not move with wall-clock changes.
double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void pause_briefly(int ms = 100) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The numbers of an xdotool "--shell" answer ("X=12" lines), by name.
std::map<std::string, int> xdotool_values(const std::vector<std::string>& args) {
  std::map<std::string, int> values;
  // Lines without "=" are skipped; "X=12" and "SCREEN=0" give values["X"] = 12 and
  // values["SCREEN"] = 0.
  std::istringstream lines(run_process(args).out);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  // The search resumes at the end of each match, so it counts non-overlapping copies: "aaaa" holds
  // "aa" twice, not three times.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

}  // namespace

program_driver::program_driver(const std::string& program) : program_(program) {
  // The copy and its Resources folder land together in dir_, the folder the log is written to.
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/" + program, dir_.path() + program);
  std::filesystem::copy(SKY_BINARY_DIR "/src/Resources", dir_.path() + "Resources",
                        std::filesystem::copy_options::recursive);
  make_folders(config_folder());
}

program_driver::~program_driver() {
  if (pid_ > 0) {
    // SIGKILL followed by a blocking reap leaves no process or zombie behind the test.
    kill(pid_, SIGKILL);
    reap(true);
  }
}

std::string program_driver::log() const { return read_whole_file(log_path()); }

std::string program_driver::output() const { return read_whole_file(output_path()); }

bool program_driver::spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           std::string* problem, const std::string& start_in) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  if (running()) return fail("the program still runs");
  // The previous run's status and log are forgotten, so status and log() describe this start only;
  // output.txt is kept.
  status_ = -1;
  std::remove(log_path().c_str());

  std::vector<std::string> argv = {dir_.path() + program_};
  argv.insert(argv.end(), args.begin(), args.end());
  // Under AddressSanitizer the leak check is left to the unit tests: at this program's exit the
  // system libraries behind the window keep allocations and threads that LeakSanitizer's tracer
  // sometimes cannot stop.
  std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config_folder(), "ASAN_OPTIONS=detect_leaks=0"};
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<std::string> merged;
  // Inherited variables whose "NAME=" matches any of the test's own are dropped and the test's are
  // appended. An entry such as "WAYLAND_DISPLAY=" from start_on therefore removes the inherited
  // value rather than sitting beside it.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : environment)
      replaced = replaced || entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), environment.begin(), environment.end());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = output_path();
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_APPEND keeps earlier starts' output, which output() returns together. Standard error is then
  // pointed at the same file.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, start_in.empty() ? working_folder().c_str() : start_in.c_str());
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : merged) e.push_back(s.data());
  e.push_back(nullptr);
  // posix_spawn needs no path search here, because argv[0] is already the full path of the copy in
  // dir_.
  const int rc = posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return fail(std::string("spawn failed: ") + std::strerror(rc));
  }
  return true;
}

bool program_driver::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                           std::string* problem, const std::string& start_in) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  std::string display_problem;
  if (!test_display(&display_problem)) return fail(display_problem);
  if (!spawn(args, env, problem, start_in)) return false;

  window_.clear();
  const bool shown = wait_until(
      [&] {
        // An ended program stops the wait at once. The empty window_ then turns it into a failure
        // that carries the program's output and log.
        if (!running()) return true;
        const std::string found = run_process({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)}).out;
        // Keeps the first window id xdotool lists.
        window_ = found.substr(0, found.find('\n'));
        return !window_.empty();
      },
      60);
  if (!shown || window_.empty())
    return fail("no window; the program's output:\n" + output() + "\nits log:\n" + log());
  const std::map<std::string, int> geometry = xdotool_values({"xdotool", "getwindowgeometry", "--shell", window_});
  // Keys that are missing leave the 800 x 600 at 0,0 defaults, so page_to_window still maps page
  // points one to one.
  for (auto [key, value] : {std::pair{"WIDTH", &width_}, {"HEIGHT", &height_}, {"X", &left_}, {"Y", &top_}})
    if (geometry.count(key)) *value = geometry.at(key);
  // The keyboard goes to the window (there is no window manager to give it focus).
  xdotool({"windowfocus", "--sync", window_});
  return true;
}

bool program_driver::start_on(const std::string& display, const std::vector<std::string>& args,
                              const std::string& log_text, std::string* problem, const std::vector<std::string>& env) {
  // The empty WAYLAND_DISPLAY and SDL_VIDEODRIVER entries make spawn's merge drop any inherited
  // values of those names.
  std::vector<std::string> environment = {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                          "LIBGL_ALWAYS_SOFTWARE=1"};
  environment.insert(environment.end(), env.begin(), env.end());
  if (!spawn(args, environment, problem, "")) return false;
  wait_until([&] { return !running() || log().find(log_text) != std::string::npos; });
  // An empty log_text is found at position 0, so the call returns true right after spawning.
  if (log().find(log_text) != std::string::npos) return true;
  if (problem)
    *problem = "the log never showed \"" + log_text + "\"; the program's output:\n" + output() + "\nits log:\n" + log();
  return false;
}

bool program_driver::reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG a child that still runs gives 0, so reap(false) answers false without touching
  // status_.
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r == 0) return false;
  // A failed waitpid records -1; a child killed by SIGTERM records 128 + 15 = 143.
  status_ = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  pid_ = -1;
  return true;
}

bool program_driver::running() { return !reap(false); }

void program_driver::xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  process_result r = run_process(args);
  EXPECT_EQ(r.exit_code, 0) << args[1] << ": " << r.err;
}

void program_driver::page_to_window(float x, float y, int* px, int* py) const {
  *px = static_cast<int>(x * width_ / 800.0f);
  *py = height_ - static_cast<int>(y * height_ / 600.0f);
}

void program_driver::move_to(float x, float y) {
  int px = 0, py = 0;
  page_to_window(x, y, &px, &py);
  // "mousemove --sync" waits for the pointer to leave where it is: sent to the place it already
  // has, it waits out its whole retry budget (15 s) and then reports success.
  const std::map<std::string, int> pointer = xdotool_values({"xdotool", "getmouselocation", "--shell"});
  // getmouselocation reports screen coordinates, so the window's left_ and top_ are added before
  // comparing.
  if (pointer.count("X") && pointer.count("Y") && pointer.at("X") == left_ + px && pointer.at("Y") == top_ + py) return;
  xdotool({"mousemove", "--window", window_, "--sync", std::to_string(px), std::to_string(py)});
}

void program_driver::click(float x, float y) {
  move_to(x, y);
  // The program reads the pointer once a frame: let a frame see it before the press.
  pause_briefly(150);
  // The pause between press and release gives the program frames in which the button is down.
  xdotool({"mousedown", "1"});
  pause_briefly(120);
  xdotool({"mouseup", "1"});
  pause_briefly(150);
}

void program_driver::type(const std::string& text) {
  // Focus is asked for again before typing, in case something took it after start().
  xdotool({"windowfocus", "--sync", window_});
  xdotool({"type", "--delay", "120", "--", text});
  // xdotool returns once the keys are sent; the pause gives the program frames to take them in.
  pause_briefly(200);
}

void program_driver::keys(const std::vector<std::string>& keysyms) {
  xdotool({"windowfocus", "--sync", window_});
  std::vector<std::string> args = {"key", "--delay", "120"};
  args.insert(args.end(), keysyms.begin(), keysyms.end());
  xdotool(args);
  pause_briefly(200);
}

bool program_driver::wait_for_log(const std::string& text, int count, double timeout_seconds) {
  return wait_until([&] { return count_of(log(), text) >= count; }, timeout_seconds);
}

int program_driver::pages_shown() const { return count_of(log(), "Wizard page: "); }

bool program_driver::next_page() {
  const int before = pages_shown();
  // There are at most 20 presses, each waiting 3 s for a new "Wizard page: " line, so the loop
  // gives up after about a minute.
  for (int i = 0; i < 20; ++i) {
    // (745, 23) in page points lies near the bottom right corner, since page y counts up from the
    // bottom.
    click(745, 23);
    if (wait_until([&] { return pages_shown() > before; }, 3)) return true;
  }
  return false;
}

bool program_driver::wait_until(const std::function<bool()>& condition, double timeout_seconds) {
  const double until = seconds_now() + timeout_seconds;
  for (;;) {
    // The condition is tried before the clock is read, so a zero timeout still tests it once.
    if (condition()) return true;
    if (seconds_now() > until) return false;
    pause_briefly();
  }
}

gl_picture program_driver::screenshot() {
  gl_picture picture;
  const std::string file = dir_.path() + "screen.png";
  std::ostringstream crop;
  crop << width_ << "x" << height_ << "+" << left_ << "+" << top_;
  // Grabs the whole root window and crops it to the geometry start() recorded; +repage drops the
  // crop offset from the PNG.
  if (run_process({"import", "-window", "root", "-crop", crop.str(), "+repage", file}).exit_code != 0) return picture;
  if (!read_png(file, &picture)) return gl_picture();
  return picture;
}

std::string program_driver::save_screenshot(const std::string& name) {
  const std::string folder = std::string(SKY_BINARY_DIR) + "/screenshots";
  // mkdir fails without harm when the folder exists; the write below reports real trouble.
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/" + name + ".png";
  const gl_picture picture = screenshot();
  // An empty string means the screenshot or the write failed.
  return picture.width && write_png(path, picture) ? path : std::string();
}

bool program_driver::wait_for_picture(const std::function<bool(const gl_picture&)>& condition,
                                      double timeout_seconds) {
  return wait_until(
      [&] {
        const gl_picture picture = screenshot();
        return picture.width > 0 && condition(picture);
      },
      timeout_seconds);
}

gl_picture program_driver::steady_picture(double timeout_seconds) {
  // Parks the pointer off every control, at page point (5, 5), before pictures are compared.
  move_to(5, 5);
  gl_picture page;
  const bool steady = wait_until(
      [&] {
        gl_picture now = screenshot();
        // The first shot is compared with an empty page, whose size differs, so at least two shots
        // are always taken.
        const bool same = now.width > 0 && pixels_differing(now, page) == 0;
        page = now;
        return same;
      },
      timeout_seconds);
  return steady ? page : gl_picture{};
}

namespace {

// The calls of Xlib that the window-manager messages need. Xlib is loaded at run time, as the
// display fixture loads it: the tests link no X library.
struct xlib_calls {
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  int (*select_input)(Display*, Window, long) = nullptr;
  Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*next_event)(Display*, XEvent*) = nullptr;
  int (*connection)(Display*) = nullptr;
  Window (*default_root)(Display*) = nullptr;
};

const xlib_calls* xlib() {
  // This static's initializer loads the library once per test process; a missing library leaves
  // every call null.
  static const xlib_calls calls = [] {
    xlib_calls c;
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return c;
    auto take = [lib](auto& call, const char* name) { call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(lib, name)); };
    take(c.open_display, "XOpenDisplay");
    take(c.close_display, "XCloseDisplay");
    take(c.intern_atom, "XInternAtom");
    take(c.select_input, "XSelectInput");
    take(c.send_event, "XSendEvent");
    take(c.flush, "XFlush");
    take(c.pending, "XPending");
    take(c.next_event, "XNextEvent");
    take(c.connection, "XConnectionNumber");
    take(c.default_root, "XDefaultRootWindow");
    return c;
  }();
  const xlib_calls& c = calls;
  // All or nothing: one missing symbol makes xlib() return null, and the callers then report
  // failure instead of calling through it.
  const bool all = c.open_display && c.close_display && c.intern_atom && c.select_input && c.send_event && c.flush &&
                   c.pending && c.next_event && c.connection && c.default_root;
  return all ? &calls : nullptr;
}

// A window manager's WM_PROTOCOLS message to the window: the protocol's atom, then two more values.
void send_protocol_message(const xlib_calls& x, Display* d, Window target, Atom protocol, long second, long third) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = x.intern_atom(d, "WM_PROTOCOLS", False);
  // Format 32 makes the data five longs, of which l[0] to l[2] are set.
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(protocol);
  e.xclient.data.l[1] = second;
  e.xclient.data.l[2] = third;
  x.send_event(d, target, False, NoEventMask, &e);
  x.flush(d);
}

}  // namespace

bool program_driver::answers_ping(double timeout_seconds) {
  const xlib_calls* x = xlib();
  if (!x || window_.empty()) return false;
  Display* d = x->open_display(nullptr);
  if (!d) return false;
  // The answer goes to the root window, as to the window manager that would have asked.
  const Window root = x->default_root(d);
  // Without SubstructureNotify selected on the root, the reply the program sends there would not
  // reach this connection.
  x->select_input(d, root, SubstructureNotifyMask);
  const Atom protocols = x->intern_atom(d, "WM_PROTOCOLS", False);
  const Atom ping = x->intern_atom(d, "_NET_WM_PING", False);
  // xdotool prints window ids in decimal.
  const Window target = std::strtoul(window_.c_str(), nullptr, 10);
  // The reply is recognised by this value coming back in l[1].
  const long cookie = 4711;
  send_protocol_message(*x, d, target, ping, cookie, static_cast<long>(target));
  bool answered = false;
  const double until = seconds_now() + timeout_seconds;
  while (!answered && seconds_now() < until) {
    if (!x->pending(d)) {
      pollfd p{x->connection(d), POLLIN, 0};
      // The +1 keeps the wait at least 1 ms when less than a millisecond remains, instead of a
      // zero timeout that spins.
      poll(&p, 1, static_cast<int>((until - seconds_now()) * 1000) + 1);
      // Nothing arrived, so the loop goes back to check the deadline.
      if (!x->pending(d)) continue;
    }
    XEvent got;
    x->next_event(d, &got);
    // Other events the root selection brings, such as windows being mapped, are read and ignored.
    answered = got.type == ClientMessage && got.xclient.message_type == protocols &&
               got.xclient.data.l[0] == static_cast<long>(ping) && got.xclient.data.l[1] == cookie;
  }
  x->close_display(d);
  return answered;
}

bool program_driver::close_window() {
  const xlib_calls* x = xlib();
  if (!x || window_.empty()) return false;
  Display* d = x->open_display(nullptr);
  if (!d) return false;
  const Window target = std::strtoul(window_.c_str(), nullptr, 10);
  // CurrentTime goes in as the message's timestamp.
  send_protocol_message(*x, d, target, x->intern_atom(d, "WM_DELETE_WINDOW", False), CurrentTime, 0);
  x->close_display(d);
  return true;
}

int program_driver::wait_exit(double timeout_seconds) {
  // On timeout the program is killed and reaped so the next start finds no child, and -1 reports
  // the failure.
  if (!wait_until([&] { return reap(false); }, timeout_seconds)) {
    kill(pid_, SIGKILL);
    reap(true);
    return -1;
  }
  return status_;
}

bool program_driver::send_signal(int signal_number) {
  // An ended program's id is -1 here, which kill() would take for every process there is.
  return running() && kill(pid_, signal_number) == 0;
}

int program_driver::quit(double timeout_seconds) {
  // When the program has already ended there is nothing to signal, and wait_exit returns its
  // recorded status at once.
  if (pid_ > 0) kill(pid_, SIGTERM);
  return wait_exit(timeout_seconds);
}

int pixels_differing(const gl_picture& a, const gl_picture& b, int tolerance) {
  // Different sizes count every pixel of both: 800 x 600 against an empty picture gives 480000.
  if (a.width != b.width || a.height != b.height) return a.width * a.height + b.width * b.height;
  int n = 0;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4) {
    bool differs = false;
    // Only red, green and blue are compared; alpha is skipped.
    for (int c = 0; c < 3; ++c) differs = differs || std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > tolerance;
    n += differs;
  }
  return n;
}
