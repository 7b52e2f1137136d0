/*
 * Starts a private Xvfb for the drawing tests, opens a test window on it, and reads pictures back,
 * from the GL back buffer or from the X root window, to compare with golden PNG files.
 * test_display sets the software GL and SDL driver variables, then reuses the server this process
 * started, or the display a parent passed down in kInheritedDisplay, or launches one through
 * launch_xvfb. The pid and owner kept in the globals let only the starting process stop or freeze
 * that server. own_xvfb, silent_x_server and frozen_test_display give a test a second server, a
 * socket that never answers, or a stopped shared server. gl_picture rows run bottom first, as
 * glReadPixels gives them, so read_screen, write_png and read_png flip rows to and from the
 * top-first order of X and PNG.
 */
#include "support/display_fixture.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window.h"

// Mesa's llvmpipe JIT and the X client libraries keep allocations for the life of the process;
// LeakSanitizer would report them at exit of every drawing test.
extern "C" const char* __lsan_default_suppressions() {
  // Each line is a LeakSanitizer suppression: a leak whose stack holds a frame from a module
  // matching the text after "leak:" is not reported.
  return "leak:libLLVM\n"
         "leak:swrast_dri\n"
         "leak:libgallium\n"
         "leak:libGLX_mesa\n"
         "leak:libGLX\n"
         "leak:libGL.so\n"
         "leak:libglapi\n"
         "leak:libX11\n"
         "leak:libxcb\n"
         "leak:libSDL2\n"
         "leak:libdbus\n";
}

namespace {

// The Xvfb this process started, and the process that started it (a forked death-test child
// shares the variables but must not stop the server).
pid_t g_xvfb_pid = 0;
pid_t g_owner_pid = 0;

// Tells children which display is our private one, so they use it instead of starting another.
const char* const kInheritedDisplay = "SKY_TEST_XVFB_DISPLAY";

// Mesa keeps its shader cache in $XDG_CACHE_HOME, else in the home the password database names
// (whatever HOME says). A test program that draws keeps it in the build tree instead, set as the
// program loads, so that its tests, their Xvfb and every program they start inherit it.
struct cache_in_build_tree {
  cache_in_build_tree() {
    const char* const folder = SKY_BINARY_DIR "/test-cache";
    // A failing mkdir, for instance because the folder exists, is ignored; setenv with 1 replaces
    // any value the environment already had.
    mkdir(folder, 0755);
    setenv("XDG_CACHE_HOME", folder, 1);
  }
} g_cache_in_build_tree;

void end_xvfb(pid_t pid) {
  kill(pid, SIGTERM);
  // A server a test froze takes its signal once it goes on.
  kill(pid, SIGCONT);
  // The server is reaped, retrying when a signal interrupts the wait, so the next test does not
  // find it still running.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void stop_xvfb() {
  // A forked death-test child has another pid and so leaves the parent's server alone; a pid of 0
  // means there is nothing to stop.
  if (g_xvfb_pid <= 0 || getpid() != g_owner_pid) return;
  // The window's connection is closed while its server still runs.
  window_close();
  end_xvfb(g_xvfb_pid);
  // Zeroed so that a second call does nothing.
  g_xvfb_pid = 0;
}

// Starts an Xvfb (screen "WxHxD", no TCP) with the extra arguments, ended with this process
// however that ends, and waits until it takes connections. Its process and display (":N").
bool launch_xvfb(const char* screen, const std::vector<std::string>& extra, pid_t* xvfb, std::string* display,
                 std::string* problem) {
  // Both ends are close-on-exec so Xvfb gets no descriptor by accident; the child clears the flag
  // on the write end alone.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (problem) *problem = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Taken before fork so the child can tell whether this process died before the death signal was
  // set.
  const pid_t parent = getpid();
  char fd_text[16];
  std::snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv points into args and is built before fork, so the child makes only system calls between
  // fork and exec.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (problem) *problem = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server goes with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Once the parent is gone the death signal can never come, so the child exits rather than
    // leave a server behind.
    if (getppid() != parent) _exit(127);
    // Xvfb inherits the write end under the number passed after -displayfd.
    fcntl(fds[1], F_SETFD, 0);
    // Xvfb's output goes to /dev/null, not into the test's output.
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    // execvp searches PATH; if it fails, the child exits 127, closing the last write end, and the
    // parent's read sees end of file.
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  // With the parent's write end closed, a read returns 0 as soon as Xvfb exits, instead of waiting
  // out the deadline.
  close(fds[1]);

  // Xvfb writes the display number it took once it accepts connections.
  std::string number;
  bool done = false;
  // Twenty seconds in all: each poll waits only for what is left, so several short reads cannot
  // stretch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Bytes up to the newline are the number: "99\n", in one read or in two, gives "99" and the
    // display ":99".
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') done = true;
      else number += buf[i];
    }
  }
  close(fds[0]);
  // On a timeout, end of file or an empty number, the server is killed and reaped before the
  // failure is returned.
  if (!done || number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (problem) *problem = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  *xvfb = pid;
  *display = ":" + number;
  return true;
}

