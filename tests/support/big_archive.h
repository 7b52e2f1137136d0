// The release builder's archive of a file over 4 GiB, for the tests of every layer that installs
// one (the unpack, the web update, the disc install). The builder writes such a file as a zip64
// entry (file_to_zip), which the unpack must read past 4 GiB.
//
// The file is 4 GiB + 64 KiB + 3 bytes of zeros with a few marker bytes about the 4 GiB edge and
// at its end, so that data which stops at 4 GiB - 1 cannot pass for it; the archive is about
// 4.3 MB. Deflating the file takes about half a minute, so the archive is made once per build
// tree and kept there (test-cache/big-archive/), and made again when the files layer is rebuilt.
// Whichever test asks first makes it; tests asking at once, in one process or in several (CTest
// runs tests in parallel), wait for that one making. Unpacking it writes 4.3 GB to disk.
//
//   const big_archive& big = builder_archive_over_4_gib();
//   ASSERT_FALSE(big.archive.empty());
//   copy or link big.archive where the test serves it; check big.leaf's size and MD5 after
//   (big_file_flaws looks at its size and marker bytes without reading the rest).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct big_archive {
  std::string archive;  // the zip file_to_zip made: copy or link it, never change it
  std::string leaf;     // the name of the one file it holds
  uint64_t size = 0;    // that file's size in bytes
  std::string md5;      // its MD5, lower-case hex (md5sum's)
  // The file's bytes that are not zero: (offset, value), for a look at a few bytes of an
  // unpacked copy without reading it all.
  std::vector<std::pair<uint64_t, char>> markers;
};

// The archive, made if it is not there yet. archive is empty when it could not be made (the
// reason is on standard error).
const big_archive& builder_archive_over_4_gib();

// What the copy of the file at path gets wrong: a size other than big.size, or a marker byte
// that differs (read with pread: a look at a few bytes, not a read of the file). Empty when it
// gets neither wrong.
std::string big_file_flaws(const big_archive& big, const std::string& path);
