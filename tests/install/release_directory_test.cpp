// The release directory reader on real files: a table of good and bad directories, the scenery
// helpers, and a directory written independently by a script.
#include "install/release_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "install/install_model.h"
#include "install/installer_state.h"
#include "model_fixture.h"
#include "support/process.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"
#include "runtime/shell_services.h"

namespace {

const std::string header = "I\n900 version\nINSTALLER\n\n";
const std::string S1 = "0123456789abcdef0123456789abcdef";
const std::string S2 = "fedcba9876543210fedcba9876543210";

// One line per version: path|platform|version|zip|unz|sig|disk|global lat lon; histories split
// by "--".
std::string dump() {
  std::ostringstream o;
  for (const file_history_struct& h : sim_info) {
    for (const file_version_struct& v : h) {
      o << v.path << "|" << v.platform << "|" << v.version << "|" << v.zip_size << "|"
        << v.unz_size << "|" << v.sig_want << "|" << v.disk << "|";
      if (v.is_global) o << "G " << v.sector_lat << " " << v.sector_lon;
      o << "\n";
    }
    o << "--\n";
  }
  return o.str();
}

struct reader_row {
  const char* what;
  std::string text;
  int result;
  std::string model;  // expected dump when the result is 3
};

TEST(ReleaseDirectory, ReadsGoodFilesAndRefusesBadOnes) {
  const std::string F1 = "FILE 0 0 91001 12 34 " + S1 + " a.txt";
  const std::vector<reader_row> rows = {
      {"header 900", header + "DIR All/\n" + F1 + "\n", 3, "All/a.txt|0|91001|12|34|" + S1 + "|0|\n--\n"},
      {"header 840", "I\n840 version\nINSTALLER\n\nDIR All/\n" + F1 + "\n", 3,
       "All/a.txt|0|91001|12|34|" + S1 + "|0|\n--\n"},
      {"CR line ends", "I\r900 version\rINSTALLER\r\rDIR All/\r" + F1 + "\r", 3,
       "All/a.txt|0|91001|12|34|" + S1 + "|0|\n--\n"},
      {"CR LF line ends", "I\r\n900 version\r\nINSTALLER\r\n\r\nDIR All/\r\n" + F1 + "\r\n", 3,
       "All/a.txt|0|91001|12|34|" + S1 + "|0|\n--\n"},
      {"blanks, tabs, DIR with a tab, look-alike lines skipped",
       header + "  \tDIR\tAll/x/\nDIRECTORY Other/\nDIR\n \t" + F1 + "\n", 3,
       "All/x/a.txt|0|91001|12|34|" + S1 + "|0|\n--\n"},
      {"DISK applies to what follows",
       header + "DIR All/\nFILE 0 0 1 0 0 " + S1 + " one\nDISK 2\nFILE 0 0 1 0 0 " + S1 +
           " two\n",
       3, "All/one|0|1|0|0|" + S1 + "|0|\n--\nAll/two|0|1|0|0|" + S1 + "|2|\n--\n"},
      {"platforms are clamped",
       header + "DIR All/\nFILE 0 9 1 0 0 " + S1 + " nine\nFILE 0 -1 1 0 0 " + S1 + " neg\n", 3,
       "All/nine|6|1|0|0|" + S1 + "|0|\n--\nAll/neg|0|1|0|0|" + S1 + "|0|\n--\n"},
      {"names keep inner and trailing blanks",
       header + "DIR All/my folder/\nFILE 0 0 1 0 0 " + S1 + " a b.txt  \n", 3,
       "All/my folder/a b.txt  |0|1|0|0|" + S1 + "|0|\n--\n"},
      {"red terrain and orbit textures are dropped",
       header + "DIR All/\nFILE 0 0 1 0 0 " + S1 + " 900 red terrain x\nFILE 0 0 1 0 0 " + S1 +
           " Earth Orbit Textures.png\n",
       3, ""},
      {"history, gone and a path that comes back",
       header + "DIR All/\nFILE 0 0 90001 1 2 " + S1 + " h\nFILE 0 0 91001 3 4 " + S2 +
           " h\nFILE 0 0 91001 0 0 GONE h\nFILE 0 0 1 0 0 " + S1 + " other\nFILE 0 0 1 0 0 " +
           S2 + " h\n",
       3,
       "All/h|0|90001|1|2|" + S1 + "|0|\nAll/h|0|91001|3|4|" + S2 + "|0|\nAll/h|0|91001|0|0|GONE|0|\n--\n"
       "All/other|0|1|0|0|" + S1 + "|0|\n--\nAll/h|0|1|0|0|" + S2 + "|0|\n--\n"},
      {"tiles get their cell; non-tiles and out-of-range tiles are not global",
       header + "DIR All/Global Scenery/+40-120/\nFILE 0 0 1 0 0 " + S1 +
           " +45-118.DSF\nFILE 0 0 1 0 0 " + S1 + " readme.txt\nFILE 0 0 1 0 0 " + S1 +
           " abcdefg.dsf\nFILE 0 0 1 0 0 " + S1 + " +95+000.dsf\n",
       3,
       "All/Global Scenery/+40-120/+45-118.DSF|0|1|0|0|" + S1 + "|0|G 13 6\n--\n"
       "All/Global Scenery/+40-120/readme.txt|0|1|0|0|" + S1 + "|0|\n--\n"
       "All/Global Scenery/+40-120/abcdefg.dsf|0|1|0|0|" + S1 + "|0|\n--\n"
       "All/Global Scenery/+40-120/+95+000.dsf|0|1|0|0|" + S1 + "|0|\n--\n"},
      {"header only", header, 3, ""},
      // Only a directory's header of a later version is a newer format; anything else that is no
      // directory's header is damage, told apart so that the caller can try another source.
      {"version 901 is newer", "I\n901 version\nINSTALLER\n\n" + F1 + "\n", 2, ""},
      {"version 1000 is newer", "I\n1000 version\nINSTALLER\n\n" + F1 + "\n", 2, ""},
      {"another keyword", "I\n900 version\nSERVERS\n\n" + F1 + "\n", 4, ""},
      {"a later version without the keyword", "I\n1000 version\n\n" + F1 + "\n", 4, ""},
      {"an older version", "I\n839 version\nINSTALLER\n\n" + F1 + "\n", 4, ""},
      {"an empty file", "", 4, ""},
      {"a web page", "<!DOCTYPE html>\n<html><body>Not Found</body></html>\n", 4, ""},
      {"zeros", std::string(100000, '\0'), 4, ""},
      {"NULs for the header's line ends", "I" + std::string(1, '\0') + "900 version" + std::string(1, '\0') +
       "INSTALLER" + std::string(2, '\0') + "DIR All/\n" + F1 + "\n", 4, ""},
      // A disc number no set reaches, and one whose successor (the disc asked for) overflows.
      {"the last disc number", header + "DISK 99\nDIR All/\n" + F1 + "\n", 3,
       "All/a.txt|0|91001|12|34|" + S1 + "|99|\n--\n"},
      {"a disc number past the last", header + "DISK 100\nDIR All/\n" + F1 + "\n", 4, ""},
      {"a negative disc number", header + "DISK -5\nDIR All/\n" + F1 + "\n", 4, ""},
      {"the largest disc number", header + "DISK 2147483647\nDIR All/\n" + F1 + "\n", 4, ""},
      {"a line cut short", header + "DIR All/\nFILE 0 0 91001 12\n", 4, ""},
      {"a FILE without a name", header + "DIR All/\nFILE 0 0 1 0 0 " + S1 + "\n", 4, ""},
      {"a damaged number", header + "DIR All/\nFILE 0 0 9x001 1 1 " + S1 + " a\n", 4, ""},
      {"a damaged signature", header + "DIR All/\nFILE 0 0 1 1 1 XYZ a\n", 4, ""},
      {"a parent folder in DIR", header + "DIR All/../../../etc/\nFILE 0 0 1 1 1 " + S1 + " a\n", 4, ""},
      {"a parent folder in a name", header + "DIR All/\nFILE 0 0 1 1 1 " + S1 + " x/../../a\n", 4, ""},
      {"an absolute path", header + "DIR /etc/\nFILE 0 0 1 1 1 " + S1 + " passwd\n", 4, ""},
      {"a control character", header + "DIR All/\nFILE 0 0 1 1 1 " + S1 + " a\x01" "b\n", 4, ""},
      // A NUL or a CR alone also ends a line, but inside a name it would cut the name short
      // and ask the mirror for another file: "vic" of "vic\0tim.dat".
      {"a NUL inside a name", header + "DIR All/\nFILE 0 0 1 1 1 " + S1 + " vic" + std::string(1, '\0') + "tim.dat\n",
       4, ""},
      {"a CR inside a name", header + "DIR All/\nFILE 0 0 1 1 1 " + S1 + " victim\r.dat\n", 4, ""},
      {"a NUL inside a DIR name", header + "DIR All/Air" + std::string(1, '\0') + "craft/\nFILE 0 0 1 1 1 " + S1 + " a\n",
       4, ""},
      {"a CR inside a DIR name", header + "DIR All/Air\rcraft/\nFILE 0 0 1 1 1 " + S1 + " a\n", 4, ""},
      // Where the lines themselves end so, the next record follows the CR or the NUL.
      {"CR line ends between records",
       "I\r900 version\rINSTALLER\r\rDIR All/\r" + F1 + "\r  DISK 1\rFILE 0 0 1 0 0 " + S1 + " b\r\r", 3,
       "All/a.txt|0|91001|12|34|" + S1 + "|0|\n--\nAll/b|0|1|0|0|" + S1 + "|1|\n--\n"},
      // A NUL anywhere refuses the whole directory: no name is cut at one, and no record after
      // one is taken for the rest of a line.
      {"two NULs inside a name",
       header + "DIR All/\nFILE 0 0 1 1 1 " + S1 + " vic" + std::string(2, '\0') + "tim.dat\n", 4, ""},
      {"a NUL for the line end before a record",
       header + "DIR All/\n" + F1 + std::string(1, '\0') + "FILE 0 0 1 0 0 " + S1 + " b\n", 4, ""},
      {"NULs for every line end",
       header + "DIR All/" + std::string(1, '\0') + F1 + std::string(1, '\0') + "FILE 0 0 1 0 0 " + S1 + " b" +
           std::string(1, '\0'),
       4, ""},
      {"NULs after the last record", header + "DIR All/\n" + F1 + std::string(3, '\0'), 4, ""},
  };
  temp_tree tree;
  // Each directory is read in one call, and as the web update reads it, on a thread of its own
  // while the caller polls.
  for (bool in_background : {false, true}) {
    SCOPED_TRACE(in_background ? "read in the background" : "read at once");
    for (const reader_row& r : rows) {
      reset_model();
      shell_double::reset();
      shell_double::reopen_log();
      stg.install_total = 9;
      deleted_files.insert("/stale/");
      std::string path = tree.write("directory.txt", r.text);
      int result = 0;
      if (in_background) {
        while ((result = read_directory_step(path, "")) == directory_read_pending) usleep(100);
        EXPECT_FALSE(directory_read_running()) << r.what;
      } else {
        result = read_directory(path, "x");
      }
      EXPECT_EQ(result, r.result) << r.what;
      if (r.result == 3) {
        EXPECT_EQ(dump(), r.model) << r.what;
      } else {
        EXPECT_TRUE(sim_info.empty()) << r.what;
      }
      const bool refused_logged =
          shell_double::log_text().find("WARNING: the release directory is damaged or unsafe") != std::string::npos;
      EXPECT_EQ(refused_logged, r.result == 4) << r.what;
      EXPECT_EQ(stg.install_total, 0) << r.what;
      EXPECT_TRUE(deleted_files.empty()) << r.what;
      const bool newer_logged = shell_double::log_text().find(", newer than this program reads; it is not used.\n") !=
                                std::string::npos;
      EXPECT_EQ(newer_logged, r.result == 2) << r.what;
      // The reader shows nothing: the caller knows where the directory came from.
      EXPECT_TRUE(shell_double::alerts().empty()) << r.what;
      EXPECT_EQ(stg.format_error, 0) << r.what;
      EXPECT_EQ(app_done, 0) << r.what;
    }
  }
}

// Leaving the search stops a read in the background between its records: the model stays empty
// and nothing of the read is left; the next read starts afresh and reads everything.
TEST(ReleaseDirectory, AReadInTheBackgroundStopsAndStartsAgain) {
  temp_tree tree;
  std::string text = header;
  for (int d = 0; d < 50; ++d) {
    text += "DIR All/folder " + std::to_string(d) + "/\n";
    for (int f = 0; f < 1000; ++f) text += "FILE 0 0 91001 1 2 " + S1 + " file " + std::to_string(f) + "\n";
  }
  const std::string path = tree.write("directory.txt", text);
  reset_model();
  ASSERT_EQ(read_directory(path, ""), 3);
  const std::string whole = dump();
  ASSERT_EQ(sim_info.size(), 50000u);

  for (int stop_after_polls : {0, 1, 5}) {
    SCOPED_TRACE(stop_after_polls);
    ASSERT_EQ(read_directory_step(path, ""), directory_read_pending);
    EXPECT_TRUE(sim_info.empty());  // the old model is gone as soon as a read starts
    for (int i = 0; i < stop_after_polls && directory_read_running(); ++i) read_directory_step(path, "");
    cancel_directory_read();
    EXPECT_FALSE(directory_read_running());
    EXPECT_TRUE(sim_info.empty());
    int result;
    while ((result = read_directory_step(path, "")) == directory_read_pending) usleep(100);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(dump(), whole);
  }
}

TEST(ReleaseDirectory, OfferedCellsAndKinds) {
  temp_tree tree;
  reset_model();
  std::string path = tree.write("directory.txt", header);
  ASSERT_EQ(read_directory(path, ""), 3);
  EXPECT_EQ(stg.has_scenery, 0);
  EXPECT_EQ(stg.has_sim, 0);
  int offered = 0;
  for (auto& lon : stg.sector_offered)
    for (int cell : lon) offered += cell;
  EXPECT_EQ(offered, 0);

  path = tree.write("directory.txt", header + "DIR All/Global Scenery/+40-120/\nFILE 0 0 1 0 0 " +
                                         S1 + " +45-118.dsf\nDIR All/\nFILE 0 0 1 0 0 " + S1 +
                                         " a\n");
  ASSERT_EQ(read_directory(path, ""), 3);
  EXPECT_EQ(stg.has_scenery, 1);
  EXPECT_EQ(stg.has_sim, 1);
  EXPECT_EQ(stg.sector_offered[6][13], 1);
}

TEST(ReleaseDirectory, MissingFileIsFatal) {
  temp_tree tree;
  reset_model();
  shell_double::reset();
  read_directory(tree.path() + "none.txt", "");
  auto alerts = shell_double::alerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0].type, 2);
  EXPECT_EQ(alerts[0].lines[0], "I tried to read a directory file that does not exist!");
  EXPECT_EQ(alerts[0].lines[2], tree.path() + "none.txt");
}

