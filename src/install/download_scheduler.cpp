#include "install/download_scheduler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "files/error_codes.h"
#include "install/archive_install.h"
#include "files/extract_output.h"
#include "files/file_ops.h"
#include "files/held_folder.h"
#include "files/paths.h"
#include "files/seven_zip.h"
#include "files/size_bound.h"
#include "files/zip_archive.h"
#include "install/file_decisions.h"
#include "install/folder_cleanup.h"
#include "runtime/conversions.h"
#include "runtime/frame_clock.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "net/retry_policy.h"
#include "platform/event_wait.h"
#include "platform/threads.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "runtime/slice_budget.h"
#include "runtime/worker_pool.h"

std::atomic<void (*)()> unpacks_stopping_for_tests{nullptr};

namespace {

// Where a download slot stands with its current file. The slot record of the installer state
// says which file a slot has and whether it is on; this is the fetch itself.
enum class fetch_phase {
  unprepared,  // no temporary archive made for this attempt yet
  fetching,    // the archive is made and the transfer is polled
  arrived,     // the archive is in, waiting for a free staging folder to be unpacked in
  waiting,     // the last attempt failed; the next one starts at retry_at
};

struct download_slot {
  fetch_phase phase = fetch_phase::unprepared;
  // The mirror the slot fetches from: a mirror picked on the page applies to the next file,
  // and a failed fetch moves the slot to another mirror.
  int mirror = 0;
  int64_t retry_at = 0;  // platform clock, microseconds
  // The request for the slot's file from its mirror and the request's leaf, made once per file
  // and mirror rather than on every pass (a pass runs thousands of times a second).
  int request_history = -1, request_mirror = -1;
  std::string request, request_leaf;
};

// A file whose archive arrived but did not unpack to the release's file: fetched again, from
// another mirror, by the next free slot once its wait is over.
struct refetch {
  int history;
  int mirror;
  int64_t at;  // platform clock, microseconds
};

// Where the install step's set-up stands: it decides a model of many thousands of files and
// makes their folders, which the frames must not wait for, so it runs in slices.
enum class setup_phase { idle, cells, deciding, folders, staging, ready, failed };

// What the scheduler keeps through one install step; start_web_install begins it afresh.
struct scheduler_state {
  setup_phase setup = setup_phase::idle;
  download_slot slots[download_slot_count];
  // slot_archive_path of each slot, for this install step.
  std::string slot_archives[download_slot_count];
  // Failed fetches of each history in this install step, and when it may be tried again.
  std::map<int, retry_state> failures;
  std::deque<refetch> refetches;
  // Files given up after every attempt: the request and the last reason, for the closing alert.
  std::vector<std::pair<std::string, std::string>> unfetchable;
  // The staging subfolders free for an unpack (see stage_count).
  std::vector<int> free_stages;
  // Each staging subfolder, held from when the step made it inside the held staging folder.
  held_folder stages[2 * download_slot_count];
  // KB of the archives that arrived and are being unpacked, for the progress display.
  float unpacking_kb = 0;
  // Files unpacked on a pool thread in this update, for the closing log line.
  int unpacked_on_workers = 0;
  // Whether the staging folders and the emptied folders were handed to the pool for removal,
  // once the list was done, and whether that is done.
  bool cleanup_started = false;
  bool cleanup_done = false;
  // Whether the directory lists sizes, which bound each file's download and unpack.
  bool lists_sizes = false;
};
scheduler_state sched;

// The most a file's archive may be, and the most its unpack may write, by the directory's sizes.
uint64_t archive_bound(const file_version_struct& v) { return archive_size_bound(v, sched.lists_sizes); }
uint64_t unpack_bound(const file_version_struct& v) {
  return sched.lists_sizes ? listed_size_bound(v.unz_size) : no_size_bound;
}

// The slot's request for history h from its mirror.
const std::string& slot_request(int slot, int h) {
  download_slot& me = sched.slots[slot];
  if (me.request_history != h || me.request_mirror != me.mirror) {
    me.request = server_path[me.mirror] + sim_info[h].back().path + ".zip";
    me.request_leaf = leaf_of(me.request);
    me.request_history = h;
    me.request_mirror = me.mirror;
  }
  return me.request;
}

// A slot hands its arrived archive to the pool and goes on with its next file; each unpack under
// way has a staging subfolder (and an archive name) of its own, from this many.
constexpr int stage_count = 2 * download_slot_count;
static_assert(stage_count == sizeof sched.stages / sizeof sched.stages[0], "a held folder for every stage");
std::string stage_name(int stage) { return std::to_string(stage); }
std::string stage_archive(int stage) { return temp_path + "unpacking" + std::to_string(stage) + ".zip"; }

// Unpacking and checking an archive is the long part of installing a file (a scenery file can
// be hundreds of megabytes), so it runs on this pool while the main thread keeps the transfers
// and the window going.
UTL_worker_threads* unpack_workers = nullptr;
const std::thread::id main_thread_id = std::this_thread::get_id();
// Set while the step waits for its pool (Quit, Back, Cancel, a stop of the update): every unpack
// under way ends at its next piece, so that no wait lasts longer than that, whatever an archive
// makes a worker do. Clear again once the pool is gone, before any new unpack can start.
std::atomic<bool> unpacks_stop{false};

// The main thread's share: the same report, log lines and problem flag whether the file was
// unpacked here or on a worker.
void report_unpack(const unpack_result& r, const std::string& archive,
                   const std::string& destination, const std::string& signature) {
  if (r.code != 0 && (signature.empty() || (is_local_write_error(r.code) && !r.archives_fault))) {
    stg.install_problem = 1;
    __MACIBM_alert(0, UTL_translate_string("The installer cannot extract a file."),
                   UTL_translate_string("Error: ") + UTL_translate_string(error_str(r.code)),
                   UTL_translate_string("Compressed File: ") + archive,
                   UTL_translate_string("Destination: ") + destination, t_alert,
                   "Zuzazuziv-e/utils", __LINE__);
  }
  if (stg.log_actions) {
    const std::string shown = log_text(destination);
    xer << "EXPANDING file " << shown << ", with result=" << r.code << ".\n";
    xer << "CHMODING  file " << shown << ", with result=" << r.chmod_code << ".\n";
  }
}

// A worker's share of the list: unpacking a file's archive, checking it and moving it into
// place; deleting a file the release marks as gone; and at the end removing the staging folders.
// The last two are here because freeing a file's or a folder's blocks can keep the disk busy for
// milliseconds, which the frames must not wait for.
class file_task : public UTL_work_task {
 public:
  enum class kind { unpack, deletion, cleanup };
  // Unpacks the archive of stage, writing at most max_bytes, and installs the file at destination.
  file_task(int history, int mirror, int stage, std::string destination, std::string signature,
            uint64_t max_bytes)
      : what(kind::unpack), history(history), mirror(mirror), stage(stage),
        archive(stage_archive(stage)), destination(std::move(destination)),
        signature(std::move(signature)), max_bytes(max_bytes) {
    // Held by the task itself: the unpack goes to the stage folder the step made, for as long as
    // the task lives. Without the hold the unpack fails and says so.
    sched.stages[stage].share(&into);
  }
  // Deletes the installed file of history, at doomed.
  file_task(int history, std::string doomed)
      : what(kind::deletion), history(history), mirror(-1), stage(-1),
        destination(std::move(doomed)), max_bytes(0) {}
  // Removes the held staging folder with its stage folders, then the folders of emptied; a
  // hundred thousand files can leave thousands of folders to list.
  explicit file_task(std::set<std::string> emptied)
      : what(kind::cleanup), history(-1), mirror(-1), stage(-1), destination(staging_folder()),
        max_bytes(0), emptied(std::move(emptied)) {}
  void do_it() override {
    thread_log_capture capture(&log);
    on_worker = std::this_thread::get_id() != main_thread_id;
    switch (what) {
      case kind::unpack: {
        unpack_limits limits(max_bytes);
        limits.stop = &unpacks_stop;
        result = install_from_archive(archive, destination, signature, limits, into);
        break;
      }
      case kind::deletion: result.code = delete_file(destination); break;
      case kind::cleanup:
        result.code = remove_held_staging_folder();
        remove_emptied_folders(emptied);
        break;
    }
  }
  int check_error(std::string& message) override {
    message = escaped;
    return escaped.empty() ? 0 : 1;
  }

