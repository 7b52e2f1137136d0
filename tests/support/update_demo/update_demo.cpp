// The update the run command shows: a local update host and two mirrors on loopback, serving a
// release made by our release builder from a generated sample tree, and an installation of the
// release before it, one file changed by hand and one file the new release removes. The server
// sends at 1 MB/s a connection, as a modest internet connection would, the release directory
// slower still, so that the search page is seen at work, and the release changes a few sounds of
// some megabytes, so the install page is seen at work for a couple of seconds.
//   sky_update_demo prepare FOLDER   builds both releases, starts nginx, prints shell settings;
//                                    stopped (SIGINT, SIGTERM, SIGHUP) or failed, it stops the
//                                    nginx it started and ends with 128 + the signal, or 1
//   sky_update_demo check FOLDER     says whether the installation is still as prepare made it
//                                    (exit status 3), else lists it against the new release
//                                    by MD5 (0 when it is all as the release asks, 1 if not)
//   sky_update_demo stop FOLDER      stops nginx
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "install/install_model.h"
#include "install/release_directory.h"
#include "support/nginx_server.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/temp_tree.h"

namespace {

const char* const edited_file = "Weapons/missile.wpn";
const int demo_kb_per_second = 1000;
// The release directory (about 1 KB) comes in about three seconds: the search page is on screen
// long enough to be seen, and to be saved by the run command.
const int demo_directory_bytes_per_second = 400;
// What prepare made, one "MD5 path" line a file of the installation: a Quit before the update
// ended must leave exactly this.
const char* const prepared_list = "work/prepared.txt";
const int left_as_it_was = 3;

// The first stop signal prepare was given, or 0. Its steps look at it between them; a step
// already under way ends first (a release build's process takes a terminal's Ctrl-C itself).
volatile sig_atomic_t stop_signal = 0;
void note_stop_signal(int signal) {
  if (!stop_signal) stop_signal = signal;
}
void take_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_stop_signal;
  // The waits for the processes prepare runs go on; it looks at the signal after each of them.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}
// Holds the stop signals from here to the end: what prepare decides next is not overtaken.
void hold_stop_signals() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
  sigprocmask(SIG_BLOCK, &held, nullptr);
}
bool stopped() { return stop_signal != 0; }

