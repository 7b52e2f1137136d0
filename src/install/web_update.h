// The web update's sequence, written once: fetch the release directory from the picked mirror,
// read it, scan the installation, decide every file, then download, unpack and delete until the
// list is worked through. It is polled once per frame and never blocks. The wizard's pages call
// the steps of their own stages (the search page the directory and scan steps, the install page
// the decide and download steps); a program without a window runs them all through
// web_update_step.
#pragma once

#include <string>

#include "net/retry_policy.h"

enum class web_update_stage {
  fetch_directory,  // the directory archive from the picked mirror (dir_stage_fetch)
  read_directory,   // unpack and read it into the install model (dir_stage_read)
  scan,             // the MD5 scan of the installation (dir_stage_ready from here on)
  decide,           // the per-file decisions, with the modified-file question, and the folders
  download,         // the download slots until the list is worked through
  done,             // every file of the release is in place
  failed,           // the directory was refused, the user cancelled, or the update stopped
};

struct web_update_state {
  web_update_stage stage = web_update_stage::fetch_directory;
  int scan_cursor = 0;        // entries handed to the scan
  float scan_progress = 0;    // the scan's fraction handed out
  std::string failure;        // why the update failed, for the log
  retry_state directory_retry;       // failed fetches and unpacks of the directory in a row
  // Directory archives that arrived and could not be used: not unpacked, or refused by the
  // reader. Each counts against the mirror that sent it; the update stops when they reach
  // retry_policy's attempts for the list of mirrors.
  int directory_unusable = 0;
  // The mirrors that failed the directory since every mirror was last asked: the next attempt
  // goes to one that has not, so no mirror is left out however the draws fall.
  unsigned directory_failed_round = 0;  // bit k: server_name[k]
  // The mirrors whose request the HTTP client refused to send: never asked again this update.
  unsigned directory_unaskable = 0;
  int directory_mirror = 0;  // the mirror the directory being unpacked or read came from
  // The address of the last directory whose header named a newer format than this program reads,
  // "" while none has: only when no mirror sends a usable one is the user told to get a newer
  // installer.
  std::string newer_directory;
  bool summing = false;     // the scan is done and the sizes are being summed
  bool setting_up = false;  // the decisions and folders are being made
};

extern web_update_state web_update;

// Starts over at the directory fetch (dir_stage_fetch), after stopping the work of an earlier
// search.
void web_update_begin();

// Reads the directory already fetched again (dir_stage_read), for a search page the user came
// back to.
void web_update_read_directory_again();

// Stops the search's work running apart from the frames: the directory's unpacking and reading
// (each starts again when the search goes on) and the scan. The search page's cancel hook, and
// what a page before it runs on its first frame.
void web_update_stop_search();

// Whether the directory archive has arrived and is being unpacked (stg.dir_stage still
// dir_stage_fetch).
bool web_update_unpacking_directory();

// The time one step of the work done in slices (the sums after the scan, the decisions, the
// folders) may take: a share of a frame at 60 frames a second, leaving the rest to drawing.
constexpr double web_update_slice_seconds = 0.008;

// One step of the directory stages: polls the directory archive's transfer, unpacks it and reads
// it, the unpacking and the reading on a thread of their own while the steps poll them. A failed
// fetch, an archive that cannot be unpacked and a directory the reader refuses (unsafe or damaged
// records, or an archive that holds anything but "directory.txt") are each that mirror's
// failure: logged with the mirror and the reason, they send the fetch to another mirror (one
// not yet failed since every mirror was last asked) after retry_policy's wait, so an offline
// machine neither freezes the frames on host look-ups nor hammers the mirrors. A request the
// HTTP client refuses to send goes to another mirror at once and is never sent again. Archives
// that keep arriving unusable end the update (dir_stage_failed) after retry_policy's attempts,
// and so does a request no mirror can be asked: only then is the user alerted, once, naming the
// last mirror. A directory of a newer format than this program reads is that mirror's failure
// too; when one came and none could be used, the newer-format alert is the one alert.
// A directory is damaged, and refused, when its header is no directory's, when it holds a NUL,
// or when the archive's "directory.txt" is anything but a regular file (a link, a folder).
// A directory that cannot be written in the temporary folder (no space, a quota, no
// permission), whether its archive or what it unpacks to, is no mirror's failure: the update
// ends at once with an alert that gives the system's reason.
void web_update_directory_step();

// One poll of the scan; when it has finished, the global-scenery choice is taken from what is
// installed and the sizes are summed, in slices, and the update moves on to the decisions.
void web_update_scan_step();

// The install step's set-up (decisions and folders, in slices), then one pass of the download
// slots per call.
void web_update_install_step();

// One step of whichever stage the update is in; returns the stage after the step.
web_update_stage web_update_step();

// Runs the update to its end without a window, pacing itself on the frame's event wait while
// transfers wait for data. Gives up (failed) after limit_seconds. Returns the final stage.
web_update_stage web_update_run(double limit_seconds);

// The HTTP transfer slot of the directory archive.
constexpr int directory_http_slot = 1;