  const kind what;
  const int history, mirror, stage;
  const std::string archive, destination, signature;
  const uint64_t max_bytes;  // what an unpack may write
  held_folder into;  // the stage folder, for an unpack
  const std::set<std::string> emptied;
  unpack_result result;
  std::ostringstream log;  // the worker's log lines, written to the log by the main thread
  bool on_worker = false;
};

UTL_worker_threads& workers() {
  if (!unpack_workers) {
    unpack_workers =
        new UTL_worker_threads(std::min<int>(stage_count, platform_processor_count()), stage_count);
    // The main thread frees the stage of a finished unpack and hands out the next archive at
    // once, not at its next frame.
    unpack_workers->wake_owner(UTL_worker_threads::wake::each_task);
  }
  return *unpack_workers;
}

// The worker deleted the file; the main thread logs how it went and notes it in the model. It
// does not delete again: even for a file already gone, unlink waits for the folder's lock, which
// the workers hold while they move files into place beside it.
// A task that died before it could delete leaves the delete to the main thread.
void finish_delete(const file_task& task) {
  xer << task.log.str();
  if (!task.escaped.empty())
    delete_installed_file(task.history, deleted_files, "now we want to nuke a file: ");
  else
    note_installed_file_delete(task.history, task.result.code, deleted_files, "now we want to nuke a file: ");
}

// The next finished task, or null.
std::unique_ptr<file_task> next_finished_task() {
  if (!unpack_workers) return nullptr;
  UTL_work_task* done = unpack_workers->check_retired_tasks();
  if (!done) return nullptr;
  std::unique_ptr<file_task> task(static_cast<file_task*>(done));
  std::string message;
  if (task->check_error(message)) {
    // The task died before it could say how the file went; treat it as a damaged archive.
    const bool unpack = task->what == file_task::kind::unpack;
    xer << "WARNING: " << (unpack ? "unpacking " : "deleting ") << log_text(unpack ? task->archive : task->destination)
        << " failed: " << log_text(message) << "\n";
    task->result.code = err_zip_read;
  }
  if (task->what == file_task::kind::unpack) sched.free_stages.push_back(task->stage);
  return task;
}

// Waits for every task under way: for leaving the install step. A file a worker had already
// checked and placed stays (it is whole and right), a deleted file is noted; nothing else of
// theirs is left behind.
// An unpack stopped on the way is no failure of its file's: it is neither reported nor counted,
// and the file stays as it was, not current, for the next run to fetch.
void drain_unpacks() {
  if (!unpack_workers) return;
  unpacks_stop = true;
  if (auto stopping = unpacks_stopping_for_tests.load()) stopping();
  while (UTL_work_task* done = unpack_workers->wait_retired_tasks()) {
    std::unique_ptr<file_task> task(static_cast<file_task*>(done));
    if (task->what == file_task::kind::deletion) {
      finish_delete(*task);
      continue;
    }
    xer << task->log.str();
    if (task->what != file_task::kind::unpack) continue;
    sched.free_stages.push_back(task->stage);
    if (task->result.code == ECANCELED)
      xer << "Unpacking " << log_text(task->destination) << " stopped: the install step is left.\n";
  }
  sched.unpacking_kb = 0;
  delete unpack_workers;
  unpack_workers = nullptr;
  unpacks_stop = false;
}


// The temporary archive is made afresh and exclusively for each fetch, so that nothing planted
// or left behind under its name is written through.
int prepare_archive(int slot) {
  std::string path = slot_archive_path(slot);
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// Another mirror, biased towards the first entries of the list. With more than one mirror the
// one that just failed is not picked again at once, so a mirror serving a bad file cannot take
// every retry.
int repick_mirror(int failed) {
  int count = stg.server_count > 0 ? stg.server_count : 1;
  int pick = biased_mirror_pick(count, std::rand() * (1.0 / 2147483648.0));
  if (count > 1 && pick == failed) pick = (pick + 1) % count;
  return pick;
}

void cancel_transfers() {
  drain_unpacks();
  for (int i = 0; i < download_slot_count; ++i) {
    http.cancel(download_http_slot(i));
    unlink(slot_archive_path(i).c_str());
    sched.slots[i].phase = fetch_phase::unprepared;
  }
  sched.refetches.clear();
}

// Ends the update: the reason has been shown; the wizard sees install_problem.
void stop_update() {
  stg.install_problem = 1;
  cancel_transfers();
}

// One alert for every file given up in this update, shown once the rest is installed: the first
// four by name, and past four the count of them all. The update then ends as stopped, so the
// wizard does not call it complete.
void report_unfetchable() {
  constexpr size_t named = 4;
  const size_t count = sched.unfetchable.size();
  std::string files = sched.unfetchable.front().first;
  for (size_t i = 1; i < count && i < named; ++i) files += ", " + sched.unfetchable[i].first;
  // The count is always above four, so the text needs no singular.
  if (count > named)
    files += ", ... (" +
             fill_placeholders(UTL_translate_string("%1:number% files in all"), {std::to_string(count)}) + ")";
  __MACIBM_alert(0, UTL_translate_string("The installer cannot download a file."),
                 UTL_translate_string("Error: ") + UTL_translate_string(sched.unfetchable.front().second),
                 UTL_translate_string("Compressed File: ") + files, "", t_alert,
                 "Zuzazuziv-e/utils", __LINE__);
  stop_update();
}


void adjust_streams(int slot) {
  float now = xtim.elapsed;
  float elapsed = now - next.start_time;
  float rate = (next.kb_done + next.kb_partial) / (elapsed > 1 ? elapsed : 1);
  int wanted = effective_stream_count();
  if (wanted == 0)
    wanted = rate > 200 ? 9 : rate > 150 ? 8 : rate > 100 ? 6 : rate > 50 ? 4 : 2;
  int active = 0;
  for (int i = 0; i < download_slot_count; ++i) active += next.slot_active[i] != 0;
  if (active < wanted) {
    for (int i = 0; i < download_slot_count; ++i) {
      if (!next.slot_active[i]) {
        next.slot_active[i] = 1;
        next.slot_ready[i] = 1;
        break;
      }
    }
  }
  if (wanted < active)
    next.slot_active[slot] = 0;
  else
    next.slot_ready[slot] = 1;
}

// The transfer's received fraction: -0.01 while the server has not given a length.
float transfer_fraction(int slot) {
  const down_class* t = http.slots[download_http_slot(slot)];
  if (!t) return 0;
  if (t->content_length < 0) return -0.01f;
  if (t->content_length == 0) return 1;
  return static_cast<float>(static_cast<double>(t->bytes_written) / t->content_length);
}

// Counts a failed attempt at history h from mirror, logged: true when the file is given up
// (every attempt used), else *retry_at is when the next attempt may start. The log gives reason;
// the alert for a file given up shows shown, when given, instead (a text it can translate).
bool count_failure(int h, int mirror, const std::string& request, const std::string& reason, int64_t* retry_at,
                   const std::string& shown = std::string()) {
  stg.download_error = 1;
  failed_file_path = request;
  retry_state& tries = sched.failures[h];
  tries.failed();
  xer << "WARNING: " << log_text(request) << " from " << log_text(server_name[mirror]) << ": " << log_text(reason)
      << " (attempt "
      << tries.failures << " of " << retry_attempts(stg.server_count) << ")\n";
  if (retry_given_up(tries.failures, stg.server_count)) {
    xer << "WARNING: giving up on " << log_text(request) << ": " << log_text(reason) << "\n";
    sched.unfetchable.emplace_back(request, shown.empty() ? reason : shown);
    return true;
  }
  *retry_at = tries.retry_at;
  return false;
}

// A failed attempt at the slot's file: the same slot tries the same file again from another
// mirror after a wait; the cursor stays where it is, so no other slot gets this file or one
// already handed out. True when the file is given up (every attempt used); the alert then shows
// shown, when given, instead of the log's reason.
bool note_failed_fetch(int slot, int h, const std::string& reason, const std::string& shown = std::string()) {
  download_slot& me = sched.slots[slot];
  int64_t retry_at = 0;
  if (count_failure(h, me.mirror, slot_request(slot, h), reason, &retry_at, shown)) {
    me.phase = fetch_phase::unprepared;
    return true;
  }
  me.mirror = repick_mirror(me.mirror);
  stg.server_pick = me.mirror;
  me.phase = fetch_phase::waiting;
  me.retry_at = retry_at;
  return false;
}

// An unpack is back from the pool. A file that did not come out right is fetched again later
// (another mirror, after the wait), unless every attempt is used.
void finish_unpack(std::unique_ptr<file_task> task) {
  const int h = task->history;
  file_version_struct& v = sim_info[h].back();
  sched.unpacking_kb -= v.zip_size;
  xer << task->log.str();
  sched.unpacked_on_workers += task->on_worker;
  report_unpack(task->result, task->archive, task->destination, task->signature);
  if (task->result.code == 0) {
    v.sig_have = v.sig_want;
    v.is_current = 1;
    next.kb_done += v.zip_size;
    next.kb_installed += v.unz_size;
    return;
  }
  if (stg.install_problem) {
    cancel_transfers();
    return;
  }
  const int code = task->result.code;
  int64_t retry_at = 0;
  const std::string& why = task->result.reason;
  if (count_failure(h, task->mirror, server_path[task->mirror] + v.path + ".zip", why.empty() ? error_str(code) : why,
                    &retry_at, error_str(code)))
    return;
  const int mirror = repick_mirror(task->mirror);
  stg.server_pick = mirror;
  sched.refetches.push_back({h, mirror, retry_at});
}

// Hands the slot's arrived archive to the pool, when a staging folder is free: true when the
// slot is free for its next file.
bool hand_over(int slot, int h) {
  if (sched.free_stages.empty()) return false;
  const int stage = sched.free_stages.back();
  if (rename(slot_archive_path(slot).c_str(), stage_archive(stage).c_str()) != 0) {
    // The archive is gone or cannot be moved: fetch it again.
    const int err = errno;
    sched.slots[slot].phase = fetch_phase::unprepared;
    return note_failed_fetch(slot, h, error_str(err));
  }
  sched.free_stages.pop_back();
  const file_version_struct& v = sim_info[h].back();
  sched.unpacking_kb += v.zip_size;
  workers().enqueue_task(
      new file_task(h, sched.slots[slot].mirror, stage, local_path_of(v), v.sig_want, unpack_bound(v)));
  sched.slots[slot].phase = fetch_phase::unprepared;
  return true;
}

// One step of the slot's file: true when the slot is finished with it (installed, or given
// up after every attempt).
bool fetch_step(int slot, int h) {
  file_version_struct& v = sim_info[h].back();
  download_slot& me = sched.slots[slot];
  stg.current_action = 1;
  if (me.phase == fetch_phase::arrived) return hand_over(slot, h);
  const std::string& request = slot_request(slot, h);
  const std::string& archive = sched.slot_archives[slot];
  if (me.phase != fetch_phase::fetching) {
    if (int code = prepare_archive(slot)) {
      __MACIBM_alert(0, UTL_translate_string("The installer cannot download a file."),
                     UTL_translate_string("Error: ") + UTL_translate_string(error_str(code)),
                     UTL_translate_string("Compressed File: ") + archive, "", t_alert,
                     "Zuzazuziv-e/utils", __LINE__);
      stop_update();
      return false;
    }
    me.phase = fetch_phase::fetching;
  }
  int result = http.net_check(download_http_slot(slot), server_name[me.mirror], request, archive, archive_bound(v));
  if (result == transfer_running) {
    stg.file_progress = transfer_fraction(slot);
    next.kb_partial += stg.file_progress * v.zip_size;
    return false;
  }
  if (result == transfer_finished) {
    stg.download_error = 0;
    me.phase = fetch_phase::arrived;
    return hand_over(slot, h);
  }
  const http_outcome& outcome = http.last_outcome[download_http_slot(slot)];
  if (outcome.kind == http_outcome::local_file) {
    // The archive could not be written here (a full disk, a quota, no permission): no mirror can
    // mend that, so the update stops at once with the system's reason.
    __MACIBM_alert(0, UTL_translate_string("The installer cannot download a file."),
                   UTL_translate_string("Error: ") + UTL_translate_string(error_str(outcome.os_error)),
                   UTL_translate_string("Compressed File: ") + archive, "", t_alert,
                   "Zuzazuziv-e/utils", __LINE__);
    stop_update();
    return false;
  }
  // A mirror sending more than the release lists is not to be believed: the file comes from
  // another, as after any failed download.
  if (outcome.kind == http_outcome::too_large)
    return note_failed_fetch(slot, h, "the server sent more than the release lists");
  if (outcome.kind == http_outcome::refused_request) {
    // Nothing was sent, and the same request would be refused again: another mirror, at once.
    if (note_failed_fetch(slot, h, "the request holds a control character, so it was not sent")) return true;
    me.retry_at = 0;
    return false;
  }
  if (outcome.kind == http_outcome::refused_reply)
    return note_failed_fetch(slot, h, "the answer came in a form this installer does not read");
  // When every mirror answers so, the alert says what the status means, not that a download
  // failed.
  if (outcome.kind == http_outcome::http_error && outcome.status_code == 404)
    return note_failed_fetch(slot, h, "the server does not have the file (404 Not Found)",
                             "the servers do not have this file (HTTP status 404, Not Found)");
  return note_failed_fetch(slot, h, "the download failed");
}

void note_folders_of_absent_gone_file(const file_version_struct& v) {
  std::string local = local_path_of(v);
  std::string folder = local.substr(0, local.rfind('/') + 1);
  while (folder.size() > dest_dir_path.size()) {
    deleted_files.insert(folder);
    folder = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1);
  }
}

}  // namespace

