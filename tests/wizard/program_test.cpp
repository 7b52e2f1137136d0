// The installer program itself, started from a copy in a folder of its own and from another
// working folder. Where no display is named it says so on standard error and ends with status 1
// at once; where one is named but cannot be opened it ends with the graphics alert and status 1,
// and the log, the memory report and the stack dump all land beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/program_driver.h"
#include "support/temp_tree.h"

namespace {

TEST(Program, WithoutADisplayEndsWithTheGraphicsAlertBesideItself) {
  temp_tree dir;
  temp_tree elsewhere;
  const std::string exe = dir.path() + "skyrill-installer";
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-installer", exe);
  write_whole_file(dir.path() + "Skyrill Installer Log.txt", "left from an earlier run\n");

  process_result r = run_process({exe, "--lang=en"}, "",
                                 {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"},
                                 elsewhere.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("I could not set up the graphics for Skyrill!"), std::string::npos)
      << "no display shows the native box: the text goes to standard error\n" << r.err;

  std::string log = read_whole_file(dir.path() + "Skyrill Installer Log.txt");
  EXPECT_EQ(log.rfind("Installer log.txt for Skyrill Web Updater 2.04r1 compiled on ", 0), 0u) << log;
  EXPECT_NE(log.find("case sensitive=0\n\nLog folder: '" + dir.path() + "'\n     '--lang'='en'\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("default resolution now.\n(hl_init line 1586)\n"), std::string::npos) << log;
  EXPECT_TRUE(path_exists(dir.path() + "stack_crawl.txt"));
  EXPECT_TRUE(path_exists(dir.path() + "MemoryLog.txt"));
  for (const char* name : {"Skyrill Installer Log.txt", "stack_crawl.txt", "MemoryLog.txt"})
    EXPECT_FALSE(path_exists(elsewhere.path() + name)) << name;
}

// Neither DISPLAY nor WAYLAND_DISPLAY (nor a video driver chosen by hand), or one that names no
// server or a server that refuses the connection: the program must not run where nobody sees
// it. Its message is all that standard error holds, also where no session's runtime folder is
// set (XDG_RUNTIME_DIR), of which the display libraries would complain. The timeout ends a
// program that runs on regardless.
TEST(Program, WithNoDisplayNamedSaysSoAndEnds) {
  temp_tree dir;
  const std::string exe = dir.path() + "skyrill-installer";
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-installer", exe);
  process_result r = run_process({"timeout", "-k", "5", "60", exe, "--lang=en"}, "",
                                 {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR="}, dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "skyrill-installer needs a display to show its window, and neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set. Start it from a graphical session.\n");
  EXPECT_NE(read_whole_file(dir.path() + "Skyrill Installer Log.txt").find("needs a display"), std::string::npos);
  EXPECT_FALSE(path_exists(dir.path() + "stack_crawl.txt"));

  // A display named where no server answers: SDL would fall back to its off-screen driver. The
  // line says why an X server cannot be reached: no socket, a socket that nothing listens on
  // (tried again for five seconds, as one whose server is starting), or a name that is no
  // display's.
  silent_x_server stale(false);
  ASSERT_FALSE(stale.display().empty());
  const std::string stale_socket = "/tmp/.X11-unix/X" + stale.display().substr(1);
  struct {
    std::string display;
    std::string wayland;
    std::string said;
  } unreachable[] = {
      {"DISPLAY=:4711", "WAYLAND_DISPLAY=",
       "DISPLAY=:4711 cannot be opened (its X server at /tmp/.X11-unix/X4711 cannot be reached: no such file or "
       "directory)"},
      {"DISPLAY=unix:4711", "WAYLAND_DISPLAY=",
       "DISPLAY=unix:4711 cannot be opened (its X server at /tmp/.X11-unix/X4711 cannot be reached: no such file or "
       "directory)"},
      {"DISPLAY=" + stale.display(), "WAYLAND_DISPLAY=",
       "DISPLAY=" + stale.display() + " cannot be opened (its X server at " + stale_socket +
           " cannot be reached: connection refused)"},
      {"DISPLAY=garbage", "WAYLAND_DISPLAY=", "DISPLAY=garbage cannot be opened (it names no display)"},
      {"DISPLAY=", "WAYLAND_DISPLAY=skyrill-no-such-wayland",
       "WAYLAND_DISPLAY=skyrill-no-such-wayland cannot be opened"},
  };
  for (const auto& u : unreachable) {
    for (const std::string& runtime : {"XDG_RUNTIME_DIR=" + dir.path(), std::string("XDG_RUNTIME_DIR=")}) {
      r = run_process({"timeout", "-k", "5", "60", exe, "--lang=en"}, "",
                      {u.display, u.wayland, "SDL_VIDEODRIVER=", runtime}, dir.path());
      EXPECT_EQ(r.exit_code, 1) << u.said << " " << runtime << "\n" << r.err;
      EXPECT_EQ(r.err, "skyrill-installer needs a display to show its window, and the display named by " + u.said +
                           ". Start it from a graphical session.\n")
          << runtime;
    }
  }

  // An X server that refuses the connection gives its reason, which the X client library would
  // print on standard error itself: it is told in the program's own line instead. Refused for a
  // missing cookie and for a wrong one.
  temp_tree auth;
  own_xvfb guarded({"-auth", auth.path() + "server"});
  ASSERT_FALSE(guarded.display().empty()) << guarded.problem();
  for (const char* file : {"server", "wrong"})
    ASSERT_EQ(run_process({"xauth", "-f", auth.path() + file, "add", guarded.display(), ".",
                           std::string(file) == "server" ? "0123456789abcdef0123456789abcdef"
                                                         : "fedcba9876543210fedcba9876543210"})
                  .exit_code,
              0);
  struct {
    std::string authority;
    const char* reason;
  } refused[] = {
      {auth.path() + "none", "Authorization required, but no authorization protocol specified"},
      {auth.path() + "wrong", "Invalid MIT-MAGIC-COOKIE-1 key"},
  };
  for (const auto& f : refused) {
    r = run_process({"timeout", "-k", "5", "60", exe, "--lang=en"}, "",
                    {"DISPLAY=" + guarded.display(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "XAUTHORITY=" + f.authority},
                    dir.path());
    EXPECT_EQ(r.exit_code, 1) << f.reason << "\n" << r.err;
    EXPECT_EQ(r.err, "skyrill-installer needs a display to show its window, and the display named by DISPLAY=" +
                         guarded.display() + " cannot be opened (" + f.reason +
                         "). Start it from a graphical session.\n");
  }

  // A server that takes the connection and never answers, as a frozen one does, and a screen
  // the server does not have: the look gives the server five seconds, and says why it is not
  // taken. A compositor's socket that never answers is given as long.
  silent_x_server silent;
  ASSERT_FALSE(silent.display().empty());
  own_xvfb open_server({});
  ASSERT_FALSE(open_server.display().empty()) << open_server.problem();
  const int wayland = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir.path() + "silent-wayland").c_str());
  ASSERT_EQ(bind(wayland, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(wayland, 8), 0);
  struct {
    std::string display, wayland, said;
  } silent_rows[] = {
      {"DISPLAY=" + silent.display(), "WAYLAND_DISPLAY=",
       "DISPLAY=" + silent.display() + " cannot be opened (its X server did not answer within 5 seconds)"},
      {"DISPLAY=" + open_server.display() + ".5", "WAYLAND_DISPLAY=",
       "DISPLAY=" + open_server.display() + ".5 cannot be opened (its X server has no screen 5)"},
      {"DISPLAY=", "WAYLAND_DISPLAY=silent-wayland", "WAYLAND_DISPLAY=silent-wayland cannot be opened"},
  };
  for (const auto& row : silent_rows) {
    r = run_process({"timeout", "-k", "5", "60", exe, "--lang=en"}, "",
                    {row.display, row.wayland, "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=" + dir.path()}, dir.path());
    EXPECT_EQ(r.exit_code, 1) << row.display << "\n" << r.err;
    EXPECT_EQ(r.err, "skyrill-installer needs a display to show its window, and the display named by " + row.said +
                         ". Start it from a graphical session.\n");
  }
  close(wayland);

  // The printing options need no display.
  r = run_process({"timeout", "-k", "5", "60", exe, "--version"}, "", {"DISPLAY=", "WAYLAND_DISPLAY="}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Skyrill Web Updater 2.04r1\n");
}

// Asked to stop while it waits for a server that never answers, the program ends at once: a
// stop signal is no display problem, so it says nothing on standard error, and its log tells
// why it ended.
TEST(Program, AStopSignalEndsTheWaitForADisplayServer) {
  silent_x_server silent;
  ASSERT_FALSE(silent.display().empty());
  for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    program_driver program;
    std::string problem;
    // The log names its folder once the program takes the signals; the look comes after.
    ASSERT_TRUE(program.start_on(silent.display(), {"--lang=en"}, "Log folder: ", &problem)) << problem;
    ASSERT_TRUE(program.send_signal(stop)) << program.output() << program.log();
    EXPECT_EQ(program.wait_exit(3), 1) << "ended at once, as a program that has no window";
    EXPECT_EQ(program.output(), "");
    const std::string name = stop == SIGTERM ? "SIGTERM" : stop == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_NE(program.log().find("Stopped by " + name + " before the window opened.\n"), std::string::npos)
        << program.log();
  }
}

// A stop signal that comes at the very start, before the start-up has even looked for a display:
// the program takes it from its first moment, so it ends as any stop before the window does, with
// status 1 and the reason in its log, never by the signal's sudden default action. The start is
// held at a gate of its own: a stale temporary folder of an earlier run whose lock is a named pipe,
// which the start's tidying opens and waits on until the test opens it too.
TEST(Program, AStopSignalAtTheVeryStartEndsItAsBeforeTheWindow) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem)) << problem;
  const char* display = std::getenv("DISPLAY");
  for (int stop : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    temp_tree tmp;
    make_folders(tmp.path() + "skyrill-gate01/");
    const std::string gate = tmp.path() + "skyrill-gate01/run.lock";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    program_driver program;
    ASSERT_TRUE(program.start_on(display ? display : "", {"--lang=en"}, "", &problem, {"TMPDIR=" + tmp.path()}))
        << problem;
    // Held once the program waits in the pipe's open for a writer.
    const std::string wait_channel = "/proc/" + std::to_string(program.pid()) + "/wchan";
    ASSERT_TRUE(program.wait_until([&] { return !program.running() || read_whole_file(wait_channel) == "wait_for_partner"; }))
        << read_whole_file(wait_channel);
    ASSERT_TRUE(program.send_signal(stop));
    // The gate opens for good: the signal's handler interrupts the program's open, which starts
    // again once it returns, and a writer that came and went in between would leave that open
    // waiting for ever. Opened for reading and writing, a named pipe takes no partner to open, and
    // it stays a partner for every open of the program's until the program has ended.
    const int partner = open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(partner, 0);
    EXPECT_EQ(program.wait_exit(60), 1) << program.output() << program.log();
    close(partner);
    const std::string name = stop == SIGTERM ? "SIGTERM" : "SIGHUP";
    EXPECT_NE(program.log().find("Stopped by " + name + " before the window opened.\n"), std::string::npos)
        << program.log();
  }
}

// An X server that answers where SDL's video cannot start on it (here Xlib, through which SDL's
// X11 driver connects, refuses every display): SDL is asked for no other driver, which would end
// on one that shows nothing, and the program's line tells SDL's own error rather than a display
// that cannot be opened.
TEST(Program, WhereTheVideoDoesNotStartOnAnAnsweringServerSaysWhy) {
  temp_tree dir;
  const std::string exe = dir.path() + "skyrill-installer";
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-installer", exe);
  own_xvfb server({});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  const char* asan = std::getenv("ASAN_OPTIONS");
  process_result r = run_process({"timeout", "-k", "5", "60", exe, "--lang=en"}, "",
                                 {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                  std::string("LD_PRELOAD=") + SKY_XLIB_REFUSED,
                                  std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"},
                                 dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "skyrill-installer could not open its window on the display named by DISPLAY=" + server.display() +
                       ": SDL's video did not start (x11 not available).\n");
  EXPECT_FALSE(path_exists(dir.path() + "stack_crawl.txt"));
}

}  // namespace
