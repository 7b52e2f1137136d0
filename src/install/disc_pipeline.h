// The disc install's copy-and-unpack pipeline. Each file's archive is copied from the disc by a
// one-thread pool (one reader keeps the drive streaming) into the installation's staging folder,
// then unpacked, checked against the release's MD5 and moved into place by a pool with one
// thread per processor. The install screen calls install_files once per frame; nothing in it
// waits, so the frames keep running. Files are taken in directory order, and the pipeline stops
// at the first file to install that lies on another disc.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "install/archive_install.h"
#include "runtime/worker_pool.h"

// One file's copy (phase 0, on the copy pool) and unpack (phase 1, on the unpack pool).
class dvd_unpack_task : public UTL_work_task {
 public:
  // Paths of history index's newest version; the archive is copied into staging, the held
  // staging folder, and unpacked in a folder of the task's own made inside it.
  dvd_unpack_task(int index, const held_folder& staging);
  void do_it() override;
  int check_error(std::string& message) override;

  int32_t index;
  int32_t phase = 0;     // 0 before the copy, 1 after it
  std::string src_path;  // dvd_path + install_name + "/" + release path + suffix
  std::string tmp_path;  // staging folder + sig_want + "_" + index + suffix, as the user reads it
  std::string tmp_work;  // the same archive through the held staging folder, for the work
  std::string dst_path;  // the file in the installation
  std::string err_msg;
  int32_t err_code = 0;

  bool copied = false;     // the archive reached the temporary folder
  std::string signature;   // the release's MD5 of the file
  std::string stage;       // name of the folder the archive is unpacked in, the task's own
  held_folder staging;     // the staging folder, held by the task itself for as long as it lives
  int64_t bytes = 0;       // the archive's size by the directory, for the queue's byte bound
  // The most the copy may take from the disc: the archive's listed size, with the margin a
  // download has (archive_size_bound); a longer archive is the disc's damage.
  uint64_t copy_bound = 0;
  uint64_t unpack_bound = 0;  // the most the unpack may write: the file's listed size
  std::ostringstream log;  // the workers' log lines, written by the main thread
};

// The pools; null while no disc install runs.
extern UTL_worker_threads* copy_pool;
extern UTL_worker_threads* unzip_pool;

enum { install_busy = 0, install_done = 1, install_other_disc = 2, install_failed = 3 };

// One step for the disc disk (numbered from 0) now in the drive: 0 busy, 1 every file done (the
// pools are gone), 2 the next file to install is on another disc (the pools are idle), 3 a file
// failed (install_files_get_error tells why; the other files go on). cursor is the caller's
// history index, 0 when the install step starts; it survives disc changes.
int install_files(int& cursor, int disk);

// Called on the main thread with the cursor as install_files goes to collect finished work: once
// after handing out the copies, once after moving the copied archives on to the unpackers; in
// tests only.
extern std::atomic<void (*)(int cursor)> install_files_collecting_for_tests;

// Cancel hook of the install screens: stops the unpacks under way at their next piece (their
// files stay as they were, not current and not reported as failed), waits for them and for a
// copy in progress (which is finished and passed on, so no file is lost between the pools), and
// deletes both pools. The wait for the copies has a bound, disc_copy_wait_ms: a copy the drive
// still holds then (a scratched disc, a disc that stopped answering) is left behind with its
// thread, the copies not begun go, the log says so, and install_files_left_copy_behind turns true
// for the rest of the run: the program then ends, since nothing can be read from that disc.
void install_files_kill();
enum { disc_copy_wait_ms = 3000 };
bool install_files_left_copy_behind();
// Called on the copy thread as a copy from the disc begins, with the archive; in tests only.
extern std::atomic<void (*)(const std::string& archive)> install_files_copying_for_tests;
// Called on the main thread when the cancel hook has asked the unpacks under way to stop and
// before it waits for them, in tests only.
extern std::atomic<void (*)()> install_files_stopping_for_tests;

// The last failure's message and code, handed over once: later calls give 0 and "".
int install_files_get_error(std::string& message);

// ".7z" for a file under "Global Scenery", else ".zip".
std::string suffix_for_file(int index);

// Where a disc holds no ".7z" archive that suffix_for_file asks for but a ".zip" of the same
// name (a set whose builder zipped the file), that one is taken: archive, a path ending in ".7z",
// becomes the ".zip" and the result is true. Anything else leaves archive as it is.
bool zip_stands_in(std::string& archive);

// The install step's start: takes the installation (hold_staging_folder, which removes what a
// killed run left in the staging folder) and makes the staging folder afresh. 0;
// err_installation_busy when another installer is updating the installation, or when something
// that is no folder has the staging folder's name (an alert said which, and nothing was touched);
// or the code of a folder that could not be made. dest_dir_path must exist.
int begin_disc_install();
// The install step's end (done, cancelled, or left): drains the pools and removes the staging
// folder with the archives in it, as leave_staging_folder does.
void leave_disc_install();

// Archives copied but not yet unpacked may take this many bytes of the destination volume at a
// time (one archive always may, however large). Tests lower it.
extern int64_t disc_queue_byte_limit;

// KB the pipeline needs on the destination volume beyond the installed files: the folders it
// makes that do not exist yet, and the archives waiting in the staging folder at most. The disk
// report adds it to the install total.
float disc_install_extra_kb();

// The two-button question shown before a disc or demo install is cancelled: 1 for the first
// button, 0 for the second, 3 when the window was closed (or Return pressed) without a press.
// The question and the notes come translated, the button labels in English (the screen shows
// them translated, the log names the one pressed as it is); file and line name the code that
// asks, for the log, as an alert's do (by default where the call stands). The shell draws it,
// through the hook the program's start installs (install_engine_hooks, wizard/program_start.h);
// with no hook installed the answer is 3, which no caller takes as permission to delete.
int abort_alert(std::string question, const char* first_label, std::string first_text, const char* second_label,
                std::string second_text, const char* file = __builtin_FILE(), int line = __builtin_LINE());
using abort_alert_hook = int (*)(std::string question, const char* first_label, std::string first_text,
                                 const char* second_label, std::string second_text, const char* file, int line);
void set_abort_alert(abort_alert_hook ask);
