#include "install/file_decisions.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "install/install_model.h"
#include "install/installer_state.h"
#include "install/modified_file_question.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "runtime/slice_budget.h"

namespace {

bool cell_wanted(const file_version_struct& v) {
  return stg.sector_want[v.sector_lon][v.sector_lat] != 0;
}

bool listed(const std::vector<std::string>& folders, const std::string& folder) {
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

bool wanted(size_t h) {
  return want_this_f(static_cast<int>(h), static_cast<int>(sim_info[h].size() - 1)) != 0;
}

// The path of an entry inside the installation, a view of its release path: every entry's
// local path is the installation folder followed by this, so two entries land on one installed
// path exactly when these are equal.
std::string_view inside_path(const file_version_struct& v) {
  std::string_view path = v.path;
  const size_t slash = path.find('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file that moved between platform folders (Macintosh/... to All/...) has two histories on one
// installed path: the old one ends "GONE", the new one is still shipped. The path belongs to the
// shipped entry, so the old history must neither delete the file nor count it as a deletion, and
// a local copy of any release of either history is no change of the user's. Gives, for each
// installed path where a wanted gone entry meets a wanted shipped one, every history landing
// there. Built in two passes over the model, in slices; its keys are views of the model's paths,
// so the model must stay as it is while the map is used.
struct moved_file_paths {
  std::unordered_map<std::string_view, std::vector<size_t>> gone, shared;
  int pass = 0;
  size_t h = 0;

  void start() {
    gone.clear();
    shared.clear();
    pass = 0;
    h = 0;
  }
  // True once built. Without a wanted gone entry no path is shared, and the second pass is
  // left out.
  bool step(slice_budget& budget) {
    for (;;) {
      if (pass == 2) return true;
      if (h >= sim_info.size()) {
        pass = pass == 0 && gone.empty() ? 2 : pass + 1;
        h = 0;
        continue;
      }
      const file_version_struct& v = sim_info[h].back();
      if (pass == 0) {
        if (v.sig_want == "GONE" && wanted(h)) gone[inside_path(v)].push_back(h);
      } else if (!(v.sig_want == "GONE" || (v.is_global && !cell_wanted(v)) || !wanted(h))) {
        auto at = gone.find(inside_path(v));
        if (at != gone.end()) {
          std::vector<size_t>& histories = shared[at->first];
          if (histories.empty()) histories = at->second;
          histories.push_back(h);
        }
      }
      ++h;
      if (budget.spent()) return false;
    }
  }
};

// One run of the decisions, in slices. The folder-wide answers hold for this run only.
struct decision_run {
  enum class phase { moved, deciding, summing, weighting, done };
  phase now = phase::done;
  moved_file_paths moved;
  size_t h = 0;
  std::vector<std::string> replace_folders, keep_folders;
  double sum = 0, running = 0;
};
decision_run decisions;

// One run of the size sums, in slices; the cells wanted may be taken from the installation
// first. The sums are kept here and written once they are whole.
struct sizes_run {
  enum class phase { cells, moved, summing, done };
  phase now = phase::done;
  moved_file_paths moved;
  size_t h = 0;
  int32_t cells[sector_lon_bands][sector_lat_bands] = {};
  float download_total = 0, install_total = 0;
  int32_t install_count = 0, delete_count = 0;
};
sizes_run sizes;

// Decides the newest version of history h; false when the user cancelled the installation.
bool decide(size_t h) {
  file_history_struct& history = sim_info[h];
  file_version_struct& v = history.back();
  v.do_install = 0;
  v.do_delete = 0;
  int act = want_this_f(static_cast<int>(h), static_cast<int>(history.size() - 1));
  if (!act) return true;

  bool gone = v.sig_want == "GONE";
  bool has = v.sig_have != "NONE";
  bool same = has && v.sig_have == v.sig_want;
  // A tile of a cell the user does not want is to go away.
  if (v.is_global && !cell_wanted(v)) {
    gone = true;
    same = false;
  }
  const auto& moved = decisions.moved.shared;
  const auto shared = moved.find(inside_path(v));
  if (gone && shared != moved.end()) return true;  // the file is the shipped entry's

  if (!has) {
    act = !gone;
  } else if (same) {
    act = 0;
  } else {
    bool untouched_release = false;
    for (const file_version_struct& old : history)
      untouched_release = untouched_release || v.sig_have == old.sig_want;
    if (shared != moved.end())
      for (size_t other : shared->second)
        for (const file_version_struct& old : sim_info[other])
          untouched_release = untouched_release || v.sig_have == old.sig_want;
    if (!untouched_release) {
      std::string local = local_path_of(v);
      std::string folder = local.substr(0, local.rfind('/') + 1);
      if (listed(decisions.replace_folders, folder)) {
        act = 1;
      } else if (listed(decisions.keep_folders, folder)) {
        act = 0;
      } else {
        xer << "File: " << log_text(local) << "  sig_want=" << log_text(v.sig_want) << "  sig_have=" << v.sig_have
            << "\n";
        switch (select_alert(local, gone, "install/file_decisions.cpp", __LINE__)) {
          case answer_replace: act = 1; break;
          case answer_keep: act = 0; break;
          case answer_replace_folder:
            decisions.replace_folders.push_back(folder);
            act = 1;
            break;
          case answer_keep_folder:
            decisions.keep_folders.push_back(folder);
            act = 0;
            break;
          default: return false;
        }
      }
    }
  }
  v.do_install = act && !gone;
  v.do_delete = act && gone;
  return true;
}

// Adds the newest version of history h to the sums of the run.
void add_sizes(size_t h) {
  const file_version_struct& v = sim_info[h].back();
  if (!wanted(h)) return;
  bool gone = v.sig_want == "GONE";
  if (!gone && !v.is_current && (!v.is_global || cell_wanted(v))) {
    sizes.download_total += v.zip_size;
    sizes.install_total += v.unz_size;
    sizes.install_count += 1;
  }
  if (v.is_global && !cell_wanted(v) && v.is_current) sizes.delete_count += 1;
  // A release that only removes files must still be applied.
  if (gone && !v.sig_have.empty() && v.sig_have != "NONE" && !sizes.moved.shared.count(inside_path(v)))
    sizes.delete_count += 1;
}

}  // namespace

void start_choose_files() {
  decisions.now = decision_run::phase::moved;
  decisions.moved.start();
  decisions.h = 0;
  decisions.replace_folders.clear();
  decisions.keep_folders.clear();
  decisions.sum = decisions.running = 0;
}

bool choose_files_step(slice_budget& budget, int* result) {
  using phase = decision_run::phase;
  decision_run& run = decisions;
  for (;;) {
    switch (run.now) {
      case phase::moved:
        if (!run.moved.step(budget)) return false;
        run.now = phase::deciding;
        break;
      case phase::deciding:
        while (run.h < sim_info.size()) {
          if (!decide(run.h++)) {
            run.now = phase::done;
            *result = 0;
            return true;
          }
          if (budget.spent()) return false;
        }
        run.now = phase::summing;
        run.h = 0;
        break;
      case phase::summing:
        while (run.h < sim_info.size()) {
          const file_version_struct& v = sim_info[run.h++].back();
          if (v.do_install) run.sum += v.unz_size;
          if (budget.spent()) return false;
        }
        run.now = phase::weighting;
        run.h = 0;
        break;
      case phase::weighting:
        while (run.h < sim_info.size()) {
          file_version_struct& v = sim_info[run.h++].back();
          if (run.sum > 0) {
            v.progress_at = static_cast<float>(run.running / run.sum);
            if (v.do_install) run.running += v.unz_size;
          } else {
            v.progress_at = 0.5f;
          }
          if (budget.spent()) return false;
        }
        run.now = phase::done;
        *result = 1;
        return true;
      case phase::done:
        *result = 1;
        return true;
    }
  }
}

int choose_files() {
  start_choose_files();
  slice_budget whole(0);
  int result = 0;
  while (!choose_files_step(whole, &result)) {
  }
  return result;
}

void start_disk_sizes(bool cells_from_install) {
  sizes = sizes_run{};
  sizes.now = cells_from_install ? sizes_run::phase::cells : sizes_run::phase::moved;
  sizes.moved.start();
}

bool disk_sizes_step(slice_budget& budget) {
  using phase = sizes_run::phase;
  for (;;) {
    switch (sizes.now) {
      case phase::cells:
        while (sizes.h < sim_info.size()) {
          const file_version_struct& v = sim_info[sizes.h++].back();
          if (v.is_global && v.sig_have != "NONE" && !v.sig_have.empty()) sizes.cells[v.sector_lon][v.sector_lat] = 1;
          if (budget.spent()) return false;
        }
        std::memcpy(stg.sector_want, sizes.cells, sizeof(stg.sector_want));
        sizes.now = phase::moved;
        sizes.h = 0;
        break;
      case phase::moved:
        if (!sizes.moved.step(budget)) return false;
        sizes.now = phase::summing;
        break;
      case phase::summing:
        while (sizes.h < sim_info.size()) {
          add_sizes(sizes.h++);
          if (budget.spent()) return false;
        }
        stg.download_total = sizes.download_total;
        stg.install_total = sizes.install_total;
        stg.install_count = sizes.install_count;
        stg.delete_count = sizes.delete_count;
        sizes.now = phase::done;
        return true;
      case phase::done: return true;
    }
  }
}

void recalc_disk_sizes() {
  start_disk_sizes(false);
  slice_budget whole(0);
  while (!disk_sizes_step(whole)) {
  }
}

bool nothing_to_update() { return stg.install_count == 0 && stg.delete_count == 0; }

void scenery_take_all() { std::memcpy(stg.sector_want, stg.sector_offered, sizeof(stg.sector_want)); }

void scenery_from_install() {
  std::memset(stg.sector_want, 0, sizeof(stg.sector_want));
  for (const file_history_struct& history : sim_info) {
    const file_version_struct& v = history.back();
    if (v.is_global && v.sig_have != "NONE" && !v.sig_have.empty())
      stg.sector_want[v.sector_lon][v.sector_lat] = 1;
  }
}
