#include "install/release_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "files/error_codes.h"
#include "files/file_ops.h"
#include "files/paths.h"
#include "files/house_writer.h"
#include "files/zip_archive.h"
#include "install/install_model.h"
#include "install/release_builder_compile.h"
#include "install/release_builder_display.h"
#include "install/release_directory.h"
#include "platform/folders.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"
#include "runtime/constants.h"
#include "runtime/conversions.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "runtime/thread_layer.h"
#include "runtime/threads.h"

#ifndef SKY_BUILD_VERSION
#define SKY_BUILD_VERSION 91001
#endif
#ifndef SKY_BUILD_TYPE
#define SKY_BUILD_TYPE 1
#endif

const int builder_version = SKY_BUILD_VERSION;
const int build_type = SKY_BUILD_TYPE;

std::string old_dir_path = "/directory.txt";
std::string prev_dir = "---";
int dvd_now;
double zip_size_dvd;
double builder_disc_limit_kb = 630000.0;
int builder_thread_count = 0;
std::atomic<bool> builder_end_held_for_tests{false};
std::map<std::string, int, no_case_compare_string> sim_info_index;
int (*builder_file_md5)(const std::string& path, std::string& digest) = calc_file_md5;

bool no_case_compare_string::operator()(const std::string& a, const std::string& b) const {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

namespace {

const char* const old_directory_status = "Scanning old directory text file to get change log!";

// The compile step's workers with the end their tasks share. Made apart from the step: a stop
// signal ends the build without waiting for the workers still inside their files, and leaves
// these to them (leave_to_workers).
struct compile_pool {
  compile_pool(int threads, int slots) : workers(threads, slots) {}
  UTL_worker_threads workers;
  compile_end end{std::numeric_limits<size_t>::max()};
};

// The compile step's pool and the tasks back from it that wait for their turn in scan order;
// set while the step runs. The staging folder is locked (flock on the folder itself, through
// staging_lock) from just after it is made until it is gone.
struct compile_run {
  compile_pool* pool;
  std::map<size_t, std::unique_ptr<compile_task>> finished;
  std::string staging;
  int staging_lock;
};
compile_run* running = nullptr;

// A pool whose workers are still inside their files when the build ends: a worker held by a file
// that never ends (a pipe nobody writes, a mount that stopped answering) can be neither joined
// nor stopped, so the pool stays, never deleted, and its workers end with the program.
std::vector<compile_pool*>& pools_left_to_workers() {
  static std::vector<compile_pool*>& left = *new std::vector<compile_pool*>;
  return left;
}
void leave_to_workers(compile_pool* pool) { pools_left_to_workers().push_back(pool); }

// A build's staging folder: this prefix and mkdtemp's six letters or digits.
const char* const staging_prefix = ".compiling-";

bool is_staging_name(const std::string& name) {
  const size_t prefix = std::strlen(staging_prefix);
  if (name.size() != prefix + 6 || name.compare(0, prefix, staging_prefix) != 0) return false;
  for (size_t i = prefix; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// The folder opened for its lock, or -1.
int open_folder(const std::string& folder) {
  return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Takes away the staging folders that builds into this masters folder left when they were
// killed: those whose lock no process holds. A running build holds its own, and the lock goes
// with its process however that ends. Called with the masters folder locked, which a build holds
// while it makes and locks its staging folder, so that a new one is never found unlocked.
void remove_dead_staging_folders() {
  std::vector<std::string> names;
  if (DIR* d = opendir(dst_fold_base.c_str())) {
    while (dirent* e = readdir(d))
      if (is_staging_name(e->d_name)) names.push_back(e->d_name);
    closedir(d);
  }
  for (const std::string& name : names) {
    const std::string folder = dst_fold_base + name;
    const int fd = open_folder(folder);
    if (fd < 0) continue;
    struct stat opened, named;
    // Still the folder that was locked: one being moved away by its build, which holds the
    // lock of what it moves there, is not taken for another.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
        lstat(folder.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
        opened.st_dev == named.st_dev && opened.st_uid == geteuid()) {
      xer << "Taking away the staging folder of a build that no longer runs: " << log_text(folder) << "/\n";
      recursive_delete_folder(folder + "/");
    }
    close(fd);
  }
}

// What this build made below dst_fold_base, in the order made: the folders it created and the
// files it put where nothing was. A build that ends on an error takes away exactly these, so a
// folder or file that was there before the build is never touched.
struct build_output {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};
build_output made;

int make_build_folder(const std::string& folder) {
  const int err = make_folder(folder);
  if (err == 0) made.folders.push_back(folder);
  return err;
}

// Deletes the staging folder while workers may still be writing archives in it. It is first
// moved under another name of this build's own (over an empty folder made for the purpose),
// which no worker's path leads to, so that they can add nothing to it while it is emptied. Only
// a file that a worker was already making as the folder moved (its path found under the old
// name) may still land in it, one at most a worker: the folder is emptied again until it goes.
// Once gone, nothing can land in it any more.
void delete_staging_in_use(const std::string& staging) {
  std::string away = dst_fold_base + staging_prefix + "XXXXXX";
  if (mkdtemp(&away[0])) {
    if (rename(staging.substr(0, staging.size() - 1).c_str(), away.c_str()) == 0) {
      for (int tries = 0; recursive_delete_folder(away + "/") == ENOTEMPTY && tries < 1000; ++tries) {
      }
      return;
    }
    delete_file(away + "/");
  }
  recursive_delete_folder(staging);
}

// Takes away what the build made, once an error has stopped it: the files, then the folders
// deepest first, each only while empty, so that nothing put there by another hand goes too.
void remove_build_output() {
  if (running) {
    // A fatal alert from below the builder, or a worker's, came while files were compiled. The
    // worker that raised one has ended and its task will never come back, so nothing is waited
    // for: the others may still be at work, but start no file that was still queued.
    running->pool->end.store(0);
    while (UTL_work_task* queued = running->pool->workers.take_back_queued_task()) delete queued;
    delete_staging_in_use(running->staging);
    leave_to_workers(running->pool);
    close(running->staging_lock);
    running = nullptr;
  }
  if (ouf.is_open() &&
      std::find(made.files.begin(), made.files.end(), ouf.final_path()) != made.files.end())
    ouf.discard();
  // What stays would make the next build refuse the folder; the log says what and why.
  auto take_away = [](const std::string& path) {
    const int err = delete_file(path);
    if (err != 0 && err != ENOENT)
      xer << "Could not take away " << log_text(path) << ": " << std::strerror(err) << "\n";
  };
  for (const auto& file : made.files) take_away(file);
  for (auto folder = made.folders.rbegin(); folder != made.folders.rend(); ++folder)
    take_away(folder->back() == '/' ? *folder : *folder + "/");
  made = {};
}

// Ends the compile step's work before the build stops: drops the files still queued, waits for
// the files under way and removes the staging folder with their archives. The files after the
// one that stopped the build would never have been compiled, so the masters are left as that
// file left them. A stop signal ends the wait, or stops it from starting: the build then ends
// while workers may still be inside their files (one may never come out), which are left to
// them with their staging folder taken away from under them.
void stop_compiling() {
  if (!running) return;
  compile_pool* pool = running->pool;
  UTL_worker_threads& workers = pool->workers;
  while (UTL_work_task* queued = workers.take_back_queued_task()) delete queued;
  bool stopped = platform_stop_signal() != 0;
  while (workers.count_total_tasks() > 0) {
    UTL_work_task* done = stopped ? workers.check_retired_tasks() : workers.wait_retired_tasks_for(100);
    if (done) {
      delete done;
      continue;
    }
    if (stopped) break;
    // A worker's fatal report, shown here, ends the build (its task never comes back).
    THREAD_check_exception(0);
    if (!running) return;
    stopped = builder_stopped();
  }
  running->finished.clear();
  if (workers.count_total_tasks() > 0) {
    delete_staging_in_use(running->staging);
    leave_to_workers(pool);
  } else {
    recursive_delete_folder(running->staging);
    delete pool;
  }
  // Let go of the lock only once the folder is gone, so no other build takes it meanwhile.
  close(running->staging_lock);
  running = nullptr;
}

void alert(int type, int line, const std::string& a, const std::string& b, const std::string& c,
           const std::string& d) {
  __MACIBM_alert(0, a, b, c, d, type, builder_alert_source, line);
}
// A fatal alert may end the process: no file starts once the error has come, and no worker is
// writing when it is shown (unless a stop signal ended the wait for them).
void fatal(int line, const std::string& a, const std::string& b, const std::string& c,
           const std::string& d) {
  if (running) {
    while (builder_end_held_for_tests.load() && !running->pool->workers.all_finished()) UTL_sleep(1);
    running->pool->end.store(0);
  }
  stop_compiling();
  alert(t_exit, line, a, b, c, d);
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string version_text(int version) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "version_number %f", static_cast<double>(version));
  return buf;
}

// Sizes are whole KB of 1000 bytes, truncated; older versions come back from the reader as
// floats and are written as the whole numbers they were read from.
long long whole_kb(double kb) { return static_cast<long long>(kb); }

void write_file_record(int platform, int version, long long zip_kb, long long unz_kb,
                       const std::string& sig, const std::string& leaf) {
  ouf << "FILE 0 " << platform << " " << version << " " << zip_kb << " " << unz_kb << " " << sig
      << " " << leaf << "\n";
}

void write_dir_if_changed(const std::string& folder) {
  if (folder == prev_dir) return;
  prev_dir = folder;
  ouf << "\nDIR " << folder << "\n";
}

// Makes every missing folder between dst_fold_base and the archive, so that a disc the scan did
// not prepare folders for (a fourth one, say) still takes its archives.
void make_archive_folders(const std::string& archive) {
  for (auto slash = archive.find('/', dst_fold_base.size()); slash != std::string::npos;
       slash = archive.find('/', slash + 1)) {
    const std::string folder = archive.substr(0, slash);
    if (!dir_exists(folder)) make_build_folder(folder);
  }
}

int platform_of_folder(const std::string& folder, const std::string& source, int* platform) {
  const std::string first = folder.substr(0, folder.find('/'));
  if (first == ALL_str) *platform = 0;
  else if (first == APL_str) *platform = 1;
  else if (first == WIN_str) *platform = 2;
  else if (first == LIN_str) *platform = 3;
  else {
    // The file is named: a file at the top of the tree has neither folder nor first component.
    fatal(__LINE__, "I cannot tell which platform this file is for!", folder, first, source);
    return 1;
  }
  if (*platform != 0 || !contains(source, "All/Resources/plugins/")) return 0;
  static const struct {
    const char* name;
    int platform;
  } plugins[] = {
      {"All/Resources/plugins/OSTREL.shlb", 1},
      {"All/Resources/plugins/OstrelKit.shlb", 1},
      {"All/Resources/plugins/OSTREL.framework/OSTREL", 1},
      {"All/Resources/plugins/OstrelKit.framework/OstrelKit", 1},
      {"All/Resources/plugins/PluginAdminMac.skrl", 1},
      {"All/Resources/plugins/OSTREL.dll", 2},
      {"All/Resources/plugins/OstrelKit.dll", 2},
      {"All/Resources/plugins/PluginAdminWin.skrl", 2},
      {"All/Resources/plugins/OSTREL.so", 6},
      {"All/Resources/plugins/OstrelKit.so", 6},
      {"All/Resources/plugins/PluginAdminLin.skrl", 6},
  };
  for (const auto& p : plugins)
    if (contains(source, p.name)) *platform = p.platform;
  return 0;
}

int index_previous_histories() {
  for (size_t h = 0; h < sim_info.size(); ++h) {
    file_history_struct& history = sim_info[h];
    if (history.empty()) continue;
    std::string key = history.front().path;
    if (chop_platform(key, history.front().platform)) return 1;
    if (sim_info_index.count(key)) {
      fatal(__LINE__, "WARNING: you appear to have a file TWICE in an old directory file.", "", "",
            history.front().path);
      return 1;
    }
    sim_info_index[key] = static_cast<int>(h);
    history.front().do_install = 1;  // not yet met in the new tree
    for (const auto& v : history) {
      if (v.version == builder_version) {
        fatal(__LINE__, "You idiot! I already have a version:", version_text(builder_version),
              "in file ", v.path);
        return 1;
      }
    }
  }
  return 0;
}

// Histories of the previous release that the new tree no longer holds: their old versions and,
// unless the release already removed them, a "GONE" record so installations delete the file.
int write_gone_histories() {
  for (const auto& history : sim_info) {
    if (history.empty() || !history.front().do_install) continue;
    const std::string& path = history.back().path;
    if (!is_good_file(src_fold + path, 0, 0)) continue;
    write_dir_if_changed(folder_of(path));
    const std::string leaf = leaf_of(path);
    for (const auto& v : history)
      write_file_record(v.platform, v.version, whole_kb(v.zip_size), whole_kb(v.unz_size),
                        v.sig_want, leaf);
    if (history.back().sig_want != "GONE")
      write_file_record(history.back().platform, builder_version, 0, 0, "GONE", leaf);
  }
  return 0;
}

int write_disc_identity(const std::string& path) {
  if (!ouf_open(path, 10001, 900, "no-copyright-string")) return 1;
  ouf << "DVD\n\nVERSION " << sim_name << "\n";
  ouf.close();
  if (!ouf) {
    fatal(__LINE__, "I could not write the disc identity file!", path, "", "");
    return 1;
  }
  return 0;
}

// The alert of a step that failed on a pool thread, as the step raises it when it runs here.
void compile_failure(const compile_task& task, const std::string& archive) {
  if (!task.escaped.empty()) {
    fatal(__LINE__, "I could not zip a file!", task.escaped, task.source, archive);
    return;
  }
  switch (task.failed) {
    case compile_step::large_address_aware: {
      char code[64];
      std::snprintf(code, sizeof code, "error# %f", static_cast<double>(task.code));
      fatal(__LINE__, "Oops! We could not make a windows exe file large-address-aware!", code,
            task.source, "");
      break;
    }
    case compile_step::hard_link:
      fatal(__LINE__, "ERROR: could not make hard link!", "", "", "");
      break;
    case compile_step::archive:
      fatal(__LINE__, "I could not zip a file!", error_str(task.code), task.source, archive);
      break;
    case compile_step::archive_size:
      fatal(__LINE__, "ERROR: could not get file size!", "", "", "");
      break;
    case compile_step::source_size:
      // The file is named, which the size's own alert never did: a link to a folder, a link that
      // leads nowhere or a file taken away during the build would otherwise go unnamed.
      fatal(__LINE__, "ERROR: could not get src file size!", task.source, "", "");
      break;
    case compile_step::digest:
      // A digest left over from the previous file would mark this one as modified in every
      // installation, so a file that cannot be digested stops the build.
      fatal(__LINE__, "Could not MD5 file!", task.source, "", "");
      break;
    case compile_step::changed:
      // A release whose directory disagrees with its own archives must never be published.
      fatal(__LINE__, "A source file of the release changed while it was compiled!", task.source,
            "Its size and MD5 in the release directory would not be those of its archive.", "");
      break;
    case compile_step::none:
      break;
  }
}

// The folder (ending with "/") as the system resolves it: the deepest part of it that exists made
// real (its links and ".." followed), the rest as written.
std::string resolved_folder(const std::string& folder) {
  std::string head = folder, tail;
  for (;;) {
    if (char* real = realpath(head.c_str(), nullptr)) {
      std::string r = real;
      std::free(real);
      if (r.empty() || r.back() != '/') r += '/';
      return r + tail;
    }
    if (head.size() < 2) return folder;
    const size_t cut = head.rfind('/', head.size() - 2);
    if (cut == std::string::npos) return folder;
    tail = head.substr(cut + 1) + tail;
    head.resize(cut + 1);
  }
}

// A masters folder that is the source tree or inside it puts the build's own folders and files
// into the scan of the release, which would then ship them. Returns 0, or 1 after the alert.
int check_masters_outside_source() {
  const std::string source = resolved_folder(src_fold), masters = resolved_folder(dst_fold_base);
  if (masters.compare(0, source.size(), source) != 0) return 0;
  fatal(__LINE__, "The masters folder is inside the source tree of the release!", dst_fold_base, src_fold,
        "The release would carry the build's own discs.");
  return 1;
}

}  // namespace

int comp_file(compile_task& task) {
  const std::string& source = task.source;
  const std::string& release_path = task.release_path;
  const std::string leaf = leaf_of(release_path);
  const std::string folder = folder_of(release_path);

  // The archive goes onto the disc that the files before it leave current, as if it had been
  // written there; a failed step's archive too, as its step would have left it.
  xer << task.log.str();
  const std::string archive = dst_folder + sim_name + "/" + release_path + task.suffix;
  if (!task.staged.empty() && (task.failed == compile_step::none || task.failed > compile_step::archive)) {
    make_archive_folders(archive);
    // An archive that takes the place of a file already there is not this build's to take away.
    if (!file_exists(archive)) made.files.push_back(archive);
    if (rename(task.staged.c_str(), archive.c_str()) != 0) {
      const int err = errno;
      if (task.linked) fatal(__LINE__, "ERROR: could not make hard link!", "", "", "");
      else fatal(__LINE__, "I could not zip a file!", error_str(err), source, archive);
      return 1;
    }
  }
  if (task.failed != compile_step::none || !task.escaped.empty()) {
    compile_failure(task, archive);
    return 1;
  }

  const long long zip_kb = task.archive_bytes / 1000;
  const long long unz_kb = task.source_bytes / 1000;
  zip_size_dvd += static_cast<double>(zip_kb);
  const std::string& sig = task.sig;

  write_dir_if_changed(folder);

  int platform = 0;
  if (platform_of_folder(folder, source, &platform)) return 1;

  if (leaf.empty()) {
    fatal(__LINE__, "0-size filename!", "Now how am I supposed to deal with this?",
          "This is in the NEW file loop", leaf);
    return 1;
  }

  if (!sim_info_index.empty()) {
    std::string key = release_path;
    if (chop_platform(key, platform)) return 1;
    auto found = sim_info_index.find(key);
    if (found != sim_info_index.end()) {
      file_history_struct& history = sim_info[found->second];
      for (const auto& v : history) {
        if (v.sig_want == sig || v.sig_want == "GONE") continue;
        write_file_record(v.platform, v.version, whole_kb(v.zip_size), whole_kb(v.unz_size),
                          v.sig_want, leaf);
      }
      history.front().do_install = 0;
    }
  }

  write_file_record(platform, builder_version, zip_kb, unz_kb, sig, leaf);

  if (zip_size_dvd > builder_disc_limit_kb) {
    // The installer refuses a directory that numbers a disc past its bound.
    if (dvd_now >= last_disc_number) {
      fatal(__LINE__, "The release needs more discs than a disc set may have!",
            "A set has at most " + std::to_string(last_disc_number + 1) + " discs.", "", "");
      return 1;
    }
    zip_size_dvd = 0;
    ++dvd_now;
    ouf << "DISK " << dvd_now << "\n";
    set_dest_dvd(dvd_now);
  }

  ++num_files_com;
  if (builder_stopped()) return 1;
  if (num_files_com % 20 == 0) {
    const std::string status = "reg: " + int_text(reg) + ": total files to compress: " +
                               int_text(num_files_use) +
                               ". now doing: " + int_text(num_files_com) + ".";
    builder_draw_progress(status, archive);
    if (builder_poll_key_q()) {
      fatal(__LINE__, "You hit Q dumbass!", "", "", "");
      return 1;
    }
  }
  return 0;
}

// Makes and locks this build's staging folder, first taking away those of builds that no longer
// run. The masters folder stays locked meanwhile (see remove_dead_staging_folders). Returns the
// folder's lock, or -1 with errno set and no folder made.
int make_staging_folder(std::string& staging) {
  const int masters = open_folder(dst_fold_base);
  if (masters >= 0) {
    while (flock(masters, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  remove_dead_staging_folders();
  int lock = -1;
  staging = dst_fold_base + staging_prefix + "XXXXXX";
  if (mkdtemp(&staging[0])) {
    lock = open_folder(staging);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (lock >= 0) close(lock);
      lock = -1;
      delete_file(staging + "/");
      errno = err;
    }
  }
  const int err = errno;
  if (masters >= 0) close(masters);
  errno = err;
  return lock;
}

int compile_files() {
  const int threads = builder_thread_count > 0 ? builder_thread_count : platform_processor_count();
  // How far the pool may run ahead of the file whose turn it is: far enough that one large file
  // keeps no thread idle. A build that stops drops the files queued, so this costs it nothing.
  const size_t ahead = 64 * static_cast<size_t>(threads);
  // Archives are made beside the discs (one volume, so each moves onto its disc by a rename),
  // under a name no earlier build and no disc folder can have.
  std::string staging;
  const int staging_lock = make_staging_folder(staging);
  if (staging_lock < 0) {
    fatal(__LINE__, "I could not zip a file!", error_str(errno), "", staging);
    return 1;
  }
  staging += "/";
  compile_pool* pool = new compile_pool(threads, static_cast<int>(ahead));
  UTL_worker_threads& workers = pool->workers;
  compile_run run{pool, {}, staging, staging_lock};
  running = &run;
  int result = 0;
  size_t started = 0, taken = 0;
  while (taken < comp_files.size() && result == 0) {
    while (started < comp_files.size() && started - taken < ahead) {
      const std::string& source = comp_files[started];
      workers.enqueue_task(new compile_task(started, source, source.substr(src_fold.size()), staging, pool->end));
      ++started;
    }
    // Waited for in slices, so that a stop signal ends the build while every worker is still
    // inside a large file; between them, a worker's fatal report is shown (and ends the build).
    compile_task* done = nullptr;
    while (!done && workers.count_total_tasks() > 0 && result == 0) {
      done = static_cast<compile_task*>(workers.wait_retired_tasks_for(100));
      if (!done) THREAD_check_exception(0);
      if (!done && builder_stopped()) result = 1;
    }
    if (!done) break;
    run.finished[done->order].reset(done);
    // Every file that comes back is a moment to stop at, not only the one whose turn it is. A
    // task dropped at a stop signal did nothing; this look sees that signal too, so such a task
    // never reaches comp_file.
    if (builder_stopped()) result = 1;
    for (auto next = run.finished.find(taken); next != run.finished.end() && result == 0;
         next = run.finished.find(taken)) {
      std::unique_ptr<compile_task> task = std::move(next->second);
      run.finished.erase(next);
      ++taken;
      result = comp_file(*task);
    }
  }
  stop_compiling();
  return result;
}

int sub_install() {
  set_dest_dvd(0);
  const std::string release_folder = dst_folder + sim_name + "/";
  const std::string dir_file = release_folder + "directory.txt";
  const std::string dir_zip = dir_file + ".zip";
  const std::string identity_file = dst_folder + "dvd_version.txt";

  zip_size_dvd = 0;
  dvd_now = 0;
  prev_dir = "---";
  builder_reset_scan();
  comp_paths.clear();
  comp_files.clear();
  sim_info.clear();
  sim_info_index.clear();
  made = {};

  if (check_masters_outside_source()) return 1;

  if (build_type == 0) {
    if (!file_exists(old_dir_path) ||
        read_directory(old_dir_path, old_directory_status) != directory_read_ok) {
      fatal(__LINE__, "I could not read the old directory!",
            "This means that this installer will not delete old files (needed even for the "
            "Skyrill / USA scenery install).",
            "It also means I will forget to fix this, and release without an old directory, and "
            "think that older versions of stuff is all user-modified cause I don't recognize it!",
            "So fix this.");
      return 1;
    }
  }
  if (index_previous_histories()) return 1;

  // The guess of the third line is the usual cause; the system's reason tells it from the others
  // (a masters folder that is missing, read-only or a file).
  if (const int err = make_build_folder(dst_folder)) {
    fatal(__LINE__, "Could not make the dst_folder!", dst_folder,
          "THIS MAY SIMPLY BE BECAUSE THE FOLDER ALREADY EXISTS THOUGH!", std::strerror(err));
    return 1;
  }
  if (const int err = make_build_folder(release_folder)) {
    fatal(__LINE__, "Could not make the target_folder!", release_folder,
          "THIS MAY SIMPLY BE BECAUSE THE FOLDER ALREADY EXISTS THOUGH!", std::strerror(err));
    return 1;
  }

  made.files.push_back(dir_file);
  if (!ouf_open(dir_file, 10001, 900, "no-copyright-string")) return 1;
  ouf << "INSTALLER\n\n";

  if (pref_level(src_fold)) return 1;
  if (builder_check_found_marks()) return 1;

  set_dest_dvd(dvd_now);
  for (const auto& folder : comp_paths) make_build_folder(folder);

  if (compile_files()) return 1;

  if (build_type == 0 && write_gone_histories()) return 1;

  ouf.close();
  if (!ouf) {
    fatal(__LINE__, "I could not write the directory file!", dir_file, "", "");
    return 1;
  }
  made.files.push_back(identity_file);
  if (write_disc_identity(identity_file)) return 1;

  made.files.push_back(dir_zip);
  if (file_to_zip(dir_file, dir_zip) != 0) {
    fatal(__LINE__, "zip!=0", "", dir_file, dir_zip);
    return 1;
  }
  if (delete_file(dir_file) != 0) {
    fatal(__LINE__, "del!=0", "", "", dir_file);
    return 1;
  }
  return 0;
}

int build_install() {
  if (build_type == 2) {
    reg = 1;
    sim_name = build_name[1];
  } else if (build_type == 3) {
    reg = 2;
    sim_name = build_name[2];
  } else {
    reg = 0;
    sim_name = build_name[0];
  }
  if (sub_install()) return 1;
  // The build is complete here, once the directory's zip is in place: the last look at a stop,
  // which sees one that came at any moment before it (also after the last file came back, while
  // the directory, the disc identity or the zip was written). Such a stop ends the build as any
  // stop does.
  if (builder_stopped()) return 1;
  // The discs are whole: from here on nothing takes them away, also not a stop that comes while
  // a frozen display holds the checklist's box.
  set_fatal_alert_undo(nullptr);
  // In the log file at once, while the checklist waits: whoever watches the log knows from this
  // line that a stop now keeps the discs.
  xer << "The build is complete: its discs are in " << log_text(dst_fold_base) << "\n";
  xer.flush();
  alert(t_alert, __LINE__, "OK compression is done. Checklist if doing net:",
        "Copy the version text and number from the shared header into the server list file of "
        "the internet folder, and give that file to the web server.",
        "Upload the -NET uploads- folder stuff.",
        "Extract directory.txt.zip to the next previous directory file for use next time.");
  // A stop that came after the complete line (it closes the checklist's box, whose texts then go
  // to standard error) ends the program, but the build it ends is a whole one.
  if (const int stop = platform_stop_signal())
    xer << "Stopped by " << platform_signal_name(stop) << " after the build was complete: the discs stay.\n";
  return 0;
}

bool release_builder_left_workers() { return !pools_left_to_workers().empty(); }

int release_builder_main(int argc, char** argv) {
  static const struct {
    const char* option;
    std::string* value;
  } options[] = {{"--build_src=", &src_fold},
                 {"--build_dst=", &dst_fold_base},
                 {"--build_old_dir=", &old_dir_path}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    for (const auto& o : options) {
      const std::string prefix = o.option;
      if (arg.compare(0, prefix.size(), prefix) == 0) *o.value = arg.substr(prefix.size());
    }
  }
  // A path named relative on the command line is taken from the folder the user started the
  // builder in, which start-up has since left for the program's own.
  for (std::string* path : {&src_fold, &dst_fold_base, &old_dir_path})
    if (!path->empty() && (*path)[0] != '/') *path = platform_start_folder() + *path;
  for (std::string* folder : {&src_fold, &dst_fold_base})
    if (!folder->empty() && folder->back() != '/') *folder += "/";
  builder_set_source_root(src_fold);
  // A build that stopped must not leave the masters folder as the next build would refuse it.
  // A fatal alert ends the process inside the alert, so its undo runs before the alert.
  set_fatal_alert_undo(remove_build_output);
  const int failed = build_install();
  set_fatal_alert_undo(nullptr);
  if (failed) remove_build_output();
  return failed ? 1 : 0;
}
