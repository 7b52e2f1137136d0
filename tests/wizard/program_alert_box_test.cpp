// The real release builder on a 1024 x 768 display: its closing checklist comes in the native
// alert box, which must lie wholly on the screen, OK button and all, under the program's name.
// Where a display is named but no box can be shown on it, every message reaches standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/display_fixture.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/temp_tree.h"

namespace {

// The visible windows of the test display (only the box's, while it is open).
std::vector<std::string> visible_windows() {
  std::vector<std::string> ids;
  std::istringstream out(run_process({"xdotool", "search", "--onlyvisible", "--name", "."}).out);
  for (std::string id; std::getline(out, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

std::map<std::string, int> geometry(const std::string& window) {
  std::map<std::string, int> values;
  std::istringstream out(run_process({"xdotool", "getwindowgeometry", "--shell", window}).out);
  for (std::string line; std::getline(out, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

// The names of the top-level windows on a server of the test's own: only the box's, while it is
// open. xdotool's search by name does not find SDL's own box, whose name is UTF-8 text.
std::vector<std::string> top_level_windows(const std::string& display) {
  std::vector<std::string> names;
  if (!top_level_window_names(display, &names)) names = {"(the display could not be opened)"};
  return names;
}

// Whether the process is gone (or only waits to be reaped by whoever inherited it).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, name, state;
  if (!(stat >> pid_field >> name >> state)) return true;
  return state == "Z" || state == "X";
}

// What each open descriptor of the process is open on ("pipe:[N]", a file's path, ...).
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> open;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  std::istringstream listing(run_process({"ls", folder}).out);
  for (std::string fd; std::getline(listing, fd);) {
    char target[4096];
    const ssize_t length = readlink((folder + fd).c_str(), target, sizeof target);
    if (length > 0) open[std::atoi(fd.c_str())] = std::string(target, static_cast<size_t>(length));
  }
  return open;
}

// Closes the box as a user does, with Return on its focused OK button.
void press_return(const std::string& window) {
  run_process({"xdotool", "windowfocus", "--sync", window});
  run_process({"xdotool", "key", "Return"});
}

TEST(ProgramAlertBox, TheReleaseBuildersChecklistLiesWhollyOnTheScreen) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem, "1024x768x24")) << problem;
  ASSERT_EQ(run_process({"xdotool", "getdisplaygeometry"}).out, "1024 768\n");
  ASSERT_TRUE(visible_windows().empty());

  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());
  const std::string masters = t.path() + "masters/";
  make_folders(masters);

  // Under AddressSanitizer the leak check is left to the unit tests, as for the installers the
  // program driver starts: with a display, SDL leaves the system's D-Bus library holding memory.
  process_result builder;
  std::thread run([&] {
    builder = run_process({SKY_BINARY_DIR "/src/skyrill-release-builder", "--build_src=" + src,
                           "--build_dst=" + masters},
                          "", {"HOME=" + t.path(), "ASAN_OPTIONS=detect_leaks=0"});
  });
  std::string box;
  const bool shown = holds_within(
      [&] {
        const std::vector<std::string> ids = visible_windows();
        if (!ids.empty()) box = ids[0];
        return !box.empty();
      },
      120);

  if (shown) {
    EXPECT_EQ(run_process({"xdotool", "getwindowname", box}).out, "Skyrill Release Builder\n");
    // No assertion may leave before the box is closed: the builder waits for it.
    std::map<std::string, int> g = geometry(box);
    EXPECT_EQ(g.count("WIDTH") + g.count("HEIGHT"), 2u);
    EXPECT_GE(g["X"], 0);
    EXPECT_GE(g["Y"], 0);
    EXPECT_LE(g["X"] + g["WIDTH"], 1024) << "width " << g["WIDTH"];
    EXPECT_LE(g["Y"] + g["HEIGHT"], 768) << "height " << g["HEIGHT"];
    make_folders(SKY_BINARY_DIR "/screenshots/");
    write_png(SKY_BINARY_DIR "/screenshots/release_builder_checklist_box.png", read_screen(0, 0, 1024, 768));
  } else {
    ADD_FAILURE() << "no box appeared";
  }
  // The builder ends once its box is closed.
  for (const std::string& id : visible_windows()) press_return(id);
  run.join();
  EXPECT_EQ(builder.exit_code, 0) << builder.out << builder.err;
  EXPECT_TRUE(path_exists(masters + "disk_0/dvd_version.txt"));
}

// A display named where no box can appear: no X server answers, one takes the connection and
// never answers (a frozen server: the look gives up after five seconds), the server refuses the
// program, it has no such screen as the display names, no compositor listens, or on a server
// that answers the box's helper fails and SDL's own box cannot open. The helper (zenity) would end as if the box had been closed; the
// builder's messages reach standard error instead, its checklist after a build and its refusal
// of a masters folder that is not empty, with the same exit status as ever. Nothing of the
// display libraries' own complaints comes with them.
TEST(ProgramAlertBox, WhereNoBoxCanBeShownTheBuildersMessagesGoToStandardError) {
  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());