bool start_xvfb(const char* screen, std::string* problem) {
  pid_t pid = 0;
  std::string display;
  // No reset when the last client leaves: the tests' windows come and go.
  if (!launch_xvfb(screen, {"-noreset"}, &pid, &display, problem)) return false;
  g_xvfb_pid = pid;
  g_owner_pid = getpid();
  // atexit stops the server on a normal exit; the death signal set in the child covers any other
  // end.
  std::atexit(stop_xvfb);
  setenv("DISPLAY", display.c_str(), 1);
  // Set so that a child's test_display reuses this display instead of starting another.
  setenv(kInheritedDisplay, display.c_str(), 1);
  return true;
}

}  // namespace

own_xvfb::own_xvfb(const std::vector<std::string>& arguments) {
  // Neither DISPLAY nor the globals change: the test reaches this server through display_, and
  // launch_xvfb writes display_ and pid_ only on success, with problem_ saying why on failure.
  launch_xvfb("1280x1024x24", arguments, &pid_, &display_, &problem_);
}

own_xvfb::~own_xvfb() {
  if (pid_ > 0) end_xvfb(pid_);
}

// Writes a fonts.alias file naming "fixed" and returns the "-fp folder" arguments that put that
// folder on a server's font path.
std::vector<std::string> sdl_box_font_path(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  const std::string alias = "-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-1 fixed\n";
  FILE* f = std::fopen((folder + "/fonts.alias").c_str(), "w");
  if (f) {
    std::fputs(alias.c_str(), f);
    std::fclose(f);
  }
  return {"-fp", folder};
}

// Lists the names of the root window's children in stacking order, "" for a child without a name;
// false when libX11, one of its functions, the display or the query is not there.
bool top_level_window_names(const std::string& display, std::vector<std::string>* names) {
  names->clear();
  // Loaded at run time as in read_screen.
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
  auto query_tree = reinterpret_cast<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>(
      dlsym(lib, "XQueryTree"));
  auto get_name = reinterpret_cast<Status (*)(Display*, Window, XTextProperty*)>(dlsym(lib, "XGetWMName"));
  auto free_data = reinterpret_cast<int (*)(void*)>(dlsym(lib, "XFree"));
  Display* d = open_display && close_display && query_tree && get_name && free_data ? open_display(display.c_str())
                                                                                     : nullptr;
  bool listed = false;
  if (d) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    listed = query_tree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0;
    for (unsigned i = 0; listed && i < count; ++i) {
      // The name's bytes as they are, whatever their encoding (SDL's box names itself in UTF-8).
      XTextProperty name{};
      const bool named = get_name(d, children[i], &name) != 0 && name.value;
      // nitems bytes are copied, so the name need not end in a zero byte.
      names->push_back(named ? std::string(reinterpret_cast<const char*>(name.value), name.nitems) : "");
      if (name.value) free_data(name.value);
    }
    if (children) free_data(children);
    close_display(d);
  }
  dlclose(lib);
  return listed;
}