int biased_mirror_pick(int count, double u) {
  if (count <= 1 || !(u >= 0)) return 0;
  int pick = static_cast<int>(count * std::pow(u, 1.5));
  if (pick > count - 1) pick = count - 1;
  return pick < 0 ? 0 : pick;
}

std::string slot_archive_path(int slot) { return temp_path + int_text(slot) + ".zip"; }

bool is_local_write_error(int code) {
  switch (code) {
    case ENOSPC: case EDQUOT: case EACCES: case EPERM: case EROFS: case EFBIG: case EIO:
    case ENAMETOOLONG: case EMFILE: case ENFILE: case ENOTDIR: case EISDIR: case EEXIST:
      return true;
    default:
      return false;
  }
}

int extract_and_delete_file(const std::string& archive, const std::string& destination,
                            const std::string& signature) {
  // The archive is unpacked aside and only the file it should hold, once checked, replaces the
  // installed one: a wrong or damaged archive never touches the installation. The folder it is
  // unpacked in is made in the held staging folder and held in turn. When the staging folder is
  // refused (something not a folder at its name), nothing there is touched.
  const bool step_holds_it = held_staging_folder().held();
  std::string here;
  held_folder stage;
  int code = make_staging_folder();
  if (code == 0) code = make_stage_folder(held_staging_folder(), "here", &stage, &here);
  unpack_result r;
  if (code == 0) {
    // One file with no listing at hand: nothing bounds it but the disk.
    r = install_from_archive(archive, destination, signature, no_size_bound, stage);
    held_staging_folder().remove_held_inside(here, stage);
  } else {
    r.code = code;
    delete_file(archive);
  }
  report_unpack(r, archive, destination, signature);
  // An update's staging folder stays for the update; one made for this file alone goes when empty.
  if (!step_holds_it) let_go_staging_folder();
  return r.code;
}

