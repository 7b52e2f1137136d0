#include "files/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "files/extract_output.h"
#include "files/held_folder.h"
#include "files/paths.h"
#include "support/big_archive.h"
#include "support/shell_double.h"
#include "support/strict_utf8.h"

namespace {

// A source tree with what releases carry: nested folders, blanks and UTF-8 in names, an empty
// file, an executable, a large random file and a link.
struct source_tree {
  temp_tree tmp;
  std::string root = tmp.path() + "src/";
  source_tree() {
    tmp.write("src/plain.txt", "hello\n");
    tmp.write("src/empty", "");
    tmp.write("src/sub dir/R\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9\n");
    tmp.write("src/sub dir/deeper/big.bin", random_bytes(3 << 20, 7));
    tmp.write("src/run.sh", "#!/bin/sh\necho hi\n");
    chmod((root + "run.sh").c_str(), 0755);
    chmod((root + "plain.txt").c_str(), 0640);
    symlink("sub dir/deeper/big.bin", (root + "link").c_str());
  }
};

std::string zip_of(const source_tree& s, const std::string& archive,
                   std::vector<std::string> flags) {
  std::vector<std::string> argv{"zip", "-q", "-X"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {archive, "."});
  EXPECT_EQ(run_process(argv, "", {}, s.root).exit_code, 0);
  return archive;
}

void expect_same_tree(const std::string& source, const std::string& copy) {
  ASSERT_EQ(list_tree(source), list_tree(copy));
  for (const auto& rel : list_tree(source)) {
    if (rel.back() == '/') continue;
    std::string a = source + rel, b = copy + rel;
    struct stat st;
    ASSERT_EQ(lstat(a.c_str(), &st), 0);
    if (S_ISLNK(st.st_mode)) {
      char t1[4096] = {}, t2[4096] = {};
      ASSERT_GT(readlink(a.c_str(), t1, sizeof t1), 0);
      ASSERT_GT(readlink(b.c_str(), t2, sizeof t2), 0) << rel << " is not a link";
      EXPECT_STREQ(t1, t2) << rel;
      continue;
    }
    EXPECT_EQ(md5sum_of(a), md5sum_of(b)) << rel;
    // Only whether a file is executable travels with it; the rest of its mode is the user's.
    EXPECT_EQ(mode_of(b), mode_of(a) & 0111 ? 0755u : 0644u) << rel;
  }
}

std::string apple_double(uint16_t count, const std::string& descriptors, size_t tail,
                         bool good_magic = true) {
  std::string s = good_magic ? std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8)
                             : std::string("\x00\x05\x16\x08\x00\x02\x00\x00", 8);
  s += std::string(16, '\0');
  s += static_cast<char>(count >> 8);
  s += static_cast<char>(count & 0xFF);
  s += descriptors;
  s += std::string(tail, 'r');
  return s;
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

TEST(ZipExtract, ArchivesFromZipRoundTripByMd5ModeAndLinks) {
  source_tree s;
  std::string archive = zip_of(s, s.tmp.path() + "all.zip", {"-r", "-y"});
  std::string out = s.tmp.path() + "out/";
  make_folders(out);
  std::string first;
  ASSERT_EQ(zip_to_file(archive, out, &first, 0), 0) << shell_double::log_text();
  EXPECT_FALSE(first.empty());
  expect_same_tree(s.root, out);
  EXPECT_EQ(mode_of(out + "run.sh"), 0755u);
  // Entry dates are kept to the zip format's two seconds.
  struct stat a, b;
  ASSERT_EQ(stat((s.root + "plain.txt").c_str(), &a), 0);
  ASSERT_EQ(stat((out + "plain.txt").c_str(), &b), 0);
  EXPECT_LE(std::labs(a.st_mtime - b.st_mtime), 2);

  // Unpacking again over the same files (folders already there) succeeds and changes nothing.
  ASSERT_EQ(zip_to_file(archive, out, nullptr, 0), 0);
  expect_same_tree(s.root, out);
  // No temporary file is left behind.
  for (const auto& rel : list_tree(out)) EXPECT_EQ(rel.find(".sky-part-"), std::string::npos);
}

TEST(ZipExtract, FileInMissingFolderFailsWithEnoentAndKeepsEarlierFiles) {
  source_tree s;
  // -D: no folder entries, so "sub dir/..." lands in a folder that is not there.
  std::string archive = zip_of(s, s.tmp.path() + "nodirs.zip", {"-r", "-D", "-y"});
  std::string out = s.tmp.path() + "out/";
  make_folders(out);
  EXPECT_EQ(zip_to_file(archive, out, nullptr, 0), ENOENT);
  EXPECT_NE(shell_double::log_text().find("UNZIP zip_to_file failed with err=2"), std::string::npos);
}

TEST(ZipExtract, ModesFromUnixWindowsAndBareEntries) {
  temp_tree t;
  std::string archive = t.path() + "modes.zip";
  ASSERT_TRUE(make_crafted_zip(archive, {
      {"unix644", "a", 0100644u << 16, 3},
      {"unix750", "b", 0100750u << 16, 3},
      {"windows", "c", 0x20, 0},       // MS-DOS host, archive bit: no Unix mode at all
      // MS-DOS host with a Unix mode above the DOS bits, as some writers store it: its execute
      // bits hold.
      {"dos755", "f", (0100755u << 16) | 0x20, 0},
      {"dos640", "g", 0100640u << 16, 0},
      {"bare", "d", 0, 3},             // no attributes: default mode, current time
      {"stored", "e", 0100600u << 16, 3, false},
  }));
  std::string out = t.path() + "out/";
  make_folders(out);
  time_t before = time(nullptr);
  ASSERT_EQ(zip_to_file(archive, out, nullptr, 0), 0) << shell_double::log_text();
  mode_t def = 0666 & ~022;
  EXPECT_EQ(mode_of(out + "unix644"), 0644u);
  EXPECT_EQ(mode_of(out + "unix750"), 0755u);
  EXPECT_EQ(mode_of(out + "windows"), def);
  EXPECT_EQ(mode_of(out + "dos755"), 0755u);
  EXPECT_EQ(mode_of(out + "dos640"), 0644u);
  EXPECT_EQ(mode_of(out + "bare"), def);
  EXPECT_EQ(read_whole_file(out + "stored"), "e");
  // A regular file entry is never taken for a link.
  struct stat st;
  ASSERT_EQ(lstat((out + "unix644").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_EQ(stat((out + "bare").c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, before - 2);
  ASSERT_EQ(stat((out + "windows").c_str(), &st), 0);
  struct tm t2020{};
  t2020.tm_year = 120; t2020.tm_mon = 0; t2020.tm_mday = 2; t2020.tm_hour = 3; t2020.tm_min = 4;
  t2020.tm_sec = 6; t2020.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, mktime(&t2020));
}

// An unpacked file takes from its entry only whether it is executable: the rest of its mode is
// the user's (0666, or 0777 for an executable, less the umask), and its owner always reads and
// writes it. An archive from a mirror can so neither open an installed file to every other
// account nor lock its owner out of it. A folder entry's folder is the user's the same way.
TEST(ZipExtract, AnUnpackedFileTakesOnlyTheExecuteBitsOfItsEntry) {
  temp_tree t;
  const mode_t folder_modes[std::size(mode_test_umasks)] = {0755, 0700, 0700, 0775};
  for (const entry_mode_row& r : entry_mode_rows) {
    SCOPED_TRACE(r.what);
    const std::string archive = t.path() + "modes.zip";
    const uint32_t folder_entry = r.entry ? (040000u | (r.entry & 07777)) << 16 : 0u;
    ASSERT_TRUE(make_crafted_zip(archive, {{"d/", "", folder_entry, 3}, {"d/f", "data", r.entry << 16, 3}}));
    for (size_t u = 0; u < std::size(mode_test_umasks); ++u) {
      SCOPED_TRACE(umask_shown(mode_test_umasks[u]));
      const std::string out = t.path() + "out/";
      remove_tree(out);
      make_folders(out);
      {
        umask_for_test mask(mode_test_umasks[u]);
        ASSERT_EQ(zip_to_file(archive, out, nullptr, 0), 0) << shell_double::log_text();
      }
      EXPECT_EQ(mode_of(out + "d/f"), r.installed[u]);
      EXPECT_EQ(mode_of(out + "d/"), folder_modes[u]);
    }
  }
}

TEST(ZipExtract, LongNamesAreWrittenWhole) {
  temp_tree t;
  std::string dir = std::string(200, 'd') + "/";
  std::string name = dir + std::string(100, 'f') + ".txt";
  std::string archive = t.path() + "long.zip";
  ASSERT_TRUE(make_crafted_zip(archive, {{dir, "", 040755u << 16, 3}, {name, "long", 0100644u << 16, 3}}));
  std::string out = t.path() + "out/";
  make_folders(out);
  ASSERT_EQ(zip_to_file(archive, out, nullptr, 0), 0);
  EXPECT_EQ(read_whole_file(out + name), "long");
}

TEST(ZipExtract, RenameWritesTheOneFileUnderTheGivenName) {
  temp_tree t;
  std::string archive = t.path() + "one.zip";
  ASSERT_TRUE(make_crafted_zip(archive, {{"stored name", "payload", 0100644u << 16, 3}}));
  std::string out = t.path() + "out/";
  make_folders(out);
  std::string name = "wanted.txt";
  ASSERT_EQ(zip_to_file(archive, out, &name, 1), 0);
  EXPECT_EQ(read_whole_file(out + "wanted.txt"), "payload");
  EXPECT_EQ(name, "stored name");
  EXPECT_FALSE(path_exists(out + "stored name"));
}

TEST(ZipExtract, SideEntriesAreCheckedAndDropped) {
  std::string finder_and_fork =
      be32(9) + be32(50) + be32(32) + be32(2) + be32(82) + be32(10);
  std::string good = apple_double(2, finder_and_fork, 32 + 10);
  struct row {
    const char* what;
    std::string side;
    bool side_first;
    int expect;
  } rows[] = {
      {"good header after its file", good, false, 0},
      {"good header before its file", good, true, 0},
      {"wrong magic", apple_double(2, finder_and_fork, 42, false), false, 20012},
      {"too short for a header", std::string("\x00\x05\x16", 3), false, 20012},
      {"count 32767 with no descriptors", apple_double(32767, "", 0), false, 20012},
      {"descriptor past the end", apple_double(1, be32(2) + be32(50) + be32(1000), 10), false, 20012},
      {"offset plus length wraps 32 bits", apple_double(1, be32(9) + be32(0xFFFFFFF0u) + be32(32), 40), false, 20012},
      {"count 0: no descriptors", apple_double(0, "", 0), false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    temp_tree t;
    std::vector<crafted_entry> entries;
    crafted_entry file{"folder/my._file", "data", 0100644u << 16, 3};
    crafted_entry side{"__MACOSX/folder/._my._file", r.side, 0, 3};
    entries.push_back({"folder/", "", 040755u << 16, 3});
    if (r.side_first) entries.push_back(side);
    entries.push_back(file);
    if (!r.side_first) entries.push_back(side);
    entries.push_back({"after", "later", 0100644u << 16, 3});
    std::string archive = t.path() + "side.zip";
    ASSERT_TRUE(make_crafted_zip(archive, entries));
    std::string out = t.path() + "out/";
    make_folders(out);
    shell_double::reopen_log();
    // Unpacked through a held folder, as the install steps unpack: the log names the folder by
    // the name it was held by.
    held_folder held;
    ASSERT_EQ(held.hold(out), 0);
    EXPECT_EQ(zip_to_file(archive, held.path(), nullptr, 0), r.expect);
    const std::string log = shell_double::log_text();
    EXPECT_EQ(log.find("/proc/self/fd"), std::string::npos) << log;
    if (r.expect == 0) {
      // A side entry before its file finds no file and is dropped without a word.
      EXPECT_EQ(log.find("Side entry of " + out + "folder/my._file checked") != std::string::npos, !r.side_first)
          << log;
    } else {
      EXPECT_NE(log.find(". inFile=" + out + "folder/._my._file.\n"), std::string::npos) << log;
    }
    // The side entry never becomes a file of its own, and never renames "my._file".
    EXPECT_EQ(read_whole_file(out + "folder/my._file"), "data");
    EXPECT_FALSE(path_exists(out + "__MACOSX"));
    EXPECT_FALSE(path_exists(out + "folder/myfile"));
    // A bad side entry stops the unpacking there.
    EXPECT_EQ(path_exists(out + "after"), r.expect == 0);
    if (r.expect) {
      EXPECT_NE(shell_double::log_text().find("Unzip RF failed with error 20012"), std::string::npos);
    }
  }
}

TEST(ZipExtract, HostileNamesNeverWriteOutsideTheFolder) {
  struct row {
    const char* what;
    std::vector<crafted_entry> entries;
  };
  temp_tree t;
  std::string victim = t.path() + "victim/";  // "outside": beside the target folder
  std::vector<row> rows = {
      {"dot-dot", {{"../victim/x", "evil"}}},
      {"absolute", {{victim + "x", "evil"}}},
      {"dot-dot inside", {{"a/", "", 040755u << 16}, {"a/../../victim/x", "evil"}}},
      {"backslash", {{"..\\victim\\x", "evil"}}},
      {"through a link to the root", {{"l", "/", 0120777u << 16}, {"l" + victim + "x", "evil"}}},
      {"through a link to outside",
       {{"l", "../victim", 0120777u << 16, 3, false}, {"l/x", "evil"}}},
      {"through a link made inside, then a folder entry",
       {{"in/", "", 040755u << 16}, {"in/l", "..", 0120777u << 16, 3, false}, {"in/l/x/", "", 040755u << 16}}},
      {"link named ./l then l/x", {{"./l", "../victim", 0120777u << 16, 3, false}, {"l/x", "evil"}}},
      // 99 bytes: the entry's name and extra field are both empty.
      {"an empty name", {{"", "x", 0100644u << 16, 3, false}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    remove_tree(victim);
    make_folders(victim);
    std::string out = t.path() + "out/";
    remove_tree(out);
    make_folders(out);
    std::string archive = t.path() + "evil.zip";
    ASSERT_TRUE(make_crafted_zip(archive, r.entries));
    EXPECT_NE(zip_to_file(archive, out, nullptr, 0), 0);
    EXPECT_TRUE(list_tree(victim).empty());
    EXPECT_FALSE(path_exists(t.path() + "x"));
    EXPECT_FALSE(path_exists("/x"));
  }
}

// Writes a zip of the entries with every '~' of their names made a NUL (no zip tool writes a NUL
// in a name). False when it could not be made.
bool make_zip_with_nuls(const std::string& path, const std::vector<crafted_entry>& entries) {
  if (!make_crafted_zip(path, entries)) return false;
  std::string bytes = read_whole_file(path);
  for (const crafted_entry& e : entries) {
    std::string with_nul = e.name;
    std::replace(with_nul.begin(), with_nul.end(), '~', '\0');
    for (size_t at = bytes.find(e.name); at != std::string::npos; at = bytes.find(e.name, at + 1))
      bytes.replace(at, e.name.size(), with_nul);
  }
  write_whole_file(path, bytes);
  return true;
}

// Entry names and link texts come from the archive: the log shows their control characters
// escaped, so that none of them writes a line of its own into the log, and a NUL never makes the
// log a binary file that grep will not search. Each refusal is one line, the text escaped on it,
// and every other line that shows the text shows it escaped too.
TEST(ZipExtract, EntryNamesAndLinkTextsCannotWriteALineOfTheLog) {
  temp_tree t;
  const std::string out = t.path() + "out/", archive = t.path() + "names.zip";
  const std::string forged = "x\nEXPANDING file /a, with result=0.\ny";
  const std::string forged_shown = "x\\nEXPANDING file /a, with result=0.\\ny";
  struct row {
    const char* what;
    std::vector<crafted_entry> entries;
    uint64_t bound;
    const char* only_file;
    std::string line;  // the one line the refusal writes, as the log shows it
  } rows[] = {
      {"a name holding a newline and a NUL", {{forged + "~z", "evil"}}, no_size_bound, "",
       "Zip entry refused: " + forged_shown + "\\0z would be written outside " + out + "."},
      {"a link text holding a newline and a NUL",
       {{"l", std::string("../v\nWARNING: forged link line\n\0", 32), 0120777u << 16, 3, false}}, no_size_bound, "",
       "Zip entry refused: link l points outside the folder (../v\\nWARNING: forged link line\\n\\0)."},
      {"a name past the bound", {{forged, "0123456789"}}, 5, "",
       "Zip entry refused: " + forged_shown + " would unpack " + archive + " past its bound of 5 bytes."},
      {"a name that is not the release file's", {{forged, "data"}}, no_size_bound, "f.dat",
       "Zip entry refused: " + forged_shown + " is not f.dat nor its side entry, all that " + archive + " may hold."},
      {"a link longer than any path", {{forged, std::string(5000, 'l'), 0120777u << 16}}, no_size_bound, "",
       "Zip entry refused: link " + forged_shown + " is longer than any path (5000 bytes)."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    remove_tree(out);
    make_folders(out);
    ASSERT_TRUE(make_zip_with_nuls(archive, r.entries));
    shell_double::reopen_log();
    unpack_limits limits(r.bound);
    limits.only_file = r.only_file;
    EXPECT_EQ(zip_to_file(archive, out, nullptr, 0, limits), err_zip_read);
    const std::string log = shell_double::log_text();
    EXPECT_EQ(log.find('\0'), std::string::npos) << log;
    int refusals = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      refusals += line == r.line;
      if (line.find("EXPANDING") != std::string::npos) {
        EXPECT_NE(line.find(forged_shown), std::string::npos) << line;
      }
      if (line.find("forged") != std::string::npos) {
        EXPECT_NE(line.find("\\nWARNING: forged link line\\n"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(refusals, 1) << log;
  }
}

// A name need not be UTF-8, and a UTF-8 name may hold a character that readers splitting lines as
// Unicode does take for a line break. The log escapes both: its one refusal line names the entry,
// the whole log reads as UTF-8, and no NEL or LINE SEPARATOR starts a line of forged words.
TEST(ZipExtract, ANameThatIsNotUtf8OrBreaksUnicodeLinesStaysOnItsLineOfTheLog) {
  temp_tree t;
  const std::string out = t.path() + "out/", archive = t.path() + "names.zip";
  const std::string name =
      "x\xff\xfe\xc2\x85WARNING: forged NEL line\xe2\x80\xa8" "EXPANDING file a, with result=0.";
  const std::string shown =
      "x\\xff\\xfe\\xc2\\x85WARNING: forged NEL line\\xe2\\x80\\xa8" "EXPANDING file a, with result=0.";
  t.write("in/" + name, "data");
  ASSERT_EQ(run_process({"zip", "-q", "-X", archive, name}, "", {}, t.path() + "in/").exit_code, 0);
  make_folders(out);
  shell_double::reopen_log();
  unpack_limits limits;
  limits.only_file = "f.dat";
  EXPECT_EQ(zip_to_file(archive, out, nullptr, 0, limits), err_zip_read);
  const std::string log = shell_double::log_text();
  EXPECT_TRUE(reads_as_utf8(log)) << log;
  EXPECT_FALSE(holds_unicode_break(log)) << log;
  int refusals = 0, forged = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    refusals += line == "Zip entry refused: " + shown + " is not f.dat nor its side entry, all that " + archive +
                            " may hold.";
    forged += line.find("forged") != std::string::npos;
  }
  EXPECT_EQ(refusals, 1) << log;
  EXPECT_EQ(forged, 1) << log;
}

TEST(ZipExtract, LinksInsideTheFolderAreKept) {
  temp_tree t;
  std::string archive = t.path() + "links.zip";
  ASSERT_TRUE(make_crafted_zip(archive, {
      {"Versions/", "", 040755u << 16},
      {"Versions/A/", "", 040755u << 16},
      {"Versions/A/lib", "code"},
      {"Versions/Current", "A", 0120755u << 16, 3, false},
      {"lib", "Versions/Current/lib", 0120755u << 16, 3, false},
  }));
  std::string out = t.path() + "out/";
  make_folders(out);
  write_whole_file(out + "lib", "an old file where the link goes");
  ASSERT_EQ(zip_to_file(archive, out, nullptr, 0), 0) << shell_double::log_text();
  EXPECT_EQ(read_whole_file(out + "lib"), "code");
  char text[64] = {};
  ASSERT_GT(readlink((out + "Versions/Current").c_str(), text, sizeof text), 0);
  EXPECT_STREQ(text, "A");
}

TEST(ZipExtract, DamagedArchivesFailAndLeaveTheTargetAlone) {
  source_tree s;
  std::string good = zip_of(s, s.tmp.path() + "good.zip", {"-r", "-y"});
  std::string bytes = read_whole_file(good);
  std::string out = s.tmp.path() + "out/";
  make_folders(out);
  ASSERT_EQ(zip_to_file(good, out, nullptr, 0), 0);
  std::string big = out + "sub dir/deeper/big.bin";
  std::string old_md5 = md5sum_of(big);

  struct row {
    const char* what;
    std::string data;
    bool open_fails;
  };
  // A byte in the middle of the big entry's deflated data.
  size_t local = bytes.find("sub dir/deeper/big.bin");
  ASSERT_NE(local, std::string::npos);
  std::string flipped = bytes;
  flipped[local + 200000] = static_cast<char>(flipped[local + 200000] ^ 0x55);
  std::vector<row> rows = {
      {"truncated", bytes.substr(0, bytes.size() / 2), true},
      {"empty file", "", true},
      {"text file", "this is not a zip file\n", true},
      {"flipped byte", flipped, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string archive = s.tmp.path() + "bad.zip";
    write_whole_file(archive, r.data);
    shell_double::reopen_log();
    int rc = zip_to_file(archive, out, nullptr, 0);
    if (r.open_fails) {
      EXPECT_EQ(rc, 20001);
      std::string log = shell_double::log_text();
      EXPECT_NE(log.find("OK I am about to report that I could not open a zip file for extraction!\n"
                         "That incoming file is " + archive + "\nIn c-form, it is " + archive +
                         "\nThe size is " + std::to_string(archive.size()) + "\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_TRUE(rc == 20002 || rc == UNZ_CRCERROR) << rc;
    }
    EXPECT_EQ(md5sum_of(big), old_md5);
    for (const auto& rel : list_tree(out)) EXPECT_EQ(rel.find(".sky-part-"), std::string::npos);
  }
}

// Each failure says why in words, on the line after the first line that gives its code: the
// system's reason for a link that could not be made (its code is the system's, not -1), minizip's
// CRC and directory codes, a method no reader here decodes, a folder that is not there. minizip's
// codes read as words wherever a user sees them (the alerts show error_str).
TEST(ZipExtract, EachFailureLogsWhyInWords) {
  temp_tree t;
  const std::string out = t.path() + "out/", archive = t.path() + "why.zip";
  struct row {
    const char* what;
    std::vector<crafted_entry> entries;
    std::function<void(std::string&)> damage;  // done to the archive's bytes, when given
    int code;
    std::string code_line;  // the start of the first line that gives the code
    std::string why;
  } rows[] = {
      {"a link of 4,096 bytes", {{"l", std::string(4096, 't'), 0120777u << 16, 3, false}}, nullptr, ENAMETOOLONG,
       "Zip to symlink failed with error " + std::to_string(ENAMETOOLONG) + ". file = files/zip_archive.cpp line = ",
       "the link could not be made: File name too long"},
      {"a data byte that is not the one packed", {{"f", "the bytes packed", 0100644u << 16, 3, false}},
       [](std::string& b) { b[b.find("the bytes packed")] = 'T'; }, UNZ_CRCERROR,
       "Zip to file failed with error -105. file = files/zip_archive.cpp line = ", "the data does not match its CRC"},
      {"an entry count past the entries the archive holds", {{"a", "alpha"}, {"b", "beta"}},
       [](std::string& b) {
         const size_t end = b.rfind("PK\x05\x06");
         b[end + 8] = b[end + 10] = 3;
       },
       UNZ_BADZIPFILE, "Zip to file failed with error err = -103. file = files/zip_archive.cpp line = ",
       "the archive's directory breaks off before the entries it counts"},
      {"a method no reader here decodes", {{"f", "data", 0100644u << 16, 3, false}},
       [](std::string& b) {
         b[b.find("PK\x03\x04") + 8] = 99;
         b[b.find("PK\x01\x02") + 10] = 99;
       },
       err_zip_read, "Zip to file failed with error 20002. file = files/zip_archive.cpp line = ",
       "the entry's method is neither stored nor deflated"},
      {"a file in a folder that is not there", {{"no/f", "data"}}, nullptr, ENOENT,
       "Zip to file failed with error 2. file = files/zip_archive.cpp line = ", "No such file or directory"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    remove_tree(out);
    make_folders(out);
    ASSERT_TRUE(make_crafted_zip(archive, r.entries));
    if (r.damage) {
      std::string bytes = read_whole_file(archive);
      r.damage(bytes);
      write_whole_file(archive, bytes);
    }
    shell_double::reopen_log();
    EXPECT_EQ(zip_to_file(archive, out, nullptr, 0), r.code);
    const std::string log = shell_double::log_text();
    const size_t at = log.find(r.code_line);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string reason = "Reason: " + r.why + ".\n";
    EXPECT_EQ(log.substr(log.find('\n', at) + 1, reason.size()), reason) << log;
    EXPECT_EQ(log.find("Reason:"), log.rfind("Reason:")) << "the reason once: " << log;
    if (r.code < 0 && r.code != -1) {
      EXPECT_EQ(error_str(r.code).find("Error code"), std::string::npos) << error_str(r.code);
    }
  }
}

// The file entries of an archive write at most the bound the caller gives, together: an entry
// that would take them past it is refused before any of its bytes is written, and the log names
// the archive and the bound. Side entries are never written and count for nothing; a bomb (a few
// kilobytes that inflate to 64 MB) is refused at once.
std::vector<std::string> pieces_written;  // targets, one per piece a replace_writer wrote
void note_piece(const std::string& target) { pieces_written.push_back(leaf_of(target)); }

TEST(ZipExtract, FileEntriesWriteNoMoreThanTheBound) {
  temp_tree t;
  const std::string side = apple_double(0, "", 8000);
  const std::string bomb = t.path() + "bomb.zip";
  ASSERT_TRUE(write_archive_of_zeros(bomb, "zeros.dat", 64 << 20));
  struct row {
    const char* name;
    std::vector<crafted_entry> entries;  // empty: the bomb
    uint64_t bound;
    std::vector<std::string> written;  // the files there afterwards
    const char* refused;               // the entry refused, or null
  } rows[] = {
      {"one entry at its bound", {{"a.dat", std::string(5000, 'a')}}, 5000, {"a.dat"}, nullptr},
      {"one entry a byte over", {{"a.dat", std::string(5000, 'a')}}, 4999, {}, "a.dat"},
      {"two entries at their bound together",
       {{"a.dat", std::string(3000, 'a')}, {"b.dat", std::string(3000, 'b')}}, 6000, {"a.dat", "b.dat"}, nullptr},
      {"two entries a byte over together",
       {{"a.dat", std::string(3000, 'a')}, {"b.dat", std::string(3000, 'b')}}, 5999, {"a.dat"}, "b.dat"},
      {"a side entry counts its recorded size",
       {{"a.dat", std::string(100, 'a')}, {"__MACOSX/._a.dat", side}}, 100 + side.size(), {"a.dat"}, nullptr},
      {"a side entry a byte over",
       {{"a.dat", std::string(100, 'a')}, {"__MACOSX/._a.dat", side}}, 100 + side.size() - 1, {"a.dat"},
       "__MACOSX/._a.dat"},
      {"a bomb", {}, 1000, {}, "zeros.dat"},
  };
  replace_writer_wrote_for_tests = note_piece;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = t.path() + "out/";
    remove_tree(out);
    make_folders(out);
    std::string archive = bomb;
    if (!r.entries.empty()) {
      archive = t.path() + "a.zip";
      ASSERT_TRUE(make_crafted_zip(archive, r.entries));
    }
    shell_double::reopen_log();
    pieces_written.clear();
    EXPECT_EQ(zip_to_file(archive, out, nullptr, 0, r.bound), r.refused ? err_zip_read : 0);
    std::vector<std::string> files;
    for (const std::string& rel : list_tree(out))
      if (rel.back() != '/') files.push_back(rel);
    EXPECT_EQ(files, r.written);
    const std::string log = shell_double::log_text();
    if (r.refused) {
      EXPECT_EQ(std::count(pieces_written.begin(), pieces_written.end(), r.refused), 0)
          << "the refused entry was written";
      EXPECT_NE(log.find("Zip entry refused: " + std::string(r.refused) + " would unpack " + archive +
                         " past its bound of " + std::to_string(r.bound) + " bytes.\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("Zip entry refused"), std::string::npos) << log;
    }
  }
  replace_writer_wrote_for_tests = nullptr;
}

// A release file's archive holds that one file, its side entry and the side entry's folder. An
// archive holding anything else is refused at the first entry that is not one of them, before
// any of that entry is written: names too long, a file where a folder must go, deep or many
// folders, or more files, could fill the disk's names and blocks past any bound on bytes.
TEST(ZipExtract, AReleaseFilesArchiveHoldsOnlyItsFileAndItsSideEntry) {
  temp_tree t;
  const std::string side = apple_double(0, "", 10);
  std::string deep;
  for (int i = 0; i < 2100; ++i) deep += "d/";
  std::vector<crafted_entry> many_folders{{"f.dat", "file"}};
  for (int i = 0; i < 2000; ++i) many_folders.push_back({"f" + std::to_string(i) + "/", "", 040755u << 16});
  struct row {
    const char* name;
    std::vector<crafted_entry> entries;
    const char* refused;               // the entry refused, or null
    std::vector<std::string> left;     // what the folder holds afterwards
  } rows[] = {
      {"the file alone", {{"f.dat", "file"}}, nullptr, {"f.dat"}},
      {"the file with its side entry in its folder",
       {{"__MACOSX/", "", 040755u << 16}, {"__MACOSX/._f.dat", side}, {"f.dat", "file"}}, nullptr, {"f.dat"}},
      {"a name too long", {{std::string(300, 'n'), "x"}}, "nnn", {}},
      {"a file where a folder must go", {{"a", "x"}, {"a/b", "y"}}, "a", {}},
      {"folders nested deep", {{deep, "", 040755u << 16}}, "d/d/", {}},
      {"many folders beside the file", many_folders, "f0/", {"f.dat"}},
      {"the file twice", {{"f.dat", "file"}, {"f.dat", "more"}}, "f.dat", {"f.dat"}},
      {"the file in a folder", {{"sub/", "", 040755u << 16}, {"sub/f.dat", "file"}}, "sub/", {}},
      {"a folder of the file's name", {{"f.dat/", "", 040755u << 16}}, "f.dat/", {}},
      {"another file's side entry", {{"f.dat", "file"}, {"__MACOSX/._g.dat", side}}, "__MACOSX/._g.dat", {"f.dat"}},
      {"the side entry twice",
       {{"f.dat", "file"}, {"__MACOSX/._f.dat", side}, {"__MACOSX/._f.dat", side}}, "__MACOSX/._f.dat", {"f.dat"}},
      {"a link beside the file", {{"f.dat", "file"}, {"l", "f.dat", 0120777u << 16}}, "l", {"f.dat"}},
      {"a tiny file beside the file", {{"f.dat", "file"}, {"g.dat", "1"}}, "g.dat", {"f.dat"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = t.path() + "out/";
    remove_tree(out);
    make_folders(out);
    const std::string archive = t.path() + "f.dat.zip";
    ASSERT_TRUE(make_crafted_zip(archive, r.entries));
    shell_double::reopen_log();
    unpack_limits limits;
    limits.only_file = "f.dat";
    std::map<std::string, std::string> signed_files;
    EXPECT_EQ(zip_to_file_signed(archive, out, &signed_files, limits), r.refused ? err_zip_read : 0);
    EXPECT_EQ(list_tree(out), r.left);
    const std::string log = shell_double::log_text();
    if (r.refused) {
      EXPECT_NE(log.find("Zip entry refused: " + std::string(r.refused)), std::string::npos) << log;
      EXPECT_NE(log.find(" is not f.dat nor its side entry, all that " + archive + " may hold.\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    }
    // Without a file named, the same archive is no release file's and each entry is judged alone.
    if (std::string(r.name) == "a tiny file beside the file") {
      remove_tree(out);
      make_folders(out);
      EXPECT_EQ(zip_to_file(archive, out, nullptr, 0), 0);
      EXPECT_EQ(list_tree(out), (std::vector<std::string>{"f.dat", "g.dat"}));
    }
  }
}

// A side entry is read as far as its descriptors and no further: its data can be as long as its
// header says, and none of it is kept. A side entry whose bytes past the descriptors are damaged
// (here its CRC no longer matches) is checked and dropped all the same.
TEST(ZipExtract, ASideEntryIsReadNoFurtherThanItsDescriptors) {
  temp_tree t;
  const std::string side = apple_double(1, be32(2) + be32(38) + be32(64 << 10), 64 << 10);
  crafted_entry stored{"__MACOSX/._f.dat", side};
  stored.deflate = false;
  const std::string archive = t.path() + "f.dat.zip";
  ASSERT_TRUE(make_crafted_zip(archive, {{"f.dat", "file"}, stored}));
  std::string bytes = read_whole_file(archive);
  const size_t data = bytes.find(side.substr(0, 38));
  ASSERT_NE(data, std::string::npos);
  bytes[data + side.size() - 1] = 'X';  // the last byte of the fork
  t.write("f.dat.zip", bytes);
  const std::string out = t.path() + "out/";
  make_folders(out);
  shell_double::reopen_log();
  EXPECT_EQ(zip_to_file(archive, out, nullptr, 0), 0) << shell_double::log_text();
  EXPECT_NE(shell_double::log_text().find("Side entry of " + out + "f.dat checked"), std::string::npos)
      << shell_double::log_text();
  EXPECT_EQ(list_tree(out), std::vector<std::string>{"f.dat"});
}

// A stop asked for ends an unpack at its next piece: a Quit never waits for the rest of a large
// file. The file it was writing goes; nothing half written is left. The same holds for a zip64
// entry, which the program reads itself.
TEST(ZipExtract, AStopEndsTheUnpackAtItsNextPiece) {
  temp_tree t;
  const std::string ours = t.path() + "big.zip", zip64 = t.path() + "big64.zip";
  t.write("src/big.dat", random_bytes(1 << 20, 7));
  ASSERT_EQ(file_to_zip(t.path() + "src/big.dat", ours), 0);
  ASSERT_EQ(run_process({"zip", "-q", "-X", "-fz", zip64, "big.dat"}, "", {}, t.path() + "src/").exit_code, 0);
  for (const std::string& archive : {ours, zip64}) {
    SCOPED_TRACE(leaf_of(archive));
    const std::string out = t.path() + "out/";
    expect_a_stop_to_end_the_unpack_at_its_next_piece(out, [&](const std::string& folder, const unpack_limits& limits) {
      std::map<std::string, std::string> signed_files;
      return zip_to_file_signed(archive, folder, &signed_files, limits);
    });
    // The flag belongs to that one unpack: the next one without it runs to its end.
    EXPECT_EQ(zip_to_file(archive, out, nullptr, 0), 0);
    EXPECT_EQ(list_tree(out), std::vector<std::string>{"big.dat"});
  }
}

// Zip64 entries. Info-ZIP writes one for any file with -fz: its central record defers the
// uncompressed size to the zip64 extra field, as the release builder's archive of a file of
// 4 GiB or more defers both sizes. Each unpacks to its true bytes, signed and with its mode, and
// is bound by its true size: at the bound it is written, a byte under it refused before any of
// it is written.
struct zip64_source_item {
  std::string name;
  std::string content;  // a link's text
  mode_t mode = 0644;
  bool link = false;
};

TEST(ZipExtract, Zip64EntriesFromInfoZipUnpackByTheirTrueSizes) {
  const std::string side = apple_double(0, "", 300);
  struct row {
    const char* what;
    std::vector<std::string> zip_flags;
    std::vector<zip64_source_item> items;  // the file (or link) first
    std::vector<std::string> zipped;       // what zip is given
    const char* last_entry;                // the entry the bound a byte under its total refuses
  } rows[] = {
      {"a stored file", {"-0"}, {{"f.dat", random_bytes(5000, 1), 0640}}, {"f.dat"}, "f.dat"},
      {"a deflated file", {}, {{"f.dat", std::string(100000, 'x') + random_bytes(3000, 2), 0755}}, {"f.dat"}, "f.dat"},
      {"a file and its side entry", {"-r"}, {{"f.dat", random_bytes(7000, 3)}, {"__MACOSX/._f.dat", side}},
       {"f.dat", "__MACOSX"}, "__MACOSX/._f.dat"},
      {"a link", {"-y"}, {{"f.dat", "Versions/Current/f.dat", 0777, true}}, {"f.dat"}, "f.dat"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_tree t;
    make_folders(t.path() + "src/");
    uint64_t total = 0;
    for (const auto& item : r.items) {
      total += item.content.size();
      if (item.link) {
        ASSERT_EQ(symlink(item.content.c_str(), (t.path() + "src/" + item.name).c_str()), 0);
      } else {
        chmod(t.write("src/" + item.name, item.content).c_str(), item.mode);
      }
    }
    const std::string archive = t.path() + "f.dat.zip";
    std::vector<std::string> argv{"zip", "-q", "-X", "-fz"};
    argv.insert(argv.end(), r.zip_flags.begin(), r.zip_flags.end());
    argv.push_back(archive);
    argv.insert(argv.end(), r.zipped.begin(), r.zipped.end());
    ASSERT_EQ(run_process(argv, "", {}, t.path() + "src/").exit_code, 0);
    const zip64_source_item& file = r.items.front();
    // A link is signed by its text.
    const std::string want_md5 = md5sum_of(file.link ? t.write("link text", file.content) : t.path() + "src/f.dat");

    for (uint64_t bound : {no_size_bound, total, total - 1}) {
      SCOPED_TRACE(bound == no_size_bound ? "no bound" : "bound " + std::to_string(bound));
      const std::string out = t.path() + "out/";
      remove_tree(out);
      make_folders(out);
      shell_double::reopen_log();
      unpack_limits limits(bound);
      limits.only_file = "f.dat";
      std::map<std::string, std::string> signed_files;
      const int rc = zip_to_file_signed(archive, out, &signed_files, limits);
      const std::string log = shell_double::log_text();
      if (bound == total - 1) {
        EXPECT_EQ(rc, err_zip_read);
        EXPECT_NE(log.find("Zip entry refused: " + std::string(r.last_entry) + " would unpack " + archive +
                           " past its bound of " + std::to_string(bound) + " bytes.\n"),
                  std::string::npos)
            << log;
        if (r.items.size() == 1) {
          EXPECT_EQ(list_tree(out), std::vector<std::string>{});
        }
        continue;
      }
      ASSERT_EQ(rc, 0) << log;
      EXPECT_EQ(list_tree(out), std::vector<std::string>{"f.dat"});
      EXPECT_EQ(signed_files[out + "f.dat"], want_md5);
      if (file.link) {
        char text[64] = {};
        ASSERT_GT(readlink((out + "f.dat").c_str(), text, sizeof text - 1), 0);
        EXPECT_EQ(text, file.content);
      } else {
        EXPECT_EQ(md5sum_of(out + "f.dat"), want_md5);
        EXPECT_EQ(mode_of(out + "f.dat"), file.mode & 0111 ? 0755u : 0644u);
      }
      if (r.items.size() > 1) {
        EXPECT_NE(log.find("Side entry of " + out + "f.dat checked"), std::string::npos) << log;
      }
    }
  }
}

// Where the first central record's fields lie in an archive's bytes.
struct central_fields {
  size_t record = std::string::npos;
  size_t compressed_size = 0, uncompressed_size = 0;
  size_t zip64_values = std::string::npos;  // the zip64 extra field's first value
};

central_fields first_central_record(const std::string& bytes) {
  central_fields f;
  f.record = bytes.find("PK\x01\x02");
  if (f.record == std::string::npos) return f;
  auto le16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
  f.compressed_size = f.record + 20;
  f.uncompressed_size = f.record + 24;
  size_t extra = f.record + 46 + le16(f.record + 28);
  const size_t end = extra + le16(f.record + 30);
  for (; extra + 4 <= end; extra += 4 + le16(extra + 2))
    if (le16(extra) == 1) f.zip64_values = extra + 4;
  return f;
}

// Adds delta to the little-endian number of width bytes at at.
void add_to_le(std::string& bytes, size_t at, int width, int64_t delta) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
  v += static_cast<uint64_t>(delta);
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// Writes a zip of one deflated entry, f.dat holding the bytes of data_file, whose central record
// defers both sizes and the local header's offset to its zip64 extra field (as a writer may for
// any entry, and must past 4 GiB). Both headers record size as the data's size when it is given,
// else the true one.
bool write_zip64_with_every_field_deferred(const std::string& archive, const std::string& data_file,
                                           int64_t size = -1) {
  const char* script =
      "import sys,struct,zlib\n"
      "name=b'f.dat'\n"
      "data=open(sys.argv[2],'rb').read()\n"
      "size=int(sys.argv[3]) if int(sys.argv[3])>=0 else len(data)\n"
      "z=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
      "c=z.compress(data)+z.flush()\n"
      "crc=zlib.crc32(data)\n"
      "local=struct.pack('<IHHHHHIIIHH',0x04034b50,45,0,8,0,0x5021,crc,0xFFFFFFFF,0xFFFFFFFF,len(name),20)\n"
      "local+=name+struct.pack('<HHQQ',1,16,size,len(c))\n"
      "extra=struct.pack('<HHQQQ',1,24,size,len(c),0)\n"
      "central=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,(3<<8)|45,45,0,8,0,0x5021,crc,0xFFFFFFFF,\n"
      "                    0xFFFFFFFF,len(name),len(extra),0,0,0,0o100644<<16,0xFFFFFFFF)+name+extra\n"
      "end=struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(central),len(local)+len(c),0)\n"
      "open(sys.argv[1],'wb').write(local+c+central+end)\n";
  return run_process({"/usr/bin/python3", "-", archive, data_file, std::to_string(size)}, script).exit_code == 0;
}

// A damaged zip64 entry fails as any damaged entry does: bytes that are not the ones packed give
// minizip's CRC code, data that ends early, runs on past its size or cannot be found gives 20002,
// and nothing of the entry is left. The log says why, in words, on the line after the failure's
// code; a central record the program's own reader refuses is logged as refused, not as minizip's
// failure. Data that runs on past its size is refused at its first piece past it: an entry of
// 1,000 bytes that inflates to 50 MB writes none of it.
TEST(ZipExtract, DamagedZip64EntriesFailAndLeaveNothing) {
  temp_tree t;
  const std::string content = random_bytes(20000, 4) + std::string(20000, 'z');
  t.write("src/f.dat", content);
  ASSERT_TRUE(write_sparse_file(t.path() + "src/zeros", 50 << 20));
  ASSERT_TRUE(write_zip64_with_every_field_deferred(t.path() + "src/longer.zip", t.path() + "src/zeros", 1000));
  for (const char* method : {"-0", "-6"}) {
    ASSERT_EQ(run_process({"zip", "-q", "-X", "-fz", method, std::string("f.dat.") + method + ".zip", "f.dat"}, "",
                          {}, t.path() + "src/")
                  .exit_code,
              0);
  }
  ASSERT_TRUE(write_zip64_with_every_field_deferred(t.path() + "src/deferred.zip", t.path() + "src/f.dat"));
  const std::string stored = read_whole_file(t.path() + "src/f.dat.-0.zip");
  const std::string deflated = read_whole_file(t.path() + "src/f.dat.-6.zip");
  const std::string deferred = read_whole_file(t.path() + "src/deferred.zip");
  const std::string longer = read_whole_file(t.path() + "src/longer.zip");
  const central_fields fs = first_central_record(stored), fd = first_central_record(deflated),
                       fe = first_central_record(deferred);
  ASSERT_NE(fs.zip64_values, std::string::npos);
  ASSERT_NE(fd.zip64_values, std::string::npos);
  ASSERT_NE(fe.zip64_values, std::string::npos);
  struct row {
    const char* what;
    std::string bytes;
    int expect;
    std::string why;  // the reason the log gives
    const char* refused = nullptr;  // the line of a central record refused, or null
  };
  std::vector<row> rows = {{"intact, stored", stored, 0, ""},
                           {"intact, deflated", deflated, 0, ""},
                           {"intact, both sizes and the offset in the zip64 extra field", deferred, 0, ""},
                           {"a zip64 entry that inflates to 50 MB and records 1,000 bytes", longer, err_zip_read,
                            "the entry's data gives more than its recorded size"}};
  auto damaged = [&](const char* what, const std::string& from, int expect, const char* why, auto damage,
                     const char* refused = nullptr) {
    std::string bytes = from;
    damage(bytes);
    rows.push_back({what, bytes, expect, why, refused});
  };
  damaged("a data byte flipped", stored, UNZ_CRCERROR, "the data does not match its CRC",
          [](std::string& b) { b[30 + 5 + 2000] ^= 0x10; });
  damaged("deflated data cut short", deflated, err_zip_read, "the deflated data breaks off before its end",
          [&](std::string& b) { add_to_le(b, fd.compressed_size, 4, -100); });
  damaged("a size one byte over the data's", deflated, err_zip_read, "the entry's data gives 40000 bytes, its record 40001",
          [&](std::string& b) { add_to_le(b, fd.zip64_values, 8, 1); });
  damaged("a size one byte under the data's", deflated, err_zip_read, "the entry's data gives more than its recorded size",
          [&](std::string& b) { add_to_le(b, fd.zip64_values, 8, -1); });
  damaged("a stored size one byte under the data's", stored, err_zip_read,
          "the entry's data gives more than its recorded size",
          [&](std::string& b) { add_to_le(b, fs.zip64_values, 8, -1); });
  damaged("no local header where the record says", stored, err_zip_read,
          "no local header lies at the zip64 record's offset", [](std::string& b) { b[0] = 'Q'; });
  damaged("no zip64 extra field for the size it defers", stored, err_zip_read,
          "its central record defers to a zip64 extra field it does not hold",
          [&](std::string& b) { b[fs.zip64_values - 4] = 0x02; },
          "Zip entry refused: f.dat: its central record defers to a zip64 extra field it does not hold.\n");
  damaged("an encrypted entry", stored, err_zip_read, "the entry is encrypted",
          [&](std::string& b) { b[fs.record + 8] |= 1; });
  damaged("a compressed size one byte short", deferred, err_zip_read, "the deflated data breaks off before its end",
          [&](std::string& b) { add_to_le(b, fe.zip64_values + 8, 8, -1); });
  damaged("an offset far past the archive's end", deferred, err_zip_read,
          "the zip64 record's offset lies past the archive's end",
          [&](std::string& b) { add_to_le(b, fe.zip64_values + 16, 8, -16); });
  // The record defers three values to its zip64 extra field (24 bytes), whose header says so, but
  // the record's extra data is 8 bytes long: the header and half of the first value.
  damaged("a zip64 extra field of 8 bytes for three values", deferred, err_zip_read,
          "its central record's extra fields run past their end",
          [&](std::string& b) {
            b.erase(fe.zip64_values + 4, 20);
            add_to_le(b, fe.record + 30, 2, -20);
            add_to_le(b, b.size() - 22 + 12, 4, -20);  // the central directory's size
          },
          "Zip entry refused: f.dat: its central record's extra fields run past their end.\n");
  // The same three values deferred, but the zip64 field's header says 8 bytes and holds them: the
  // uncompressed size alone. The bytes that were the other two values stay, read now as empty
  // fields after it (an id that is the compressed size's low half, then ids of 0), so a reader
  // that took the values it lacks from past its field would find the right size and offset there
  // and unpack the entry; it must be refused for the values its field does not hold.
  damaged("a zip64 extra field that holds 8 bytes for three values", deferred, err_zip_read,
          "its zip64 extra field holds fewer values than its central record defers to it",
          [&](std::string& b) {
            ASSERT_EQ(b.compare(fe.zip64_values + 10, 2, std::string(2, '\0')), 0)
                << "the compressed size is under 64 KiB, so that its high half reads as a field's size of 0";
            add_to_le(b, fe.zip64_values - 2, 2, -16);
          },
          "Zip entry refused: f.dat: its zip64 extra field holds fewer values than its central record defers to "
          "it.\n");
  replace_writer_wrote_for_tests = note_piece;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string archive = t.write("f.dat.zip", r.bytes);
    const std::string out = t.path() + "out/";
    remove_tree(out);
    make_folders(out);
    shell_double::reopen_log();
    pieces_written.clear();
    std::map<std::string, std::string> signed_files;
    EXPECT_EQ(zip_to_file_signed(archive, out, &signed_files), r.expect) << shell_double::log_text();
    if (r.expect == 0) {
      EXPECT_TRUE(read_whole_file(out + "f.dat") == content);
      continue;
    }
    EXPECT_EQ(list_tree(out), std::vector<std::string>{});
    const std::string log = shell_double::log_text();
    const std::string code = std::to_string(r.expect);
    const size_t failed = log.find(r.refused ? "Zip to file failed with error err = " + code + ". "
                                             : "Zip to file failed with error " + code + ". ");
    if (failed == std::string::npos) {
      // Not an ASSERT: the piece hook set above must be taken away at the end.
      ADD_FAILURE() << "no failure line with the code in\n" << log;
      continue;
    }
    const std::string reason = "Reason: " + r.why + ".\n";
    EXPECT_EQ(log.substr(log.find('\n', failed) + 1, reason.size()), reason) << log;
    EXPECT_NE(log.find("Zip to file failed with error err = " + code), std::string::npos) << log;
    EXPECT_EQ(log.find("unzGetCurrentFileInfo"), std::string::npos) << log;
    if (r.refused) {
      EXPECT_NE(log.find(r.refused), std::string::npos) << log;
    }
    if (r.bytes == longer) {
      EXPECT_EQ(pieces_written, std::vector<std::string>{}) << "a piece past the recorded size was written";
    }
  }
  replace_writer_wrote_for_tests = nullptr;
}

// An archive whose entries lie past its first 4 GiB (a zip written after 4.5 GB of other
// bytes, kept sparse) records their local headers' offsets in zip64 extra fields and ends with
// a zip64 end of central directory: every entry unpacks.
TEST(ZipExtract, EntriesPastTheFirstFourGibibytesUnpack) {
  temp_tree t;
  const std::string archive = t.path() + "far.zip";
  const char* script =
      "import zipfile,sys\n"
      "f=open(sys.argv[1],'wb')\n"
      "f.seek(4500*1000*1000)\n"
      "z=zipfile.ZipFile(f,'w')\n"
      "for name,data,method in [('deflated.txt',b'far away\\n'*1000,zipfile.ZIP_DEFLATED),\n"
      "                         ('stored.bin',bytes(range(256))*4,zipfile.ZIP_STORED)]:\n"
      "  zi=zipfile.ZipInfo(name,(2020,1,2,3,4,6))\n"
      "  zi.external_attr=0o100640<<16\n"
      "  zi.compress_type=method\n"
      "  z.writestr(zi,data)\n"
      "z.close()\n";
  ASSERT_EQ(run_process({"/usr/bin/python3", "-", archive}, script).exit_code, 0);
  std::vector<std::string> names;
  ASSERT_EQ(zip_entry_names(archive, &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"deflated.txt", "stored.bin"}));
  const std::string out = t.path() + "out/";
  make_folders(out);
  std::string all_bytes;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  std::string far_away;
  for (int i = 0; i < 1000; ++i) far_away += "far away\n";
  std::map<std::string, std::string> signed_files;
  ASSERT_EQ(zip_to_file_signed(archive, out, &signed_files, 9000 + 1024), 0) << shell_double::log_text();
  EXPECT_EQ(read_whole_file(out + "deflated.txt"), far_away);
  EXPECT_EQ(read_whole_file(out + "stored.bin"), all_bytes);
  EXPECT_EQ(mode_of(out + "stored.bin"), 0644u);  // the entry's 0640, the user's bits
  EXPECT_EQ(signed_files[out + "stored.bin"], md5sum_of(out + "stored.bin"));
}

// The release builder's archive of a file over 4 GiB unpacks to that file whole, signed as it is
// written, within a bound of its size; a byte less refuses it before any of it is written.
TEST(ZipExtract, TheBuildersArchiveOfAFileOverFourGibibytesUnpacks) {
  const big_archive& big = builder_archive_over_4_gib();
  ASSERT_FALSE(big.archive.empty());
  temp_tree t;
  const std::string out = t.path() + "out/";
  make_folders(out);
  unpack_limits limits(big.size - 1);
  limits.only_file = big.leaf;
  std::map<std::string, std::string> signed_files;
  shell_double::reopen_log();
  EXPECT_EQ(zip_to_file_signed(big.archive, out, &signed_files, limits), err_zip_read);
  EXPECT_NE(shell_double::log_text().find("Zip entry refused: " + big.leaf + " would unpack " + big.archive +
                                          " past its bound of " + std::to_string(big.size - 1) + " bytes.\n"),
            std::string::npos)
      << shell_double::log_text();
  EXPECT_EQ(list_tree(out), std::vector<std::string>{});

  limits.max_bytes = big.size;
  ASSERT_EQ(zip_to_file_signed(big.archive, out, &signed_files, limits), 0) << shell_double::log_text();
  const std::string file = out + big.leaf;
  EXPECT_EQ(signed_files[file], big.md5);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), big.size);
  // The bytes written are the ones signed: a look at the few that are not zero.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const auto& [offset, value] : big.markers) {
    char byte = 0;
    EXPECT_EQ(pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
    EXPECT_EQ(byte, value) << "at " << offset;
  }
  close(fd);
}

// The list of an archive's entries is whole or an error: a central directory that breaks off
// after its first entry must not read as an archive of one file.
TEST(ZipList, ADamagedCentralDirectoryIsAnErrorNotAShorterList) {
  temp_tree tmp;
  std::string archive = tmp.path() + "three.zip";
  ASSERT_TRUE(make_crafted_zip(archive, {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}}));
  std::vector<std::string> names;
  ASSERT_EQ(zip_entry_names(archive, &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  // The second central directory header loses its signature.
  std::string bytes = read_whole_file(archive);
  size_t first = bytes.find("PK\x01\x02");
  ASSERT_NE(first, std::string::npos);
  size_t second = bytes.find("PK\x01\x02", first + 4);
  ASSERT_NE(second, std::string::npos);
  bytes[second + 3] = 3;
  write_whole_file(archive, bytes);
  names = {"left over"};
  EXPECT_EQ(zip_entry_names(archive, &names), err_zip_read);
  EXPECT_TRUE(names.empty());
}

// A write that fails mid-entry (the disk fills up) must leave the old file as it was.
TEST(ZipExtract, FullDiskMidEntryKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a small tmpfs";
  temp_tree t;
  std::string mnt = t.path() + "small/";
  make_folders(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "mount refused";
  struct unmounter {
    std::string p;
    ~unmounter() { umount2(p.c_str(), MNT_DETACH); }
  } um{mnt};
  write_whole_file(mnt + "file.bin", "the good old file");
  std::string archive = t.path() + "big.zip";
  t.write("new/file.bin", random_bytes(3 << 20, 3));
  ASSERT_EQ(run_process({"zip", "-q", "-j", archive, t.path() + "new/file.bin"}).exit_code, 0);
  EXPECT_EQ(zip_to_file(archive, mnt, nullptr, 0), ENOSPC);
  EXPECT_EQ(read_whole_file(mnt + "file.bin"), "the good old file");
  EXPECT_EQ(list_tree(mnt), std::vector<std::string>{"file.bin"});
}

// Packing onto a full disk: whichever minizip call meets it, the caller gets the system's reason,
// so the message names the full disk; neither the archive nor a part of it stays.
TEST(ZipPack, FullDiskGivesTheSystemsReason) {
  expect_a_full_volume_gives_the_systems_reason(
      [](const std::string& source, const std::string& archive) { return file_to_zip(source, archive); }, "data.zip",
      "an entry larger than the volume: writing its data fails", "a small entry on a full volume: closing the entry fails");
}

TEST(ZipPack, FileAndLinkRoundTripThroughStandardTools) {
  temp_tree t;
  std::string src = t.write("data/tool", random_bytes(100000, 5));
  chmod(src.c_str(), 0750);
  symlink("tool", (t.path() + "data/alias").c_str());
  std::string archive = t.path() + "tool.zip";
  write_whole_file(archive, "an older archive");
  ASSERT_EQ(file_to_zip(src, archive), 0);
  EXPECT_EQ(run_process({"unzip", "-tq", archive}).exit_code, 0);
  auto info = run_process({"zipinfo", archive});
  EXPECT_NE(info.out.find("-rwxr-x---"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("unx"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("defN"), std::string::npos) << info.out;

  std::string out = t.path() + "out/";
  make_folders(out);
  ASSERT_EQ(zip_to_file(archive, out, nullptr, 0), 0);
  EXPECT_EQ(md5sum_of(out + "tool"), md5sum_of(src));
  EXPECT_EQ(mode_of(out + "tool"), 0755u);

  std::string link_zip = t.path() + "alias.zip";
  ASSERT_EQ(file_to_zip(t.path() + "data/alias", link_zip), 0);
  auto linfo = run_process({"zipinfo", link_zip});
  EXPECT_NE(linfo.out.find("lrwxr-xr-x"), std::string::npos) << linfo.out;
  EXPECT_NE(linfo.out.find("stor"), std::string::npos) << linfo.out;
  ASSERT_EQ(zip_to_file(link_zip, out, nullptr, 0), 0);
  char text[16] = {};
  ASSERT_EQ(readlink((out + "alias").c_str(), text, sizeof text), 4);
  EXPECT_STREQ(text, "tool");

  EXPECT_EQ(file_to_zip(t.path() + "missing", t.path() + "m.zip"), ENOENT);
  EXPECT_FALSE(path_exists(t.path() + "m.zip"));
  EXPECT_EQ(file_to_zip(src, t.path() + "no/such/folder.zip"), 20003);
}

// A named pipe where a file was is refused at once, not waited on for a writer. Should the open
// wait all the same, a writer comes after a minute, so that the test ends and fails.
TEST(ZipPack, ANamedPipeIsRefusedWithoutWaiting) {
  temp_tree t;
  const std::string pipe = t.path() + "pipe.dat";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (changed.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) return;
    const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
  });
  const int result = file_to_zip(pipe, t.path() + "pipe.zip");
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  changed.notify_all();
  watchdog.join();
  EXPECT_EQ(result, 20006);
  EXPECT_FALSE(path_exists(t.path() + "pipe.zip"));
}

}  // namespace