TEST(ScenerySectors, TilesByFolderAndName) {
  struct row {
    const char* path;
    int global;
    int cell_ok, lat, lon;
  } rows[] = {
      {"All/Global Scenery/+40-120/+45-118.dsf", 1, 1, 13, 6},
      {"All/Global Scenery/+40-120/readme.txt", 0, 0, 0, 0},
      {"All/Global Scenery/+90+000/+95+000.dsf", 1, 0, 0, 0},
      {"All/Global Scenery/+40-120/+45-118.DSF", 1, 1, 13, 6},
      {"All/Resources/default scenery/DSF 820/-05-005.dsf", 1, 1, 8, 17},
      {"All/Custom Scenery/x/-/-global terrain-/-89-180.dsf", 1, 1, 0, 0},
      {"All/Global Scenery/x/abcdefg.dsf", 1, 0, 0, 0},
      {"All/Custom Scenery/+45-118.dsf", 0, 1, 13, 6},
      {".dsf", 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(is_global_scenery_f(r.path), r.global) << r.path;
    int lon = -1, lat = -1;
    EXPECT_EQ(find_sector(&lon, &lat, r.path), r.cell_ok) << r.path;
    if (r.cell_ok) {
      EXPECT_EQ(lat, r.lat) << r.path;
      EXPECT_EQ(lon, r.lon) << r.path;
    }
  }
}

TEST(InstallPaths, TrimAndSafety) {
  std::string p = "All/Resources/a.txt";
  trim_dest_folder(p);
  EXPECT_EQ(p, "Resources/a.txt");
  p = "name";
  trim_dest_folder(p);
  EXPECT_EQ(p, "name");
  EXPECT_EQ(path_has_no_file("All/x/"), 1);
  EXPECT_EQ(path_has_no_file("All/x"), 0);
  for (const char* bad : {"", "/etc/x", "All//x", "All/./x", "All/../x", "All/x/..", "All\\x", "All/\tx"})
    EXPECT_FALSE(is_safe_release_path(bad)) << bad;
  for (const char* good : {"All/x", "All/a b/c..d/.hidden", "x", "All/x:y"})
    EXPECT_TRUE(is_safe_release_path(good)) << good;
}

// The bound of a file's download and unpack comes from its listed size as the reader holds it: a
// file of any byte count, listed as the release builder lists it (whole KB of 1,000 bytes,
// truncated), fits within its bound, and the bound passes it by less than one KB, or by less than
// the step of the float that holds the size where that step is wider. A directory whose every
// version lists 0 KB lists no sizes.
TEST(ReleaseDirectory, ListedSizesBoundTheirFilesWithASmallMargin) {
  const uint64_t counts[] = {0, 1, 999, 1000, 1001, 5999, 123456789, 16777216999ull, 16777217999ull,
                             33554433999ull, 2147483647999ull};
  std::string text = header + "DIR All/\n";
  for (uint64_t bytes : counts) {
    const uint64_t kb = bytes / 1000;
    text += "FILE 0 0 91001 " + std::to_string(kb) + " " + std::to_string(kb) + " " + S1 + " f" +
            std::to_string(bytes) + "\n";
  }
  temp_tree tree;
  reset_model();
  ASSERT_EQ(read_directory(tree.write("directory.txt", text), ""), 3);
  ASSERT_EQ(sim_info.size(), std::size(counts));
  EXPECT_TRUE(model_lists_sizes());
  for (size_t i = 0; i < std::size(counts); ++i) {
    const uint64_t bytes = counts[i];
    SCOPED_TRACE(bytes);
    const file_version_struct& v = sim_info[i].back();
    for (float kb : {v.zip_size, v.unz_size}) {
      const uint64_t bound = listed_size_bound(kb);
      EXPECT_GE(bound, bytes);
      // A float holds a size to one part in 2^23.
      EXPECT_LT(bound - bytes, 1000 + bytes / (uint64_t(1) << 23));
    }
  }

  const std::string gone = "FILE 0 0 91001 0 0 GONE old.txt\n";
  struct row {
    const char* what;
    std::string records;
    bool lists;
  } rows[] = {
      {"every size 0", "DIR All/\nFILE 0 0 91001 0 0 " + S1 + " a\nFILE 0 0 91002 0 0 " + S2 + " a\n" + gone, false},
      {"an older version's size", "DIR All/\nFILE 0 0 91001 0 7 " + S1 + " a\nFILE 0 0 91002 0 0 " + S2 + " a\n", true},
      {"one archive size", "DIR All/\nFILE 0 0 91001 1 0 " + S1 + " a\n" + gone, true},
      {"no records", "", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_model();
    ASSERT_EQ(read_directory(tree.write("directory.txt", header + r.records), ""), 3);
    EXPECT_EQ(model_lists_sizes(), r.lists);
  }
}

// A directory written by a short independent script reads back to the records it wrote.
TEST(ReleaseDirectory, ScriptWrittenDirectoryReadsBack) {
  temp_tree tree;
  std::string script = R"PY(
import sys, hashlib
out = open(sys.argv[1], 'w')
out.write("I\n900 version\nINSTALLER\n\n")
expect = open(sys.argv[2], 'w')
for d in range(30):
    folder = "All/folder %d/" % d
    out.write("\nDIR " + folder + "\n")
    for f in range(20):
        sig = hashlib.md5(("%d-%d" % (d, f)).encode()).hexdigest()
        name = "file %d.dat" % f
        out.write("FILE 0 %d 91001 %d %d %s %s\n" % (f % 4, f * 3, f * 7, sig, name))
        expect.write("%s|%d|91001|%d|%d|%s|0|\n--\n" % (folder + name, f % 4, f * 3, f * 7, sig))
)PY";
  tree.write("gen.py", script);
  auto r = run_process({"python3", tree.path() + "gen.py", tree.path() + "directory.txt",
                        tree.path() + "expect.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  reset_model();
  ASSERT_EQ(read_directory(tree.path() + "directory.txt", ""), 3);
  EXPECT_EQ(dump(), read_whole_file(tree.path() + "expect.txt"));
  EXPECT_EQ(sim_info.size(), 600u);
}

}  // namespace