// For the test of a stop: where SKY_DEMO_GATE names a named pipe, prepare waits there once its
// nginx runs, until the test has opened the pipe and closed it again. A stop signal meanwhile is
// noted and the wait goes on, so the test sends it at a known moment.
void hold_at_gate() {
  const char* gate = std::getenv("SKY_DEMO_GATE");
  if (!gate || !*gate) return;
  int fd;
  while ((fd = open(gate, O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return;
  char byte;
  for (ssize_t n; (n = read(fd, &byte, 1)) > 0 || (n < 0 && errno == EINTR);) {
  }
  close(fd);
}

// Every file below the installation by its path inside it, with its MD5.
std::map<std::string, std::string> installation_files(const std::string& install) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(install))
    if (e.is_regular_file()) files[e.path().string().substr(install.size())] = md5sum_of(e.path().string());
  return files;
}

// The sample release plus the simulator program the finish page starts: a stand-in that says
// it ran.
std::vector<release_source_file> demo_files(int release) {
  std::vector<release_source_file> files;
  // The sample's own program is replaced by the stand-in (names differing only in case clash).
  for (release_source_file& f : sample_release_files(release))
    if (f.path != "Linux/skyrill") files.push_back(f);
  // Sounds the new release changes: three of 1 MB, done early, and one of 3 MB, which keeps
  // the install page at work with its time left and rate shown.
  files.push_back({"All/Resources/sounds/engine loop.wav", noise(3000000, 100 + release)});
  for (int i = 0; i < 3; ++i)
    files.push_back({"All/Resources/sounds/wind " + std::to_string(i + 1) + ".wav", noise(1000000, 110 + 3 * release + i)});
  // The stand-in notes its start a second late, as a simulator that takes its time to load
  // would: the installer has ended by then, and whoever reads the note must wait for it.
  files.push_back({"Linux/Skyrill",
                   "#!/bin/sh\necho \"The simulator stand-in of release " + std::to_string(release) +
                       " started.\"\nsleep 1\ndate > \"$(dirname \"$0\")/simulator-started.txt\"\n",
                   0755});
  return files;
}

// The installation of a release: the files of All/ and Linux/ without their platform folder.
void install_release(const std::vector<release_source_file>& files, const std::string& dest) {
  for (const char* folder : {"Airfoils", "Instructions", "Output", "Resources"}) make_folders(dest + folder + "/");
  for (const release_source_file& f : files) {
    const size_t slash = f.path.find('/');
    const std::string platform = f.path.substr(0, slash);
    if (platform != "All" && platform != "Linux") continue;
    const std::string local = dest + f.path.substr(slash + 1);
    make_folders(local.substr(0, local.rfind('/') + 1));
    write_whole_file(local, f.content);
    chmod(local.c_str(), f.mode);
  }
}

// Makes the sample and starts the host; the shell settings go to *settings. 1 on a failure or
// a stop, which the caller ends in.
int make_sample(const std::string& folder, std::string* settings) {
  remove_tree(folder + "work/");
  remove_tree(folder + "Skyrill 9/");
  make_folders(folder + "work/");
  const std::string work = folder + "work/";
  write_release_source(work + "src1/", demo_files(1));
  release_build r1 = run_release_builder(work + "src1/", work + "masters1/", "", release_older);
  if (stopped()) return 1;
  if (r1.exit_code != 0) {
    std::cerr << "release 1 could not be built:\n" << r1.output;
    return 1;
  }
  write_release_source(work + "src2/", demo_files(2));
  release_build r2 = run_release_builder(work + "src2/", work + "masters2/", r1.directory_file, release_current);
  if (stopped()) return 1;
  if (r2.exit_code != 0) {
    std::cerr << "release 2 could not be built:\n" << r2.output;
    return 1;
  }
  write_whole_file(work + "directory.txt", r2.directory_text);

  nginx_stop(folder + "nginx/");
  std::string problem;
  const unsigned short port = nginx_start(folder + "nginx/", &problem, demo_kb_per_second, demo_directory_bytes_per_second);
  if (stopped()) return 1;
  if (!port) {
    std::cerr << "nginx: " << problem << "\n";
    return 1;
  }
  hold_at_gate();
  if (stopped()) return 1;
  const std::string roots = folder + "nginx/roots/";
  for (int m = 1; m <= 2; ++m) publish_web_mirror(r2.masters, roots + nginx_hosts[m] + "/" + release_name + "/");
  if (stopped()) return 1;
  std::ostringstream list;
  list << "I\n820 the demo's server list\nSERVERS\nFINAL " << release_name << "\nBETA " << release_name
       << "\nINS_VERSION 20402 https://www.example.com/ installer\n";
  const char* desc[] = {"", "A|Local mirror A", "B|Local mirror B"};
  for (int m = 1; m <= 2; ++m) list << "SERVER " << nginx_hosts[m] << "\n/\n" << desc[m] << "\n";
  list << "ENDOFLIST\n";
  write_whole_file(roots + nginx_hosts[0] + "/serverlist9.txt", list.str());

  const std::string install = folder + "Skyrill 9/";
  install_release(demo_files(1), install);
  write_whole_file(install + edited_file, "changed by hand\n");
  if (stopped()) return 1;
  std::ostringstream made;
  for (const auto& [path, md5] : installation_files(install)) made << md5 << " " << path << "\n";
  write_whole_file(folder + prepared_list, made.str());
  *settings = "SKY_DEMO_PORT=" + std::to_string(port) + "\nSKY_DEMO_HOST=" + nginx_hosts[0] +
              "\nSKY_DEMO_INSTALL='" + install + "'\n";
  return 0;
}

// prepare as the command runs it: the host it started is up when it ends with 0 and its
// settings printed, and stopped in every other case, a stop signal at any moment included.
int prepare(const std::string& folder) {
  take_stop_signals();
  std::string settings;
  int status = 1;
  try {
    status = make_sample(folder, &settings);
  } catch (const std::exception& e) {
    if (!stopped()) std::cerr << e.what() << "\n";
  }
  hold_stop_signals();
  if (stopped()) status = 128 + stop_signal;
  if (status != 0) {
    nginx_stop(folder + "nginx/");
    if (stopped())
      std::cerr << "prepare was stopped by SIG" << sigabbrev_np(stop_signal) << "; nothing it started runs.\n";
    return status;
  }
  std::cout << settings << std::flush;
  return 0;
}

// The installation as prepare made it when nothing changed it (the installer was closed before
// the update ended); else every newest entry of the new release's directory (read by the
// engine's own reader) against it: present with its MD5, or absent when the release marks it
// gone. A file still as prepare made it is "not updated", which a fault or an unfinished update
// explains, and is told apart from a file the update got wrong.
int check(const std::string& folder) {
  const std::string install = folder + "Skyrill 9/";
  std::map<std::string, std::string> before;
  std::istringstream made(read_whole_file(folder + prepared_list));
  for (std::string line; std::getline(made, line);)
    if (line.size() > 33) before[line.substr(33)] = line.substr(0, 32);
  if (before.empty()) {
    std::cerr << "no list of the prepared installation: run prepare first\n";
    return 1;
  }
  const std::map<std::string, std::string> now = installation_files(install);
  if (now == before) {
    std::cout << "The sample installation was left as it was: its " << before.size()
              << " files are as they were made, none updated.\n";
    return left_as_it_was;
  }
  if (read_directory(folder + "work/directory.txt", "") != directory_read_ok) {
    std::cerr << "the release directory cannot be read\n";
    return 1;
  }
  int same = 0, deleted = 0, kept = 0, not_updated = 0, wrong = 0;
  for (size_t h = 0; h < sim_info.size(); ++h) {
    const file_version_struct& v = newest_version(static_cast<int>(h));
    const std::string platform = v.path.substr(0, v.path.find('/'));
    if (platform != "All" && platform != "Linux") continue;
    const std::string inside = local_path_of(v);
    const auto have = now.find(inside);
    const auto had = before.find(inside);
    const bool present = have != now.end();
    const bool as_before = had == before.end() ? !present : present && have->second == had->second;
    const char* tag = "ok     ";
    std::string why;
    if (v.sig_want == "GONE" ? !present : present && have->second == v.sig_want) {
      if (present) ++same;
      else why = "deleted as the release asks", ++deleted;
    } else if (inside == edited_file && present && as_before) {
      tag = "kept   ", why = "kept as the user changed it", ++kept;
    } else if (as_before) {
      tag = "old    ", why = "not updated: as before the update", ++not_updated;
    } else {
      tag = "WRONG  ", ++wrong;
      why = v.sig_want == "GONE" ? "should have been deleted" : present ? "differs from the release" : "missing";
    }
    std::cout << tag << inside << (why.empty() ? "" : "  (" + why + ")") << "\n";
  }
  std::cout << same + deleted + kept + not_updated + wrong << " files listed: " << same
            << " as the release has them, " << deleted << " deleted as the release asks, " << kept
            << " kept as the user changed it, ";
  if (not_updated) std::cout << not_updated << " not updated, ";
  std::cout << wrong << " wrong\n";
  return wrong == 0 && not_updated == 0 && same > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s prepare|check|stop FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = argv[2];
  if (folder.back() != '/') folder += '/';
  if (std::strcmp(argv[1], "prepare") == 0) return prepare(folder);
  if (std::strcmp(argv[1], "check") == 0) return check(folder);
  if (std::strcmp(argv[1], "stop") == 0) {
    nginx_stop(folder + "nginx/");
    return 0;
  }
  return 2;
}
