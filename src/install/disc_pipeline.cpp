#include "install/disc_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "files/error_codes.h"
#include "files/file_ops.h"
#include "files/size_bound.h"
#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/release_builder_compile.h"
#include "install/wizard_globals.h"
#include "platform/event_wait.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"
#include "runtime/conversions.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

UTL_worker_threads* copy_pool = nullptr;
UTL_worker_threads* unzip_pool = nullptr;
int64_t disc_queue_byte_limit = int64_t(1) << 30;

namespace {

enum { pool_slots = 30 };

int install_err_num = 0;
std::string install_err_msg;
// Bytes of the archives handed to the pools and not yet retired.
int64_t queued_bytes = 0;
// Whether the directory lists sizes, which bound each file's unpack; taken as the pools start.
bool lists_sizes = false;
abort_alert_hook alert_hook = nullptr;
// Set while the cancel hook waits for the pools: every unpack under way ends at its next piece,
// so that the wait is never an unpack's, whatever an archive makes a worker do. Clear again once
// the pools are gone, before any new unpack can start.
std::atomic<bool> unpacks_stop{false};

// The archive the copy thread is copying from the disc, "" between copies: what a copy left
// behind was reading.
std::mutex copying_lock;
std::string copying;  // under copying_lock
// Set once a copy that the drive held was left behind.
bool copy_left_behind = false;

void note_copying(const std::string& archive) {
  std::lock_guard<std::mutex> hold(copying_lock);
  copying = archive;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

bool in_flight() {
  return (copy_pool && copy_pool->count_total_tasks() > 0) || (unzip_pool && unzip_pool->count_total_tasks() > 0);
}

// The task's failure as the user reads it, in the interface language: translated on the main
// thread (the table is not the workers'); the log keeps the English sentence.
std::string shown_error(const dvd_unpack_task& task, const std::string& english) {
  if (!task.escaped.empty()) return UTL_translate_string(english);
  if (!task.copied)
    return fill_placeholders(
        UTL_translate_string("I was unable to copy the file %1:file path% from the DVD to the hard drive."),
        {task.src_path});
  return fill_placeholders(
      UTL_translate_string("I was unable to unzip the file %1:archive path% to the folder %2:folder path%."),
      {task.tmp_path, folder_of(task.dst_path)});
}

// A task is back on the main thread: its log, its result in the model, its error (in the
// interface language).
int retire(dvd_unpack_task* task, std::string& message) {
  std::unique_ptr<dvd_unpack_task> owned(task);
  queued_bytes -= task->bytes;
  xer << task->log.str();
  int code = task->check_error(message);
  if (code == 0) {
    // The file was checked against the release's MD5 before it replaced anything.
    file_version_struct& v = newest_version(task->index);
    v.sig_have = v.sig_want;
    v.is_current = 1;
  }
  if (code == ECANCELED) {
    // Stopped by the cancel hook: no failure of the file's, which stays as it was; nothing will
    // unpack its archive now.
    unlink(task->tmp_work.c_str());
    xer << "Unpacking " << log_text(task->dst_path) << " stopped: the install step is left.\n";
    message.clear();
    return 0;
  }
  if (stg.log_actions) {
    xer << "EXPANDING file " << log_text(task->dst_path) << ", with result=" << code << ".";
    if (code) xer << " " << log_text(message);
    xer << "\n";
  }
  if (code) message = shown_error(*task, message);
  return code;
}

void delete_pools() {
  delete copy_pool;
  delete unzip_pool;
  copy_pool = unzip_pool = nullptr;
  queued_bytes = 0;
}

}  // namespace

std::string suffix_for_file(int index) {
  // The release builder writes the discs by the same rule.
  return installers_ask_for_7z(newest_version(index).path) ? ".7z" : ".zip";
}

bool zip_stands_in(std::string& archive) {
  static const std::string seven = ".7z";
  if (archive.size() < seven.size() || archive.compare(archive.size() - seven.size(), seven.size(), seven) != 0)
    return false;
  const std::string zip = archive.substr(0, archive.size() - seven.size()) + ".zip";
  if (file_exists(archive) || !file_exists(zip)) return false;
  archive = zip;
  return true;
}

dvd_unpack_task::dvd_unpack_task(int i, const held_folder& staging_folder) : index(i) {
  // Without a hold of its own the task's copy fails (EBADF) and says so.
  staging_folder.share(&staging);
  const file_version_struct& v = newest_version(i);
  const std::string suffix = suffix_for_file(i);
  src_path = dvd_path + install_name + "/" + v.path + suffix;
  const std::string archive = v.sig_want + "_" + int_text(i) + suffix;
  tmp_path = staging_folder.name() + archive;
  tmp_work = staging.path() + archive;
  dst_path = local_path_of(v);
  signature = v.sig_want;
  stage = "unpack " + std::to_string(i);
  bytes = static_cast<int64_t>(v.zip_size) * 1000;
  copy_bound = archive_size_bound(v, lists_sizes);
  unpack_bound = lists_sizes ? listed_size_bound(v.unz_size) : no_size_bound;
}

void dvd_unpack_task::do_it() {
  thread_log_capture capture(&log);
  if (phase == 0) {
    phase = 1;
    // Looked for here, on the copy thread, so that the main thread never waits for the drive.
    if (zip_stands_in(src_path)) {
      tmp_path = tmp_path.substr(0, tmp_path.size() - 3) + ".zip";
      tmp_work = tmp_work.substr(0, tmp_work.size() - 3) + ".zip";
    }
    if (!staging.held()) {
      err_code = EBADF;
      err_msg = "I was unable to copy the file " + src_path + " from the DVD to the hard drive.";
      return;
    }
    // The archive is a new file of the staging folder's: whatever an earlier try left at its
    // name goes as itself, and nothing put there is written through. Only a regular file is
    // read from the disc (a FIFO or a device at the archive's name is refused without a read
    // that can wait for ever), and no more of it than the directory lists.
    unlink(tmp_work.c_str());
    note_copying(src_path);
    if (auto copying_hook = install_files_copying_for_tests.load()) copying_hook(src_path);
    err_code = copy_file_new(src_path, tmp_work, copy_bound);
    note_copying("");
    copied = err_code == 0;
    if (err_code) {
      err_msg = "I was unable to copy the file " + src_path + " from the DVD to the hard drive.";
      // A copy cut short (a full disk, a scratched disc) is no use to anyone.
      if (err_code != EEXIST) unlink(tmp_work.c_str());
    }
    return;
  }
  if (err_code) return;
  // The task's own folder, made afresh inside the held staging folder and held in turn (or
  // another name, when an earlier run left one there that cannot be removed).
  held_folder into;
  std::string name;
  int code = make_stage_folder(staging, stage, &into, &name);
  unpack_result r;
  if (code == 0) {
    unpack_limits limits(unpack_bound);
    limits.stop = &unpacks_stop;
    r = install_from_archive(tmp_work, dst_path, signature, limits, into, true);
    staging.remove_held_inside(name, into);
  } else {
    r.code = code;
  }
  if (r.code) {
    err_code = r.code;
    err_msg = "I was unable to unzip the file " + tmp_path + " to the folder " + folder_of(dst_path) + ".";
  }
}

int dvd_unpack_task::check_error(std::string& message) {
  if (!escaped.empty() && err_code == 0) {
    err_code = err_zip_read;
    err_msg = escaped;
  }
  message = err_msg;
  return err_code;
}

std::atomic<void (*)(int cursor)> install_files_collecting_for_tests{nullptr};
std::atomic<void (*)(const std::string& archive)> install_files_copying_for_tests{nullptr};
std::atomic<void (*)()> install_files_stopping_for_tests{nullptr};

int install_files(int& cursor, int disk) {
  const int count = static_cast<int>(sim_info.size());
  if (!copy_pool) {
    // The archives are copied into the staging folder: never through something put in its place.
    if (const int code = make_staging_folder()) {
      xer << "WARNING: the staging folder " << log_text(staging_folder()) << " could not be made: " << error_str(code)
          << "\n";
      install_err_num = code;
      install_err_msg =
          fill_placeholders(UTL_translate_string("I was unable to make the folder %1:folder path%."), {staging_folder()});
      return install_failed;
    }
    lists_sizes = model_lists_sizes();
    copy_pool = new UTL_worker_threads(1, pool_slots);
    // A copied archive goes on to the unpackers, and a finished file makes room for the next
    // copy, as soon as it is back rather than at the next frame.
    copy_pool->wake_owner(UTL_worker_threads::wake::each_task);
    queued_bytes = 0;
  }
  if (!unzip_pool) {
    unzip_pool = new UTL_worker_threads(platform_processor_count(), pool_slots);
    unzip_pool->wake_owner(UTL_worker_threads::wake::each_task);
  }

  while (cursor < count && !newest_version(cursor).do_install) ++cursor;
  while (cursor < count && copy_pool->has_free_slot()) {
    const file_version_struct& v = newest_version(cursor);
    if (v.disk != disk) break;
    if (v.do_install) {
      auto* task = new dvd_unpack_task(cursor, held_staging_folder());
      // Copied archives wait on the destination volume: bound their bytes as well as their count.
      if (in_flight() && queued_bytes + task->bytes > disc_queue_byte_limit) {
        delete task;
        break;
      }
      queued_bytes += task->bytes;
      copy_pool->enqueue_task(task);
    }
    ++cursor;
  }

  if (auto collecting = install_files_collecting_for_tests.load()) collecting(cursor);
  while (unzip_pool->has_free_slot()) {
    UTL_work_task* copied = copy_pool->check_retired_tasks();
    if (!copied) break;
    unzip_pool->enqueue_task(copied);
  }

  if (auto collecting = install_files_collecting_for_tests.load()) collecting(cursor);
  while (UTL_work_task* done = unzip_pool->check_retired_tasks()) {
    install_err_num = retire(static_cast<dvd_unpack_task*>(done), install_err_msg);
    if (install_err_num) return install_failed;
    install_err_msg.clear();
  }

  if (in_flight()) {
    platform_watch_wakes();
    return install_busy;
  }
  if (cursor >= count) {
    delete_pools();
    return install_done;
  }
  // Every task handed out in this call may be back already, the cursor then standing on a file of
  // another disc that is not to be installed: that file asks for no disc; the next step passes it.
  const file_version_struct& v = newest_version(cursor);
  return v.do_install && v.disk != disk ? install_other_disc : install_busy;
}

void install_files_kill() {
  if (!copy_pool) return;
  unpacks_stop = true;
  if (auto stopping = install_files_stopping_for_tests.load()) stopping();
  // A copy under way is finished and passed on, so no task is lost between the pools; its
  // unpack, and every other, stops at its next piece. A drive that stops answering holds the copy
  // for as long as it likes: the wait has a bound, after which the copy is left behind.
  {
    const main_thread_place_mark at_the_disc(main_thread_place::disc);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(disc_copy_wait_ms);
    while (copy_pool->count_total_tasks() > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      if (UTL_work_task* copied = copy_pool->wait_retired_tasks_for(static_cast<int>(left)))
        unzip_pool->enqueue_task(copied);
    }
  }
  if (copy_pool->count_total_tasks() > 0) {
    // The copies not begun go; the one the drive holds, and its thread, are never waited for.
    while (UTL_work_task* queued = copy_pool->take_back_queued_task()) {
      queued_bytes -= static_cast<dvd_unpack_task*>(queued)->bytes;
      delete queued;
    }
    std::string archive;
    {
      std::lock_guard<std::mutex> hold(copying_lock);
      archive = copying;
    }
    xer << "WARNING: the disc does not answer: the copy of " << log_text(archive) << " has not ended after "
        << disc_copy_wait_ms / 1000 << " seconds and is left behind\n";
    xer.flush();
    copy_left_behind = true;
    copy_pool = nullptr;
  }
  std::string message;
  while (UTL_work_task* done = unzip_pool->wait_retired_tasks())
    retire(static_cast<dvd_unpack_task*>(done), message);
  delete_pools();
  unpacks_stop = false;
}

bool install_files_left_copy_behind() { return copy_left_behind; }

int install_files_get_error(std::string& message) {
  message = install_err_msg;
  const int code = install_err_num;
  install_err_num = 0;
  install_err_msg.clear();
  return code;
}

int begin_disc_install() {
  install_files_kill();
  copy_left_behind = false;
  install_err_num = 0;
  install_err_msg.clear();
  // The step holds the installation from now until it is left (what a killed run left goes);
  // one that another installer is updating is refused before anything in it is touched.
  if (!hold_staging_folder()) return err_installation_busy;
  return make_staging_folder();
}

void leave_disc_install() {
  install_files_kill();
  leave_staging_folder();
}

float disc_install_extra_kb() {
  double archives = 0, largest = 0;
  std::set<std::string> folders;
  for (size_t h = 0; h < sim_info.size(); ++h) {
    const file_version_struct& v = sim_info[h].back();
    if (!v.do_install) continue;
    archives += v.zip_size;
    largest = std::max<double>(largest, v.zip_size);
    for (std::string f = folder_of(local_path_of(v)); f.size() > dest_dir_path.size();
         f = folder_of(f.substr(0, f.size() - 1)))
      if (!folders.count(f) && !dir_exists(f)) folders.insert(f);
  }
  const double waiting = std::min(archives, std::max(largest, disc_queue_byte_limit / 1000.0));
  return static_cast<float>(waiting + 4.0 * folders.size());
}

void set_abort_alert(abort_alert_hook ask) { alert_hook = ask; }

int abort_alert(std::string question, const char* first_label, std::string first_text, const char* second_label,
                std::string second_text, const char* file, int line) {
  if (!alert_hook) return 3;
  return alert_hook(std::move(question), first_label, std::move(first_text), second_label, std::move(second_text),
                    file, line);
}
