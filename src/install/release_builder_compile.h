// Release builder, the work of one released file, run on the build's worker pool: the
// large-address-aware flag of a Windows program, the file's archive, the two sizes and the MD5.
// A task touches only its own fields, its source file and its archive, which it writes into the
// build's staging folder; the main thread takes the tasks back in scan order and does the rest
// there (release_builder.cpp): moving each archive onto its disc, the directory records, the
// disc split and every alert.
#pragma once

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

#include "runtime/worker_pool.h"

// The steps of one file's compile, in the order they run; a task stops at the first that fails.
// The last, changed, is the look that the source is still as it was before its archive was made:
// its size and MD5 must describe the bytes that went into the archive.
enum class compile_step { none, large_address_aware, hard_link, archive, archive_size, source_size, digest, changed };

// The place in the scan from which no file starts any more, shared by the tasks of one compile
// step: a file that fails ends the build there, since its alert stops the build before any file
// after it is taken, and an error on the main thread ends it at once (0). Tasks already under
// way are not affected. The largest place (no end yet) until then.
using compile_end = std::atomic<size_t>;

class compile_task : public UTL_work_task {
 public:
  // The file at place order of the scan; release_path is source less the source root, staging
  // the folder (ending with "/") the archive is written in, end the step's shared end, which
  // must outlive the task. Takes what it needs of the build's settings now, on the owner's
  // thread.
  compile_task(size_t order, const std::string& source, const std::string& release_path,
               const std::string& staging, compile_end& end);
  void do_it() override;
  // 0, or the failing step's error code (1 when it has none) with the step's name, or 1 with the
  // message of an exception that left do_it.
  int check_error(std::string& message) override;

  const size_t order;
  const std::string source, release_path;
  std::string staged;      // the archive as written in the staging folder, "" before it is made
  std::string suffix;      // ".zip", or ".7z" for an archive the disc installer asks for as 7z
  bool linked = false;     // the archive is a hard link to a prepared 7z beside the source
  int64_t archive_bytes = -1, source_bytes = -1;
  std::string sig;         // MD5 of the source, 32 lower-case hex digits
  compile_step failed = compile_step::none;
  int code = 0;            // error code of the failing step
  std::ostringstream log;  // the step's log lines, written out by the owner in scan order
  // A stop signal had come when its turn came, or the build had ended before its place:
  // nothing was done.
  bool dropped = false;

 private:
  void fail(compile_step step, int error) {
    failed = step;
    code = error;
  }
  void make_archive();
  void compile();
  // The build ends at this file: no file after it starts.
  void end_after_this();

  std::string staging;
  bool patch_exe;   // a Windows program: its large-address-aware flag is set first
  bool wants_7z;    // the disc installer asks for ".7z" at this path
  bool writes_7z;   // and this kind of build writes that 7z itself when none is prepared
  int (*digest)(const std::string& path, std::string& sig);
  compile_end& end;
};

// Whether the disc installer asks for this release path's archive as ".7z" (under "Global
// Scenery"; ".zip" everywhere else).
bool installers_ask_for_7z(const std::string& release_path);
