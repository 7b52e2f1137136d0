/*
 * Builds release mirrors and installations for the tests with external zip and md5sum processes
 * rather than the release builder. zip_file packs one file per archive, or links an archive the
 * builder made, and write_archives applies it across a tree. directory_text lists both releases'
 * histories, measuring each archive's size by making the same archive in a scratch folder, and
 * write_directory_archive zips that text. install_tree writes the plain files an installation of a
 * tree holds. No state is shared between calls; each one works in scratch folders of its own.
 */
#include "web_mirror_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "support/process.h"
#include "support/temp_tree.h"

std::string md5_of_text(const std::string& text) {
  // md5sum reads the text on standard input and prints the digest's 32 hex digits before anything
  // else on the line; substr keeps only the digest.
  return run_process({"md5sum"}, text).out.substr(0, 32);
}

namespace {
// For "All/a/b.txt": folder_of gives "All/a/", leaf_of gives "b.txt" and inside gives "a/b.txt".
// With no '/', npos + 1 wraps to 0, so folder_of gives "" while leaf_of and inside give the whole
// path.
std::string folder_of(const std::string& p) { return p.substr(0, p.rfind('/') + 1); }
std::string leaf_of(const std::string& p) { return p.substr(p.rfind('/') + 1); }
std::string inside(const std::string& p) { return p.substr(p.find('/') + 1); }

// Zips the file of a release path alone under its leaf name into archive; a built file's archive
// is linked there.
void zip_file(const std::string& path, const release_file& file, const std::string& archive) {
  if (!file.built_archive.empty()) {
    make_folders(folder_of(archive));
    // create_hard_link fails when archive already exists, so any older one is removed first. When
    // the link cannot be made, copy_file writes the bytes instead and throws if that fails too.
    unlink(archive.c_str());
    std::error_code failed;
    std::filesystem::create_hard_link(file.built_archive, archive, failed);
    if (failed) std::filesystem::copy_file(file.built_archive, archive);
    return;
  }
  temp_tree work;
  // The file is written alone in a scratch folder, and zip runs there on its bare leaf. The
  // archive therefore holds one entry with no folder part, carrying the mode that chmod set.
  write_whole_file(work.path() + leaf_of(path), file.content);
  chmod((work.path() + leaf_of(path)).c_str(), file.mode);
  make_folders(folder_of(archive));
  // zip adds to an archive that already exists, so the old one is removed to leave only this
  // entry.
  unlink(archive.c_str());
  auto r = run_process({"zip", "-q", "-X", archive, leaf_of(path)}, "", {}, work.path());
  if (r.exit_code != 0) throw std::runtime_error("zip failed: " + r.err);
}

}  // namespace

// content stays empty and mode stays 0644; only the built fields are set, and every function here
// checks built_archive before anything else.
release_file built_release_file(const std::string& archive, uint64_t size, const std::string& md5) {
  release_file f;
  f.built_archive = archive;
  f.built_size = size;
  f.built_md5 = md5;
  return f;
}

void write_archives(const release_tree& tree, const std::string& folder) {
  // Each archive goes at folder + path + ".zip", so "All/a/b.txt" becomes folder +
  // "All/a/b.txt.zip".
  for (const auto& [path, file] : tree) zip_file(path, file, folder + path + ".zip");
}

namespace {

// A size in whole KB of 1,000 bytes, truncated, as a release lists it.
int listed_kb(uint64_t bytes) { return static_cast<int>(bytes / 1000); }

// The size of the archive write_archives makes of a file.
uint64_t archive_bytes(const std::string& path, const release_file& file) {
  if (!file.built_archive.empty()) return std::filesystem::file_size(file.built_archive);
  temp_tree work;
  const std::string archive = work.path() + "measured.zip";
  // The scratch archive comes from the same zip_file call as write_archives uses, so its size
  // matches the one put on a mirror. The entry is named by its leaf, so the archive's own name
  // does not change the size.
  zip_file(path, file, archive);
  struct stat st;
  if (stat(archive.c_str(), &st) != 0) throw std::runtime_error("no archive made of " + path);
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::string directory_text(const release_tree& older, const release_tree& newer,
                           std::vector<release_entry>* newest) {
  // A std::set yields each path once, in byte order. A subfolder's paths can sort between a
  // folder's files, and that folder then gets a second DIR line: All/a/b, All/a/c/d, All/a/e opens
  // All/a/ twice.
  std::set<std::string> paths;
  for (const auto& f : older) paths.insert(f.first);
  for (const auto& f : newer) paths.insert(f.first);
  std::ostringstream o;
  o << "I\n900 version\nINSTALLER\n\n";
  // folder_of returns "" or a string ending in '/', never this one, so the first path always opens
  // a DIR line.
  std::string folder = "\x01";
  for (const std::string& path : paths) {
    if (folder_of(path) != folder) {
      folder = folder_of(path);
      o << "\nDIR " << folder << "\n";
    }
    auto record = [&](int version, const release_file* f) {
      release_entry e;
      e.path = path;
      if (f) {
        const bool built = !f->built_archive.empty();
        // A built file's MD5 and size are taken as given and are never read back from its archive.
        e.sig = built ? f->built_md5 : md5_of_text(f->content);
        e.unz_kb = listed_kb(built ? f->built_size : f->content.size());
        e.zip_kb = listed_kb(archive_bytes(path, *f));
      } else {
        e.sig = "GONE";
      }
      o << "FILE 0 0 " << version << " " << e.zip_kb << " " << e.unz_kb << " " << e.sig << " "
        << leaf_of(path) << "\n";
      return e;
    };
    auto o_it = older.find(path);
    auto n_it = newer.find(path);
    release_entry last;
    // A path in both trees gets two records even when unchanged: 90901 from older, then 91001 from
    // newer. A path only in older ends with a 91001 GONE record whose sizes are 0. The last record
    // written is the one kept as newest.
    if (o_it != older.end()) last = record(90901, &o_it->second);
    if (n_it != newer.end()) last = record(91001, &n_it->second);
    else last = record(91001, nullptr);
    if (newest) newest->push_back(last);
  }
  return o.str();
}

void write_directory_archive(const std::string& text, const std::string& folder) {
  temp_tree work;
  write_whole_file(work.path() + "directory.txt", text);
  make_folders(folder);
  // As in zip_file, the old archive is removed so that zip does not add to it.
  unlink((folder + "directory.txt.zip").c_str());
  auto r = run_process({"zip", "-q", "-X", folder + "directory.txt.zip", "directory.txt"}, "", {},
                       work.path());
  if (r.exit_code != 0) throw std::runtime_error("zip failed: " + r.err);
}

void install_tree(const release_tree& tree, const std::string& dest) {
  for (const auto& [path, file] : tree) {
    // A built file has empty content, so writing it would install an empty file; this throws
    // instead.
    if (!file.built_archive.empty()) throw std::runtime_error("a built file has no bytes here to install: " + path);
    // The platform folder is dropped, so "All/Resources/readme.txt" lands at dest +
    // "Resources/readme.txt". chmod after the write sets the mode whatever the umask gave.
    std::string local = dest + inside(path);
    make_folders(folder_of(local));
    write_whole_file(local, file.content);
    chmod(local.c_str(), file.mode);
  }
}
