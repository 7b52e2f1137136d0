/*
 * Tests the path helpers: matching case against the disk, cleaning separators and encoding,
 * well-known folders, resource names and splitting a path into folder and leaf. Resolution depends
 * on the global g_case_sensitive, on app_path and on the current folder, and the folder lookups
 * depend on HOME, XDG_CONFIG_HOME and TMPDIR. Each test therefore sets these and puts them back at
 * its end.
 */
#include "files/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/folders.h"
#include "runtime/shell_services.h"
#include "support/temp_tree.h"

namespace {

// Runs a test body in a given current folder with g_case_sensitive set, restoring both.
class in_folder {
 public:
  in_folder(const std::string& folder, int case_flag) {
    char* cwd = getcwd(nullptr, 0);
    old_ = cwd;
    free(cwd);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    g_case_sensitive = case_flag;
  }
  // The flag goes back to 0 rather than to its earlier value, then the saved folder is restored.
  ~in_folder() {
    g_case_sensitive = 0;
    EXPECT_EQ(chdir(old_.c_str()), 0);
  }

 private:
  std::string old_;
};

TEST(Paths, SetPathToFullResolvesCaseOnlyWhenAsked) {
  temp_tree t;
  t.write("Data/Sub/File.TXT", "x");
  // Flag 0 leaves a path as given; flag 1 gives each existing component its case on disk, keeps a
  // missing leaf as typed after its resolved folders, and stops at the first missing component,
  // leaving it and the rest unchanged.
  struct row {
    int case_flag;
    const char* in;
    const char* out;
  } rows[] = {
      {0, "data/sub/file.txt", "data/sub/file.txt"},
      {0, "Data/Sub/File.TXT", "Data/Sub/File.TXT"},
      {1, "data/sub/file.txt", "Data/Sub/File.TXT"},
      {1, "DATA/SUB/", "Data/Sub/"},
      {1, "data/sub/missing.txt", "Data/Sub/missing.txt"},
      {1, "nothing/sub/file.txt", "nothing/sub/file.txt"},
      {1, "", ""},
  };
  in_folder here(t.path(), 0);
  for (const row& r : rows) {
    g_case_sensitive = r.case_flag;
    std::string p = r.in;
    set_path_to_full(p);
    EXPECT_EQ(p, r.out) << r.in << " flag " << r.case_flag;
  }
}

TEST(Paths, SetPathToFullPutsTheRootInFront) {
  temp_tree t;
  t.write("Abc/x", "");
  // app_path goes in front of a relative path; only with the flag on is abc resolved to Abc.
  app_path = t.path();
  std::string p = "abc/x";
  set_path_to_full(p);
  EXPECT_EQ(p, t.path() + "abc/x");
  g_case_sensitive = 1;
  p = "abc/X";
  set_path_to_full(p);
  EXPECT_EQ(p, t.path() + "Abc/x");
  g_case_sensitive = 0;
  app_path = "";
}

TEST(Paths, FindPathResolvesPathsOfAnyLength) {
  temp_tree t;
  // A path far past the old 511-byte limit: every component must still be resolved.
  std::string real = t.path(), asked = t.path();
  for (int i = 0; i < 12; ++i) {
    // Each component is Folder_, 40 copies of one letter, _ and the index: 50 bytes with its slash
    // for indexes 0 to 9 and 51 for 10 and 11, 602 in all, plus 8 for leaf.bin.
    std::string part = "Folder_" + std::string(40, 'A' + i) + "_" + std::to_string(i);
    real += part + "/";
    std::string lower = part;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    asked += lower + "/";
  }
  make_folders(real);
  write_whole_file(real + "Leaf.Bin", "x");
  asked += "leaf.bin";
  ASSERT_GT(asked.size(), 600u);
  findPath(asked);
  EXPECT_EQ(asked, real + "Leaf.Bin");
}

TEST(Paths, FindPathPrefersExactThenSmallestMatch) {
  temp_tree t;
  t.write("dir/File.txt", "1");
  t.write("dir/FILE.TXT", "2");
  t.write("dir/file.TXT", "3");
  std::string p = t.path() + "dir/file.TXT";
  findPath(p);
  EXPECT_EQ(p, t.path() + "dir/file.TXT") << "an existing path is never changed";
  // DIR resolves to dir, and of the three leaves matching file.txt the byte-wise smallest,
  // FILE.TXT, is taken, since capitals sort before small letters.
  p = t.path() + "DIR/file.txt";
  findPath(p);
  EXPECT_EQ(p, t.path() + "dir/FILE.TXT") << "byte-wise smallest of the three";
  // A missing component leaves the whole path unchanged.
  p = t.path() + "dir/nope/deeper";
  findPath(p);
  EXPECT_EQ(p, t.path() + "dir/nope/deeper");
}

TEST(Paths, RightDirchars) {
  // Backslash and colon become slash; text that is all valid UTF-8 is kept, and otherwise every
  // byte of 0x80 or above is read as Mac Roman and converted to UTF-8.
  struct row {
    std::string in, out;
  } rows[] = {
      {"a\\b:c", "a/b/c"},
      {"plain/path/", "plain/path/"},
      {"caf\x8E", "caf\xC3\xA9"},                      // Mac Roman e acute
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},      // valid 2-byte UTF-8 kept
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                // 3-byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},        // 4-byte
      {"ab\xC3", "ab\xE2\x88\x9A"},                    // cut sequence: the whole text is Mac Roman
      {"\xA5:\\", "\xE2\x80\xA2//"},                   // bullet, then separators
      {"\xC3\xA9\x80", "\xE2\x88\x9A\xC2\xA9\xC3\x84"},  // one bad byte turns every byte over
  };
  for (const row& r : rows) {
    std::string p = r.in;
    set_path_to_right_dirchars(p);
    EXPECT_EQ(p, r.out);
  }
}