frozen_test_display::frozen_test_display() {
  // Only the process that started the shared server freezes it, and pid_ is set only once SIGSTOP
  // was sent, so the destructor resumes only what was stopped.
  if (g_xvfb_pid <= 0 || getpid() != g_owner_pid || kill(g_xvfb_pid, SIGSTOP) != 0) return;
  pid_ = g_xvfb_pid;
  // Frozen once the kernel has stopped it, not when the signal is merely on its way.
  int status = 0;
  // WUNTRACED makes waitpid return once the server has stopped.
  while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
}

frozen_test_display::~frozen_test_display() {
  // end_xvfb also sends SIGCONT, so a server still frozen at exit can end.
  if (pid_ > 0) kill(pid_, SIGCONT);
}

silent_x_server::silent_x_server(bool listening) {
  mkdir("/tmp/.X11-unix", 01777);
  // Takes the first display from 600 to 699 whose lock file it can create; if none can be had,
  // display_ stays empty.
  for (int n = 600; n < 700 && display_.empty(); ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    // O_EXCL makes creating the lock the claim: a number whose lock exists, another server's or
    // another test's, is skipped.
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) continue;
    char pid[16];
    // The pid in the X lock-file format: ten right-aligned digits and a newline, eleven bytes.
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    (void)!write(fd, pid, static_cast<size_t>(length));
    close(fd);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    unlink(path.c_str());  // a server that died left it; the lock was free
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without listen, a client's connect is refused; with it, the connection waits in the backlog
    // and is never accepted or answered.
    if (s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        (!listening || listen(s, 64) == 0)) {
      socket_ = s;
      display_ = ":" + std::to_string(n);
      socket_path_ = path;
      lock_path_ = lock;
    } else {
      if (s >= 0) close(s);
      // The lock goes again so the number is free for the next try or another process.
      unlink(lock.c_str());
    }
  }
}

silent_x_server::~silent_x_server() {
  // Nothing was claimed when no display was found.
  if (socket_ < 0) return;
  close(socket_);
  unlink(socket_path_.c_str());
  unlink(lock_path_.c_str());
}

bool test_display(std::string* problem, const char* screen) {
  // Set on every call, including when the display is reused, so they are in place before any
  // window opens.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (g_xvfb_pid > 0) return true;
  // A child, such as a death test or a program a test starts, finds the display its parent passed
  // down.
  if (const char* inherited = std::getenv(kInheritedDisplay)) {
    setenv("DISPLAY", inherited, 1);
    return true;
  }
  return start_xvfb(screen, problem);
}

bool open_test_window(int width, int height, std::string* problem, bool visible) {
  if (!test_display(problem)) return false;
  // Any earlier window is closed first, so only one is open at a time.
  window_close();
  window_request request;
  request.title = "test";
  request.width = width;
  request.height = height;
  request.place.x = 0;
  request.place.y = 0;
  request.hidden = !visible;
  if (!window_open(request, problem)) return false;
  // Interval 0: a buffer swap does not wait for the display's refresh.
  window_set_swap_interval(0);
  glViewport(0, 0, width, height);
  return true;
}

void close_test_window() { window_close(); }

int gl_picture::count(uint32_t rgb_colour) const {
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (rgb(x, y) == rgb_colour) ++n;
  return n;
}

// The box is inclusive; matching pixels at (2, 5) and (7, 3) give x0 2, y0 3, x1 7, y1 5. The
// outputs are left as they were when nothing matches.
bool gl_picture::bounds(uint32_t rgb_colour, int* x0, int* y0, int* x1, int* y1) const {
  bool any = false;
  int lx = width, ly = height, hx = -1, hy = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (rgb(x, y) == rgb_colour) {
        any = true;
        if (x < lx) lx = x;
        if (y < ly) ly = y;
        if (x > hx) hx = x;
        if (y > hy) hy = y;
      }
  if (any) {
    *x0 = lx;
    *y0 = ly;
    *x1 = hx;
    *y1 = hy;
  }
  return any;
}

