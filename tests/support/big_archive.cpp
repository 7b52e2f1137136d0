#include "support/big_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <sstream>
#include <thread>

#include "files/zip_archive.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace {

const uint64_t kFourGiB = uint64_t(4) << 30;
const uint64_t kSize = kFourGiB + 65536 + 3;
const char* const kLeaf = "big_scenery.dat";
const char* const kArchive = "big_scenery.dat.zip";
const char* const kRecord = "made.txt";  // the stamp the archive was made for, then the MD5

std::vector<std::pair<uint64_t, char>> markers() {
  return {{kFourGiB - 2, 'a'}, {kFourGiB - 1, 'b'}, {kFourGiB, 'c'}, {kFourGiB + 1, 'd'}, {kSize - 1, 'z'}};
}

// The files layer as this build tree holds it now: an archive made by an older one is made
// again, so that a change to the archive writer is tested.
std::string files_layer_stamp() {
  struct stat st;
  if (stat(SKY_FILES_LIBRARY, &st) != 0) return "";
  std::ostringstream s;
  s << "archive 1, files layer " << st.st_size << " bytes of " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
  return s.str();
}

bool write_source(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(kSize)) == 0;  // zeros that take no room
  for (const auto& [offset, value] : markers())
    ok = ok && pwrite(fd, &value, 1, static_cast<off_t>(offset)) == 1;
  return close(fd) == 0 && ok;
}

// Makes the archive in folder and returns the file's MD5, or "" on a failure.
std::string make_archive(const std::string& folder) {
  std::fprintf(stderr, "Making the builder's archive of a file over 4 GiB (about half a minute) in %s\n",
               folder.c_str());
  temp_tree source;
  const std::string file = source.path() + kLeaf;
  if (!write_source(file)) {
    std::perror("big archive: cannot write its source file");
    return "";
  }
  std::string md5;
  std::thread sum([&] {
    try {
      md5 = md5sum_of(file);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "big archive: %s\n", e.what());
    }
  });
  const int rc = file_to_zip(file, folder + kArchive);
  sum.join();
  if (rc != 0) {
    std::fprintf(stderr, "big archive: file_to_zip failed with %d\n", rc);
    return "";
  }
  return md5;
}

big_archive find_or_make() {
  big_archive big;
  const std::string folder = std::string(SKY_BINARY_DIR) + "/test-cache/big-archive/";
  make_folders(folder);
  const std::string stamp = files_layer_stamp();
  // Held while the archive is looked at and made: another test process waits here for its making.
  const int lock = open((folder + "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0 || stamp.empty()) {
    std::perror("big archive: cannot take its lock or read the files layer");
    if (lock >= 0) close(lock);
    return big;
  }
  std::istringstream record(read_whole_file(folder + kRecord));
  std::string made_for, md5;
  std::getline(record, made_for);
  std::getline(record, md5);
  if (made_for != stamp || md5.size() != 32 || !path_exists(folder + kArchive)) {
    // The record goes first and comes back last, renamed into place: an archive without its
    // record is never taken, whatever stopped its making.
    std::remove((folder + kRecord).c_str());
    md5 = make_archive(folder);
    if (!md5.empty()) {
      write_whole_file(folder + kRecord + ".new", stamp + "\n" + md5 + "\n");
      if (std::rename((folder + kRecord + ".new").c_str(), (folder + kRecord).c_str()) != 0) md5.clear();
    }
  }
  close(lock);
  if (md5.empty()) return big;
  big.archive = folder + kArchive;
  big.leaf = kLeaf;
  big.size = kSize;
  big.md5 = md5;
  big.markers = markers();
  return big;
}

}  // namespace

const big_archive& builder_archive_over_4_gib() {
  static std::mutex making;
  static big_archive big;
  std::lock_guard<std::mutex> hold(making);
  if (big.archive.empty()) big = find_or_make();
  return big;
}

std::string big_file_flaws(const big_archive& big, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + " cannot be opened";
  std::ostringstream flaws;
  struct stat st{};
  if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != big.size)
    flaws << path << " is " << st.st_size << " bytes, not " << big.size << "; ";
  for (const auto& [offset, value] : big.markers) {
    char byte = 0;
    if (pread(fd, &byte, 1, static_cast<off_t>(offset)) != 1 || byte != value)
      flaws << "the byte at " << offset << " is not '" << value << "'; ";
  }
  close(fd);
  return flaws.str();
}
