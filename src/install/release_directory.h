// The reader of the release directory "directory.txt": the house header (versions 840 and 900,
// keyword "INSTALLER"), then DIR, DISK and FILE records, into the install model.
#pragma once

#include <cstdint>
#include <string>

enum {
  directory_read_pending = 0,  // read_directory_step: the records are still being read
  directory_read_ok = 3,       // the model holds the release
  directory_read_failed = 2,   // a directory's header of a newer version than this reader reads
  directory_read_refused = 4,  // damaged: no directory's header, a NUL, a damaged or unsafe record
};

// The highest disc number a DISK record may give (discs are numbered from 0): no real set comes
// near a hundred discs, and the release builder refuses to make more.
constexpr int32_t last_disc_number = 99;

// Parses the directory file at path into sim_info and the installer state; returns 3 on success,
// 2 when the header is a directory's ("I" or "A", a version, "INSTALLER") of a version above the
// newest this reader takes, 4 when the directory is damaged: a header that is no directory's (or
// of an older version this reader does not take), a NUL byte anywhere in the text, or a record
// that is malformed, names an unsafe path or a disc number below 0 or past last_disc_number.
// Neither is shown, only logged: the caller knows where the file came from and says so (the web
// update tries another mirror first; the newer-format alert is the caller's). The model is left
// empty.
// A missing file is a fatal alert. The status text is not used. A scan still running over the
// old model is drained first, and a read under way (below) stopped.
int read_directory(const std::string& path, const std::string& status);

// The same read with the records read on a thread of its own, for the web update: a directory of a
// hundred thousand files takes a good part of a second to read, and the page must go on drawing
// meanwhile. A call starts the read of path when none runs, doing the part before the records here
// (the scan drained, the sums and the model emptied, the file mapped and its header checked, with
// the fatal alert of a missing file as above), or looks whether the records are read: directory_read_pending while they
// are, else read_directory's result with the model in place. The model stays empty while the
// records are read. Each call waits up to wait_ms milliseconds for the records, so a small
// directory is read in the call that starts it. The status text is not used.
int read_directory_step(const std::string& path, const std::string& status, int wait_ms = 0);

// Stops a read under way and waits for it; the model stays empty. Nothing when none runs.
void cancel_directory_read();

// Whether a read started by read_directory_step is under way.
bool directory_read_running();

// The record part of a directory, from just after its header to end; 3 or 4 as above (a NUL
// anywhere in it is 4: no record is cut short at one, and none is dropped after one). Exposed
// for the reader's tests and fuzzing.
int read_directory_records(const char* begin, const char* end);

// Whether a release path is safe to join to the installation folder: no empty, "." or ".."
// component, no backslash and no control character.
bool is_safe_release_path(const std::string& path);
