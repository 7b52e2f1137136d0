/*
 * Holds the install model's shared storage and the helpers that read release paths and listed
 * sizes: whether a path is a global-scenery tile, which 10-degree cell a tile's leaf names, where
 * a release entry lands inside the installation, and how many bytes a listed size allows. sim_info
 * and deleted_files are emptied together by install_model_reset.
 */
#include "install/install_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "files/size_bound.h"
#include "install/wizard_globals.h"
#include "runtime/conversions.h"

std::vector<file_history_struct> sim_info;
std::set<std::string> deleted_files;

void install_model_reset() {
  sim_info.clear();
  deleted_files.clear();
}

int is_global_scenery_f(const char* path) {
  static const char* const folders[] = {"Global Scenery/", "/-global overlays-/",
                                        "/-global terrain-/", "/default scenery/DSF 820"};
  bool in_folder = false;
  // A folder marker may appear anywhere in the path; only the ".dsf" suffix must be at its end.
  for (const char* f : folders) in_folder = in_folder || std::strstr(path, f) != nullptr;
  if (!in_folder) return 0;
  size_t n = std::strlen(path);
  // A path of four characters or fewer is refused, so the suffix test never reads before the
  // string.
  if (n <= 4) return 0;
  const char* tail = path + n - 4;
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'd' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 's' &&
         std::tolower(static_cast<unsigned char>(tail[3])) == 'f';
}

namespace {
// The value of the sign and `digits` decimal digits at `at` in text; false unless all are there.
bool signed_digits(const std::string& text, size_t at, size_t digits, int* out) {
  // The caller must make sure at + digits lies inside text; find_sector tests the leaf's length of
  // 11 first, and || keeps that order.
  if (text[at] != '+' && text[at] != '-') return false;
  for (size_t i = 1; i <= digits; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[at + i]))) return false;
  *out = str_to_int(text.substr(at, digits + 1));
  return true;
}
}  // namespace

int find_sector(int* lon, int* lat, const std::string& path) {
  std::string p = path;
  if (!p.empty() && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  // Only a leaf named like a tile has a cell. Any other name would read as "not a number" and
  // land in a real cell, where it could be deleted when that cell is not wanted.
  int latitude = 0, longitude = 0;
  if (leaf.size() != 11 || !signed_digits(leaf, 0, 2, &latitude) || !signed_digits(leaf, 3, 3, &longitude) ||
      leaf[7] != '.') {
    return 0;
  }
  *lat = (latitude + 90) / 10;
  *lon = (longitude + 180) / 10;
  return *lat >= 0 && *lat <= 17 && *lon >= 0 && *lon <= 35;
}

void trim_dest_folder(std::string& path) {
  size_t slash = path.find('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
}

int path_has_no_file(const std::string& path) { return !path.empty() && path.back() == '/'; }

std::string local_path_of(const file_version_struct& v) {
  std::string inside = v.path;
  trim_dest_folder(inside);
  return dest_dir_path + inside;
}

uint64_t listed_size_bound(float kb) {
  // A negative or NaN size counts as 0 KB, so the bound is 999 bytes.
  if (!(kb >= 0)) kb = 0;
  const double step = std::max(1.0, static_cast<double>(std::nextafter(kb, INFINITY) - kb));
  // For kb = 5 the step is 1, giving (5 + 1) * 1000 - 1 = 5999 bytes.
  return static_cast<uint64_t>((static_cast<double>(kb) + step) * 1000) - 1;
}

uint64_t archive_size_bound(const file_version_struct& v, bool lists_sizes) {
  return lists_sizes ? listed_size_bound(v.zip_size) : no_size_bound;
}

bool model_lists_sizes() {
  // Reads every version, not only the newest, and stops at the first listed size above 0.
  for (const file_history_struct& h : sim_info)
    for (const file_version_struct& v : h)
      if (v.zip_size > 0 || v.unz_size > 0) return true;
  return false;
}
