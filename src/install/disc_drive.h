// The install discs: recognising one by its identity file "dvd_version.txt", reading the
// release directory from the first one, checking that the disc in the drive holds the archive
// the install needs next, and ejecting. The drive itself (mount table, test drive, eject tool)
// is the platform's (platform/volumes.h).
//
// A disc holds "dvd_version.txt" at its root (the house text header, version 900, keyword
// "DVD", then "VERSION <release name>") and a folder named after the release with the archives
// of the files stored on it; the first disc also holds "<release>/directory.txt.zip".
#pragma once

#include <string>

// Reads an identity file's text: true with the release name when the header is accepted and a
// "VERSION" line names a release (the last one wins). Blanks and tabs around the name are not
// part of it.
bool parse_disc_identity(const char* begin, const char* end, std::string* name);

// Whether a release name read from a disc (or a name typed for a new copy) may name a folder:
// one path component of at most longest_folder_name bytes, not "." or "..", no control
// character.
bool is_safe_release_name(const std::string& name);
constexpr size_t longest_folder_name = 255;

// The root (ending "/") of the mounted install disc (one that holds the identity file) that
// path lies on, or "" (platform_disc_holding; the test drive stands in for the mount table).
std::string install_disc_holding(const std::string& path);

// What the start screen learns from the drive.
enum dvd_scan_status {
  dvd_no_disc,               // no install disc is in the drive
  dvd_not_install_disc,      // a disc without an identity file we accept
  dvd_directory_unreadable,  // the release directory on the disc cannot be unpacked or read
  dvd_directory_newer,       // the release directory is in a newer format (alert shown)
  dvd_ready,                 // install_name and the install model are read
  dvd_reading,               // the disc's files are being read off the main thread
};

// Why the directory could not be read, for the page that offers to try again.
struct dvd_scan_failure {
  int code = 0;         // error_str code; 0 for a directory the reader refused
  std::string archive;  // the directory archive on the disc
  // The release the disc's identity names when the disc holds no folder of it ("" otherwise):
  // a disc of another release. The disc and its name are forgotten, to be read afresh.
  std::string other_release;
};
extern dvd_scan_failure dvd_scan_error;

// One look at the drive, waiting for what it reads: finds the disc when none is known, reads its
// identity once, then reads the release directory into the install model once per run
// (stg.dir_stage). A directory that cannot be unpacked or is refused leaves dir_stage at
// dir_stage_fetch, so the next call (the user's retry, perhaps with the disc cleaned) reads it
// again. Only a regular file is read from the disc, and no open of one waits: a FIFO or a device
// at the name of the identity file or the directory archive is refused at once.
dvd_scan_status UTIL_scan_dvd();

// The same look for the start screen, which must never wait for the drive: what the look reads
// of the disc's own files (the identity file, the directory archive) is read by a thread of its
// own, and the look answers dvd_reading until that read has ended; the next call after its end
// takes what it found (a read of a disc that answers ends within the call that starts it). A read
// that the drive holds is never waited for, nor when the program ends: it is left behind.
// Each refusal is logged once, and again only when what is on the drive changes: an identity file
// that is empty, no identity, unreadable or no file (with its path and the reason), a folder in
// the drive that cannot be read, and a directory archive that cannot be unpacked (tried again at
// each call) or whose records are refused (read again only once the archive changes).
dvd_scan_status UTIL_scan_dvd_in_background();
// How long the read under way has waited for the drive, in microseconds (at least 1); 0 when
// none runs.
int64_t dvd_read_waiting_us();

// Looks for the disc in the drive again and accepts it when it holds the archive of history
// want_file_disk under the release folder: then current_disk = that entry's disc, 1. Else 0,
// and the log gets a line for each folder the look read, saying why it was not taken (no such
// folder, no identity file and no release folder, another release, another disc of the set and
// its number, ...), or that no disc is in the drive. One call is one look: once per Next.
int UTIL_verify_disk();

// Ejects the known disc when eject is set (dvd_path is emptied); returns the disc, numbered from
// 0, that holds the archive of history want_file_disk.
int UTIL_switch_disk(int eject);

// Forgets the disc, its release name and the directory read from it (for a new run); a read
// under way is left behind.
void dvd_forget_disc();
