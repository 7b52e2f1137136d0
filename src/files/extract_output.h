// What the zip and 7z extractors share: the checks that keep a hostile archive inside its
// target folder, and the writer that puts each extracted file beside its target and renames it
// over the old one only once every byte is written, so a full disk, a damaged entry or a crash
// never leaves a truncated file where a good one stood.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <set>
#include <string>

// An entry name may be written below the target folder: not empty, not absolute, no ".."
// component, no '\\' (a Windows separator we would otherwise take for a name character).
bool archive_name_is_safe(const std::string& name);

// Remembers the links an archive has made, so that no later entry writes through one of them.
class archive_link_guard {
 public:
  // Whether a folder on the way to name (not name itself) is a link this archive made.
  bool passes_through_link(const std::string& name) const;
  void note_link(const std::string& name);
  // Whether the link text, taken from the link's own folder, stays inside the target folder.
  static bool target_stays_inside(const std::string& link_name, const std::string& text);

 private:
  std::set<std::string> links_;
};

// The process's umask, as the kernel shows it; read once and kept (the program never changes it).
mode_t process_umask();
// For tests that change the umask: the next process_umask reads it afresh.
void reread_umask_for_tests();

// Permission bits for a file the program makes: 0666 less the process umask.
mode_t default_file_mode();

// The permission bits of an unpacked file. Of an archive's mode only whether it marks the file
// executable (any of 0111) is taken: the rest is the user's, as for any file the program makes.
// 0666, or 0777 for an executable, less the umask; the owner always keeps read and write, so
// that what is installed for them is never beyond their reach. A mode from a mirror's archive
// can so never give other accounts write access to a file the user later runs, nor set-id bits.
mode_t unpacked_file_mode(bool executable);
// The permission bits of every folder the program makes for the user's installation or output
// (an archive's folder entry among them): 0777 less the umask, the owner's always kept, as for
// the files in it. A folder the program keeps to itself is made 0700 instead.
mode_t made_folder_mode();

// Why the last zip or 7z unpack on this thread failed, in words ("the data does not match its
// CRC", "the link could not be made: File name too long"), where its code alone does not say it;
// empty when the code says it all. Each unpack empties it when it starts. It may quote what a
// reader says of the archive: a log line shows it through log_text.
extern thread_local std::string unpack_failure_reason;
// Whether the last failed unpack on this thread failed by what the archive holds although its code
// is the system's, one that a local failure gives too: a link whose text the system refuses as too
// long (ENAMETOOLONG). Another copy of the archive may mend that, which no local failure allows.
extern thread_local bool unpack_failure_is_archives;
// Empties unpack_failure_reason and clears unpack_failure_is_archives: each unpack calls it when it
// starts.
void clear_unpack_failure();
// The failure of an unpack with code in words: unpack_failure_reason, else the code's own words.
std::string unpack_failure_words(int code);

// Writes one file under a temporary name in its target's folder; commit renames it into place.
// Every result is 0 or an errno.
class replace_writer {
 public:
  replace_writer() = default;
  replace_writer(const replace_writer&) = delete;
  replace_writer& operator=(const replace_writer&) = delete;
  ~replace_writer() { abort(); }

  int open(const std::string& target);
  int write(const void* data, size_t size);
  // Sets the mode and (when mtime is not null) the times, closes (checked), renames.
  int commit(mode_t mode, const time_t* mtime);
  // Drops the temporary file; the target is untouched.
  void abort();

 private:
  int fd_ = -1;
  std::string temp_, target_;
};

// For tests: called on the writing thread after each piece a replace_writer has written, with
// the file's target, so that a test can hold an unpack part way through its file.
extern std::atomic<void (*)(const std::string& target)> replace_writer_wrote_for_tests;

// Makes a symbolic link at target (replacing a file or link there) by creating it aside and
// renaming it into place. 0 or an errno.
int replace_with_symlink(const std::string& target, const std::string& text);
