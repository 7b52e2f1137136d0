/*
 * Walks a release's source tree depth first and refuses the build with an alert on any name,
 * folder or kind of file that could not ship. It adds each kept file to comp_files, and adds the
 * destination folders that file needs on three discs to comp_paths. builder_set_source_root
 * derives every watched path from the root, and a static object runs it once with the default
 * root. builder_reset_scan clears the marks and counts, pref_level walks the tree, and
 * builder_check_found_marks then confirms that the required folders and files were seen. Every
 * check returns 1 after its alert so that each caller can unwind at once.
 */
#include "install/release_builder_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/extract_output.h"
#include "files/file_ops.h"
#include "files/folder_listing.h"
#include "files/mapped_file.h"
#include "install/release_builder_display.h"
#include "runtime/conversions.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"

const char* const builder_alert_source = "Zuzazuziv-e/make_installer";

// The default source root, ending in a slash; builder_set_source_root replaces it, and below_root
// strips it so the name rules judge only the part of a path below it.
std::string src_fold = "/Skyrill 9.00/";

const std::string ALL_str = "All";
const std::string APL_str = "Macintosh";
const std::string WIN_str = "Windows";
const std::string LIN_str = "Linux";

// Absolute paths of the watched folders and files, all built from the root; pref_level compares
// listed paths to them exactly, so each folder path ends with a slash just as pref_level builds
// child folder paths.
std::string str_all_fold, str_apl_fold, str_win_fold, str_LIN_fold;
std::string str_ins_fold, str_wpn_fold, str_afl_fold, str_acf_fold, str_pfc_fold;
std::string str_res_fold, str_out_fold, str_cus_fold, str_glo_fold, str_plug;
std::string str_redt, str_orbt, str_erth1, str_erth2, str_mars, str_moon;
std::string str_men_file, str_tex_file, str_com_file;

// Each is set to 1 by pref_level when its path is listed, zeroed by builder_reset_scan, and read
// by builder_check_found_marks after the scan.
int found_all_fold, found_apl_fold, found_win_fold, found_LIN_fold, found_ins_fold;
int found_wpn_fold, found_afl_fold, found_acf_fold, found_res_fold, found_out_fold;
int found_cus_fold, found_glo_fold, found_plug, found_redt, found_orbt;
int found_men_file, found_tex_file, found_com_file;

// num_files_rec counts every file that passed the name and kind checks, whether kept or not;
// num_files_use counts only the kept ones.
int num_files_rec, num_files_use, num_files_com;
// Kept source paths, in the order the listing gave them; builder_reset_scan clears neither this
// nor comp_paths, so a second scan appends to them.
std::vector<std::string> comp_files;
// A set, so a parent folder shared by many files is stored once per disc.
std::set<std::string> comp_paths;
std::string dst_folder;
std::string dst_fold_base = "/DVD_Masters/";
std::string sim_name = "-";
int reg;

