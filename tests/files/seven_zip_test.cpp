#include "files/seven_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "files/extract_output.h"
#include "support/shell_double.h"

namespace {

// What a release's 7z archives hold: an ELF binary (for the BCJ filters), text, an empty file,
// a UTF-8 name, a subfolder and enough small files to make a solid block of several items.
struct seven_zip_source {
  temp_tree tmp;
  std::string root = tmp.path() + "src/";
  std::string tool = seven_zip_tool();
  seven_zip_source() {
    tmp.write("src/sub/tool", read_whole_file("/bin/ls"));
    tmp.write("src/sub/R\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9\n");
    tmp.write("src/empty", "");
    for (int i = 0; i < 50; ++i)
      tmp.write("src/many/f" + std::to_string(i), random_bytes(1000 + 37 * i, i) + std::string(500, 'z'));
  }
  std::string pack(const std::string& name, const std::vector<std::string>& method) {
    std::string archive = tmp.path() + name;
    std::vector<std::string> argv{tool, "a", "-bd", "-y", archive};
    argv.insert(argv.end(), method.begin(), method.end());
    argv.insert(argv.end(), {"sub", "empty", "many"});
    EXPECT_EQ(run_process(argv, "", {}, root).exit_code, 0);
    return archive;
  }
};

// Writes a 7z archive holding one file under an arbitrary name and mode, through libarchive's
// writer.
void write_7z_named(const std::string& path, const std::string& name, const std::string& data,
                    mode_t mode = 0644) {
  archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, name.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, mode);
  archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
  archive_write_header(a, e);
  archive_write_data(a, data.data(), data.size());
  archive_entry_free(e);
  archive_write_close(a);
  archive_write_free(a);
}

