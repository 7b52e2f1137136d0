// Installing one file from its release archive, shared by the web update and the disc install:
// the archive is unpacked into a staging folder of its own, the file's MD5 is taken as it is
// written, and only a file that matches the release replaces the installed one, by one rename
// within the volume. install_from_archive is safe to run on a worker thread: it logs through
// thread_log and shows nothing.
#pragma once

#include <string>

// Result of install_from_archive when the unpacked file does not have the listed signature,
// or the archive does not hold the file.
enum { err_wrong_content = 20100 };
// Result of an install step's start that hold_staging_folder refused: another program's install
// step holds the installation, or something that is no folder has the staging folder's name.
enum { err_installation_busy = 20101 };

struct unpack_result {
  int code = 0;        // 0, or why the file was not installed (the installed file is as it was)
  int chmod_code = 0;  // make_file_executable's result for files under "Contents/MacOS/"
};

// Unpacks archive (".7z" by the 7z reader, anything else as zip) into stage (an existing folder
// used by nobody else meanwhile), checks the file against signature (none when empty) and moves
// it to destination. Whatever the archive unpacked is removed from stage afterwards. The archive
// is deleted, unless keep_archive_on_failure is set and the file was not installed.
unpack_result install_from_archive(const std::string& archive, const std::string& destination,
                                   const std::string& signature, const std::string& stage,
                                   bool keep_archive_on_failure = false);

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
// Makes the staging folder of the held installation: 0 once a real folder is there (made now or
// before), ENOTDIR when something else has its name, else make_folder's code.
int make_staging_folder();
// The install step is left: its staging folder goes (a real folder only) and the lock is given
// up. A step that never held the installation leaves the folder to the next start.
void leave_staging_folder();
// Removes the staging folder in dest_dir_path unless a run's install step holds the installation
// (another installer's, or this run's own), saying in the log which it did; a link or a file at
// its name stays, and the log says so. True when it removed one.
bool remove_left_staging_folder();
