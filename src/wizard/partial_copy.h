// The new copy that a demo or disc install is making: the folder that install made, the one
// folder a cancel of the install deletes, known by its path and by its identity (the folder
// made, whatever has its name since), with the folders above it that the install made to hold
// it. Kept behind a lock of its own, so that the end of a stop that a display holds can delete
// it from the stop watch's thread while the main thread is held where it stands
// (platform/stop_signals.h).
#pragma once

#include <atomic>
#include <string>

// The install's start: makes the new copy's folder, dest_dir_path, where nothing is at its name
// (make_new_copy_folder), and the folders above it that are missing, and records them as the
// partial copy. False, with nothing recorded, when it could not be made (the log or an alert
// said why): a folder or anything else that appeared at the name since the destination page
// found it free is never taken for the copy.
bool partial_copy_make();
// The folder, or "" while no install is making one.
std::string partial_copy_folder();
// The install finished (the copy is the user's now), or a new start: no cancel deletes it.
void partial_copy_forget();

// The install's cancel: the folder goes while it is still the destination (destination) and its
// name still leads to the very folder the install made, not to a link or another folder put in
// its place (links inside it are removed, never followed), and the log says so; then the folders
// above it that the install made go while they are left empty, the deepest first. A name that
// leads elsewhere keeps what is there, and the log's warning names it. Forgotten either way. The
// install's work has stopped before.
void partial_copy_delete(const std::string& destination);

// The same at the end of a stop that a display holds, on the stop watch's thread: the folder,
// once its name is found to lead to the folder made, is first moved aside under a hidden name
// beside it, so that a worker still writing into the copy finds nothing by its name any more and
// nothing new appears where it was, then deleted while it is still that folder. What cannot be
// deleted, or is not that folder, is put back under its name, and the log's warning names it;
// never over what has taken the name meanwhile, which stays (the log says where the other is).
void partial_copy_delete_now();
// Called with the copy's folder just after a Cancel or a stop found that its name still leads to
// the folder made, and before the Cancel's delete opens it or the stop moves it aside, in tests
// only.
extern std::atomic<void (*)(const std::string& folder)> partial_copy_looked_for_tests;
// Called with the hidden folder (ending "/") just after a stop moved the copy's folder aside, and
// before it deletes it, in tests only.
extern std::atomic<void (*)(const std::string& aside)> partial_copy_moved_aside_for_tests;

// The wizard's on_stop_held (shell/frame_parts.h).
void wizard_stop_held();