int grab_files() {
  int count = static_cast<int>(sim_info.size());
  next.kb_partial = 0;
  bool any_active = false;
  for (int i = 0; i < download_slot_count; ++i) any_active = any_active || next.slot_active[i];
  if (!any_active) {
    next.slot_active[0] = 1;
    next.slot_ready[0] = 1;
  }

  while (std::unique_ptr<file_task> task = next_finished_task()) {
    switch (task->what) {
      case file_task::kind::unpack: finish_unpack(std::move(task)); break;
      case file_task::kind::deletion: finish_delete(*task); break;
      case file_task::kind::cleanup: xer << task->log.str(); break;
    }
    if (stg.install_problem) return stg.install_problem;
  }
  next.kb_partial += sched.unpacking_kb;
  const int64_t now = platform_microseconds();
  for (int i = 0; i < download_slot_count && !stg.install_problem; ++i) {
    if (!next.slot_active[i]) continue;
    const bool idle = next.slot_ready[i] || next.slot_file[i] >= count;
    if (idle && !sched.refetches.empty() && sched.refetches.front().at <= now) {
      // A file to fetch again comes before the rest of the list.
      next.slot_file[i] = sched.refetches.front().history;
      sched.slots[i] = download_slot{};
      sched.slots[i].mirror = sched.refetches.front().mirror;
      sched.refetches.pop_front();
    } else if (next.slot_ready[i]) {
      next.slot_file[i] = next.file_cursor;
      next.file_cursor = std::min(count, next.file_cursor + 1);
      sched.slots[i] = download_slot{};
      sched.slots[i].mirror = stg.server_count > 0 && stg.server_pick < stg.server_count ? stg.server_pick : 0;
    }
    int h = next.slot_file[i];
    if (h >= count) continue;
    file_version_struct& v = sim_info[h].back();
    next.slot_ready[i] = 0;
    if (path_has_no_file(v.path)) {
      __MACIBM_alert(0, "I am working through the list and found a path that has no file!",
                     "This is impossible to download or delete!", "It is:", v.path, t_exit,
                     "Zuzazuziv-e/utils", __LINE__);
      return grab_ended;
    }
    bool finished = false;
    if (v.do_install && sched.slots[i].phase == fetch_phase::waiting) {
      if (platform_microseconds() < sched.slots[i].retry_at) continue;
      sched.slots[i].phase = fetch_phase::unprepared;
    }
    // The page's action line pairs this name with the action taken below: a slot that only
    // waits to try again takes no action and must not lend its name to another slot's.
    crnt_file_path = slot_request(i, h);
    crnt_file_name = sched.slots[i].request_leaf;
    if (v.do_delete) {
      stg.current_action = 0;
      workers().enqueue_task(new file_task(h, local_path_of(v)));
      finished = true;
    } else if (v.do_install) {
      finished = fetch_step(i, h);
    } else {
      stg.current_action = v.is_current ? 2 : 3;
      // A gone file that an interrupted run already deleted still leaves its folders to clean.
      if (v.sig_want == "GONE" && v.sig_have == "NONE") note_folders_of_absent_gone_file(v);
      finished = true;
    }
    if (finished) adjust_streams(i);
  }
  if (stg.install_problem) return stg.install_problem;

  // Done only when the list has been handed out and every running slot is past its end: with no
  // slot running, unfetched files must not read as a finished update.
  const bool unpacking = unpack_workers && unpack_workers->count_total_tasks() > 0;
  if (unpacking) platform_watch_wakes();
  if (!unpacking) sched.unpacking_kb = 0;  // no drift from the float sums
  bool done = next.file_cursor >= count && sched.refetches.empty() && !unpacking;
  for (int i = 0; i < download_slot_count; ++i)
    if (next.slot_active[i] && next.slot_file[i] < count) done = false;
  if (!done) return stg.install_problem;
  if (!sched.cleanup_started) {
    // Every unpack and delete is back: the staging folders and the folders the deletions
    // emptied go, on a worker, and the list is done once that task is back too (leaving the
    // step removes whatever is left of the staging folders).
    sched.cleanup_started = true;
    workers().enqueue_task(new file_task(deleted_files));
    return stg.install_problem;
  }
  // A call after the end cleans up again, here.
  if (sched.cleanup_done) remove_emptied_folders(deleted_files);
  sched.cleanup_done = true;
  if (sched.unpacked_on_workers > 0)
    xer << "Unpacked " << sched.unpacked_on_workers << " files on the worker pool.\n";
  if (!sched.unfetchable.empty()) {
    report_unfetchable();
    return grab_ended;
  }
  next.all_done = 1;
  return grab_ended;
}

