// Installing one file from its release archive, shared by the web update and the disc install:
// the archive is unpacked into a staging folder of its own, the file's MD5 is taken as it is
// written, and only a file that matches the release replaces the installed one, by one rename
// within the volume. install_from_archive is safe to run on a worker thread: it logs through
// thread_log and shows nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "files/error_codes.h"  // err_wrong_content, err_installation_busy
#include "files/held_folder.h"
#include "files/unpack_limits.h"

struct unpack_result {
  int code = 0;        // 0, or why the file was not installed (the installed file is as it was)
  int chmod_code = 0;  // make_file_executable's result for files under "Contents/MacOS/"
  // Why the unpack failed, in words, for the log, where the code alone does not say it (a damaged
  // entry, a link that could not be made); empty otherwise. Never translated: the alerts show the
  // code's text.
  std::string reason;
  // The archive's content failed a system call, whose code alone would read as a local failure
  // (unpack_failure_is_archives): the file is fetched again rather than the update stopped.
  bool archives_fault = false;
};

// Unpacks archive (".7z" by the 7z reader, anything else as zip) into stage (a held folder used
// by nobody else meanwhile: the unpack goes there whatever is put at its name), checks the file
// against signature (none when empty) and moves it to destination. A file's archive holds that
// one file under destination's leaf, as the release builder writes it (in a zip, with at most its
// side entry and the "__MACOSX/" folder entry): any other entry, whatever its shape (names too
// long, a file where a folder must go, folders nested deep or by the thousand, links, tiny
// files), is refused as damaged (20002) before any of it is written, so that nothing an archive
// holds can read as a local failure. The unpack writes at most limits.max_bytes (the file's
// listed_size_bound, or no_size_bound); an archive that would write more is refused as damaged
// (20002) with nothing past the bound written. Once *limits.stop is set the unpack ends at its
// next piece with ECANCELED and the file is not installed. Whatever the archive unpacked is
// removed from stage afterwards. The archive is deleted, unless keep_archive_on_failure is set
// and the file was not installed.
unpack_result install_from_archive(const std::string& archive, const std::string& destination,
                                   const std::string& signature, unpack_limits limits,
                                   const held_folder& stage, bool keep_archive_on_failure = false);

// Makes the folder one unpack works in inside staging and holds it in *stage: named base, or,
// when what an earlier run left at that name cannot be removed (a volume mounted there, a tree
// deeper than the delete reaches), the first of base + "-1", base + "-2" ... that can be made,
// with a WARNING in the log for each name stepped over. *name receives the name taken. 0, or the
// code of a folder that could not be made for another reason (a full disk, no permission).
int make_stage_folder(const held_folder& staging, const std::string& base, held_folder* stage, std::string* name);
// Called on the unpacking thread with the destination just before install_from_archive unpacks
// into its stage, in tests only.
extern std::atomic<void (*)(const std::string& destination)> unpack_starting_for_tests;

// Moves a checked file into place: one rename within a volume; across volumes a copy written
// beside the target and renamed over it, so the target is never half written. 0 or an errno.
int move_into_place(const std::string& staged, const std::string& destination);

// The installation's staging folder, on its own volume so that a checked file moves into place
// with one rename: dest_dir_path + ".installer staging/". A run that was killed may leave it;
// the install step that next takes the installation removes it, and each step removes its own
// when it ends.
std::string staging_folder();

// One install step at a time on an installation. The step holds an exclusive lock (flock) on the
// installation folder from its start until it is left, which the system gives up however the run
// ends; only the holder removes the staging folder, so no run ever removes another's. The lock
// is the main thread's: these calls show alerts and write the log.
//
// Only a real folder at the staging folder's name is ever the installer's. A link there (to a
// folder elsewhere, or to nowhere) or a file is neither followed nor removed: nothing is made or
// written through it, and the install step is refused with an alert that names it, until the
// user has moved it away.
//
// hold_staging_folder takes the lock for the install step that begins, before the step decides,
// makes or deletes anything, and removes the staging folder a killed run left (the log says so
// once it has gone). False when the step must go no further (nothing has been touched): another
// program's install step holds the installation (an alert names the installation, says that
// another installer is updating it and to try again once that one has finished), or something
// that is no folder has the staging folder's name (an alert names it). True with nothing held
// while the installation folder is not there, or where its file system takes no lock. A call for
// the installation this run already holds keeps that hold.
bool hold_staging_folder();
// Makes the staging folder (or takes the real folder already at its name) and holds it: from then
// on the step works in the folder held (held_staging_folder), whatever is later put at its name or
// at the name of a folder inside it. 0; ENOTDIR when something that is no folder has the name;
// else the code of the folder that could not be made or held. Called again while one is held, it
// keeps that one: 0 while the name still leads to it, ENOTDIR once something else has the name,
// for a step that should not begin a new part of its work (a new pool of copies) over it.
int make_staging_folder();
// The staging folder held since make_staging_folder; holds nothing before, and once it is removed
// or let go.
const held_folder& held_staging_folder();
// Removes the held staging folder: everything in it, then the folder itself while its name still
// leads to it (a WARNING in the log when something else has taken the name: that stays), and lets
// it go. Safe on a worker while the main thread leaves the staging folder alone. 0 or the first
// failure's code.
int remove_held_staging_folder();
// Lets the held staging folder go, removing it only when it is empty and still at its name: for
// work that made or took it outside an install step (the single-file extract).
void let_go_staging_folder();
// The install step is left: its held staging folder goes (the log says so when the folder's name
// led elsewhere by then) and the lock is given up. A step that never held the installation leaves
// the folder to the next start.
void leave_staging_folder();
// Removes the staging folder in dest_dir_path unless a run's install step holds the installation
// (another installer's, or this run's own), saying in the log which it did; a link or a file at
// its name stays, and the log says so. True when it removed one.
bool remove_left_staging_folder();
