// Helpers for the archive tests: random file trees, crafted zips made with Python's zipfile
// (exact names, attributes and host bytes), and comparison of extracted trees by MD5.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/unpack_limits.h"

#include "support/folder_modes.h"
#include "support/process.h"
#include "support/shell_double.h"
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

// The shapes of zip that no release file's archive has, none of them 10 MB: "long name" (an entry
// of 300 bytes), "a file where a folder must go" (a, then a/b), "folders nested deep" (2,100),
// "many folders" and "many tiny files" (100,000 of each, side by side, sharing one local header),
// "side entries over one stream" (1,000 side entries, __MACOSX/._f0000 ..., whose central
// records all lead to one deflate stream of 300 MB: a side entry's header, then zeros), and "a link longer than any path"
// (a link named leaf with 5,000 bytes of text). Written byte by byte, as no zip tool would write
// them. False when it could not be made.
inline bool write_shaped_zip(const std::string& path, const std::string& shape, const std::string& leaf) {
  static const char* const script = R"py(
import struct, sys, zlib
shape, leaf, path = sys.argv[1], sys.argv[2], sys.argv[3]
FILE, FOLDER, LINK = 0o100644, 0o40755, 0o120777
def local(name, method, crc, csize, usize):
    n = name.encode()
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0x21, crc, csize, usize, len(n), 0) + n
def central(name, at, method, crc, csize, usize, mode, extra=0):
    n = name.encode()
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 20, 0, method, 0, 0x21, crc, csize, usize,
                       len(n), extra, 0, 0, 0, mode << 16, at) + n
def stored(name, data, mode):
    return (name, data, 0, zlib.crc32(data), len(data), len(data), mode)
body, records = b'', []
def add(name, data, method, crc, csize, usize, mode):
    global body
    at = len(body)
    body += local(name, method, crc, csize, usize) + data
    return at
if shape == 'long name':
    for name, data in (('n' * 300, b'x'),):
        at = add(name, data, 0, zlib.crc32(data), 1, 1, FILE)
        records.append(central(name, at, 0, zlib.crc32(data), 1, 1, FILE))
elif shape == 'a file where a folder must go':
    for name, data in (('a', b'x'), ('a/b', b'y')):
        at = add(name, data, 0, zlib.crc32(data), 1, 1, FILE)
        records.append(central(name, at, 0, zlib.crc32(data), 1, 1, FILE))
elif shape == 'folders nested deep':
    name = 'd/' * 2100
    at = add(name, b'', 0, 0, 0, 0, FOLDER)
    records.append(central(name, at, 0, 0, 0, 0, FOLDER))
elif shape in ('many folders', 'many tiny files'):
    # The entries share one local header: a reader finds each entry by its central record.
    folders = shape == 'many folders'
    names = ['f%05d/' % i if folders else 't%05d' % i for i in range(100000)]
    data = b'' if folders else b'x'
    crc, mode = zlib.crc32(data), FOLDER if folders else FILE
    at = add(names[0], data, 0, crc, len(data), len(data), mode)
    records = [central(n, at, 0, crc, len(data), len(data), mode) for n in names]
elif shape == 'side entries over one stream':
    # 1,000 side entries whose central records all lead to one deflate stream of 300 MB of zeros.
    # A side entry's header (AppleDouble, no descriptors), then zeros. Each megabyte is packed
    # alone (a full flush starts afresh), so one packed piece serves all the zeros.
    z, block = zlib.compressobj(9, zlib.DEFLATED, -15), bytes(1 << 20)
    first = (b'\x00\x05\x16\x07\x00\x02\x00\x00' + bytes(18) + block)[:len(block)]
    packed = z.compress(first) + z.flush(zlib.Z_FULL_FLUSH)
    piece = z.compress(block) + z.flush(zlib.Z_FULL_FLUSH)
    packed += piece * 299 + z.flush()
    crc = zlib.crc32(first)
    for _ in range(299):
        crc = zlib.crc32(block, crc)
    names = ['__MACOSX/._f%04d' % i for i in range(1000)]
    at = add(names[0], packed, 8, crc, len(packed), 300 << 20, FILE)
    records = [central(n, at, 8, crc, len(packed), 300 << 20, FILE) for n in names]