void start_web_install(int keep_scenery_choice) {
  cancel_transfers();
  stg.install_problem = 0;
  stg.download_error = 0;
  failed_deletes = 0;
  sched = scheduler_state{};
  sched.lists_sizes = model_lists_sizes();
  // The step holds the installation from now until it is left; one that another installer is
  // updating is refused here, before anything in it is decided, made or deleted.
  if (!hold_staging_folder()) {
    sched.setup = setup_phase::failed;
    return;
  }
  if (keep_scenery_choice) {
    start_choose_files();
    sched.setup = setup_phase::deciding;
  } else {
    sched.setup = setup_phase::cells;
  }
}

namespace {

// The staging folders, the pool and the slots: the set-up's last part.
bool make_staging() {
  sched.free_stages.clear();
  // A new copy's folder is there only now that the step has made it: the step takes it here.
  if (!hold_staging_folder()) return false;
  // Archives a killed run was unpacking are fetched again; their copies go.
  for (int stage = 0; stage < stage_count; ++stage) unlink(stage_archive(stage).c_str());
  if (const int code = make_staging_folder()) {
    make_dir_error(staging_folder(), code);
    return false;
  }
  // Each stage folder is made afresh in the held staging folder and held: the unpacks go there,
  // whatever is put at its name or the staging folder's later. One an earlier run left that
  // cannot be removed is stepped over.
  const held_folder& staging = held_staging_folder();
  for (int stage = 0; stage < stage_count; ++stage) {
    sched.stages[stage].release();
    std::string name;
    if (const int code = make_stage_folder(staging, stage_name(stage), &sched.stages[stage], &name)) {
      make_dir_error(staging_folder() + name + "/", code);
      return false;
    }
    sched.free_stages.push_back(stage);
  }
  sched.unpacked_on_workers = 0;
  sched.cleanup_started = false;
  sched.cleanup_done = false;
  for (int i = 0; i < download_slot_count; ++i) sched.slot_archives[i] = slot_archive_path(i);
  // The pool's threads are started now, with the rest of the set-up: starting them takes a few
  // milliseconds, which no download frame should carry.
  workers();
  reset_download_slots();
  return true;
}

}  // namespace

