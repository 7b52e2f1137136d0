// Helpers for the archive tests: random file trees, crafted zips made with Python's zipfile
// (exact names, attributes and host bytes), and comparison of extracted trees by MD5.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/error_codes.h"

#include "support/process.h"
#include "support/temp_tree.h"

struct crafted_entry {
  std::string name;
  std::string data;
  uint32_t external_attr = 0x81A40000u;  // -rw-r--r--
  int create_system = 3;                 // 3 Unix, 0 MS-DOS
  bool deflate = true;
};

inline std::string to_hex(const std::string& bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

inline std::string py_quote_hex(const std::string& bytes) { return "'" + to_hex(bytes) + "'"; }

// Writes a zip holding the entries in order, dated 2020-01-02 03:04:06.
inline bool make_crafted_zip(const std::string& path, const std::vector<crafted_entry>& entries) {
  std::string script =
      "import zipfile,sys,binascii\n"
      "z=zipfile.ZipFile(sys.argv[1],'w')\n"
      "attrs=[]\n"
      "for name,data,attr,system,deflate in [\n";
  for (const auto& e : entries)
    script += "  (binascii.unhexlify(" + py_quote_hex(e.name) + ").decode('utf-8','surrogateescape')," +
              "binascii.unhexlify(" + py_quote_hex(e.data) + ")," + std::to_string(e.external_attr) +
              "," + std::to_string(e.create_system) + "," + (e.deflate ? "True" : "False") + "),\n";
  script +=
      "]:\n"
      "  attrs.append(attr)\n"
      "  zi=zipfile.ZipInfo(name,(2020,1,2,3,4,6))\n"
      "  zi.external_attr=attr\n"
      "  zi.compress_type=zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED\n"
      "  zi.create_system=system\n"
      "  z.writestr(zi,data)\n"
      "z.close()\n"
      // zipfile turns external attributes 0 into 0600; put the 0 back in the central records.
      "b=bytearray(open(sys.argv[1],'rb').read())\n"
      "pos=b.find(b'PK\\x01\\x02')\n"
      "for a in attrs:\n"
      "  if a==0: b[pos+38:pos+42]=bytes(4)\n"
      "  n,m,k=int.from_bytes(b[pos+28:pos+30],'little'),int.from_bytes(b[pos+30:pos+32],'little'),int.from_bytes(b[pos+32:pos+34],'little')\n"
      "  pos+=46+n+m+k\n"
      "open(sys.argv[1],'wb').write(b)\n";
  // The system's own interpreter: version-manager shims on PATH cost a second per start.
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  return run_process({python, "-", path}, script).exit_code == 0;
}

inline std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// A tmpfs of the given size on folder for the guard's lifetime, with more mount options where
// given ("nr_inodes=3", say); mounted() is false where none can be (mounting needs root).
class small_tmpfs {
 public:
  small_tmpfs(const std::string& folder, const char* size, const std::string& more = "") : folder_(folder) {
    make_folders(folder);
    const std::string options = std::string("size=") + size + (more.empty() ? "" : "," + more);
    mounted_ = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~small_tmpfs() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  small_tmpfs(const small_tmpfs&) = delete;
  small_tmpfs& operator=(const small_tmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// Writes the file until its volume has no room left.
inline void fill_volume_with(const std::string& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

// A file of size zero bytes that takes no room on its volume (sparse): a large answer for a
// server to send, or what a bomb unpacks to.
inline bool write_sparse_file(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool sized = ftruncate(fd, size) == 0;
  return close(fd) == 0 && sized;
}

// An archive whose one entry, named leaf, unpacks to size zero bytes: a few kilobytes (zip: about
// a thousandth of size; 7z far less) for what can fill a disk. made_by is "zip" (Info-ZIP) or the
// path of the 7z tool. False when it could not be made.
inline bool write_archive_of_zeros(const std::string& archive, const std::string& leaf, off_t size,
                                   const std::string& made_by = "zip") {
  temp_tree work;
  if (!write_sparse_file(work.path() + leaf, size)) return false;
  unlink(archive.c_str());
  const process_result r = made_by == "zip"
                               ? run_process({"zip", "-q", "-X", archive, leaf}, "", {}, work.path())
                               : run_process({made_by, "a", "-bd", "-y", archive, leaf}, "", {}, work.path());
  return r.exit_code == 0;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every path below root (relative, sorted), folders ending in '/'.
inline std::vector<std::string> list_tree(const std::string& root) {
  auto r = run_process({"find", ".", "-mindepth", "1", "-printf", "%P%y\\n"}, "", {}, root);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t nl = r.out.find('\n', start);
    std::string line = r.out.substr(start, nl - start);
    start = nl + 1;
    if (line.empty()) continue;
    char kind = line.back();
    line.pop_back();
    out.push_back(kind == 'd' ? line + "/" : line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Packs a file onto a full 200k tmpfs, the two ways a volume runs out under a writer (an item
// larger than the volume; a small item on a volume already full), and expects each time the
// system's reason, so the message names the full disk, and neither the archive nor a part of it
// left. pack(source, archive) -> 0 or a code; the rows' texts say where each fails.
template <typename Pack>
void expect_a_full_volume_gives_the_systems_reason(Pack pack, const std::string& archive_name,
                                                   const char* large_item, const char* small_item) {
  temp_tree t;
  const std::string mnt = t.path() + "small/";
  small_tmpfs volume(mnt, "200k");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct row {
    const char* what;
    size_t size;
    bool fill_first;  // the volume is filled up before the archive is made
  };
  const row rows[] = {{large_item, 2 << 20, false}, {small_item, 1000, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string source = t.write("data.bin", random_bytes(r.size, 11));
    if (r.fill_first) fill_volume_with(mnt + "filler");
    const int rc = pack(source, mnt + archive_name);
    EXPECT_EQ(rc, ENOSPC);
    EXPECT_EQ(error_str(rc), "No space left on device. Perhaps your hard drive is full");
    std::vector<std::string> left = list_tree(mnt);
    left.erase(std::remove(left.begin(), left.end(), "filler"), left.end());
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// The 7z tool, whichever name this system gives it ("" when missing).
inline std::string seven_zip_tool() {
  for (const char* name : {"7z", "7zz", "7za"})
    if (run_process({"sh", "-c", std::string("command -v ") + name}).exit_code == 0) return name;
  return "";
}
