// Folders of an install: the installation folder, the folders of the files to install and the
// simulator's working folders are made before anything is written; the disc flows delete the
// files marked for deletion up front; both flows then remove the folders the deletions emptied.
#pragma once

#include <atomic>
#include <set>
#include <string>

#include "files/file_ops.h"

class slice_budget;

// Makes the folders; 0, or the code of the first folder of the installation path or of a file
// to install that could not be made (after its alert).
int make_dirs();

// What make_new_copy_folder made, each folder known by its identity: the copy's own folder, and
// the folders above it that the same call made and that lead straight down to it, the copy's
// parent first (a folder that was there already ends them: one made further up is not counted).
// Of a deeper chain only the lowest most_above are kept. Fixed size, without strings: a record
// kept from it may be read while the process ends and its static objects are destroyed.
struct new_copy_folders {
  static constexpr int most_above = 32;
  folder_identity copy;
  int above = 0;
  folder_identity above_folders[most_above];
};

// Makes the new copy's installation folder, dest_dir_path, and the folders above it that are
// missing, and says in *made what it made. The copy's own folder is made only if nothing at all
// is at its name: EEXIST, with a warning in the log and no alert, when something is, a folder, a
// file or a link (one to nowhere too). Any other failure gives its code after make_dir_error's
// alert. On a failure the folders above that this call made are removed again while empty, and
// *made says nothing was made. A folder this returned 0 for is this run's own.
int make_new_copy_folder(new_copy_folders* made);
// Removes the folders above the copy's folder (copy_folder, ending "/") that made names, the
// deepest first, each only while it is still the folder made and empty: the first that is not
// ends it, and every folder above that one stays.
void remove_new_copy_folders_above(const std::string& copy_folder, const new_copy_folders& made);
// Called with the folder just before make_new_copy_folder makes it, in tests only.
extern std::atomic<void (*)(const std::string& folder)> new_copy_folder_about_to_be_made_for_tests;

// The same in slices, for the install page of a model of many thousands of files: start, then
// steps until one returns true with make_dirs' result in *result. The folders, their order and
// the alerts are make_dirs', which runs the same steps in one go. Nothing may change the model
// between the steps.
void start_make_dirs();
bool make_dirs_step(slice_budget& budget, int* result);

// The alert for a folder that could not be made.
void make_dir_error(const std::string& folder, int code);

// Deletes the local file of every newest version marked do_delete, then removes the folders
// this left empty (disc flows).
void delete_files();

// out = the folder part of path: up to and including the last "/" before the leaf, a single
// trailing "/" belonging to the leaf; "" without a slash, "/" when the only slash leads.
void get_path_with_path(std::string& out, const std::string& path);

// Deletes the installed file of a newest version and records every folder of it below the
// installation folder in folders. On success the model says the file is absent; on failure the
// model is left as it was, a warning is logged and failed_deletes counts it. Returns the code
// (a file already absent counts as deleted).
int delete_installed_file(int history, std::set<std::string>& folders, const char* log_prefix);
// The same for a delete already made elsewhere (a worker's), whose result is code.
int note_installed_file_delete(int history, int code, std::set<std::string>& folders, const char* log_prefix);

// Removes each folder of the set that is empty, deepest first. Logs through thread_log, so that
// a worker may do it.
void remove_emptied_folders(const std::set<std::string>& folders);

// Deletes that failed during this install step; the finish screen reports them.
extern int failed_deletes;
