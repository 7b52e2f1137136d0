/*
 * Resolves a scenery resource name to files on disk, first through the library map dsf_library and
 * then through fixed folders. candidates walks the name's chain of entries and keeps those whose
 * region covers the one-degree cell of lon/lat. The look-ups then either pick one entry by weight,
 * using the randrat table, or list every entry in proportion to its weight. The Locate functions
 * fall back to trying folder, package and Resources paths in order, taking the first file that
 * exists. The Primary functions try the library first; the Multiple ones append the folder result
 * after the library's list.
 */
#include "files/scenery_lookup.h"

#include <cstdio>
#include <numeric>

#include "files/file_ops.h"
#include "files/scenery_library.h"
#include "runtime/log_text.h"
#include "runtime/random_table.h"
#include "runtime/shell_services.h"

namespace {

// A "Multiple" look-up lists each file once per unit of weight. Weights go up to 2^24, so the
// weights are first reduced by their common divisor and then, if the list would still be
// longer than this, scaled down in proportion (every candidate keeping at least one line).
const long long multiple_limit = 10000;

// Wraps any longitude into -180..179: 190 gives 10 - 180 = -170, and -190 gives 350 - 180 = 170.
// The second + 360 turns C++'s negative remainder non-negative.
int wrap_lon(int lon) { return ((lon + 180) % 360 + 360) % 360 - 180; }
// Clamps to -90..89, the 180 rows of the cell grid, so latitude 90 falls in the row of 89.
int clamp_lat(int lat) { return lat < -90 ? -90 : lat > 89 ? 89 : lat; }

uint32_t weight_of(const lib_entry* e) { return e->flags & lib_weight_mask; }
uint32_t kind_of(const lib_entry* e) { return e->flags & lib_kind_mask; }

std::vector<const lib_entry*> candidates(const std::string& path, int lon, int lat, bool anywhere) {
  std::vector<const lib_entry*> out;
  auto found = dsf_library.find(path);
  if (found == dsf_library.end()) return out;
  // One cell per whole degree, grouped by longitude: lon -122, lat 37 gives 58 * 180 + 127 =
  // 10567, and indices run 0..64799.
  const int cell = (wrap_lon(lon) + 180) * 180 + (clamp_lat(lat) + 90);
  for (const lib_entry* e = found->second; e; e = e->next) {
    // An entry without a region holds everywhere; with anywhere set, regions are ignored.
    if (!anywhere && e->region && !e->region->cells[cell]) continue;
    out.push_back(e);
    // An exclude entry is kept in the list but ends the walk, so no entry after it can be chosen.
    if (kind_of(e) == lib_kind_exclude) break;
    // An export entry ends the walk unless the very next entry belongs to the same package, so one
    // package's run of exports is kept whole and nothing past it.
    if (kind_of(e) == lib_kind_export && !(e->next && e->next->package == e->package)) break;
  }
  return out;
}

std::string file_of(const lib_entry* e) {
  // A package index outside scenery_packages leaves the entry's path without a prefix.
  const std::string package = e->package >= 0 && static_cast<size_t>(e->package) < scenery_packages.size()
                                  ? scenery_packages[e->package]
                                  : std::string();
  return package + e->path;
}

// Picks one entry with probability proportional to its weight. The random number selects a
// fraction from randrat, which is scaled to the weight total, and weights are subtracted until one
// exceeds what is left. With weights 3 and 1, a fraction of 0.6 gives v = 2 and the first entry;
// 0.8 gives v = 3, then 0, and the second.
bool choose_one(const std::vector<const lib_entry*>& list, std::string& path, int random) {
  long long total = 0;
  for (const lib_entry* e : list) total += weight_of(e);
  // No candidates, or only weightless ones, leave path untouched and report failure.
  if (total == 0) return false;
  // Reduces any int, negative ones included, to a valid table index.
  const int index = ((random % randrat_size) + randrat_size) % randrat_size;
  long long v = static_cast<long long>(static_cast<double>(total) * randrat[index]);
  for (const lib_entry* e : list) {
    if (weight_of(e) > v) {
      path = file_of(e);
      return true;
    }
    v -= weight_of(e);
  }
  return false;
}

// Lists every entry's file once per unit of reduced weight: weights 4 and 6 share divisor 2 and
// give 2 and 3 lines. When the reduced total passes multiple_limit, each count is scaled by
// limit/total and floored, but kept at least 1, so a total of 20000 halves every count.
bool list_all(const std::vector<const lib_entry*>& list, std::vector<std::string>& out) {
  out.clear();
  long long divisor = 0, total = 0;
  for (const lib_entry* e : list) divisor = std::gcd(divisor, static_cast<long long>(weight_of(e)));
  // Only all-zero weights leave the divisor 0, since gcd(0, w) is w.
  if (divisor == 0) return false;
  for (const lib_entry* e : list) total += weight_of(e) / divisor;
  for (const lib_entry* e : list) {
    long long copies = weight_of(e) / divisor;
    // Entries of weight 0 keep zero copies and stay out of the list.
    if (copies > 0 && total > multiple_limit) copies = std::max(1LL, copies * multiple_limit / total);
    out.insert(out.end(), static_cast<size_t>(copies), file_of(e));
  }
  return !out.empty();
}

// The three names of an image resource, in the order they are tried.
std::vector<std::string> image_names(const std::string& t) {
  // Names under five characters are tried as given, three times over.
  if (t.size() < 5) return {t, t, t};
  // Otherwise the last four characters are replaced by each of the three endings: a.png gives
  // a.dds, a.png, a.bmp.
  const std::string stem = t.substr(0, t.size() - 4);
  return {stem + ".dds", stem + ".png", stem + ".bmp"};
}

void add_under(std::vector<std::string>& out, const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& n : names) out.push_back(folder + n);
}