elif shape == 'a link longer than any path':
    data = b'l' * 5000
    at = add(leaf, data, 0, zlib.crc32(data), len(data), len(data), LINK)
    records.append(central(leaf, at, 0, zlib.crc32(data), len(data), len(data), LINK))
else:
    sys.exit('no shape ' + shape)
cd = b''.join(records)
count, cd_at = len(records), len(body)
end = b''
if count > 0xFFFF:
    z64 = cd_at + len(cd)
    end += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 0x031e, 45, 0, 0, count, count, len(cd), cd_at)
    end += struct.pack('<IIQI', 0x07064b50, 0, z64, 1)
    end += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
else:
    end += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, len(cd), cd_at, 0)
open(path, 'wb').write(body + cd + end)
)py";
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  return run_process({python, "-", shape, leaf, path}, script).exit_code == 0;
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

// For the tests of a stop during an unpack: a flag for unpack_limits::stop and a replace_writer
// hook that counts the pieces written and sets the flag after the first.
inline std::atomic<bool> stop_unpack{false};
inline int pieces_before_stop = 0;
inline void stop_after_first_piece(const std::string&) {
  if (++pieces_before_stop == 1) stop_unpack = true;
}

// A stop asked for before an unpack, and one asked for after its first piece, each end it at once
// with ECANCELED and leave nothing in the folder. A stop is no failure: the reader logs none.
// unpack(folder, limits) -> the reader's code; the archive it reads must take more than one piece.
template <typename Unpack>
void expect_a_stop_to_end_the_unpack_at_its_next_piece(const std::string& folder, Unpack unpack) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "asked before the unpack" : "asked after its first piece");
    remove_tree(folder);
    make_folders(folder);
    stop_unpack = before;
    pieces_before_stop = 0;
    replace_writer_wrote_for_tests = stop_after_first_piece;
    unpack_limits limits;
    limits.stop = &stop_unpack;
    shell_double::reopen_log();
    EXPECT_EQ(unpack(folder, limits), ECANCELED);
    EXPECT_EQ(shell_double::log_text(), "");
    replace_writer_wrote_for_tests = nullptr;
    EXPECT_EQ(pieces_before_stop, before ? 0 : 1);
    EXPECT_EQ(list_tree(folder), std::vector<std::string>{});
  }
  stop_unpack = false;
}

// The umasks the tests of an unpacked file's mode run under: the usual one, one that keeps the
// file from every other account, one that would keep it from its owner too, and one that lets
// the group write (so that a mode fixed at 0755 or 0644 shows).
inline const mode_t mode_test_umasks[] = {022, 077, 0277, 002};

// A mode an archive's entry may carry (a regular file's; 0 for none at all) and the permission
// bits the unpacked file gets under each of mode_test_umasks: only whether the entry is executable
// comes from the archive, and the owner always reads and writes the file.
struct entry_mode_row {
  const char* what;
  mode_t entry;
  mode_t installed[std::size(mode_test_umasks)];
};
inline const entry_mode_row entry_mode_rows[] = {
    {"0777: everyone may write", 0100777, {0755, 0700, 0700, 0775}},
    {"0000: not even the owner may read", 0100000, {0644, 0600, 0600, 0664}},
    {"0106777: set-id and sticky bits", 0106777, {0755, 0700, 0700, 0775}},
    {"04755: set-user-id", 0104755, {0755, 0700, 0700, 0775}},
    {"0644", 0100644, {0644, 0600, 0600, 0664}},
    {"0755", 0100755, {0755, 0700, 0700, 0775}},
    {"0011: executable for the group and others only", 0100011, {0755, 0700, 0700, 0775}},
    {"0: no mode", 0, {0644, 0600, 0600, 0664}},
};

// The 7z tool, whichever name this system gives it ("" when missing).
inline std::string seven_zip_tool() {
  for (const char* name : {"7z", "7zz", "7za"})
    if (run_process({"sh", "-c", std::string("command -v ") + name}).exit_code == 0) return name;
  return "";
}