int continue_web_install(double seconds) {
  slice_budget budget(seconds);
  for (;;) {
    switch (sched.setup) {
      case setup_phase::idle:
      case setup_phase::failed: return setup_failed;
      case setup_phase::ready: return setup_ready;
      case setup_phase::cells:
        // The cells installed are wanted, so the update leaves the user's scenery alone.
        scenery_from_install();
        start_choose_files();
        sched.setup = setup_phase::deciding;
        break;
      case setup_phase::deciding: {
        int decided = 0;
        if (!choose_files_step(budget, &decided)) return setup_more;
        if (!decided) {
          sched.setup = setup_phase::failed;
          return setup_failed;
        }
        start_make_dirs();
        sched.setup = setup_phase::folders;
        break;
      }
      case setup_phase::folders: {
        int code = 0;
        if (!make_dirs_step(budget, &code)) return setup_more;
        sched.setup = code ? setup_phase::failed : setup_phase::staging;
        break;
      }
      case setup_phase::staging: sched.setup = make_staging() ? setup_phase::ready : setup_phase::failed; break;
    }
    if (sched.setup != setup_phase::ready && sched.setup != setup_phase::failed && budget.over()) return setup_more;
  }
}

int begin_web_install(int keep_scenery_choice) {
  start_web_install(keep_scenery_choice);
  int r = 0;
  while ((r = continue_web_install(0)) == setup_more) {
  }
  return r == setup_ready;
}

void leave_web_install() {
  sched.setup = setup_phase::idle;
  cancel_transfers();
  for (held_folder& stage : sched.stages) stage.release();
  leave_staging_folder();
}

void download_scheduler_reset() {
  drain_unpacks();
  sched = scheduler_state{};
}