  own_xvfb guarded({"-auth", t.path() + "server-auth"});
  ASSERT_FALSE(guarded.display().empty()) << guarded.problem();
  ASSERT_EQ(run_process({"xauth", "-f", t.path() + "server-auth", "add", guarded.display(), ".",
                         "0123456789abcdef0123456789abcdef"})
                .exit_code,
            0);
  make_folders(t.path() + "runtime/");
  silent_x_server silent;
  ASSERT_FALSE(silent.display().empty());
  own_xvfb open_server({});
  ASSERT_FALSE(open_server.display().empty()) << open_server.problem();
  const std::string failing = t.write("bin/zenity", "#!/bin/sh\nexit 200\n");
  ASSERT_EQ(run_process({"chmod", "+x", failing}).exit_code, 0);
  const char* path = std::getenv("PATH");
  const char* asan = std::getenv("ASAN_OPTIONS");
  struct row {
    const char* name;
    std::vector<std::string> env;
  } rows[] = {
      {"no X server answers", {"DISPLAY=:4711", "WAYLAND_DISPLAY="}},
      {"an X server takes the connection and never answers", {"DISPLAY=" + silent.display(), "WAYLAND_DISPLAY="}},
      {"the X server refuses the program",
       {"DISPLAY=" + guarded.display(), "WAYLAND_DISPLAY=", "XAUTHORITY=" + t.path() + "no-cookie"}},
      {"the X server has no such screen", {"DISPLAY=" + open_server.display() + ".5", "WAYLAND_DISPLAY="}},
      {"no compositor listens",
       {"DISPLAY=", "WAYLAND_DISPLAY=skyrill-no-such-wayland", "XDG_RUNTIME_DIR=" + t.path() + "runtime"}},
      {"the helper fails and SDL's own box cannot open",
       {"DISPLAY=" + open_server.display(), "WAYLAND_DISPLAY=", "PATH=" + t.path() + "bin:" + (path ? path : ""),
        std::string("LD_PRELOAD=") + SKY_XLIB_REFUSED,
        std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0:verify_asan_link_order=0"}},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string masters = t.path() + "masters" + std::to_string(n++) + "/";
    make_folders(masters);
    // The row's own settings last, over these.
    std::vector<std::string> env = {"HOME=" + t.path(), "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"};
    env.insert(env.end(), r.env.begin(), r.env.end());
    const std::vector<std::string> build = {"timeout", "-k", "5", "120", SKY_BINARY_DIR "/src/skyrill-release-builder",
                                            "--build_src=" + src, "--build_dst=" + masters};
    process_result first = run_process(build, "", env);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_TRUE(path_exists(masters + "disk_0/dvd_version.txt"));
    EXPECT_EQ(first.err,
              "OK compression is done. Checklist if doing net: Copy the version text and number from the shared "
              "header into the server list file of the internet folder, and give that file to the web server.\n"
              "Upload the -NET uploads- folder stuff. Extract directory.txt.zip to the next previous directory file "
              "for use next time.\n");

    // The masters folder is not empty now: the builder refuses it, and says why.
    process_result second = run_process(build, "", env);
    EXPECT_EQ(second.exit_code, 1) << second.err;
    EXPECT_EQ(second.err.rfind("Could not make the dst_folder! " + masters + "disk_0/\n", 0), 0u) << second.err;
    for (const process_result* run : {&first, &second})
      for (const char* noise : {"Authorization required", "cannot open display", "zenity"})
        EXPECT_EQ(run->err.find(noise), std::string::npos) << noise << " in\n" << run->err;
  }
}

// The box's helper (zenity) inherits none of the builder's descriptors: neither the program's own
// file, which a fatal alert's stack dump opens just before its box, nor one that the builder
// itself inherited from whatever started it. A stand-in zenity lists the descriptors it has (as
// `ls` sees them, whose own listing of them is one) and closes the box.
TEST(ProgramAlertBox, TheBoxsHelperInheritsNoneOfTheBuildersDescriptors) {
  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());
  own_xvfb server({});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  const std::string listing = t.path() + "helper descriptors";
  const std::string helper = t.write("bin/zenity", "#!/bin/sh\nexec ls -l /proc/self/fd > '" + listing + "'\n");
  ASSERT_EQ(run_process({"chmod", "+x", helper}).exit_code, 0);
  const std::string kept = t.write("kept open", "a file the builder's starter had open\n");
  const char* path = std::getenv("PATH");
  struct row {
    const char* name;
    std::string masters;
    int status;
  } rows[] = {
      // A disc folder already there: the build stops with a fatal alert.
      {"a failed build's alert", t.path() + "masters with a disc/", 1},
      {"the checklist", t.path() + "empty masters/", 0},
  };
  make_folders(rows[0].masters + "disk_0/");
  make_folders(rows[1].masters);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove(listing.c_str());
    // Started by a shell that leaves a file open on descriptor 7, without close-on-exec.
    const process_result builder = run_process(
        {"sh", "-c", "exec 7<\"$0\"; exec \"$@\"", kept, SKY_BINARY_DIR "/src/skyrill-release-builder",
         "--build_src=" + src, "--build_dst=" + r.masters},
        "",
        {"HOME=" + t.path(), "DISPLAY=" + server.display(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
         "PATH=" + t.path() + "bin:" + (path ? path : ""), "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(builder.exit_code, r.status) << builder.err;
    ASSERT_TRUE(path_exists(listing)) << "the box's helper was not started: " << builder.err;
    std::istringstream lines(read_whole_file(listing));
    int standard = 0;
    for (std::string line; std::getline(lines, line);) {
      const size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      const size_t name = line.rfind(' ', arrow - 1) + 1;
      const int fd = std::atoi(line.c_str() + name);
      const std::string target = line.substr(arrow + 4);
      if (fd <= 2) {
        ++standard;
        continue;
      }
      EXPECT_EQ(target.rfind("/proc/", 0), 0u) << "the helper's descriptor " << fd << " on " << target;
    }
    EXPECT_EQ(standard, 3) << read_whole_file(listing);
  }
}

// A failed build's fatal alert is the only word of the failure: while its box is up, the log in
// its file already ends with the alert's lines and where it was raised, for a kill or for a user
// who opens the log meanwhile. A stand-in zenity holds the box until the test lets it close.
TEST(ProgramAlertBox, WhileAFailedBuildsBoxIsUpTheLogInItsFileSaysWhy) {
  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());
  std::filesystem::remove_all(src + "Windows/");
  const std::string masters = t.path() + "masters/";
  make_folders(masters);
  own_xvfb server({});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  const std::string program = private_release_builder(t.path() + "builder/");
  const std::string log = t.path() + "builder/Skyrill Installer Log.txt";
  const std::string up = t.path() + "box up", closed = t.path() + "box closed";
  const std::string helper = t.write("bin/zenity", "#!/bin/sh\n: > '" + up + "'\nwhile [ ! -e '" + closed +
                                                       "' ]; do sleep 0.05; done\n");
  ASSERT_EQ(run_process({"chmod", "+x", helper}).exit_code, 0);
  const char* path = std::getenv("PATH");
  process_result builder;
  std::thread run([&] {
    builder = run_process({"timeout", "-k", "5", "120", program, "--build_src=" + src, "--build_dst=" + masters}, "",
                          {"HOME=" + t.path(), "DISPLAY=" + server.display(), "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                           "PATH=" + t.path() + "bin:" + (path ? path : ""), "ASAN_OPTIONS=detect_leaks=0"});
  });
  const bool shown = holds_within([&] { return path_exists(up); }, 120);
  const std::string while_up = read_whole_file(log);
  write_whole_file(closed, "");
  run.join();
  ASSERT_TRUE(shown) << "the box never came: " << builder.err;
  const std::string alert =
      "\nYOU IDIOT!\n!found_win_fold\n" + src + "Windows/\n\n(Zuzazuziv-e/make_installer line 668)\n";
  EXPECT_EQ(while_up.size() >= alert.size() ? while_up.substr(while_up.size() - alert.size()) : while_up, alert)
      << while_up;
  EXPECT_EQ(builder.exit_code, 1) << builder.err;
  const std::string after = read_whole_file(log);
  EXPECT_NE(after.find(alert), std::string::npos) << after;
  EXPECT_EQ(after.find(alert), after.rfind(alert)) << "written once: " << after;
}

// The builder's closing box ends with the builder, however the builder ends: a stop signal
// closes it, and its checklist then reaches standard error; SIGKILL, which nothing catches, takes
// the box's helper with the process. A stop signal while the builder still waits for a server
// that never answers ends that wait at once. The box comes once the build is complete, which the
// log says before the box is asked for: a stop from then on keeps the discs, and the builder's
// status stays that of its build, with the log's last lines saying that the stop came after.
TEST(ProgramAlertBox, TheBoxEndsWithTheBuilder) {
  std::string problem;
  ASSERT_TRUE(test_display(&problem, "1024x768x24")) << problem;
  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());
  const std::string program = private_release_builder(t.path() + "builder/");
  const std::string log = t.path() + "builder/Skyrill Installer Log.txt";
  silent_x_server silent;
  ASSERT_FALSE(silent.display().empty());
  const char* display = std::getenv("DISPLAY");
  const std::string checklist =
      "OK compression is done. Checklist if doing net: Copy the version text and number from the shared header into "
      "the server list file of the internet folder, and give that file to the web server.\nUpload the -NET uploads- "
      "folder stuff. Extract directory.txt.zip to the next previous directory file for use next time.\n";
  struct row {
    const char* name;
    int stop;
    bool frozen_server;
  } rows[] = {
      {"SIGTERM with the box up", SIGTERM, false},
      {"SIGHUP with the box up", SIGHUP, false},
      {"SIGKILL with the box up", SIGKILL, false},
      {"SIGINT while a server never answers", SIGINT, true},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(holds_within([] { return visible_windows().empty(); }, 30)) << "a box is left from before";
    const std::string masters = t.path() + "masters" + std::to_string(n++) + "/";
    make_folders(masters);
    const std::string complete = "The build is complete: its discs are in " + masters;
    auto logged_complete = [&] {
      const std::string text = read_whole_file(log);
      return text.find("\n" + complete + "\n") != std::string::npos;
    };
    const std::string shown_display = r.frozen_server ? silent.display() : std::string(display ? display : "");
    process_result builder;
    std::atomic<bool> finished{false};
    std::thread run([&] {
      builder = run_process({program, "--build_src=" + src, "--build_dst=" + masters}, "",
                            {"HOME=" + t.path(), "DISPLAY=" + shown_display, "WAYLAND_DISPLAY=",
                             "ASAN_OPTIONS=detect_leaks=0"});
      finished = true;
    });
    // The build is complete once its checklist's box is asked for (on the silent server the look
    // begins once the log says so, and waits).
    const bool waiting = r.frozen_server ? holds_within(logged_complete, 120)
                                         : holds_within([] { return !visible_windows().empty(); }, 120);
    const bool complete_before_the_box = logged_complete();
    const std::string pid = run_process({"pgrep", "-f", "skyrill-release-builder.*" + masters}).out;
    // The box's helper, started by the builder.
    const std::string helper = pid.empty() ? "" : run_process({"pgrep", "-P", std::to_string(std::stoi(pid))}).out;
    if (waiting && !pid.empty()) kill(std::stoi(pid), r.stop);
    const auto sent = std::chrono::steady_clock::now();
    const bool prompt = holds_within([&] { return finished.load(); }, 3);
    if (!prompt && !pid.empty()) kill(std::stoi(pid), SIGKILL);
    for (const std::string& id : visible_windows()) press_return(id);
    run.join();
    ASSERT_TRUE(waiting) << builder.err;
    EXPECT_TRUE(complete_before_the_box) << read_whole_file(log);
    EXPECT_TRUE(prompt) << "the builder ended " << std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()
                        << " s after the signal";
    EXPECT_TRUE(holds_within([] { return visible_windows().empty(); }, 10)) << "the box ended with the builder";
    if (!r.frozen_server) {
      EXPECT_FALSE(helper.empty()) << "the box has no helper of the builder's";
      EXPECT_TRUE(helper.empty() || holds_within([&] { return ended(std::stoi(helper)); }, 10))
          << "the box's helper outlived the builder";
    }
    EXPECT_TRUE(path_exists(masters + "disk_0/" + release_name + "/directory.txt.zip"));
    if (r.stop == SIGKILL) {
      EXPECT_EQ(builder.exit_code, 128 + SIGKILL);
    } else {
      EXPECT_EQ(builder.exit_code, 0) << builder.err;
      EXPECT_EQ(builder.err, checklist);
      std::vector<std::string> lines;
      std::istringstream text(read_whole_file(log));
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
                (std::vector<std::string>{"Stopped by SIG" + std::string(sigabbrev_np(r.stop)) +
                                              " after the build was complete: the discs stay.",
                                          "Clean exit from threads."}));
    }
  }
}

// Where zenity is missing the box is SDL's own, drawn by a child that SDL forks from the builder.
// That box, too, goes with the builder however the builder ends, SIGKILL included, and holds
// none of its output open: whatever reads the builder's output (`builder 2>&1 | cat`) sees its
// end with the builder's. A stop signal still closes it and sends the checklist to standard error.
TEST(ProgramAlertBox, SdlsOwnBoxEndsWithTheBuilder) {
  temp_tree t;
  const std::string src = t.path() + "src/";
  write_release_source(src, sample_disc_set_files());
  std::vector<std::string> server_arguments = sdl_box_font_path(t.path() + "fonts");
  server_arguments.push_back("-noreset");  // the looks at its windows come and go
  own_xvfb server(server_arguments);
  ASSERT_FALSE(server.display().empty()) << server.problem();
  make_folders(t.path() + "no-zenity/");
  const std::string checklist =
      "OK compression is done. Checklist if doing net: Copy the version text and number from the shared header into "
      "the server list file of the internet folder, and give that file to the web server.\nUpload the -NET uploads- "
      "folder stuff. Extract directory.txt.zip to the next previous directory file for use next time.\n";
  const std::string builder_program = SKY_BINARY_DIR "/src/skyrill-release-builder";
  struct row {
    const char* name;
    int stop;
  } rows[] = {
      {"SIGKILL", SIGKILL},
      {"SIGTERM", SIGTERM},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(holds_within([&] { return top_level_windows(server.display()).empty(); }, 30))
        << "a box is left from before";
    const std::string masters = t.path() + "masters" + std::to_string(n++) + "/";
    make_folders(masters);
    process_result builder;
    std::atomic<bool> output_ended{false};
    std::thread run([&] {
      builder = run_process({builder_program, "--build_src=" + src, "--build_dst=" + masters}, "",
                            {"HOME=" + t.path(), "DISPLAY=" + server.display(), "WAYLAND_DISPLAY=",
                             "SDL_VIDEODRIVER=", "PATH=" + t.path() + "no-zenity", "ASAN_OPTIONS=detect_leaks=0"});
      output_ended = true;
    });
    // The box is up: its window is there and named (it has no name for a moment after it is
    // made), and the builder's one child is the process that draws it.
    std::vector<std::string> windows;
    const bool shown = holds_within(
        [&] {
          windows = top_level_windows(server.display());
          return std::any_of(windows.begin(), windows.end(), [](const std::string& name) { return !name.empty(); });
        },
        120);
    const std::string pid = run_process({"pgrep", "-P", std::to_string(getpid()), "-f",
                                         "skyrill-release-builder.*" + masters}).out;
    const std::string drawing = pid.empty() ? "" : run_process({"pgrep", "-P", std::to_string(std::stoi(pid))}).out;
    const pid_t box_process = drawing.empty() ? 0 : std::stoi(drawing);
    if (shown) {
      EXPECT_EQ(windows, std::vector<std::string>{"Skyrill Release Builder"});
      EXPECT_NE(box_process, 0) << "the box is not drawn by a child of the builder";
      // The box holds none of the builder's output, nor the files it has open (its log).
      const std::map<int, std::string> program = descriptors(std::stoi(pid));
      const std::map<int, std::string> drawn = descriptors(box_process);
      EXPECT_EQ(drawn.count(1) ? drawn.at(1) : "", "/dev/null");
      EXPECT_EQ(drawn.count(2) ? drawn.at(2) : "", "/dev/null");
      for (const auto& [fd, target] : drawn) {
        EXPECT_NE(target, program.count(1) ? program.at(1) : "") << "the box's descriptor " << fd;
        EXPECT_NE(target, program.count(2) ? program.at(2) : "") << "the box's descriptor " << fd;
        EXPECT_TRUE(target[0] != '/' || target == "/dev/null") << "the box's descriptor " << fd << " on " << target;
      }
    }
    if (shown && !pid.empty()) kill(std::stoi(pid), r.stop);
    EXPECT_TRUE(box_process == 0 || holds_within([&] { return ended(box_process); }, 10))
        << "SDL's box outlived the builder";
    EXPECT_TRUE(holds_within([&] { return top_level_windows(server.display()).empty(); }, 10))
        << "SDL's box window outlived the builder";
    EXPECT_TRUE(holds_within([&] { return output_ended.load(); }, 10))
        << "the builder's output is held open after the builder ended";
    // Whatever is left is ended, so that the builder's output ends and the run returns.
    if (box_process != 0 && !ended(box_process)) kill(box_process, SIGKILL);
    if (!output_ended && !pid.empty()) kill(std::stoi(pid), SIGKILL);
    run.join();
    ASSERT_TRUE(shown) << "SDL's box did not appear\n" << builder.err;
    if (r.stop == SIGKILL) {
      EXPECT_EQ(builder.exit_code, 128 + SIGKILL);
    } else {
      EXPECT_EQ(builder.exit_code, 0) << builder.err;
      EXPECT_EQ(builder.err, checklist);
    }
  }
}

}  // namespace