// Probes in list order, so the order in which add_under calls build the list is the search
// priority.
bool first_existing(const std::vector<std::string>& candidates, std::string& out) {
  for (const std::string& c : candidates) {
    if (file_exists(c)) {
      out = c;
      return true;
    }
  }
  return false;
}

}  // namespace

// path enters as the library name and is overwritten with the chosen file only on success.
bool DSF_LookupLibraryResource(int lon, int lat, std::string& path, int random) {
  return choose_one(candidates(path, lon, lat, false), path, random);
}

bool DSF_LookupLibraryResourceAnywhere(std::string& path, int random) {
  // The coordinates only have to give a valid cell; with anywhere set, no region is consulted.
  return choose_one(candidates(path, 0, 0, true), path, random);
}

bool DSF_LookupLibraryResourceMultiple(int lon, int lat, const std::string& path, std::vector<std::string>& out) {
  return list_all(candidates(path, lon, lat, false), out);
}

bool DSF_LookupLibraryResourceAnywhereMultiple(const std::string& path, std::vector<std::string>& out) {
  return list_all(candidates(path, 0, 0, true), out);
}

// Builds candidate paths in priority order, the caller's folder f first, and sets out to the first
// that exists or leaves it empty. Kinds 0 to 7 add their own fallbacks; any other kind tries only
// f. With log set, every path tried is logged when none exists.
void DSF_LocateResourceNoLib(int kind, const std::string& t, const std::string& f, bool log, std::string& out) {
  out.clear();
  const std::vector<std::string> one = {t};
  // Only kind 1 searches its three image names; every other kind searches t as given.
  const std::vector<std::string> names = kind == 1 ? image_names(t) : one;
  std::vector<std::string> c;
  add_under(c, f, names);
  if (kind == 0) {
    add_under(c, "Resources/", names);
  } else if (kind == 1) {
    add_under(c, f + "custom terrain textures/", names);
    add_under(c, f + "custom object textures/", names);
    add_under(c, "Resources/bitmaps/terrain/", names);
    add_under(c, "Resources/", names);
  } else if (kind == 2) {
    add_under(c, f + "custom terrain textures/", names);
    add_under(c, "Resources/bitmaps/terrain/", names);
    add_under(c, "Resources/", names);
  } else if (kind >= 3 && kind <= 7) {
    add_under(c, f + "custom objects/", names);
    add_under(c, obj_path, names);
    add_under(c, "Resources/", names);
  }
  if (first_existing(c, out) || !log) return;
  for (const std::string& candidate : c)
    xer << "Failed to find resource '" << log_text(t) << "' at '" << log_text(candidate) << "'\n";
}