TEST(Paths, WellKnownFolders) {
  temp_tree t;
  // HOME and TMPDIR are saved for restoring; the preferences folder comes from XDG_CONFIG_HOME,
  // set here to a folder that does not yet exist.
  std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  std::string old_tmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("HOME", (t.path() + "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (t.path() + "missing/config").c_str(), 1);
  setenv("TMPDIR", t.path().c_str(), 1);
  make_folders(t.path() + "home/Desktop/");
  platform_remove_temp_folder();

  std::string out;
  get_OS_abs_path(os_dir_prefs, out);
  EXPECT_EQ(out, t.path() + "missing/config/");
  // Asking for the preferences folder creates it.
  EXPECT_TRUE(path_exists(out));
  get_OS_abs_path(os_dir_desktop, out);
  EXPECT_EQ(out, t.path() + "home/Desktop/");
  out.clear();
  get_OS_abs_path(os_dir_default_apps, out);
  EXPECT_EQ(out, t.path() + "home/Desktop/");
  get_OS_abs_path(os_dir_temp, out);
  // The temp folder lies under TMPDIR and ends in a slash.
  EXPECT_EQ(out.compare(0, t.path().size(), t.path()), 0);
  EXPECT_EQ(out.back(), '/');
  std::string exe = platform_executable_path();
  get_OS_abs_path(os_dir_this_app, out);
  // The app folder is the executable's folder with its slash, and the bundle is the same without
  // it.
  EXPECT_EQ(out, exe.substr(0, exe.rfind('/') + 1));
  get_OS_abs_path(os_dir_this_bundle, out);
  EXPECT_EQ(out, exe.substr(0, exe.rfind('/')));
  // Unknown kinds leave out as it was.
  for (int kind : {-1, 6, 99}) {
    out = "unchanged";
    get_OS_abs_path(kind, out);
    EXPECT_EQ(out, "unchanged") << kind;
  }
  // The desktop that stands in for a missing one is no desktop of the user's.
  EXPECT_EQ(user_desktop_path(), t.path() + "home/Desktop/");
  remove_tree(t.path() + "home/Desktop/");
  // With the desktop gone, the desktop kind falls back to HOME, yet user_desktop_path reports
  // empty.
  get_OS_abs_path(os_dir_desktop, out);
  EXPECT_EQ(out, t.path() + "home/");
  EXPECT_EQ(user_desktop_path(), "");

  platform_remove_temp_folder();
  setenv("HOME", old_home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  if (old_tmp.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", old_tmp.c_str(), 1);
}

TEST(Paths, ResourcePrefixAndLookup) {
  // Only the exact capitalised prefix followed by at least one byte is stripped, giving 1;
  // anything else is left as given and gives 0.
  struct row {
    const char* in;
    int result;
    const char* out;
  } rows[] = {
      {"RESOURCE:French.txt", 1, "French.txt"},
      {"RESOURCE:", 0, "RESOURCE:"},
      {"resource:x", 0, "resource:x"},
      {"RESOURCE", 0, "RESOURCE"},
      {"Resources/x", 0, "Resources/x"},
  };
  for (const row& r : rows) {
    std::string p = r.in;
    EXPECT_EQ(UTL_path_is_resource(p), r.result) << r.in;
    EXPECT_EQ(p, r.out);
  }

  temp_tree t;
  t.write("Resources/German.txt", "x");
  // Resources are looked up in a Resources folder beside the executable; a file not there gives an
  // empty string.
  platform_set_executable_path(t.path() + "skyrill-installer");
  EXPECT_EQ(UTL_resource_get_file("German.txt"), t.path() + "Resources/German.txt");
  EXPECT_EQ(UTL_resource_get_file("French.txt"), "");
  platform_set_executable_path("");
}

// Four characters are an extension only in a longer name, and only after a '.'.
TEST(Paths, NameWithImageExtension) {
  // The last four bytes are replaced only when the name is longer than four and they start with a
  // dot; otherwise the extension is appended, as for .bmp itself and x.p.
  struct row {
    const char* in;
    const char* png;
  } rows[] = {
      {"a/b.tex", "a/b.png"}, {"north.bmp", "north.png"}, {"abcde", "abcde.png"},
      {"abcd", "abcd.png"},   {".bmp", ".bmp.png"},       {"x.p", "x.p.png"},
      {"", ".png"},
  };
  for (const row& r : rows) EXPECT_EQ(name_with_image_ext(r.in, ".png"), r.png) << r.in;
}

TEST(Paths, LeafAndFolderSplit) {
  // A trailing slash is dropped before splitting, / alone stays the folder, and a colon is no
  // separator here.
  struct row {
    const char* in;
    const char* folder;
    const char* leaf;
  } rows[] = {
      {"/a/b/", "/a", "b"}, {"/a/b", "/a", "b"}, {"/b", "/", "b"},
      {"b", "", "b"},       {"a/b:c", "a", "b:c"}, {"/", "/", ""},
  };
  for (const row& r : rows) {
    std::string folder, leaf;
    split_folder_and_leaf(r.in, &folder, &leaf);
    EXPECT_EQ(folder, r.folder) << r.in;
    EXPECT_EQ(leaf, r.leaf) << r.in;
  }

  temp_tree t;
  make_folders(t.path() + "inst:1/Custom Scenery/");
  std::string folder, name;
  // The folder comes back as the real path of the parent, the trailing slash ignored; a missing
  // parent gives ENOENT, and a null name pointer is allowed.
  ASSERT_EQ(FilePathToFSRefAndName((t.path() + "inst:1/Custom Scenery/").c_str(), &folder, &name),
            0);
  EXPECT_EQ(name, "Custom Scenery");
  char* real = realpath((t.path() + "inst:1").c_str(), nullptr);
  EXPECT_EQ(folder, real);
  free(real);
  EXPECT_EQ(FilePathToFSRefAndName((t.path() + "none/leaf").c_str(), &folder, &name), ENOENT);
  EXPECT_EQ(FilePathToFSRefAndName((t.path() + "inst:1").c_str(), &folder, nullptr), 0);

  std::string p = "/home/u/movies/";
  ConvertPathToCFM(p);
  EXPECT_EQ(p, "/home/u/movies/");
}

}  // namespace
