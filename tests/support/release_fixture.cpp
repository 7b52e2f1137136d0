/*
 * Builds real release fixtures by writing source trees to disk, running an external builder
 * program on them and reading back what it produced. write_release_source lays down the folders
 * and files a build needs, and sample_release_files and sample_disc_set_files supply the contents.
 * run_release_builder turns a source tree into a masters folder plus an unzipped directory file,
 * whose path feeds the next build as its previous directory. publish_web_mirror and
 * masters_listing then read that masters folder: the first merges every disc's release folder into
 * one, and the second reduces it to a path-to-fingerprint map by which two builds can be compared.
 */
#include "support/release_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "support/process.h"
#include "support/temp_tree.h"

const char* const release_name = "Skyrill 9.10r1";

namespace {

// Picks one of two builder program paths fixed at build time; any version other than release_older
// gets the current builder.
std::string builder_program(release_version version) {
  return version == release_older ? SKY_RELEASE_BUILDER_OLDER : SKY_RELEASE_BUILDER_CURRENT;
}

void write_file_with_mode(const std::string& path, const std::string& content, int mode) {
  // The parent folder is everything up to and including the last slash: "a/b/c.txt" gives "a/b/",
  // and a path without a slash gives "".
  make_folders(path.substr(0, path.rfind('/') + 1));
  write_whole_file(path, content);
  // Set after writing, so the file ends with exactly the given mode whatever the process umask did
  // when it was created.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}


}  // namespace

void write_release_source(const std::string& root, const std::vector<release_source_file>& files) {
  static const char* const folders[] = {
      "All/Aircraft/",       "All/Airfoils/",      "All/Instructions/",
      "All/Output/",         "All/Resources/plugins/", "All/Weapons/",
      "All/Custom Scenery/", "All/Global Scenery/", "Macintosh/",
      "Windows/",            "Linux/"};
  // Every folder is made even when no given file lands in it, since the builder requires the
  // tree's shape.
  for (const char* f : folders) make_folders(root + f);
  write_file_with_mode(root + "All/Resources/menus/English/Skyrill.txt", "menus\n", 0644);
  write_file_with_mode(root + "All/Resources/text/English/Skyrill.txt", "text\n", 0644);
  // The given files come last, so one at the path of either "Skyrill.txt" replaces its contents.
  for (const auto& f : files) write_file_with_mode(root + f.path, f.content, f.mode);
}

std::vector<release_source_file> sample_release_files(int release) {
  std::vector<release_source_file> files = {
      {"All/Aircraft/General Aviation/c4 trainer.acf", "aircraft c4\n" + noise(3000, 1)},
      {"All/Airfoils/naca 2412.afl", std::string(5000, 'a')},
      {"All/Instructions/readme.txt", "Read me first.\n"},
      {"All/Resources/sizes/999 bytes.dat", noise(999, 2)},
      {"All/Resources/sizes/2000 bytes.dat", noise(2000, 3)},
      {"All/Resources/default data/earth.dat", noise(12000, 4)},
      {"All/Output/empty.txt", ""},
      {"Macintosh/Skyrill.app.txt", "mac program\n"},
      {"Windows/Skyrill.dll", noise(1500, 5)},
      {"Linux/skyrill", "#!/bin/sh\necho skyrill\n", 0755},
  };
  // Only 1 selects release 1; every other number yields the release-2 changes.
  if (release == 1) {
    files.push_back({"All/Resources/retired.txt", "this file leaves in release 2\n"});
    files.push_back({"All/Weapons/missile.wpn", "weapon 1\n"});
  } else {
    files.push_back({"All/Weapons/missile.wpn", "weapon 2, changed\n"});
    files.push_back({"All/Weapons/new rocket.wpn", "new in release 2\n"});
  }
  return files;
}

std::vector<release_source_file> sample_disc_set_files() {
  std::vector<release_source_file> files = sample_release_files(1);
  files.push_back({"All/Resources/default scenery/900 red terrain/red.png", "red"});
  files.push_back({"All/Resources/bitmaps/Earth Orbit Textures/orbit.png", "orbit"});
  return files;
}

release_build run_release_builder(const std::string& source_root, const std::string& masters,
                                  const std::string& previous_directory, release_version version,
                                  double disc_limit_kb) {
  release_build r;
  r.masters = masters;
  r.release_folder = masters + "disk_0/" + release_name + "/";
  // Drops the trailing slash of masters so sibling files can be named from it: "/t/masters1/"
  // gives "/t/masters1", hence "/t/masters1.directory.txt".
  const std::string base = masters.substr(0, masters.size() - 1);
  std::string previous = previous_directory;
  if (previous.empty()) {
    // A first release gets a directory file written beside masters, so the builder always receives
    // a --build_old_dir.
    previous = base + ".empty-directory.txt";
    write_whole_file(previous, "I\n900 version\nINSTALLER\n\n");
  }
  make_folders(masters);
  std::vector<std::string> argv = {builder_program(version), "--build_src=" + source_root,
                                   "--build_dst=" + masters, "--build_old_dir=" + previous};
  // std::to_string formats a double with six decimals, so 500 is passed as
  // "--disc_limit_kb=500.000000"; a limit of 0 or below passes no option at all.
  if (disc_limit_kb > 0) argv.push_back("--disc_limit_kb=" + std::to_string(disc_limit_kb));
  process_result p = run_process(argv);
  r.exit_code = p.exit_code;
  r.output = p.out + p.err;
  // After a failed build, directory_file and directory_text stay empty; only exit_code and output
  // are filled.
  if (r.exit_code != 0) return r;
  r.directory_file = base + ".directory.txt";
  // unzip -p writes the archive's entries to standard output, which becomes the directory text.
  process_result u = run_process({"unzip", "-p", r.release_folder + "directory.txt.zip"});
  if (u.exit_code != 0) throw std::runtime_error("unzip of the directory failed: " + u.err);
  r.directory_text = u.out;
  write_whole_file(r.directory_file, r.directory_text);
  return r;
}

std::string private_release_builder(const std::string& folder) {
  make_folders(folder);
  const std::string program = folder + "skyrill-release-builder";
  std::filesystem::copy_file(SKY_BINARY_DIR "/src/skyrill-release-builder", program,
                             std::filesystem::copy_options::overwrite_existing);
  return program;
}

void publish_web_mirror(const std::string& masters, const std::string& mirror_release_folder) {
  make_folders(mirror_release_folder);
  // Disc folders are taken in order from disk_0, and the loop stops at the first missing number,
  // so a gap hides every later disc.
  for (int disc = 0; path_exists(masters + "disk_" + std::to_string(disc) + "/"); ++disc) {
    // The trailing "/." makes cp -a copy the folder's contents rather than the folder itself, so
    // all discs merge into one mirror folder.
    const std::string from =
        masters + "disk_" + std::to_string(disc) + "/" + release_name + "/.";
    process_result p = run_process({"cp", "-a", from, mirror_release_folder});
    if (p.exit_code != 0) throw std::runtime_error("cp failed: " + p.err);
  }
}

std::string noise(size_t size, unsigned seed) {
  std::string s(size, '\0');
  // The seed only sets the starting state; each byte is the low byte of the state after three
  // shift-and-xor steps, so equal seeds give equal bytes.
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::map<std::string, std::string> masters_listing(const std::string& masters) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(masters)) {
    const std::string path = e.path().string();
    // Relies on masters ending with "/": the key is the path below it, e.g. "disk_0/" + release
    // name + "/directory.txt.zip".
    const std::string below = path.substr(masters.size());
    if (e.is_directory()) {
      out[below] = "folder";
      continue;
    }
    auto ends_with = [&below](const std::string& tail) {
      return below.size() >= tail.size() && below.compare(below.size() - tail.size(), tail.size(), tail) == 0;
    };
    // These two archives are fingerprinted by what they hold rather than by the MD5 of the archive
    // file.
    const bool dated = ends_with(".exe.zip") || ends_with("/directory.txt.zip");
    if (!dated) {
      out[below] = md5sum_of(path);
      continue;
    }
    process_result names = run_process({"zipinfo", "-1", path});
    process_result bytes = run_process({"unzip", "-p", path});
    if (names.exit_code != 0 || bytes.exit_code != 0) throw std::runtime_error("cannot read " + path);
    // The value joins "holds ", the entry names one per line as zipinfo lists them, and the md5sum
    // output for all the entries' bytes unzipped one after another.
    out[below] = "holds " + names.out + run_process({"md5sum"}, bytes.out).out;
  }
  return out;
}