// Like the no-library search, but relative to the parent p: p as a prefix first, then the folder
// of the package p lies in, then the shared folders. For kind 1 the package folder follows the
// parent: terrain textures under a parent of kind 2, object textures otherwise.
void DSF_LocateResourceSecondary(int kind, int parent_kind, const std::string& p, const std::string& t, bool log,
                                 std::string& out) {
  out.clear();
  const std::vector<std::string> one = {t};
  const std::vector<std::string> names = kind == 1 ? image_names(t) : one;
  const std::string k = extract_package(p);
  std::vector<std::string> c;
  // An empty parent adds nothing, so t is not tried bare.
  if (!p.empty()) add_under(c, p, names);
  if (!k.empty()) {
    if (kind == 1) add_under(c, k + (parent_kind == 2 ? "custom terrain textures/" : "custom object textures/"), names);
    else if (kind == 2) add_under(c, k + "custom terrain textures/", names);
    else if (kind >= 3 && kind <= 7) add_under(c, k + "custom objects/", names);
  }
  if (kind == 0) {
    add_under(c, "Resources/", names);
  } else if (kind == 1 || kind == 2) {
    add_under(c, "Resources/bitmaps/terrain/", names);
    add_under(c, "Resources/", names);
  } else if (kind >= 3 && kind <= 7) {
    add_under(c, obj_path, names);
    add_under(c, "Resources/", names);
  }
  if (first_existing(c, out) || !log) return;
  for (const std::string& candidate : c)
    xer << "Failed to find resource '" << log_text(t) << "' (parent = '" << log_text(p) << "' at '"
        << log_text(candidate) << "'\n";
}

// Returns path up to and including the first backslash, slash or colon after the first of the
// three prefixes it starts with. With a prefix P/ and a path P/pkg/x.obj it gives P/pkg/. A path
// with no such prefix-and-separator gives an empty string.
std::string extract_package(const std::string& path) {
  for (const char* prefix : {cus_path, glb_path, def_path}) {
    const std::string pre = prefix;
    if (path.compare(0, pre.size(), pre) != 0) continue;
    size_t at = path.find_first_of("\\/:", pre.size());
    if (at != std::string::npos) return path.substr(0, at + 1);
  }
  return "";
}

void DSF_LocateResourcePrimary(int lon, int lat, int kind, const std::string& resource, const std::string& folder,
                               bool log, std::string& out, int random) {
  // The look-up overwrites its argument, so it starts as a copy of resource.
  std::string path = resource;
  if (DSF_LookupLibraryResource(lon, lat, path, random)) {
    out = path;
    return;
  }
  DSF_LocateResourceNoLib(kind, resource, folder, log, out);
}

void DSF_LocateResourcePrimaryMultiple(int lon, int lat, int kind, const std::string& resource,
                                       const std::string& folder, bool log, std::vector<std::string>& out) {
  // The library list replaces out, and the folder search's file, when one exists, is appended
  // after it. Folder failures are logged only when the library gave nothing.
  DSF_LookupLibraryResourceMultiple(lon, lat, resource, out);
  std::string found;
  DSF_LocateResourceNoLib(kind, resource, folder, log && out.empty(), found);
  if (!found.empty()) out.push_back(found);
}

void DSF_LocateResourceSecondaryMultipleWithLibrary(int lon, int lat, int kind, int parent_kind,
                                                    const std::string& parent, const std::string& resource, bool log,
                                                    std::vector<std::string>& out) {
  DSF_LookupLibraryResourceMultiple(lon, lat, resource, out);
  std::string found;
  // As above: library files first, then the parent-relative file, logged only when the library
  // list is empty.
  DSF_LocateResourceSecondary(kind, parent_kind, parent, resource, log && out.empty(), found);
  if (!found.empty()) out.push_back(found);
}

void return_latlon_str_dsf(int lat, int lon, std::string* out) {
  lat = clamp_lat(lat);
  lon = wrap_lon(lon);
  // Shifting to non-negative before dividing makes the truncating division round down: lat 37, lon
  // -122 give 30 and -130, and lat -5 gives -10.
  const int la = (lat + 90) / 10 * 10 - 90;
  const int lo = (lon + 180) / 10 * 10 - 180;
  char text[64];  // room for any int, though la, lo, lat and lon are in range here
  // The signed, zero-padded widths give for example +30-130/+37-122.dsf.
  std::snprintf(text, sizeof text, "%+03d%+04d/%+03d%+04d.dsf", la, lo, lat, lon);
  *out = text;
}
