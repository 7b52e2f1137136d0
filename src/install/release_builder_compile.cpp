#include "install/release_builder_compile.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "files/file_ops.h"
#include "files/paths.h"
#include "files/pe_header_patch.h"
#include "files/seven_zip.h"
#include "files/zip_archive.h"
#include "install/release_builder.h"
#include "install/release_builder_scan.h"
#include "platform/stop_signals.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

namespace {
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// What shows that a source's bytes changed: which file the path names, its size, and the times
// the system stamps on every write. The file is looked at, never opened.
struct source_state {
  struct stat st;
  bool known;
};
source_state state_of(const std::string& path) {
  source_state s;
  s.known = lstat(path.c_str(), &s.st) == 0;
  return s;
}
bool same_source(const source_state& a, const source_state& b) {
  return a.known && b.known && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino &&
         a.st.st_size == b.st.st_size && a.st.st_mtim.tv_sec == b.st.st_mtim.tv_sec &&
         a.st.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec && a.st.st_ctim.tv_sec == b.st.st_ctim.tv_sec &&
         a.st.st_ctim.tv_nsec == b.st.st_ctim.tv_nsec;
}
}  // namespace

bool installers_ask_for_7z(const std::string& release_path) {
  return contains(release_path, "Global Scenery");
}

compile_task::compile_task(size_t place, const std::string& src, const std::string& release,
                           const std::string& staging_folder, compile_end& step_end)
    : order(place),
      source(src),
      release_path(release),
      staging(staging_folder),
      patch_exe(contains(src, str_win_fold) && contains(src, ".exe")),
      wants_7z(installers_ask_for_7z(release)),
      // An update build is published for the web updater, which fetches ".zip" for every file;
      // the disc installer takes a ".zip" where a disc holds no ".7z".
      writes_7z(build_type != 0),
      digest(builder_file_md5),
      end(step_end) {}

void compile_task::make_archive() {
  // Named by the place in the scan: two files of one leaf name never meet in the staging folder.
  const std::string stem = staging + std::to_string(order);
  const std::string prepared = source + ".7z";
  const bool has_prepared = file_exists(prepared);
  if (has_prepared && wants_7z) {
    // The installers take a file's archive only with the file alone in it, under its own name:
    // a prepared archive holding anything else would fail on every disc, so the file is packed
    // here instead.
    std::vector<std::string> items;
    if (p7z_item_names(prepared, &items) == 0 && items == std::vector<std::string>{leaf_of(source)}) {
      suffix = ".7z";
      staged = stem + suffix;
      std::error_code ec;
      std::filesystem::create_hard_link(prepared, staged, ec);
      linked = true;
      if (ec) fail(compile_step::hard_link, ec.value());
      return;
    }
    log << "Prepared archive not shipped (it holds more than " << log_text(leaf_of(source)) << ", or cannot be read): "
        << log_text(prepared) << std::endl;
  } else if (has_prepared) {
    log << "Prepared archive not shipped (installers ask for \".zip\" here): " << log_text(prepared) << std::endl;
  }
  // A link travels as a link only in a zip.
  const bool seven = wants_7z && writes_7z && !is_sim_link(source, nullptr);
  suffix = seven ? ".7z" : ".zip";
  staged = stem + suffix;
  const int err = seven ? file_to_7z(source, staged) : file_to_zip(source, staged);
  if (err) fail(compile_step::archive, err);
}

void compile_task::end_after_this() {
  size_t was = end.load();
  while (order + 1 < was && !end.compare_exchange_weak(was, order + 1)) {
  }
}

void compile_task::do_it() {
  // A build that a stop signal or an error ends starts no more files: those still queued come
  // back undone, however long the main thread takes to take them back.
  if (platform_stop_signal() || order >= end.load()) {
    dropped = true;
    return;
  }
  // A fatal alert raised on this thread (which ends it) or an exception ends the build here as
  // a failed step does.
  try {
    compile();
  } catch (...) {
    end_after_this();
    throw;
  }
  if (failed != compile_step::none) end_after_this();
}

void compile_task::compile() {
  thread_log_capture capture(&log);
  if (patch_exe) {
    if (const int err = make_file_large_address_aware(source)) return fail(compile_step::large_address_aware, err);
  }
  // The archive, the size and the digest are three reads of the file: a file written to
  // meanwhile would be listed with a size and an MD5 its archive does not hold, and every
  // installation would then report it as broken. The file is looked at before the first read
  // and after the last, and a change between stops the build.
  const source_state before = state_of(source);
  make_archive();
  if (failed != compile_step::none) return;
  archive_bytes = APL_file_size(staged);
  if (archive_bytes < 0) return fail(compile_step::archive_size, 0);
  source_bytes = APL_file_size(source);
  if (source_bytes < 0) return fail(compile_step::source_size, 0);
  // A digest of the wrong length would mark the file as modified in every installation.
  if (digest(source, sig) != 0 || sig.size() != 32) return fail(compile_step::digest, 0);
  if (!same_source(before, state_of(source))) return fail(compile_step::changed, 0);
}

int compile_task::check_error(std::string& message) {
  static const char* const steps[] = {"", "large-address-aware flag", "hard link", "archive",
                                      "archive size", "source size", "MD5", "unchanged source"};
  message = escaped.empty() ? steps[static_cast<int>(failed)] : escaped;
  if (failed != compile_step::none) return code ? code : 1;
  return escaped.empty() ? 0 : 1;
}
