/*
 * Tests the folder listing calls, the native file dialogs, the alert fallback to stderr and the
 * byte-order flips. listing_tree builds a fixed folder of files, folders and a link, and listing()
 * turns each opensave_getitems result into name:flag pairs that compare in one check. fake_dialog
 * puts a recording shell script alone on PATH, and the dialog tests read its arguments back after
 * GetFilePathFromUser runs. The tests change process-wide state (PATH, DISPLAY, WAYLAND_DISPLAY,
 * errno and the cmnd registry), so each test sets what it needs before it calls.
 */
#include "files/folder_listing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <cerrno>
#include <unistd.h>

#include "files/archive_fixtures.h"
#include "runtime/shell_records.h"
#include "support/shell_double.h"

namespace {

// Nine files, including a dot-name and a UTF-8 name, plus two folders (one whose name ends in
// .acf) and a link to a folder outside the listed one.
struct listing_tree {
  temp_tree t;
  std::string root = t.path() + "list/";
  listing_tree() {
    for (const char* f : {"b.TXT", "A.txt", ".hidden", "\xC3\xA9.txt", "panel-1.png", "panel.png",
                          "y.txt", "name with blanks.obj", "x.acf"})
      t.write(std::string("list/") + f, "x");
    make_folders(root + "c/");
    make_folders(root + "folder.acf/");
    make_folders(t.path() + "elsewhere/");
    // The link's target lies outside root, so root's listing holds the link but not what it points
    // to.
    symlink((t.path() + "elsewhere").c_str(), (root + "link to folder").c_str());
  }
};


// Pairs each name with its flag so whole listings compare with EXPECT_EQ, and operator<< prints
// them as name:flag when a check fails.
struct named_flag {
  std::string name;
  int flag;
  bool operator==(const named_flag& o) const { return name == o.name && flag == o.flag; }
};
std::ostream& operator<<(std::ostream& os, const named_flag& n) {
  return os << n.name << ":" << n.flag;
}

// The vectors start with a "stale"/9 entry, so any entry the call fails to clear would show up in
// the result. The pairs are built by index over names, so flags must be at least as long as names.
std::vector<named_flag> listing(const std::string& folder, int type, int* count = nullptr) {
  std::vector<std::string> names{"stale"};
  std::vector<int> flags{9};
  // n is the item count, or negative when the folder can't be read.
  int n = opensave_getitems(folder, type, names, flags);
  if (count) *count = n;
  std::vector<named_flag> out;
  for (size_t i = 0; i < names.size(); ++i) out.push_back({names[i], flags[i]});
  return out;
}

TEST(FolderListing, TypesFilterFlagAndSortTheItems) {
  listing_tree l;
  cmnd = cmnd_class();  // the registry a run starts with, not the one an earlier test filled
  cmnd.add_cmd("sim/view/forward", "");
  cmnd.add_cmd("sim/quit", "");
  cmnd.add_cmd("sim/operation/pause", "");
  cmnd.add_cmd("sim/about", "");
  cmnd.add_cmd("other/thing", "");
  using v = std::vector<named_flag>;
  struct row {
    int type;
    v expect;
  } rows[] = {
      // UTF-8 names sort first (signed bytes); the link to a folder is a file; a folder stays
      // a folder whatever its name ends in, and so is in every listing.
      {0, {{"\xC3\xA9.txt", 19}, {"A.txt", 19}, {"b.TXT", 19}, {"c", 1}, {"folder.acf", 1},
           {"link to folder", 0}, {"name with blanks.obj", 7}, {"panel-1.png", 2}, {"panel.png", 2},
           {"x.acf", 3}, {"y.txt", 19}}},
      {1, {{"c", 1}, {"folder.acf", 1}}},
      {3, {{"c", 1}, {"folder.acf", 1}, {"x.acf", 3}}},
      {12, {{"c", 1}, {"folder.acf", 1}, {"panel.png", 2}}},
      {19, {{"\xC3\xA9.txt", 19}, {"A.txt", 19}, {"b.TXT", 19}, {"c", 1}, {"folder.acf", 1}, {"y.txt", 19}}},
      {20, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    // -2 makes a call that never writes the count fail the size check.
    int n = -2;
    auto got = listing(l.root, r.type, &n);
    EXPECT_EQ(got, r.expect);
    EXPECT_EQ(n, static_cast<int>(r.expect.size()));
  }
  // "sim/-none-/-none-" is the registry's built-in command.
  EXPECT_EQ(listing("sim/", 21), (v{{"-none-", 1}, {"about", 21}, {"operation", 1}, {"quit", 21}, {"view", 1}}));
  // Panel images of the stock cockpit folder are never offered.
  int flag = 0;
  // Both "-panels-" and "-panels-2" under the stock cockpit folder are refused.
  EXPECT_EQ(opensave_takeit("Resources/bitmaps/cockpit/-panels-/", "p.png", 12, flag), 0);
  EXPECT_EQ(opensave_takeit("Resources/bitmaps/cockpit/-panels-2/", "x.png", 12, flag), 0);
  flag = 0;
  EXPECT_EQ(opensave_takeit("Resources/bitmaps/other/", "p.png", 12, flag), 1);
  EXPECT_EQ(flag, 2);
  // Long paths are never refused for their length.
  flag = 0;
  EXPECT_EQ(opensave_takeit(std::string(600, 'd') + "/", "f.txt", 19, flag), 1);
}

TEST(FolderListing, UnreadableFoldersAndMisuse) {
  listing_tree l;
  int n = 0;
  EXPECT_TRUE(listing(l.t.path() + "missing/", 0, &n).empty());
  EXPECT_LT(n, 0);  // not "empty": the clean-up must not take it for an empty folder
  // A file given with a trailing slash fails like a missing folder.
  EXPECT_TRUE(listing(l.root + "b.TXT/", 0, &n).empty());
  EXPECT_LT(n, 0);
  // The system's reason comes back with the -1, for the caller to name.
  std::vector<std::string> none;
  std::vector<int> no_flags;
  // errno is cleared first, so ENOENT proves this call set it.
  errno = 0;
  EXPECT_EQ(opensave_getitems(l.t.path() + "missing/", 0, none, no_flags), -1);
  EXPECT_EQ(errno, ENOENT);

  shell_double::reset();
  // Without the trailing slash, one alert of type 2 comes back with four lines, and the last line
  // is the path as given.
  listing(l.t.path() + "list", 0, &n);
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  const auto& a = alerts[0];
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.lines[0], "Working path does not appear to be a directory!");
  EXPECT_EQ(a.lines[1], "This is not consistent with my labelling practices!");
  EXPECT_EQ(a.lines[2], "I need to end all paths with the directory indicator!");
  EXPECT_EQ(a.lines[3], l.t.path() + "list");

  // The tree operations see dot-names too.
  std::vector<std::string> names;
  std::vector<int> flags;
  // 12 entries means nine files, two folders and the link. That includes .hidden, which the type 0
  // listing above leaves out of its 11 items.
  ASSERT_EQ(list_folder_for_tree(l.root, names, flags), 12);
  EXPECT_EQ(names[1], ".hidden");  // after the UTF-8 name, before ASCII letters
  // This call reports failure as a negated errno rather than -1.
  EXPECT_EQ(list_folder_for_tree(l.t.path() + "missing/", names, flags), -ENOENT);
}

// A fake zenity (or kdialog), alone on PATH (a real zenity installed on the machine must not win
// over a fake kdialog), records its arguments and answers as told.
struct fake_dialog {
  temp_tree t;
  std::string bin = t.path() + "bin/";
  std::string args = t.path() + "args";
  // Writes the answer file, then a script that prints each argument on its own line into args,
  // prints the answer and exits with the given status. DISPLAY is set and WAYLAND_DISPLAY is
  // cleared, so the dialog path is taken.
  fake_dialog(const std::string& tool, const std::string& answer, int status) {
    t.write("answer", answer + "\n");
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args +
                         "'\n/bin/cat '" + t.path() + "answer'\nexit " + std::to_string(status) + "\n";
    t.write("bin/" + tool, script);
    chmod((bin + tool).c_str(), 0755);
    setenv("PATH", bin.c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  // Splits the args file at newlines, so each recorded argument comes back as one entry. An empty
  // file yields no entries.
  std::vector<std::string> argv() const {
    std::vector<std::string> out;
    std::string all = read_whole_file(args);
    size_t start = 0;
    while (start < all.size()) {
      size_t nl = all.find('\n', start);
      out.push_back(all.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
};

TEST(NativeDialogs, AnswersOfTheDialogToolReachTheCaller) {
  const std::string message = "S\xC3\xA9lectionnez l'installation";
  const std::string picked = "/home/me/My Sim's \xC3\xA9t\xC3\xA9 folder";
  struct row {
    const char* tool;
    int kind;
    std::string answer;
    int status;
    int expect;
    std::string path;
  } rows[] = {
      {"zenity", 2, picked + "/", 0, 1, picked},
      {"zenity", 2, "/", 0, 1, "/"},
      {"zenity", 0, "/a/file.txt", 0, 1, "/a/file.txt"},
      {"zenity", 1, "/a/b/new name.txt", 0, 1, "/a/b"},
      {"zenity", 2, "", 1, 0, "unchanged"},
      {"zenity", 2, picked, 5, 0, "unchanged"},
      {"kdialog", 2, picked, 0, 1, picked},
      {"kdialog", 2, "", 1, 0, "unchanged"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.tool) + " kind " + std::to_string(r.kind) + " exit " +
                 std::to_string(r.status));
    fake_dialog fake(r.tool, r.answer, r.status);
    std::string io = "unchanged";
    // io starts as "unchanged", so the rows with a non-zero status show that a cancel leaves it
    // alone. For kind 1, "/a/b/new name.txt" yields the folder "/a/b". For kind 2, a trailing
    // slash is dropped except on "/".
    EXPECT_EQ(GetFilePathFromUser(r.kind, message, "Select", 1, fake.t.path(), io), r.expect);
    EXPECT_EQ(io, r.path);
    auto argv = fake.argv();
    if (std::string(r.tool) == "zenity") {
      ASSERT_GE(argv.size(), 3u);
      EXPECT_EQ(argv[0], "--file-selection");
      EXPECT_EQ(argv[1], "--title=" + message);  // one argument, apostrophe and accents intact
      if (r.kind == 2) {
        EXPECT_EQ(argv[2], "--directory");
      }
      // Only kinds 0 and 2 are checked for the starting folder argument.
      if (r.kind != 1) {
        EXPECT_EQ(argv.back(), "--filename=" + fake.t.path());
      }
    } else {
      // kdialog gets four arguments. The message is second and the folder mode third, and the
      // first argument isn't checked.
      ASSERT_EQ(argv.size(), 4u);
      EXPECT_EQ(argv[1], message);
      EXPECT_EQ(argv[2], "--getexistingdirectory");
    }
  }
}

TEST(NativeDialogs, NoDisplayOrNoToolMeansCancelled) {
  // The fake is installed and then DISPLAY is cleared, so the only thing that stops the tool is
  // the missing display.
  fake_dialog fake("zenity", "/picked", 0);
  unsetenv("DISPLAY");
  std::string io = "unchanged";
  EXPECT_EQ(GetFilePathFromUser(2, "m", "Select", 1, "", io), 0);
  EXPECT_EQ(io, "unchanged");
  EXPECT_TRUE(read_whole_file(fake.args).empty());  // never started

  setenv("DISPLAY", ":99", 1);
  // PATH now names a folder that doesn't exist, so no dialog tool can be found.
  setenv("PATH", (fake.t.path() + "nothing-here").c_str(), 1);
  EXPECT_EQ(GetFilePathFromUser(2, "m", "Select", 1, "", io), 0);
  EXPECT_EQ(io, "unchanged");
}

TEST(NativeDialogs, StopAlertWithoutDisplayGoesToStderrCutAtACharacter) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // 498 'a' plus the two bytes of é make 500 bytes. The output keeps only the 498 'a', so neither
  // byte of é nor the tail reaches stderr.
  std::string text = std::string(498, 'a') + "\xC3\xA9" + "tail";  // the cut falls inside é
  testing::internal::CaptureStderr();
  DoUserAlert(text.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(498, 'a') + "\n");
}

TEST(ByteOrder, FlipsSixteenAndThirtyTwoBits) {
  int16_t s = 0x1234;
  // The flip both returns the swapped value and writes it back through the pointer.
  EXPECT_EQ(EndianFlipShort(&s), 0x3412);
  EXPECT_EQ(s, 0x3412);
  int32_t l = 0x11223344;
  EXPECT_EQ(EndianFlipLong(&l), 0x44332211);
  int32_t neg = -2;  // 0xFFFFFFFE
  EXPECT_EQ(EndianFlipLong(&neg), static_cast<int32_t>(0xFEFFFFFFu));
}

}  // namespace
