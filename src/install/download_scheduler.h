// The web update's install engine, on the main thread: up to four download slots fetch the
// files the decisions marked for installation from the chosen mirror, each finished archive is
// unpacked, checked against the release's signature and moved into place, marked files are
// deleted, and at the end the folders the deletions emptied are removed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "install/archive_install.h"  // err_wrong_content
#include "net/retry_policy.h"         // the waits and attempts of a file's fetches

// What grab_files returns: the caller's loop goes on while it is grab_more_to_do.
enum grab_result : int32_t {
  grab_more_to_do = 0,
  grab_ended = 1,  // the list is done, or the update had to stop (stg.install_problem 1)
};

// One pass over the four slots: grab_ended when the whole list is done (after the clean-up);
// while work remains, install_problem of stg: 0, or 1 once the update had to stop (an archive that cannot
// be written or installed because of a local error: a full disk is said only when a write
// failed so), which ends the caller's loop with the reason already shown. Files no mirror could
// deliver do not stop it: at the end they are reported in one alert and install_problem is 1
// with all_done 0.
int grab_files();

// Unpacks archive and installs the one file it holds at destination. With a signature given the
// unpacked file must have it before it replaces anything. Files under "Contents/MacOS/" are made
// executable. The archive is deleted either way. 0 on success; otherwise the code, and the
// destination is as it was. A local failure (full disk, no permission) shows the extract alert
// and sets install_problem; a damaged archive or a signature mismatch does neither, so the
// caller can fetch the file again.
int extract_and_delete_file(const std::string& archive, const std::string& destination,
                            const std::string& signature = "");


// Whether a result code names a local failure (disk full, no permission, read-only, ...), which
// fetching again cannot mend.
bool is_local_write_error(int code);

// The install step's engine work before the downloads: stops any transfer of the scheduler's
// slots and removes their temporary archives, resets the slot record, wants the global-scenery
// cells that are installed (so the update leaves the user's scenery alone), decides the files
// and makes the folders. 1 when the scheduler may run; 0 when another installer is updating the
// installation (refused before anything in it was touched, see hold_staging_folder), the user
// cancelled, or a folder could not be made (the wizard goes back to the disk-space step). A new
// copy (the demo install) passes keep_scenery_choice 1: the cells its destination page chose
// stay wanted.
int begin_web_install(int keep_scenery_choice = 0);

// The same work in slices, for a model of many thousands of files: start_web_install does the
// first part, then each continue_web_install call works for about seconds (0: to the end) and
// returns a setup_result. The decisions and folders are begin_web_install's, in its order.
enum setup_result : int32_t {
  setup_more = 0,     // there is more to do
  setup_ready = 1,    // the scheduler may run
  // another installer is updating the installation, the user cancelled, or a folder could not be
  // made
  setup_failed = -1,
};
void start_web_install(int keep_scenery_choice = 0);
int continue_web_install(double seconds);

// Stops the scheduler's transfers and removes their temporary archives, and a set-up under way;
// for leaving the install step by Back or Quit, and after the update ends. The unpacks under way
// are stopped at their next piece, not waited out: their files stay as they were, neither
// reported nor counted as failed, and are fetched again by the next run. The staging folder goes
// as leave_staging_folder takes it.
void leave_web_install();

// Stops the unpacks under way as leave_web_install does and forgets the install step, as at
// start-up.
void download_scheduler_reset();

// Called on the main thread when the step has asked the unpacks under way to stop and before it
// waits for them (leaving the step, a stop of the update), in tests only.
extern std::atomic<void (*)()> unpacks_stopping_for_tests;

// A file's failed fetches wait and are given up by retry_policy (net/retry_policy.h): a file
// given up is skipped (never marked current, so the next run fetches it again), the rest of the
// release is installed and the gone files deleted, and one alert at the end names what is
// missing. The frames keep running while a slot waits.

// A mirror out of count for u uniform in [0, 1): the whole part of count * u^1.5, within
// 0..count-1, so that the first entries of the list are picked more often (entry 0 with
// probability (1/count)^(2/3)).
int biased_mirror_pick(int count, double u);

// The temporary archive of scheduler slot i (0..3).
std::string slot_archive_path(int slot);