TEST(SevenZip, EveryCoderExtractsByteForByte) {
  seven_zip_source s;
  if (s.tool.empty()) GTEST_SKIP() << "no 7z tool";
  struct row {
    const char* coder;
    std::vector<std::string> args;
  } rows[] = {
      {"Copy", {"-m0=Copy"}},
      {"LZMA", {"-m0=LZMA"}},
      {"LZMA2", {"-m0=LZMA2"}},
      {"BCJ + LZMA", {"-mf=BCJ", "-m0=LZMA"}},
      {"BCJ2 + LZMA", {"-mf=BCJ2", "-m0=LZMA"}},
      {"LZMA2, not solid", {"-m0=LZMA2", "-ms=off"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.coder);
    std::string archive = s.pack(std::string(r.coder) + ".7z", r.args);
    std::string out = s.tmp.path() + "out/";
    remove_tree(out);
    make_folders(out + "sub");
    make_folders(out + "many");
    std::string last;
    ASSERT_EQ(p7z_to_file(archive, out, &last, 0), 0);
    EXPECT_EQ(list_tree(out), list_tree(s.root));
    for (const auto& rel : list_tree(s.root)) {
      if (rel.back() == '/') continue;
      EXPECT_EQ(md5sum_of(out + rel), md5sum_of(s.root + rel)) << rel;
    }
    EXPECT_EQ(last.compare(0, out.size(), out), 0);
  }
}

TEST(SevenZip, FolderItemsAreNotMadeAndBadArchivesGiveTheirCodes) {
  seven_zip_source s;
  if (s.tool.empty()) GTEST_SKIP() << "no 7z tool";
  std::string archive = s.pack("lzma.7z", {"-m0=LZMA"});
  std::string bytes = read_whole_file(archive);
  std::string out = s.tmp.path() + "out/";
  make_folders(out);
  // No folder is ever made, so the first item in "sub" or "many" cannot be created.
  EXPECT_EQ(p7z_to_file(archive, out, nullptr, 0), ENOENT);
  EXPECT_FALSE(path_exists(out + "sub"));
  // Items before the failing one stay, as the engine expects of a partial unpack.
  const auto before = list_tree(out);

  EXPECT_EQ(p7z_to_file(s.tmp.path() + "missing.7z", out, nullptr, 0), ENOENT);
  std::string zip = s.tmp.path() + "a.zip";
  ASSERT_EQ(run_process({"zip", "-q", "-r", zip, "sub"}, "", {}, s.root).exit_code, 0);
  struct row {
    const char* what;
    std::string data;
    std::vector<int> codes;
  } rows[] = {
      {"zip file", read_whole_file(zip), {20001}},
      {"text file", "just some text\n", {20001}},
      {"empty file", "", {20001}},
      // Cut inside the packed streams, or with the header lost at the end.
      {"truncated", bytes.substr(0, bytes.size() / 2), {20001, 20002}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string bad = s.tmp.path() + "bad.7z";
    write_whole_file(bad, r.data);
    int rc = p7z_to_file(bad, out, nullptr, 0);
    EXPECT_NE(std::find(r.codes.begin(), r.codes.end(), rc), r.codes.end()) << rc;
  }
  EXPECT_EQ(list_tree(out), before);
}

TEST(SevenZip, DamagedDataIsAnErrorAndKeepsTheOldFile) {
  seven_zip_source s;
  if (s.tool.empty()) GTEST_SKIP() << "no 7z tool";
  std::string archive = s.pack("copy.7z", {"-m0=LZMA2"});
  std::string out = s.tmp.path() + "out/";
  make_folders(out + "sub");
  make_folders(out + "many");
  ASSERT_EQ(p7z_to_file(archive, out, nullptr, 0), 0);
  std::string tool_md5 = md5sum_of(out + "sub/tool");
  std::string bytes = read_whole_file(archive);
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x5A);
  std::string bad = s.tmp.path() + "flipped.7z";
  write_whole_file(bad, bytes);
  int rc = p7z_to_file(bad, out, nullptr, 0);
  EXPECT_TRUE(rc == 20002 || rc == 20001) << rc;
  EXPECT_EQ(md5sum_of(out + "sub/tool"), tool_md5);
  for (const auto& rel : list_tree(out)) EXPECT_EQ(rel.find(".sky-part-"), std::string::npos);
}

// The items of an archive write at most the bound the caller gives, together: an item whose
// header takes them past it, or states no size, is refused before any of it is written, and the
// log names the archive and the bound. libarchive's 7z reader states every item's size and gives
// no more data than that; an item that states none, or less than its data, stands in for a
// reader that would, and is held to the bound by its bytes as they come.
std::vector<std::string> pieces_written;  // the target of each piece a replace_writer wrote
void note_piece(const std::string& target) { pieces_written.push_back(target); }
int64_t no_stated_size(int64_t) { return -1; }
int64_t half_the_size(int64_t size) { return size / 2; }

TEST(SevenZip, ItemsWriteNoMoreThanTheBound) {
  seven_zip_source s;
  if (s.tool.empty()) GTEST_SKIP() << "no 7z tool";
  const std::string one = s.tmp.path() + "one.7z";
  write_7z_named(one, "a.dat", std::string(5000, 'a'));
  const std::string all = s.pack("all.7z", {"-m0=LZMA2"});
  uint64_t total = 0;
  for (const auto& rel : list_tree(s.root))
    if (rel.back() != '/') total += read_whole_file(s.root + rel).size();
  struct row {
    const char* name;
    const std::string& archive;
    uint64_t bound;
    bool refused;
    int64_t (*stated)(int64_t) = nullptr;  // what the header states instead of the item's size
  } rows[] = {
      {"one item at its bound", one, 5000, false},
      {"one item a byte over", one, 4999, true},
      {"many items at their bound together", all, total, false},
      {"many items a byte over together", all, total - 1, true},
      {"an item of no stated size", one, 5000, true, no_stated_size},
      {"an item that states half its size, at its bound", one, 5000, false, half_the_size},
      {"an item that states half its size, a byte over", one, 4999, true, half_the_size},
  };
  replace_writer_wrote_for_tests = note_piece;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string out = s.tmp.path() + "out/";
    remove_tree(out);
    make_folders(out + "sub");
    make_folders(out + "many");
    shell_double::reopen_log();
    pieces_written.clear();
    seven_zip_stated_size_for_tests = r.stated;
    std::string last;
    EXPECT_EQ(p7z_to_file(r.archive, out, &last, 0, r.bound), r.refused ? err_zip_read : 0);
    seven_zip_stated_size_for_tests = nullptr;
    uint64_t written = 0;
    for (const auto& rel : list_tree(out))
      if (rel.back() != '/') written += read_whole_file(out + rel).size();
    EXPECT_LE(written, r.bound);
    const std::string log = shell_double::log_text();
    if (r.refused) {
      EXPECT_LT(written, r.bound);
      // The refused item is the one after the last written; none of its bytes went anywhere.
      for (const std::string& target : pieces_written) EXPECT_TRUE(path_exists(target)) << target;
      EXPECT_NE(log.find(" would unpack " + r.archive + " past its bound of " + std::to_string(r.bound) + " bytes.\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.rfind("7z item refused: ", 0), 0u) << log;
    } else {
      EXPECT_EQ(written, r.bound);
      EXPECT_EQ(log, "");
    }
  }
  replace_writer_wrote_for_tests = nullptr;
}

// A release file's 7z holds that one file: any other item, a folder item or a second copy of the
// file included, is refused before any of it is written.
TEST(SevenZip, AReleaseFilesArchiveHoldsOnlyItsFile) {
  seven_zip_source s;
  if (s.tool.empty()) GTEST_SKIP() << "no 7z tool";
  s.tmp.write("one/f.dat", "file");
  s.tmp.write("one/g.dat", "other");
  s.tmp.write("one/sub/f.dat", "deeper");
  struct row {
    const char* name;
    std::vector<std::string> items;  // as given to the 7z tool, from one/
    const char* refused;             // the item refused, or null
    std::vector<std::string> left;   // what the folder holds afterwards
  } rows[] = {
      {"the file alone", {"f.dat"}, nullptr, {"f.dat"}},
      {"another file beside it", {"f.dat", "g.dat"}, "g.dat", {"f.dat"}},
      {"the file in a folder", {"sub"}, "sub/", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string archive = s.tmp.path() + "f.dat.7z";
    unlink(archive.c_str());
    std::vector<std::string> argv{s.tool, "a", "-bd", "-y", archive};
    argv.insert(argv.end(), r.items.begin(), r.items.end());
    ASSERT_EQ(run_process(argv, "", {}, s.tmp.path() + "one/").exit_code, 0);
    const std::string out = s.tmp.path() + "out/";
    remove_tree(out);
    make_folders(out);
    shell_double::reopen_log();
    unpack_limits limits;
    limits.only_file = "f.dat";
    EXPECT_EQ(p7z_to_file(archive, out, nullptr, 0, limits), r.refused ? err_zip_read : 0);
    EXPECT_EQ(list_tree(out), r.left);
    const std::string log = shell_double::log_text();
    if (r.refused)
      EXPECT_NE(log.find(std::string("7z item refused: ") + r.refused + " is not f.dat, all that " + archive +
                         " may hold.\n"),
                std::string::npos)
          << log;
    else
      EXPECT_EQ(log, "");
  }
}

// A stop asked for ends an unpack at its next piece and drops the item it was writing.
TEST(SevenZip, AStopEndsTheUnpackAtItsNextPiece) {
  temp_tree t;
  t.write("src/big.dat", random_bytes(1 << 20, 9));
  const std::string archive = t.path() + "big.7z";
  ASSERT_EQ(file_to_7z(t.path() + "src/big.dat", archive), 0);
  expect_a_stop_to_end_the_unpack_at_its_next_piece(t.path() + "out/", [&](const std::string& folder, const unpack_limits& limits) {
    return p7z_to_file(archive, folder, nullptr, 0, limits);
  });
}

// An unpacked item takes from the archive only whether it is executable, as a zip entry does:
// the rest of its mode is the user's, and its owner always reads and writes it. (The 7z writer
// gives every item a mode.)
TEST(SevenZip, AnUnpackedFileTakesOnlyTheExecuteBitsOfItsItem) {
  temp_tree t;
  const std::string archive = t.path() + "modes.7z", out = t.path() + "out/";
  for (const entry_mode_row& r : entry_mode_rows) {
    if (r.entry == 0) continue;
    SCOPED_TRACE(r.what);
    unlink(archive.c_str());
    write_7z_named(archive, "f", "data", r.entry & 07777);
    for (size_t u = 0; u < std::size(mode_test_umasks); ++u) {
      SCOPED_TRACE(umask_shown(mode_test_umasks[u]));
      remove_tree(out);
      make_folders(out);
      {
        umask_for_test mask(mode_test_umasks[u]);
        ASSERT_EQ(p7z_to_file(archive, out, nullptr, 0), 0) << shell_double::log_text();
      }
      EXPECT_EQ(mode_of(out + "f"), r.installed[u]);
    }
  }
}

// An item's name comes from the archive: the log shows its control characters escaped, so that
// it never writes a line of its own into the log. A refusal is one line, and the failure's line
// is followed by its reason.
TEST(SevenZip, ItemNamesCannotWriteALineOfTheLog) {
  temp_tree t;
  const std::string archive = t.path() + "names.7z", out = t.path() + "out/";
  make_folders(out);
  const std::string forged = "x\nEXPANDING file /a, with result=0.\ny";
  const std::string forged_shown = "x\\nEXPANDING file /a, with result=0.\\ny";
  struct row {
    const char* what;
    std::string name;
    const char* only_file;
    std::string line;  // the refusal, as the log shows it
    const char* why;
  } rows[] = {
      {"a name leaving the folder", "../" + forged, "",
       "7z item refused: ../" + forged_shown + " would be written outside " + out + ".",
       "an item would be written outside the folder"},
      {"a name that is not the release file's", forged, "f.dat",
       "7z item refused: " + forged_shown + " is not f.dat, all that " + archive + " may hold.",
       "the archive holds more than the file"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    unlink(archive.c_str());
    write_7z_named(archive, r.name, "data");
    shell_double::reopen_log();
    unpack_limits limits;
    limits.only_file = r.only_file;
    EXPECT_EQ(p7z_to_file(archive, out, nullptr, 0, limits), err_zip_read);
    EXPECT_EQ(shell_double::log_text(), r.line + "\n7z extraction failed with error 20002. archive=" + archive +
                                            ", out_dir=" + out + ".\nReason: " + r.why + ".\n");
  }
}

TEST(SevenZip, NamesLeavingTheFolderAreRefused) {
  temp_tree t;
  std::string out = t.path() + "out/";
  make_folders(out);
  for (const std::string name : {"../x", "/tmp/sky_7z_abs_x", "a/../../x"}) {
    SCOPED_TRACE(name);
    std::string archive = t.path() + "evil.7z";
    write_7z_named(archive, name, "evil");
    EXPECT_EQ(p7z_to_file(archive, out, nullptr, 0), 20002);
    EXPECT_FALSE(path_exists(t.path() + "x"));
    EXPECT_FALSE(path_exists("/tmp/sky_7z_abs_x"));
  }
  std::string archive = t.path() + "ok.7z";
  write_7z_named(archive, "fine.txt", "fine");
  std::string name = "renamed.txt";
  ASSERT_EQ(p7z_to_file(archive, out, &name, 1), 0);
  EXPECT_EQ(read_whole_file(out + "renamed.txt"), "fine");
  EXPECT_EQ(name, out + "renamed.txt");
}

// The archives the release builder makes for the disc installer: read back by our reader and
// by the 7z program, byte for byte and under the file's own name, and the same bytes each time.
TEST(SevenZip, WrittenArchivesAreReadBackByOurReaderAndThe7zProgram) {
  temp_tree t;
  const std::string tool = seven_zip_tool();
  struct row {
    std::string leaf;
    std::string data;
    mode_t mode;
  } rows[] = {
      {"+45-118.dsf", random_bytes(3 << 20, 5), 0644},  // several of the writer's reads
      {"terrain text.txt", std::string(200000, 'a') + "tail\n", 0644},
      {"empty", "", 0644},
      {"R\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9\n", 0644},
      {"tool", read_whole_file("/bin/ls"), 0755},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.leaf);
    const std::string source = t.path() + "src/" + r.leaf;
    make_folders(t.path() + "src/");
    write_whole_file(source, r.data);
    chmod(source.c_str(), r.mode);
    const std::string archive = t.path() + "a.7z";
    ASSERT_EQ(file_to_7z(source, archive), 0);
    struct stat st;
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, default_file_mode()) << "not the temporary file's 0600";

    const std::string ours = t.path() + "ours/";
    remove_tree(ours);
    make_folders(ours);
    std::string written;
    ASSERT_EQ(p7z_to_file(archive, ours, &written, 0), 0);
    EXPECT_EQ(written, ours + r.leaf);
    EXPECT_EQ(list_tree(ours), std::vector<std::string>{r.leaf});
    EXPECT_EQ(read_whole_file(ours + r.leaf), r.data);

    // The same file again gives the same archive, whatever the time of day.
    const std::string again = t.path() + "again.7z";
    ASSERT_EQ(file_to_7z(source, again), 0);
    EXPECT_EQ(read_whole_file(again), read_whole_file(archive));

    if (tool.empty()) continue;
    const std::string theirs = t.path() + "theirs/";
    remove_tree(theirs);
    make_folders(theirs);
    process_result x = run_process({tool, "x", "-bd", "-y", "-o" + theirs, archive});
    ASSERT_EQ(x.exit_code, 0) << x.out << x.err;
    EXPECT_EQ(list_tree(theirs), std::vector<std::string>{r.leaf});
    EXPECT_EQ(read_whole_file(theirs + r.leaf), r.data);
    // The program takes the mode from the item, as it does from its own archives.
    ASSERT_EQ(stat((theirs + r.leaf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, r.mode);
    process_result l = run_process({tool, "l", "-slt", archive});
    if (!r.data.empty()) {  // an empty item has no coder
      EXPECT_NE(l.out.find("Method = LZMA"), std::string::npos) << l.out;
    }
  }
}

TEST(SevenZip, WritingFailsWithTheCodeOfTheStepAndLeavesNothing) {
  temp_tree t;
  make_folders(t.path() + "src/");
  t.write("src/file", "data");
  t.write("src/old.7z", "an archive made before");
  ASSERT_EQ(symlink("file", (t.path() + "src/link").c_str()), 0);
  struct row {
    const char* name;
    std::string source, archive;
    int code;
  } rows[] = {
      {"missing source", t.path() + "src/none", t.path() + "out.7z", 20006},
      {"a symbolic link", t.path() + "src/link", t.path() + "out.7z", 20006},
      {"a folder", t.path() + "src", t.path() + "out.7z", 20006},
      {"archive folder missing", t.path() + "src/file", t.path() + "no/out.7z", 20003},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(file_to_7z(r.source, r.archive), r.code);
    EXPECT_FALSE(path_exists(r.archive));
  }
  // An archive is replaced only by a whole new one.
  ASSERT_EQ(file_to_7z(t.path() + "src/file", t.path() + "src/old.7z"), 0);
  EXPECT_EQ(list_tree(t.path() + "src/"), (std::vector<std::string>{"file", "link", "old.7z"}));
}

// Packing onto a full disk: the message names the full disk, and neither the archive nor a part
// of it stays. The archive is written whole at the end, so a small one meets a full volume too.
TEST(SevenZip, FullDiskGivesTheSystemsReason) {
  expect_a_full_volume_gives_the_systems_reason(
      [](const std::string& source, const std::string& archive) { return file_to_7z(source, archive); }, "data.7z",
      "an item larger than the volume", "a small item on a full volume");
}

}  // namespace
