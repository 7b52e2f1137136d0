// Zip extraction of arbitrary bytes into a scratch folder: whatever the archive holds, nothing
// may appear outside the target folder, no link inside it may lead out of it, and its files
// together hold no more than the bound the unpack was given. Each input is unpacked twice: as
// any archive, and as a release file's archive that may hold only the file its first entry
// names (when that is a leaf name), after which nothing but that file may be in the folder. The
// seeds hold zip64 entries (Info-ZIP's -fz, and one whose sizes and offset all lie in its zip64
// extra field), which the program reads itself.
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "files/zip_archive.h"
#include "runtime/shell_services.h"
#include "scratch_file.h"

namespace {

std::string scratch;  // holds "in.zip" and the target folder "box/", nothing else
std::string box;
constexpr uint64_t bound = 1 << 20;
uint64_t file_bytes = 0;  // the regular files' sizes in the folder, summed by check_entry
std::string only_path;    // when not empty, the one path the folder may hold besides itself

void empty_box() {
  fuzz_scratch::remove_tree(box);
  mkdir(box.c_str(), 0755);
}

int check_entry(const char* path, const struct stat* st, int, FTW*) {
  std::string p = path;
  if (p + "/" == scratch || p == scratch + "in.zip") return 0;
  if (p.compare(0, box.size(), box) != 0 && p + "/" != box) {
    std::fprintf(stderr, "written outside the folder: %s\n", path);
    std::abort();
  }
  if (!only_path.empty() && p + "/" != box && p != only_path) {
    std::fprintf(stderr, "a release file's archive wrote %s beside its file %s\n", path, only_path.c_str());
    std::abort();
  }
  if (S_ISREG(st->st_mode) && p.compare(0, box.size(), box) == 0) file_bytes += static_cast<uint64_t>(st->st_size);
  if (S_ISLNK(st->st_mode)) {
    // Resolved, a link must stay inside (or lead nowhere).
    char real[PATH_MAX];
    if (realpath(path, real) && std::string(real).compare(0, box.size() - 1, box, 0, box.size() - 1) != 0) {
      std::fprintf(stderr, "link leads outside the folder: %s -> %s\n", path, real);
      std::abort();
    }
  }
  return 0;
}

// Checks the scratch folder after an unpack, then empties the target folder.
void check_box() {
  file_bytes = 0;
  nftw(scratch.c_str(), check_entry, 16, FTW_PHYS);
  if (file_bytes > bound) {
    std::fprintf(stderr, "%llu bytes unpacked past the bound\n", static_cast<unsigned long long>(file_bytes));
    std::abort();
  }
  empty_box();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xer.close();
  scratch = fuzz_scratch::folder();
  box = scratch + "box/";
  mkdir(box.c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string archive = scratch + "in.zip";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string first;
  zip_to_file(archive, box, &first, 0, bound);
  check_box();
  // A release file's name is a leaf name.
  if (!first.empty() && first.find('/') == std::string::npos && first != "." && first != "..") {
    unpack_limits limits(bound);
    limits.only_file = first;
    only_path = box + first;
    std::map<std::string, std::string> signatures;
    zip_to_file_signed(archive, box, &signatures, limits);
    check_box();
    only_path.clear();
  }
  return 0;
}
