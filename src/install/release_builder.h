// Release builder, second half: turns the source tree of a release into disc masters that the
// installers read: one archive per released file, the release directory "directory.txt" (zipped)
// listing every file with its versions, sizes and MD5, and the disc identity "dvd_version.txt".
// An update build first reads the previous release's directory so that the new one carries the
// older versions of every file and a "GONE" record for every file the release no longer holds.
// The source scan and the file filter are in release_builder_scan.h.
//
// The files are compiled on a worker pool, one task per file (release_builder_compile.h), and
// taken into the directory and onto the discs in scan order, so every output is the same
// whatever the number of threads.
//
// Layout written below dst_fold_base:
//   disk_0/dvd_version.txt
//   disk_0/<sim_name>/directory.txt.zip
//   disk_<n>/<sim_name>/<release path>.zip  (".7z" under Global Scenery, where the disc
//                                             installer asks for 7z; see installers_ask_for_7z)
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "install/release_builder_scan.h"

class compile_task;

// The release number every record of this build's own files carries (91001 is 9.10r1). One
// number per program build: a previous directory that already holds it is refused.
extern const int builder_version;

// The previous release's directory, read by update builds; "/directory.txt" by default.
extern std::string old_dir_path;

// Folder of the last DIR record written; "---" at the start of a build.
extern std::string prev_dir;

// Current disc and the KB of archives placed on it so far.
extern int dvd_now;
extern double zip_size_dvd;

// A disc takes archives until their total passes this many KB (630,000 by default; tests
// lower it to see a split without writing gigabytes). A release that needs a disc past
// last_disc_number (release_directory.h), which the installer would refuse, is a fatal alert.
extern double builder_disc_limit_kb;

// The file digest the compile step uses; tests put a failing one in its place. It runs on the
// compile step's threads.
extern int (*builder_file_md5)(const std::string& path, std::string& digest);

// Threads of the compile step; 0 (the default) means the processor count. For tests.
extern int builder_thread_count;

// For tests: an error on the main thread while files are compiled marks the build's end only
// once every file handed to the workers is back, so that the workers have taken whatever was
// queued, as they may before a main thread that is slow to come to the error. A file that never
// comes back (a worker's fatal alert ends its thread) holds it for good.
extern std::atomic<bool> builder_end_held_for_tests;

// Letter-case-blind key order of the previous histories.
struct no_case_compare_string {
  bool operator()(const std::string& a, const std::string& b) const;
};
extern std::map<std::string, int, no_case_compare_string> sim_info_index;

// One whole build of the kind the builder was compiled for, then the checklist alert.
// Returns 0, or 1 when an alert or a stop signal stopped the build. The build is complete once
// the directory's zip is in place and no stop has come: the log then says "The build is
// complete", and from there on the discs stay. A stop signal after that line ends nothing of the
// build (the log says it came after) and 0 is returned.
int build_install();

// The build run for the current sim_name and reg. Returns 0 or 1 as above.
int sub_install();

// Compiles every file of comp_files: each file's archive and digest on the pool, then comp_file
// for each in scan order. Returns 0 or 1 as above; a stopped build leaves no archive of a file
// after the one that stopped it. A stop signal or an error starts none of the files still queued
// (a file that fails ends the build at that file as soon as its worker has seen it fail). An
// error ends the build once the files under way are done; a stop signal ends it at once, and the
// workers still inside their files (one may wait for good on a file whose data never comes) are
// left to end with the program. The archives are made in a hidden staging folder of the masters
// folder (".compiling-" and six letters or digits), which the build holds locked while it runs;
// it first takes away those left by builds that no longer run (a killed build's).
int compile_files();

// Takes one compiled file into the build, on the main thread: its archive onto the current disc,
// its directory records, the disc split, the progress line; the alert of a step that failed.
// Returns 0 or 1 as above.
int comp_file(compile_task& task);

// Entry of the builder program: takes "--build_src=<folder>", "--build_dst=<folder>" and
// "--build_old_dir=<file>" (each optional; the defaults above stand otherwise), then builds.
// A build that ends on an error takes away the folders and files it made below the masters
// folder, and nothing else. Returns the process exit status.
int release_builder_main(int argc, char** argv);

// True once a stopped build has ended with workers still inside their files (left to end with
// the program). The process must then end without running the static destructors, which would
// take the allocator and the log away from under those workers.
bool release_builder_left_workers();
