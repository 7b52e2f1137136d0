// The real installer program on the test display, driven the way a user drives it: a copy of
// the built program with its Resources folder in a private folder, started with arguments,
// its window found by its process id, and xdotool for the pointer and the keyboard. Positions
// are points of the program's 800 x 600 page (y up), scaled to the window's pixels.
//
// Under load xdotool and the program's frames run at their own pace: wait on what the program
// writes to its log, or on what its window shows, never on a fixed sleep alone.
//
// A test file that uses it includes support/display_fixture.h too, which labels it "display".
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/display_fixture.h"
#include "support/temp_tree.h"

class program_driver {
 public:
  // The program is one of the build's installers (skyrill-installer, skyrill-demo-installer,
  // skyrill-disc-installer).
  explicit program_driver(const std::string& program = "skyrill-installer");
  // Ends the program when it still runs (killed), so a failed test leaves nothing behind.
  ~program_driver();
  program_driver(const program_driver&) = delete;
  program_driver& operator=(const program_driver&) = delete;

  // The folder holding the program and its Resources, ending with "/"; its log is written there.
  const std::string& folder() const { return dir_.path(); }
  // The settings folder given as XDG_CONFIG_HOME (kept over restarts), ending with "/".
  std::string config_folder() const { return dir_.path() + "config/"; }
  std::string log_path() const { return dir_.path() + "Skyrill Installer Log.txt"; }
  // The folder the program is started in unless start() names one, another than its own,
  // ending with "/".
  const std::string& working_folder() const { return elsewhere_.path(); }
  std::string log() const;
  // What the program wrote on standard output and standard error, over all its starts.
  std::string output() const;

  // Starts the program on the test display with these arguments and extra environment
  // ("NAME=value"), then waits for its window. False with *problem set when it cannot start or
  // shows no window in time. A program that has ended may be started again (its log is then
  // written anew). It starts in start_in, or when that is empty in working_folder().
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             std::string* problem = nullptr, const std::string& start_in = "");
  // Starts the program as start() does, but on a display the test started itself
  // (DISPLAY=display, no video driver chosen, Mesa's software renderer), and waits for its log to
  // hold log_text instead of looking for its window: nothing but the program connects to that
  // display. False with *problem set when the program ended, or the timeout passed, first.
  // Extra environment ("NAME=value") may follow, as for start(); an empty log_text waits for
  // nothing.
  bool start_on(const std::string& display, const std::vector<std::string>& args, const std::string& log_text,
                std::string* problem = nullptr, const std::vector<std::string>& env = {});
  bool running();
  pid_t pid() const { return pid_; }
  const std::string& window() const { return window_; }

  // Moves the pointer to a page point and clicks the left button.
  void click(float x, float y);
  // Moves the pointer to a page point without clicking.
  void move_to(float x, float y);
  // Types text (UTF-8) with the keyboard, as xdotool's "type" does, a key at a time.
  void type(const std::string& text);
  // Presses keys by X key symbol name ("Left", "BackSpace", "Delete", "Return", "ctrl+a").
  void keys(const std::vector<std::string>& keysyms);

  // Waits until the log holds text at least count times; false at the timeout.
  bool wait_for_log(const std::string& text, int count = 1, double timeout_seconds = 60);
  // Waits until the condition holds, looking every tenth of a second; false at the timeout.
  bool wait_until(const std::function<bool()>& condition, double timeout_seconds = 60);
  // The wizard's pages shown so far, as its log counts them.
  int pages_shown() const;
  // Presses the bottom bar's Next until the wizard shows its next page (a page may offer it only
  // once its work is done); false when none came.
  bool next_page();

  // What the window shows now (rows bottom first, as gl_picture keeps them); empty on failure.
  gl_picture screenshot();
  // The same, also written to <build>/screenshots/<name>.png to look at; returns the path.
  std::string save_screenshot(const std::string& name);
  // Waits until the window's picture satisfies the condition (a few pictures a second).
  bool wait_for_picture(const std::function<bool(const gl_picture&)>& condition, double timeout_seconds = 30);
  // The page once it has settled: the pointer moved off every control, then the picture once two
  // in a row are the same (the first frames may still be loading pictures). Empty at the timeout.
  gl_picture steady_picture(double timeout_seconds = 60);

  // Sends the window the window manager's "are you alive" ping (_NET_WM_PING) and waits for its
  // answer; false when none came within the timeout. A window whose program takes no events
  // never answers.
  bool answers_ping(double timeout_seconds = 20);

  // Closes the window as its close box does: the window manager's WM_DELETE_WINDOW message.
  bool close_window();
  // Sends the running program a signal; false (nothing sent) when it has ended.
  bool send_signal(int signal_number);

  // Asks the program to end as the system does (SIGTERM) and returns its exit status (128 +
  // signal when killed, -1 when it had to be killed after the timeout).
  int quit(double timeout_seconds = 30);
  // Waits for the program to end by itself and returns its status as quit() does.
  int wait_exit(double timeout_seconds = 60);

 private:
  // Starts the program with the test's environment and the extra variables, without waiting.
  bool spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, std::string* problem,
             const std::string& start_in);
  std::string output_path() const { return dir_.path() + "output.txt"; }
  void xdotool(std::vector<std::string> args);
  // Collects the exit status when the program has ended (waiting for it when block is set);
  // true when it is no longer running.
  bool reap(bool block);
  void page_to_window(float x, float y, int* px, int* py) const;

  temp_tree dir_;
  temp_tree elsewhere_;
  std::string program_;  // the working folder, so nothing relies on it being the program's
  pid_t pid_ = -1;
  int status_ = -1;
  std::string window_;
  int width_ = 800, height_ = 600, left_ = 0, top_ = 0;
};

// The number of pixels that differ by more than tolerance in any channel (all of them when the
// sizes differ).
int pixels_differing(const gl_picture& a, const gl_picture& b, int tolerance = 8);
