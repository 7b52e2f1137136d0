// The display for tests that draw: a private Xvfb server (one per test process, started on first
// use, stopped at exit and killed with the process if it dies), Mesa's software renderer, and
// the program's window with a current GL context. Drawings are read back from the back buffer
// before any swap and can be written to a PNG to look at.
//
// Use it by deriving the test suite from gl_display_test (a 1024 x 768 window, swap interval 0,
// opened once per suite), or call open_test_window() yourself for another size. A test file
// that includes this header is labelled "display" in CTest by sky_glob_tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Points DISPLAY at the private Xvfb (1280 x 1024 x 24 unless screen names another size, as
// Xvfb's -screen takes it), starting it when this process has none, and sets
// LIBGL_ALWAYS_SOFTWARE=1. False with *problem set when Xvfb cannot be started. A process has
// one server: the size is the first call's. A child process that inherits the environment (a
// death test, a program the test runs) uses the same server.
bool test_display(std::string* problem = nullptr, const char* screen = "1280x1024x24");

// An Xvfb of a test's own beside the shared one (1280 x 1024 x 24), started with extra
// arguments ("-terminate", "-auth" and a file, ...) and ended when this goes. Nothing else is
// set: a program the test runs on it is given DISPLAY=display() itself.
class own_xvfb {
 public:
  explicit own_xvfb(const std::vector<std::string>& arguments);
  ~own_xvfb();
  own_xvfb(const own_xvfb&) = delete;
  own_xvfb& operator=(const own_xvfb&) = delete;
  // ":N" once the server takes connections; empty, with problem() set, when it did not start.
  const std::string& display() const { return display_; }
  const std::string& problem() const { return problem_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
  std::string problem_;
};

// Xvfb's arguments ("-fp" and the folder, made here) for a font path on which SDL's own message
// box opens: the folder's fonts.alias gives the name of the font that box asks for to Xvfb's
// built-in "fixed". A stock Xvfb, without the X font packages, has no font of that name, and
// SDL's box does not open there.
std::vector<std::string> sdl_box_font_path(const std::string& folder);

// The names of the top-level windows (the root window's children) on the display (":N"), each
// as its WM_NAME holds it ("" for a window without one). False when the display cannot be opened.
bool top_level_window_names(const std::string& display, std::vector<std::string>* names);

// The test display's server frozen (SIGSTOP) while this lives, as a server that stops answering
// does: it takes nothing and answers nothing, and a program's call that waits for it waits for
// good. Thawed (SIGCONT) when this goes. Only the process that started the server can freeze it:
// frozen() is false elsewhere.
class frozen_test_display {
 public:
  frozen_test_display();
  ~frozen_test_display();
  frozen_test_display(const frozen_test_display&) = delete;
  frozen_test_display& operator=(const frozen_test_display&) = delete;
  bool frozen() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// A display whose X server takes every connection and never answers one, as a frozen server
// does: a socket at /tmp/.X11-unix/X<N> that listens and is never read, with the lock file an
// X server keeps (so no Xvfb started meanwhile picks that number). Gone with this.
// Made with listening false, the socket is bound and never listens, as the one a server that
// died left behind: every connection is refused.
class silent_x_server {
 public:
  explicit silent_x_server(bool listening = true);
  ~silent_x_server();
  silent_x_server(const silent_x_server&) = delete;
  silent_x_server& operator=(const silent_x_server&) = delete;
  // ":N"; empty when no number was free.
  const std::string& display() const { return display_; }
  // The socket, for a test that answers its connections itself.
  int listener() const { return socket_; }

 private:
  int socket_ = -1;
  std::string display_, socket_path_, lock_path_;
};

// Opens the window (hidden unless visible is set) with a current compatibility context on the
// test display, swap interval 0. Closes an open one first. False with *problem set on failure.
bool open_test_window(int width, int height, std::string* problem = nullptr, bool visible = false);
void close_test_window();

// An RGBA picture read back from the GL drawing buffer, rows bottom first as GL gives them.
struct gl_picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // Pixel (x, y), y counted up from the bottom.
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  uint32_t rgb(int x, int y) const {
    const uint8_t* p = at(x, y);
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  }
  // Number of pixels of exactly this 0xRRGGBB colour.
  int count(uint32_t rgb_colour) const;
  // Bounding box of the pixels of that colour; false when there are none.
  bool bounds(uint32_t rgb_colour, int* x0, int* y0, int* x1, int* y1) const;
};

// Reads the box from the back buffer (the whole drawable when width or height is 0).
gl_picture read_back_buffer(int x = 0, int y = 0, int width = 0, int height = 0);

// Reads the box from what the X server shows (its root window, y counted up from the bottom of
// the screen): what a user would see after a swap.
gl_picture read_screen(int x, int y, int width, int height);

// Writes the picture as an 8-bit RGBA PNG, top row first as picture viewers expect.
bool write_png(const std::string& path, const gl_picture& picture);
// Reads an 8-bit PNG of any colour type into an RGBA picture; false when it cannot.
bool read_png(const std::string& path, gl_picture* picture);
// Compares a drawing with a golden picture: every channel of every pixel within tolerance, but
// for at most `allowed` pixels. A missing golden, or SKY_UPDATE_GOLDEN=1 in the environment,
// writes the picture as the golden and fails, so that it is looked at before it is committed.
::testing::AssertionResult matches_golden(const gl_picture& picture, const std::string& golden_path,
                                          int tolerance = 2, int allowed = 0);
// A part of the picture held to a bound of its own (x0 to x1 across and y0 to y1 up, both
// included): where a few differing pixels would already be a different drawing (a button turned
// on or off), while the rest allows for the rasterisation of text. Its pixels count against its
// own allowance and not against the picture's.
struct golden_area {
  int x0, y0, x1, y1;
  int allowed;
};
::testing::AssertionResult matches_golden(const gl_picture& picture, const std::string& golden_path, int tolerance,
                                          int allowed, const std::vector<golden_area>& strict);

// Reads the back buffer and writes it to <build>/screenshots/<name>.png; returns the path
// ("" on failure). For looking at what a test drew.
std::string save_screenshot(const std::string& name);

// A suite with one window for all its tests; each test starts with a cleared back buffer.
class gl_display_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
};