gl_picture read_back_buffer(int x, int y, int width, int height) {
  gl_picture p;
  // A width or height of 0 or less reads the whole drawable from its origin.
  if (width <= 0 || height <= 0) {
    x = 0;
    y = 0;
    window_drawable_size(&width, &height);
  }
  p.width = width;
  p.height = height;
  p.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  // Drawing is finished before the read so every command sent shows in the pixels.
  glFinish();
  GLint old_alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &old_alignment);
  // Rows are packed with no padding, matching the width * 4 bytes per row of rgba; the caller's
  // alignment is put back after.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The back buffer holds the frame drawn since the last swap.
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, old_alignment);
  return p;
}

gl_picture read_screen(int x, int y, int width, int height) {
  gl_picture p;
  // Xlib is loaded at run time: SDL loads it the same way, and the tests link no X library.
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  // Without libX11 or one of its functions, the picture comes back as made, with no pixels.
  if (!lib) return p;
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
  auto get_image = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
      dlsym(lib, "XGetImage"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(lib, "XSync"));
  Display* d = open_display && close_display && get_image && sync ? open_display(nullptr) : nullptr;
  if (d) {
    // XSync flushes requests still waiting before the screen is read.
    sync(d, False);
    const int screen_h = DisplayHeight(d, DefaultScreen(d));
    // y counts from the bottom as in GL; on a screen 1024 high, y 0 and height 100 start the X
    // image at row 924.
    XImage* img = get_image(d, RootWindow(d, DefaultScreen(d)), x, screen_h - y - height, width, height, AllPlanes,
                            ZPixmap);
    if (img) {
      p.width = width;
      p.height = height;
      // Filled with 255 so alpha is opaque; the loop writes only red, green and blue.
      p.rgba.assign(static_cast<size_t>(width) * height * 4, 255);
      for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
          // Row 0 of the picture is the image's bottom row, keeping the bottom-first order of
          // read_back_buffer.
          const unsigned long v = XGetPixel(img, col, height - 1 - row);
          uint8_t* q = &p.rgba[(static_cast<size_t>(row) * width + col) * 4];
          // Each channel is taken as 8 bits at bits 16, 8 and 0 of the pixel.
          q[0] = static_cast<uint8_t>((v & img->red_mask) >> 16);
          q[1] = static_cast<uint8_t>((v & img->green_mask) >> 8);
          q[2] = static_cast<uint8_t>(v & img->blue_mask);
        }
      XDestroyImage(img);
    }
    close_display(d);
  }
  dlclose(lib);
  return p;
}

bool write_png(const std::string& path, const gl_picture& picture) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return false;
  }
  std::vector<png_bytep> rows(picture.height);
  // libpng jumps back here on any later error; the struct, info and file are released and false
  // returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int r = 0; r < picture.height; ++r)
    rows[r] = const_cast<png_bytep>(picture.at(0, picture.height - 1 - r));
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // fclose's result counts, as buffered bytes are written at close.
  return std::fclose(f) == 0;
}