namespace {

// Raises a t_exit alert with four lines of text, tagged with the builder's alert source and the
// given number.
void fatal(int line, const std::string& a, const std::string& b, const std::string& c,
           const std::string& d) {
  __MACIBM_alert(0, a, b, c, d, t_exit, builder_alert_source, line);
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}
bool ends_with(const std::string& s, const char* tail) {
  std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The name rules look only at the path below the root: the root is the builder's own choice
// (a test's temporary folder, say) and must never decide what ships.
std::string below_root(const std::string& path) {
  // A path shorter than the root compares unequal and is returned whole. Example: with root "/r/",
  // "/r/All/x" becomes "All/x".
  if (path.compare(0, src_fold.size(), src_fold) == 0) return path.substr(src_fold.size());
  return path;
}

// Pairs a watched folder with the flag pref_level sets when it lists that folder; a null mark
// means the folder is recognised but not recorded.
struct found_entry {
  std::string* path;
  int* mark;
};

// The table's folders, in the order the scan compares them.
const found_entry folder_table[] = {
    {&str_all_fold, &found_all_fold}, {&str_apl_fold, &found_apl_fold},
    {&str_win_fold, &found_win_fold}, {&str_LIN_fold, &found_LIN_fold},
    {&str_ins_fold, &found_ins_fold}, {&str_wpn_fold, &found_wpn_fold},
    {&str_afl_fold, &found_afl_fold}, {&str_acf_fold, &found_acf_fold},
    {&str_pfc_fold, nullptr},         {&str_res_fold, &found_res_fold},
    {&str_out_fold, &found_out_fold}, {&str_cus_fold, &found_cus_fold},
    {&str_glo_fold, &found_glo_fold}, {&str_plug, &found_plug},
    {&str_redt, &found_redt},         {&str_orbt, &found_orbt},
};

// The only folder names allowed directly in All, each written with the trailing slash that
// pref_level appends before comparing.
const char* const all_subfolders[] = {"Aircraft/", "Airfoils/",      "Instructions/",
                                      "Output/",   "install_pfc Aircraft/", "Resources/",
                                      "Weapons/",  "Custom Scenery/", "Global Scenery/"};

// The folder of one disc of the set, below the masters folder.
std::string disc_folder(int disc) { return dst_fold_base + "disk_" + int_text(disc) + "/"; }

// What a source that is neither a regular file nor a folder is, for its alert.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "It is a named pipe.";
  if (S_ISSOCK(mode)) return "It is a socket.";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device.";
  return "It is of a kind no installer can make.";
}

// Stops the build on a source that no installation could get back from its archive: anything
// but a regular file or a link to one. Such a link travels as its text, so it must lead to a
// file from its own folder: the installers refuse a link that leads out of the folder, and an
// absolute one would carry this machine's path into the release. Nothing here opens the
// source, so a named pipe is never waited on. Returns 0, or 1 after the alert.
int check_source_kind(const std::string& p) {
  // lstat reports the entry itself, so a link is judged as a link and not as its target.
  struct stat st;
  // A file gone since the listing is the readability test's to report.
  if (lstat(p.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return 0;
  if (!S_ISLNK(st.st_mode)) {
    xer << "A source of the release is neither a file nor a folder: " << log_text(p) << std::endl;
    fatal(__LINE__, "A source of the release is neither a file nor a folder!", p, kind_of(st.st_mode),
          "The release can carry only files, folders and links to files.");
    return 1;
  }
  std::string text;
  // text receives the link's target, as the alerts quote it; only the leaf name goes to
  // target_stays_inside, so the target is judged from the link's own folder.
  is_sim_link(p, &text);
  const std::string leaf = p.substr(p.rfind('/') + 1);
  if (!archive_link_guard::target_stays_inside(leaf, text)) {
    fatal(__LINE__, "A link of the release leads out of its folder!", p, "It points to " + text,
          "Every installer refuses such a link, and the release would never install.");
    return 1;
  }
  struct stat target;
  // stat follows the link, so this step requires that the final target exists and is a regular
  // file.
  if (stat(p.c_str(), &target) != 0) {
    const int err = errno;
    fatal(__LINE__, "A link of the release points to nothing!", p, "It points to " + text, std::strerror(err));
    return 1;
  }
  if (!S_ISREG(target.st_mode)) {
    fatal(__LINE__, "A link of the release points to no file!", p, "It points to " + text,
          S_ISDIR(target.st_mode) ? "It is a folder." : kind_of(target.st_mode));
    return 1;
  }
  return 0;
}

// For discs 0 to 2, records every ancestor folder of the file's destination, stopping before the
// masters folder itself. Example: release path "All/Aircraft/a.acf" with sim_name "-" on one disc
// adds ".../-/All/Aircraft", ".../-/All", ".../-" and the disc folder. It does not add
// "/DVD_Masters", because the next cut falls on that folder's own slash, which lies below
// dst_fold_base's length.
void add_disc_folders(const std::string& release_path) {
  for (int disc = 0; disc < 3; ++disc) {
    std::string q = disc_folder(disc) + sim_name + "/" + release_path;
    for (auto cut = q.rfind('/'); cut != std::string::npos && cut >= dst_fold_base.size();
         cut = cut == 0 ? std::string::npos : q.rfind('/', cut - 1)) {
      q.resize(cut);
      if (q.size() >= dst_fold_base.size()) comp_paths.insert(q);
    }
  }
}

}  // namespace

// Names are appended to root directly, so root needs a trailing slash for these paths to equal the
// ones pref_level builds.
void builder_set_source_root(const std::string& root) {
  src_fold = root;
  const std::string all = root + ALL_str + "/";
  str_all_fold = all;
  str_apl_fold = root + APL_str + "/";
  str_win_fold = root + WIN_str + "/";
  str_LIN_fold = root + LIN_str + "/";
  str_ins_fold = all + "Instructions/";
  str_wpn_fold = all + "Weapons/";
  str_afl_fold = all + "Airfoils/";
  str_acf_fold = all + "Aircraft/";
  str_pfc_fold = all + "install_pfc Aircraft/";
  str_res_fold = all + "Resources/";
  str_out_fold = all + "Output/";
  str_cus_fold = all + "Custom Scenery/";
  str_glo_fold = all + "Global Scenery/";
  str_plug = all + "Resources/plugins/";
  str_redt = all + "Resources/default scenery/900 red terrain/";
  str_orbt = all + "Resources/bitmaps/Earth Orbit Textures/";
  str_erth1 = all + "Global Scenery/-global overlays-";
  str_erth2 = all + "Global Scenery/-global terrain-";
  str_mars = all + "Custom Scenery/DSF 900 Mars World-Wide";
  str_moon = all + "Custom Scenery/DSF 900 Moon World-Wide";
  str_men_file = all + "Resources/menus/English/Skyrill.txt";
  str_tex_file = all + "Resources/text/English/Skyrill.txt";
  str_com_file = all + "Resources-UAH/ac_threat.dat";
}

namespace {
// Runs during static initialisation; src_fold is defined earlier in this file, so it is already
// initialised when this reads it.
struct table_at_start {
  table_at_start() { builder_set_source_root(src_fold); }
} build_table_once;
}  // namespace

// Clears the marks and counts only; comp_files, comp_paths and dst_folder keep their contents.
void builder_reset_scan() {
  for (const auto& e : folder_table)
    if (e.mark) *e.mark = 0;
  found_men_file = found_tex_file = found_com_file = 0;
  num_files_rec = num_files_use = num_files_com = 0;
}

void set_dest_dvd(int disc) { dst_folder = disc_folder(disc); }

// Draws the line and then takes one pending event; a Q stops the build with an alert and returns
// 1.
int builder_show_progress(const std::string& status, const std::string& path) {
  builder_draw_progress(status, path);
  if (builder_poll_key_q()) {
    fatal(__LINE__, "You hit Q dumbass!", "", "", "");
    return 1;
  }
  return 0;
}

// Checks each entry of folder, recurses into subfolders, and keeps each file that
// is_good_file_of_kind accepts. Returns 1 at the first refusal, which every recursive level passes
// straight up, or 0 when the whole tree passed; folder must end with a slash.
int pref_level(const std::string& folder) {
  std::vector<std::string> names;
  std::vector<int> flags;
  // A folder the scan cannot list would leave its files out of the release, which would then
  // tell every installation to delete them.
  if (opensave_getitems(folder, 0, names, flags) < 0) {
    const int err = errno;
    fatal(__LINE__, "I could not read a folder of the release!", folder, std::strerror(err),
          "A release without its files would tell every installation to delete them.");
    return 1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // A flag of 1 marks a folder, and such a folder's path gets a trailing slash so that it can
    // equal a watched folder path.
    const bool is_folder = flags[i] == 1;
    const std::string p = folder + name + (is_folder ? "/" : "");
    if (!name.empty() && name.back() == ' ') {
      fatal(496, "YOU IDIOT!", "You tried to include a file or directory with a space at the end!",
            "Trailing blanks do not survive every file system the release travels through.", p);
      return 1;
    }
    // The directory's reader skips the blanks before a name, so every installer would ask for
    // the file under another name than its archive's.
    if (!is_folder && !name.empty() && name.front() == ' ') {
      fatal(__LINE__, "YOU IDIOT!", "You tried to include a file with a space at the start!",
            "Every installer reads the name without its leading blanks.", p);
      return 1;
    }
    if (contains(p, ":")) {
      fatal(498, "YOU IDIOT!", "found a  : in the path!", p, "");
      return 1;
    }
    if (contains(p, "\\")) {
      fatal(499, "YOU IDIOT!", "found a \\ in the path!", p, "");
      return 1;
    }
    // The release directory is a text of one record a line: a line break in a name would cut
    // its record in two, and every updater would then ask for a file the release does not hold.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; })) {
      fatal(497, "YOU IDIOT!", "found a control character in the path!", p, "");
      return 1;
    }
    if (is_folder) {
      // The first equal entry is marked; the pfc entry has no mark, so a match there only ends the
      // search.
      for (const auto& e : folder_table) {
        if (p == *e.path) {
          if (e.mark) *e.mark = 1;
          break;
        }
      }
      // Only the names in all_subfolders may sit directly in All.
      if (folder == str_all_fold) {
        bool known = false;
        for (const char* sub : all_subfolders) known = known || name + "/" == sub;
        if (!known) {
          fatal(535, "What the hell is THIS doing in here!?!?!?", name, p, name + "/");
          return 1;
        }
      }
      // Recursion depth follows folder depth.
      if (pref_level(p)) return 1;
      continue;
    }
    if (p == str_men_file) found_men_file = 1;
    if (p == str_tex_file) found_tex_file = 1;
    if (p == str_com_file) found_com_file = 1;
    // The name rules see only the part below the root. Example: with root "/tmp/copy/", the file
    // "/tmp/copy/All/Output/x.txt" is judged as "All/Output/x.txt", so the root's own name refuses
    // nothing.
    const std::string rel = below_root(p);
    if (contains(rel, "copy")) {
      fatal(547, "YOU IDIOT!", "found a copy file!", p, "");
      return 1;
    }
    if (contains(rel, ".cpp")) {
      fatal(548, "YOU IDIOT!", "found a .cpp file!", p, "");
      return 1;
    }
    if (contains(rel, ".CPP")) {
      fatal(549, "YOU IDIOT!", "found a .CPP file!", p, "");
      return 1;
    }
    if (folder == str_all_fold) {
      fatal(556, "YOU IDIOT!",
            "I FOUND A FILE INSIDE THE 'ALL' FOLDER! WE SHOULD ONLY HAVE FOLDERS THERE!", p, "");
      return 1;
    }
    // The kind check comes first, so a pipe or a device never reaches is_good_file_of_kind, which
    // maps the file.
    if (check_source_kind(p)) return 1;
    ++num_files_rec;
    std::string rule;
    // With a=0 and b=1 a file that is not a link is mapped to prove it readable; -1 means it was
    // not.
    const int keep = is_good_file_of_kind(p, 0, 1, build_type, &rule);
    if (keep < 0) {
      fatal(__LINE__, "I could not read a source file of the release!", p,
            "A release without it would tell every installation to delete it.", "");
      return 1;
    }
    if (keep) {
      // The leading slash lets the pattern match a folder below the root that starts at All.
      // Example: "/r/All/Resources/preferences/" becomes "/All/Resources/preferences/".
      if (contains("/" + below_root(folder), "/All/Resources/preferences/")) {
        fatal(563, "HEY! STOP SHIPPING MY SETTINGS!", "I found this preferences file!", name,
              "And is_good_file says I should keep it!!!!");
        return 1;
      }
      ++num_files_use;
      comp_files.push_back(p);
      add_disc_folders(below_root(p));
    } else if (!rule.empty()) {
      // Nothing else tells the release manager that a file stayed behind.
      xer << "Left out of the release (" << rule << "): " << log_text(p) << std::endl;
    }
    // A stop signal is checked after every file, and progress is drawn only when num_files_rec
    // reaches 500, 1000 and so on.
    if (builder_stopped()) return 1;
    if (num_files_rec % 500 == 0) {
      std::string status = "reg: " + int_text(reg) +
                           ": total files recursed: " + int_text(num_files_rec) +
                           ". will compress: " + int_text(num_files_use) + ".";
      if (builder_show_progress(status, folder + name)) return 1;
    }
  }
  return 0;
}

// Returns 1 to keep the file, 0 to leave it out, or -1 when it is unreadable. rule receives the
// reason a file is left out, and stays empty when scenery is dropped only because it belongs to
// another kind. Name patterns are matched below the root; scenery folders are matched on the full
// path.
int is_good_file_of_kind(const std::string& path, int a, int b, int kind, std::string* rule) {
  std::string scratch;
  std::string& why = rule ? *rule : scratch;
  why.clear();
  // Links are not mapped: in pref_level, check_source_kind has already judged their target.
  if (a == 0 && b != 0 && !is_sim_link(path, nullptr)) {
    xmap_class probe(path);
    if (!probe.begin) {
      xer << "Could not read a source file of the release: " << log_text(path) << std::endl;
      why = "unreadable";
      return -1;
    }
  }
  const std::string rel = below_root(path);
  // These are substring matches, so a folder name holding one of them leaves out every file below
  // that folder.
  static const char* const anywhere[] = {".7z",          "Thumbs.db", "work.",
                                         "._",           ".DS_Store", ".sandboxinfo",
                                         ".xSYM",        "serverlist.txt", "Skyrill Pilot.txt",
                                         ".dsf.txt"};
  for (const char* s : anywhere) {
    if (contains(rel, s)) {
      why = std::string("name contains \"") + s + "\"";
      return 0;
    }
  }
  static const char* const suffixes[] = {".ovw", ".ac", ".prf", ".fms", ".sit", ".mov", ".bak"};
  for (const char* s : suffixes) {
    if (ends_with(rel, s)) {
      why = std::string("name ends with \"") + s + "\"";
      return 0;
    }
  }
  if (contains(path, str_pfc_fold)) {
    why = "install_pfc Aircraft";
    return 0;
  }
  const bool earth = contains(path, str_erth1) || contains(path, str_erth2);
  const bool mars = contains(path, str_mars);
  const bool moon = contains(path, str_moon);
  const bool red_or_orbit = contains(path, str_redt) || contains(path, str_orbt);
  // Kind 0 drops all the special scenery. Kind 1 keeps earth, red terrain and orbit textures but
  // drops Mars and the Moon. Kind 2 keeps only Mars files and kind 3 only Moon files, so an
  // ordinary file is dropped in both. A Mars file is therefore kept only in kind 2.
  int keep = 0;
  switch (kind) {
    case 0:
      keep = !earth && !mars && !moon && !red_or_orbit;
      break;
    case 1:
      keep = !mars && !moon;
      break;
    case 2:
      keep = mars;
      break;
    case 3:
      keep = moon;
      break;
    default:
      fatal(312, "I can not tell what type of install this is!", "", "", "");
      why = "unknown kind of build";
      return 0;
  }
  // Scenery that belongs to another kind of build is left out on purpose and is not reported.
  return keep;
}

// An unreadable file (-1) counts as left out here.
int is_good_file(std::string path, int a, int b) {
  return is_good_file_of_kind(path, a, b, build_type, nullptr) > 0;
}

// Replaces everything before the first slash with the platform's code. Example: "Windows/a/b" with
// platform 2 becomes "IBM_os/a/b". A path without a slash raises an alert, stays unchanged and
// returns 1.
int chop_platform(std::string& path, int platform) {
  auto slash = path.find('/');
  if (slash == std::string::npos) {
    fatal(252, "Could not find the dir char!", path, "", "");
    return 1;
  }
  static const char* const codes[] = {"ALL_os", "APL_os", "IBM_os", "LIN_os"};
  const std::string code = platform >= 0 && platform <= 3 ? codes[platform] : "";
  path = code + path.substr(slash);
  return 0;
}

// Every mark must be set except the one for the file under Resources-UAH, which must be absent.
// The red terrain and orbit folders are required only when build_type is 1, the kind that keeps
// them. Returns 1 at the first mismatch.
int builder_check_found_marks() {
  struct check {
    int* mark;
    bool want;
    const char* text;
    std::string* path;
    int line;
    bool full_only;
  };
  const check table[] = {
      {&found_all_fold, true, "!found_all_fold", &str_all_fold, 666, false},
      {&found_apl_fold, true, "!found_apl_fold", &str_apl_fold, 667, false},
      {&found_win_fold, true, "!found_win_fold", &str_win_fold, 668, false},
      {&found_LIN_fold, true, "!found_X86_fold", &str_LIN_fold, 669, false},
      {&found_ins_fold, true, "!found_ins_fold", &str_ins_fold, 670, false},
      {&found_wpn_fold, true, "!found_wpn_fold", &str_wpn_fold, 671, false},
      {&found_afl_fold, true, "!found_afl_fold", &str_afl_fold, 672, false},
      {&found_acf_fold, true, "!found_acf_fold", &str_acf_fold, 673, false},
      {&found_res_fold, true, "!found_res_fold", &str_res_fold, 675, false},
      {&found_out_fold, true, "!found_out_fold", &str_out_fold, 676, false},
      {&found_cus_fold, true, "!found_cus_fold", &str_cus_fold, 677, false},
      {&found_glo_fold, true, "!found_glo_fold", &str_glo_fold, 678, false},
      {&found_plug, true, "!found_plug\t ", &str_plug, 679, false},
      {&found_redt, true, "!found_redt\t ", &str_redt, 680, true},
      {&found_orbt, true, "!found_orbt\t ", &str_orbt, 681, true},
      {&found_men_file, true, "!found_men_file", &str_men_file, 682, false},
      {&found_tex_file, true, "!found_tex_file", &str_tex_file, 683, false},
      {&found_com_file, false, " found_com_file", &str_com_file, 685, false},
  };
  for (const auto& c : table) {
    if (c.full_only && build_type != 1) continue;
    if ((*c.mark != 0) != c.want) {
      fatal(c.line, "YOU IDIOT!", c.text, *c.path, "");
      return 1;
    }
  }
  return 0;
}
