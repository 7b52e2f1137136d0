#include "install/web_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "files/error_codes.h"
#include "files/file_ops.h"
#include "files/size_bound.h"
#include "files/zip_archive.h"
#include "install/download_scheduler.h"
#include "install/file_decisions.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/newer_program_alerts.h"
#include "install/release_directory.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "platform/event_wait.h"
#include "runtime/background_job.h"
#include "runtime/frame_clock.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "runtime/slice_budget.h"

web_update_state web_update;

namespace {

int picked_mirror() {
  return stg.server_count > 0 && stg.server_pick >= 0 && stg.server_pick < stg.server_count ? stg.server_pick : 0;
}

// Moves the engine to stage. The update stage that the pages read, stg.dir_stage, follows from
// it here and nowhere else in the engine: a failure after the directory was read leaves it ready.
void enter(web_update_stage stage) {
  const web_update_stage was = web_update.stage;
  web_update.stage = stage;
  switch (stage) {
    case web_update_stage::fetch_directory: stg.dir_stage = dir_stage_fetch; break;
    case web_update_stage::read_directory: stg.dir_stage = dir_stage_read; break;
    case web_update_stage::failed:
      if (was == web_update_stage::fetch_directory || was == web_update_stage::read_directory)
        stg.dir_stage = dir_stage_failed;
      break;
    default: stg.dir_stage = dir_stage_ready; break;
  }
}

void fail(const std::string& why) {
  enter(web_update_stage::failed);
  web_update.failure = why;
  xer << "The update stopped: " << log_text(why) << "\n";
  xer.flush();
}

unsigned mirror_bit(int mirror) { return 1u << mirror; }

unsigned all_mirrors() { return stg.server_count > 0 ? (1u << stg.server_count) - 1 : 1u; }

// Points the fetch at another mirror than the one that failed, uniformly among those that have
// not failed since every mirror was last asked, so that a mirror serving a good directory is
// always reached before the attempts run out; one whose request cannot be sent is never picked.
// False when no mirror is left that can be asked.
bool pick_another_mirror(int failed) {
  web_update.directory_failed_round |= mirror_bit(failed);
  const unsigned askable = all_mirrors() & ~web_update.directory_unaskable;
  if (askable == 0) return false;
  unsigned open = askable & ~web_update.directory_failed_round;
  if (open == 0) {
    // Every mirror has failed once more: a new round, which starts elsewhere when it can.
    web_update.directory_failed_round = 0;
    open = askable & ~mirror_bit(failed);
    if (open == 0) open = askable;
  }
  int candidates[max_servers];
  int n = 0;
  for (int k = 0; k < max_servers; ++k)
    if (open & mirror_bit(k)) candidates[n++] = k;
  stg.server_pick = candidates[std::rand() % n];
  return true;
}

// A fetch that failed on the way: another mirror, after a wait that grows with every failure in
// a row. Unreachable mirrors are tried for as long as it takes: the user can quit meanwhile.
void directory_attempt_failed(int failed) {
  web_update.directory_retry.failed();
  pick_another_mirror(failed);
}

// A directory that arrived from mirror and could not be used, whether it failed to unpack or
// the reader refused it, is that mirror's fault: logged with the reason, and the next attempt
// goes to another mirror. True when they have kept arriving unusable and the update is given up:
// the caller then tells the user, once, naming the last mirror.
// When a mirror sent a directory of a newer format on the way, the release really is newer than
// this program: the newer-format alert, naming that directory, is the user's one alert, and the
// caller shows none (false).
bool directory_unusable(int mirror, const std::string& reason) {
  ++web_update.directory_unusable;
  xer << "WARNING: the release directory from " << log_text(server_name[mirror]) << " cannot be used: "
      << log_text(reason) << " (attempt " << web_update.directory_unusable << " of "
      << retry_attempts(stg.server_count) << ")\n";
  if (retry_given_up(web_update.directory_unusable, stg.server_count)) {
    fail("no mirror sent a release directory that could be used; the last was " + server_name[mirror]);
    if (web_update.newer_directory.empty()) return true;
    new_format(web_update.newer_directory);
    return false;
  }
  directory_attempt_failed(mirror);
  enter(web_update_stage::fetch_directory);
  return false;
}

void refuse_directory(int mirror, const std::string& why) {
  if (!directory_unusable(mirror, "it is refused: " + why)) return;
  __MACIBM_alert(0,
                 UTL_translate_string("The release information from this update server is "
                                      "damaged or unsafe, so nothing was changed."),
                 UTL_translate_string("Update server: ") + server_name[mirror], UTL_translate_string(why), "",
                 t_alert, "Zuzazuziv-e/utils", __LINE__);
}

// Whether writing the directory in the temporary folder failed for a reason of this computer's
// (no space, a quota, a folder it may not write), which no mirror can mend.
bool written_here_failed(int code) {
  return code == ENOSPC || code == EDQUOT || code == EACCES || code == EPERM || code == EROFS;
}

// The directory could not be saved or unpacked in the temporary folder: the update stops at once
// with the system's reason, as for a file's archive; no mirror is blamed, and none asked again.
void directory_not_written_here(bool unpacking_it, const std::string& file, int code) {
  fail("the release directory could not be written to " + file + ": " + error_str(code));
  const std::string error = UTL_translate_string("Error: ") + UTL_translate_string(error_str(code));
  if (unpacking_it)
    __MACIBM_alert(0, UTL_translate_string("The installer cannot extract a file."), error,
                   UTL_translate_string("Destination: ") + file, "", t_alert, "Zuzazuziv-e/utils", __LINE__);
  else
    __MACIBM_alert(0, UTL_translate_string("The installer cannot download a file."), error,
                   UTL_translate_string("Compressed File: ") + file, "", t_alert, "Zuzazuziv-e/utils", __LINE__);
}

// How long a step waits for the unpacking or the reading of the directory: a small release's
// is done by then, in the step that started it.
int job_wait_ms() { return slice_budget(web_update_slice_seconds).milliseconds_left(); }

// The directory archive is unpacked on a thread of its own: a release of a hundred thousand
// files has a directory of many megabytes. The job works on this alone; the outcome is acted on
// by the main thread, as if the unpack had been done there.
struct directory_unpack {
  std::string archive, folder;
  int mirror = 0;
  std::string refused;  // why the archive is refused: it holds more than a file directory.txt
  int code = 0;
  std::ostringstream log;
};
std::unique_ptr<directory_unpack> unpacking;
// Declared after what its work uses, so that it is destroyed (and waited for) first.
background_job unpack_job;

void unpack_directory(directory_unpack* job) {
  thread_log_capture capture(&job->log);
  std::vector<std::string> names;
  int code = zip_entry_names(job->archive, &names);
  if (code == 0 && (names.size() != 1 || names[0] != "directory.txt")) {
    delete_file(job->archive);
    job->refused = "the archive holds more than directory.txt";
    return;
  }
  // A directory left from an earlier run must not be read should this unpack fail half way.
  const std::string unpacked = job->folder + "directory.txt";
  delete_file(unpacked);
  if (code == 0) code = zip_to_file(job->archive, job->folder, nullptr, 0, unlisted_size_bound);
  delete_file(job->archive);
  job->code = code;
  // Only a regular file is read: a link would be followed to whatever it names, or to nothing.
  struct stat st;
  if (code == 0 && (lstat(unpacked.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
    if (S_ISDIR(st.st_mode)) recursive_delete_folder(unpacked);
    else delete_file(unpacked);
    job->refused = "the archive's directory.txt is no regular file";
  }
}

void directory_unpacked() {
  std::unique_ptr<directory_unpack> job = std::move(unpacking);
  xer << job->log.str();
  if (!unpack_job.escaped().empty()) {
    xer << "WARNING: unpacking " << log_text(job->archive) << " failed: " << log_text(unpack_job.escaped()) << "\n";
    job->code = err_zip_read;
  }
  if (!job->refused.empty()) {
    refuse_directory(job->mirror, job->refused);
    return;
  }
  if (written_here_failed(job->code)) {
    directory_not_written_here(true, job->folder + "directory.txt", job->code);
    return;
  }
  if (job->code != 0) {
    // The archive was the mirror's: the alert names the mirror and the archive there, not the
    // temporary copy, which is gone by the time the user reads it.
    if (directory_unusable(job->mirror, "its archive cannot be unpacked: " + error_str(job->code))) {
      __MACIBM_alert(0, UTL_translate_string("The installer cannot extract a file."),
                     fill_placeholders(UTL_translate_string("Error: %1:message%."),
                                       {UTL_translate_string(error_str(job->code))}),
                     UTL_translate_string("Update server: ") + server_name[job->mirror],
                     UTL_translate_string("Compressed File: ") + server_path[job->mirror] + "directory.txt.zip",
                     t_alert, "Zuzazuziv-e/utils", __LINE__);
    }
    return;
  }
  web_update.directory_retry.succeeded();
  web_update.directory_mirror = job->mirror;
  enter(web_update_stage::read_directory);
  // The directory is read in the next step, without waiting for a frame.
  platform_wake_wait();
}

void fetch_directory() {
  if (unpacking) {
    if (unpack_job.finished(job_wait_ms())) directory_unpacked();
    return;
  }
  if (!web_update.directory_retry.due()) return;
  const int pick = picked_mirror();
  const std::string archive = temp_path + "directory.txt.zip";
  int r = http.net_check(directory_http_slot, server_name[pick], server_path[pick] + "directory.txt.zip", archive,
                         unlisted_size_bound);
  if (r == transfer_running) return;
  if (r == transfer_failed) {
    const http_outcome& outcome = http.last_outcome[directory_http_slot];
    if (outcome.kind == http_outcome::local_file) {
      directory_not_written_here(false, archive, outcome.os_error);
      return;
    }
    if (outcome.kind != http_outcome::refused_request) {
      directory_attempt_failed(pick);
      return;
    }
    // Asking again would be refused again: the next mirror is asked at once, and this one not
    // any more in this update.
    web_update.directory_unaskable |= mirror_bit(pick);
    if (!pick_another_mirror(pick)) fail("no mirror's release directory could be asked for");
    return;
  }
  unpacking = std::make_unique<directory_unpack>();
  unpacking->archive = archive;
  unpacking->folder = temp_path;
  unpacking->mirror = pick;
  unpack_job.start([job = unpacking.get()] { unpack_directory(job); });
  if (unpack_job.finished(job_wait_ms())) directory_unpacked();
}

void read_fetched_directory() {
  int r = read_directory_step(temp_path + "directory.txt",
                              UTL_translate_string("Scanning directory text file to see if you already "
                                                   "have Skyrill installed..."),
                              job_wait_ms());
  if (r == directory_read_pending) return;
  if (r == directory_read_ok) {
    enter(web_update_stage::scan);
    web_update.scan_cursor = 0;
    web_update.scan_progress = 0;
    web_update.summing = false;
  } else if (r == directory_read_refused) {
    refuse_directory(web_update.directory_mirror, "the list of files is damaged, or an entry names an unsafe path");
  } else {
    // Another mirror may still serve the release this program reads; if none does, the alert
    // names the newer directory.
    const int mirror = web_update.directory_mirror;
    web_update.newer_directory = "http://" + server_name[mirror] + server_path[mirror] + "directory.txt.zip";
    directory_unusable(mirror, "its header names a newer format than this program reads");
  }
}

// The next frame comes at once when a step left work in slices: it has nothing else to wake it.
void more_to_do() { platform_wake_wait(); }

}  // namespace

void web_update_begin() {
  web_update_stop_search();
  web_update = web_update_state{};
  enter(web_update_stage::fetch_directory);
}

void web_update_read_directory_again() { enter(web_update_stage::read_directory); }

void web_update_directory_step() {
  switch (web_update.stage) {
    case web_update_stage::fetch_directory: fetch_directory(); break;
    case web_update_stage::read_directory: read_fetched_directory(); break;
    default: break;
  }
}

bool web_update_unpacking_directory() { return unpacking != nullptr; }

void web_update_stop_search() {
  if (unpacking) {
    // The archive is fetched again when the search goes on.
    unpack_job.wait();
    xer << unpacking->log.str();
    unpacking.reset();
  }
  cancel_directory_read();
  checksum_directory_kill();
}

void web_update_scan_step() {
  if (web_update.stage != web_update_stage::scan) return;
  slice_budget budget(web_update_slice_seconds);
  if (!web_update.summing) {
    if (!checksum_directory(web_update.scan_cursor, web_update.scan_progress)) return;
    // The cells installed are wanted, then the sizes are summed, in the steps that follow.
    start_disk_sizes(true);
    web_update.summing = true;
  }
  if (!disk_sizes_step(budget)) {
    more_to_do();
    return;
  }
  web_update.summing = false;
  enter(web_update_stage::decide);
}

void web_update_install_step() {
  switch (web_update.stage) {
    case web_update_stage::decide: {
      if (!web_update.setting_up) {
        start_web_install();
        web_update.setting_up = true;
      }
      const int ready = continue_web_install(web_update_slice_seconds);
      if (ready == setup_more) {
        more_to_do();
        return;
      }
      web_update.setting_up = false;
      if (ready == setup_failed) {
        fail("another installer is updating the installation, the update was cancelled at the question, "
             "or a folder could not be made");
        return;
      }
      enter(web_update_stage::download);
      break;
    }
    case web_update_stage::download: {
      if (grab_files() == grab_more_to_do) return;
      leave_web_install();
      if (next.all_done && !stg.install_problem) enter(web_update_stage::done);
      else fail("not every file could be installed");
      break;
    }
    default: break;
  }
}

web_update_stage web_update_step() {
  switch (web_update.stage) {
    case web_update_stage::fetch_directory:
    case web_update_stage::read_directory: web_update_directory_step(); break;
    case web_update_stage::scan: web_update_scan_step(); break;
    case web_update_stage::decide:
    case web_update_stage::download: web_update_install_step(); break;
    case web_update_stage::done:
    case web_update_stage::failed: break;
  }
  return web_update.stage;
}

web_update_stage web_update_run(double limit_seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_seconds);
  web_update_begin();
  for (;;) {
    const int cursor_before = next.file_cursor;
    const float done_before = next.kb_done;
    web_update_stage stage = web_update_step();
    if (stage == web_update_stage::done || stage == web_update_stage::failed) return stage;
    if (std::chrono::steady_clock::now() > give_up) {
      leave_web_install();
      web_update_stop_search();
      fail("it took longer than " + std::to_string(static_cast<int>(limit_seconds)) + " seconds");
      return web_update.stage;
    }
    xtim.xtim_update();
    // Transfers mark their sockets for the wait, so it ends as soon as data comes; the scan's
    // workers need no frames, only a short look now and then. A step that finished a file goes
    // straight on, since the slot it freed has no transfer to wake the wait yet.
    if (stage == web_update_stage::scan) platform_wait_for_events(1);
    else if (next.file_cursor == cursor_before && next.kb_done == done_before) platform_wait_for_events(17);
  }
}