bool read_png(const std::string& path, gl_picture* picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read so libpng converts any PNG to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> top_first(PNG_IMAGE_SIZE(image));
  // A stride of 0 means rows packed one after another.
  if (!png_image_finish_read(&image, nullptr, top_first.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgba.resize(top_first.size());
  const size_t row = static_cast<size_t>(picture->width) * 4;
  for (int r = 0; r < picture->height; ++r)
    std::memcpy(&picture->rgba[r * row], &top_first[(picture->height - 1 - r) * row], row);
  return true;
}

::testing::AssertionResult matches_golden(const gl_picture& picture, const std::string& golden_path, int tolerance,
                                          int allowed) {
  return matches_golden(picture, golden_path, tolerance, allowed, {});
}

::testing::AssertionResult matches_golden(const gl_picture& picture, const std::string& golden_path, int tolerance,
                                          int allowed, const std::vector<golden_area>& strict) {
  gl_picture golden;
  const char* update = std::getenv("SKY_UPDATE_GOLDEN");
  // SKY_UPDATE_GOLDEN=1, or a golden that cannot be read, makes the picture the new golden, and
  // the assertion still fails so someone looks at it.
  if ((update && std::strcmp(update, "1") == 0) || !read_png(golden_path, &golden)) {
    if (!write_png(golden_path, picture)) return ::testing::AssertionFailure() << "cannot write " << golden_path;
    return ::testing::AssertionFailure() << "wrote the golden " << golden_path << "; look at it, then commit it";
  }
  if (golden.width != picture.width || golden.height != picture.height)
    return ::testing::AssertionFailure() << "size " << picture.width << "x" << picture.height << ", golden "
                                         << golden.width << "x" << golden.height;
  // The rest of the picture, then each strict area: differing pixels and the first of them.
  struct tally {
    int bad = 0, first_x = -1, first_y = -1;
  };
  tally rest;
  std::vector<tally> areas(strict.size());
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* a = picture.at(x, y);
      const uint8_t* b = golden.at(x, y);
      bool differs = false;
      // A pixel differs when any of red, green or blue is more than tolerance apart; alpha is not
      // compared. With tolerance 2, 100 against 103 differs.
      for (int c = 0; c < 3 && !differs; ++c) differs = std::abs(a[c] - b[c]) > tolerance;
      if (!differs) continue;
      tally* t = &rest;
      // Bounds are inclusive, and a pixel in several strict areas counts against the first listed.
      for (size_t k = 0; k < strict.size(); ++k)
        if (x >= strict[k].x0 && x <= strict[k].x1 && y >= strict[k].y0 && y <= strict[k].y1) {
          t = &areas[k];
          break;
        }
      // The first differing pixel is the lowest row, then the leftmost, as the scan runs from y 0.
      if (t->bad++ == 0) t->first_x = x, t->first_y = y;
    }
  // Strict areas are checked before the rest, and the first over its allowance is the one
  // reported.
  for (size_t k = 0; k < strict.size(); ++k)
    if (areas[k].bad > strict[k].allowed)
      return ::testing::AssertionFailure() << areas[k].bad << " pixels differ from " << golden_path << " in ("
                                           << strict[k].x0 << ", " << strict[k].y0 << ") to (" << strict[k].x1
                                           << ", " << strict[k].y1 << "), where " << strict[k].allowed
                                           << " may (first at " << areas[k].first_x << ", " << areas[k].first_y
                                           << ")";
  if (rest.bad > allowed)
    return ::testing::AssertionFailure() << rest.bad << " pixels differ from " << golden_path << " (first at "
                                         << rest.first_x << ", " << rest.first_y << ")";
  return ::testing::AssertionSuccess();
}

std::string save_screenshot(const std::string& name) {
  const std::string folder = std::string(SKY_BINARY_DIR) + "/screenshots";
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/" + name + ".png";
  // The whole back buffer is saved; "" is returned when the file cannot be written.
  return write_png(path, read_back_buffer()) ? path : std::string();
}

void gl_display_test::SetUpTestSuite() {
  std::string problem;
  // One 1024 by 768 window serves every test of the suite.
  ASSERT_TRUE(open_test_window(1024, 768, &problem)) << problem;
}

void gl_display_test::TearDownTestSuite() { close_test_window(); }

void gl_display_test::SetUp() {
  // Fails the test when the suite's window did not open or was closed.
  ASSERT_TRUE(window_is_open());
  // Each test starts from opaque black with a cleared depth buffer.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
