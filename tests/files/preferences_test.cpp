/*
 * Tests reading and writing the installer preferences file through pref and scan_class. A read
 * fills the fields bound by pref_bind_installer_fields and then applies --pref:key=value options
 * from cmdline, with checks that keep counts and ports usable. A write stores the current settings
 * in a fixed key order after the header. The fixture points XDG_CONFIG_HOME into a temporary tree
 * and runs with that tree as the current folder, so the installer file and its fallback land
 * inside it.
 */
#include "files/preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/house_writer.h"
#include "runtime/command_line.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

// The settings the install engine and the HTTP client would own.
struct engine_fields {
  // The fixture binds pointers to these, so a read writes into them and a write reads from them.
  int stream_count = 0, log_actions = 0, proxy_port = 0, get_beta = 0;
  std::string proxy_host, proxy_port_text;
};

// Each test gets a fresh preferences folder, a fresh install root as current folder, bound
// settings and an empty command line.
class Preferences : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any old XDG_CONFIG_HOME is kept so TearDown can restore it, or unset the variable if there
    // was none.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    had_xdg_ = xdg != nullptr;
    if (xdg) old_xdg_ = xdg;
    setenv("XDG_CONFIG_HOME", (root_.path() + "config home").c_str(), 1);
    pref_installer_fields f;
    f.stream_count = &e_.stream_count;
    f.log_actions = &e_.log_actions;
    f.proxy_host = &e_.proxy_host;
    f.proxy_port_text = &e_.proxy_port_text;
    f.proxy_port = &e_.proxy_port;
    f.get_beta = &e_.get_beta;
    pref_bind_installer_fields(f);
    cmdline.clear();
  }
  void TearDown() override {
    cmdline.clear();
    // Binding an empty field set unhooks the pointers into e_ before e_ is destroyed.
    pref_bind_installer_fields(pref_installer_fields());
    if (had_xdg_) setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::string installer_file() const { return root_.path() + "config home/Skyrill Installer.prf"; }
  void write_installer_file(const std::string& body) {
    make_folders(root_.path() + "config home/");
    // The valid header is prepended so a row's body holds only the key lines.
    write_whole_file(installer_file(), "I\n9002 version\n" + body);
  }

  // root_ is declared before in_root_, so the tree exists before the guard moves into it, and the
  // guard is destroyed first, leaving the tree before it is removed.
  temp_tree root_;
  current_folder_guard in_root_{root_.path()};
  engine_fields e_;
  std::string old_xdg_;
  bool had_xdg_ = false;
};

TEST_F(Preferences, ReadingRules) {
  // A line splits at its first run of blanks into key and value; leading blanks are trimmed, the
  // value keeps inner and trailing blanks, blank lines are skipped, CR LF and NUL end lines, the
  // last duplicate wins, and a bad header or an empty file gives no values.
  struct row {
    const char* name;
    std::string file;
    std::map<std::string, std::string> values;
  } rows[] = {
      {"plain", "I\n9002 version\na 1\nb two words\n", {{"a", "1"}, {"b", "two words"}}},
      {"key without value", "I\n9002 version\n_stream_count\n_proxy_host\n",
       {{"_stream_count", ""}, {"_proxy_host", ""}}},
      {"last line wins", "I\n9002 version\n_get_beta 0\n_get_beta 1\n", {{"_get_beta", "1"}}},
      {"inner and trailing blanks", "I\n9002 version\n_proxy_host  proxy host.lan \n",
       {{"_proxy_host", "proxy host.lan "}}},
      {"CR LF, tabs, blank lines", "I\r\n9002 version\r\n\r\n\ta\t1\r\n\r\n  b 2\r\n",
       {{"a", "1"}, {"b", "2"}}},
      {"NUL ends a line", std::string("I\n9002 version\na 1\0b 2", 22), {{"a", "1"}, {"b", "2"}}},
      {"no final line end", "I\n9002 version\nk v", {{"k", "v"}}},
      {"header only", "I\n9002 version\n", {}},
      {"wrong version", "I\n9001 version\na 1\n", {}},
      {"wrong letter", "X\n9002 version\na 1\n", {}},
      {"empty file", "", {}},
  };
  // The NUL row passes its length, 22, because the literal would otherwise stop at the NUL: 15
  // header bytes, a 1, the NUL, then b 2.
  for (const row& r : rows) {
    const std::string path = root_.write("r.prf", r.file);
    scan_class s(path, 0);
    EXPECT_EQ(s.values, r.values) << r.name;
  }
  // A missing file reads as no values, without error.
  scan_class missing(root_.path() + "missing.prf", 0);
  EXPECT_TRUE(missing.values.empty());
}

TEST_F(Preferences, IntegerReadings) {
  // int_io reads a leading decimal integer with an optional sign, stopping at the first other
  // byte; no digits gives 0, out-of-range values clamp to INT_MAX or INT_MIN, and 0x10 stops at
  // the x.
  struct row {
    const char* text;
    int value;
  } rows[] = {
      {"4 word", 4},          {"word", 0},  {"", 0},
      {"-3", -3},             {"+7", 7},    {"\t 12", 12},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"0x10", 0},
  };
  for (const row& r : rows) {
    scan_class s(root_.write("i.prf", std::string("I\n9002 version\nk ") + r.text + "\n"), 0);
    int v = 77;
    // A key that is present returns 1 even when its text holds no number.
    EXPECT_EQ(s.int_io(&v, "k"), 1) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
    v = 77;
    EXPECT_EQ(s.int_io(&v, "absent"), 0);
    EXPECT_EQ(v, 77) << "a key not found leaves the setting alone";
  }
}

TEST_F(Preferences, DefaultInstallerFileBytes) {
  // Zero fields write every integer key but leave out the proxy host and port text, whose strings
  // are empty.
  pref.IO_set(11, 1);
  EXPECT_EQ(read_whole_file(installer_file()),
            "I\n9002 version\n_stream_count 0\n_log_actions 0\n_proxy_port_int 0\n_get_beta 0\n");
}

TEST_F(Preferences, InstallerRoundTripWithOverrides) {
  e_.stream_count = 2;
  e_.log_actions = 1;
  e_.proxy_host = "proxy.example.lan";
  e_.proxy_port_text = "3128";
  e_.proxy_port = 3128;
  e_.get_beta = 1;
  // Keys are written in one fixed order, with the port both as text and as a number.
  pref.IO_set(11, 1);
  const std::string saved = read_whole_file(installer_file());
  EXPECT_EQ(saved,
            "I\n9002 version\n_stream_count 2\n_log_actions 1\n_proxy_host proxy.example.lan\n"
            "_proxy_port 3128\n_proxy_port_int 3128\n_get_beta 1\n");

  // The fields are zeroed so the read must supply every value.
  e_ = engine_fields();
  pref.IO_set(11, 0);
  EXPECT_EQ(e_.stream_count, 2);
  EXPECT_EQ(e_.log_actions, 1);
  EXPECT_EQ(e_.proxy_host, "proxy.example.lan");
  EXPECT_EQ(e_.proxy_port_text, "3128");
  EXPECT_EQ(e_.proxy_port, 3128);
  EXPECT_EQ(e_.get_beta, 1);

  // Every key overridden: the command line wins, and the next write stores it.
  const char* args[] = {"skyrill",
                        "--pref:_stream_count=3",
                        "--pref:_log_actions=0",
                        "--pref:_proxy_host=cache.lan",
                        "--pref:_proxy_port=8080",
                        "--pref:_proxy_port_int=8080",
                        "--pref:_get_beta=0"};
  shell_double::reopen_log();
  // Options are --pref: followed by key=value; on a read they win over the file.
  cmdline.parse_unix(7, args);
  e_ = engine_fields();
  pref.IO_set(11, 0);
  EXPECT_EQ(e_.stream_count, 3);
  EXPECT_EQ(e_.log_actions, 0);
  EXPECT_EQ(e_.proxy_host, "cache.lan");
  EXPECT_EQ(e_.proxy_port_text, "8080");
  EXPECT_EQ(e_.proxy_port, 8080);
  EXPECT_EQ(e_.get_beta, 0);
  // The command line is cleared before the write, so the stored values show that the overrides
  // were copied into the fields.
  cmdline.clear();
  pref.IO_set(11, 1);
  EXPECT_EQ(read_whole_file(installer_file()),
            "I\n9002 version\n_stream_count 3\n_log_actions 0\n_proxy_host cache.lan\n"
            "_proxy_port 8080\n_proxy_port_int 8080\n_get_beta 0\n");
}

TEST_F(Preferences, OverrideTable) {
  // An override applies with or without a file; a key with no = reads as empty, so 0; another key
  // leaves the file's value; and the value starts after the first =, so 2=x reads as 2.
  struct row {
    const char* file;  // null: no file
    const char* arg;
    int expect;
  } rows[] = {
      {"_stream_count 1\n", "--pref:_stream_count=3", 3},
      {nullptr, "--pref:_stream_count=3", 3},
      {"_stream_count 1\n", "--pref:_stream_count", 0},
      {"_stream_count 1\n", "--pref:_other=3", 1},
      {nullptr, "--pref:_stream_count=2=x", 2},
  };
  for (const row& r : rows) {
    // The file is removed first so no row sees the last one's file; stream_count starts at 9, so a
    // row that set nothing would show it.
    unlink(installer_file().c_str());
    if (r.file) write_installer_file(r.file);
    cmdline.clear();
    const char* args[] = {"skyrill", r.arg};
    cmdline.parse_unix(2, args);
    e_.stream_count = 9;
    pref.IO_set(11, 0);
    EXPECT_EQ(e_.stream_count, r.expect) << r.arg << (r.file ? " with file" : " without file");
  }

  // A bad header gives no lines, but the override still applies.
  write_whole_file(installer_file(), "X\n9002 version\n_get_beta 1\n_stream_count 1\n");
  cmdline.clear();
  const char* args[] = {"skyrill", "--pref:_stream_count=4"};
  cmdline.parse_unix(2, args);
  e_ = engine_fields();
  pref.IO_set(11, 0);
  EXPECT_EQ(e_.stream_count, 4);
  // The bad header hides _get_beta 1, so get_beta stays 0.
  EXPECT_EQ(e_.get_beta, 0);
}

TEST_F(Preferences, ValuesThatWouldBreakTheProgram) {
  struct row {
    // Read values are checked: a negative stream count becomes 0 and a huge one clamps to INT_MAX;
    // a proxy port outside 1 to 65535 becomes 0.
    const char* body;
    int stream_count;
    int proxy_port;
  } rows[] = {
      {"_stream_count -1\n_proxy_port_int 70000\n", 0, 0},
      {"_stream_count 99999999999\n_proxy_port_int -5\n", INT_MAX, 0},
      {"_stream_count 4\n_proxy_port_int 65535\n", 4, 65535},
      {"_stream_count 1\n_proxy_port_int 1\n", 1, 1},
      {"_stream_count 0\n_proxy_port_int 65536\n", 0, 0},
  };
  for (const row& r : rows) {
    write_installer_file(r.body);
    e_ = engine_fields();
    pref.IO_set(11, 0);
    EXPECT_EQ(e_.stream_count, r.stream_count) << r.body;
    EXPECT_EQ(e_.proxy_port, r.proxy_port) << r.body;
  }
  // The same through the command line.
  const char* args[] = {"skyrill", "--pref:_stream_count=-1"};
  cmdline.parse_unix(2, args);
  e_.stream_count = 2;
  pref.IO_set(11, 0);
  EXPECT_EQ(e_.stream_count, 0) << "negative means automatic, never 'no slots'";

  // A pasted proxy host with line breaks cannot add key lines to the file.
  cmdline.clear();
  e_ = engine_fields();
  // CR and LF are removed from the host, so its text stays one line, and a port text of only a
  // line break and a NUL leaves no _proxy_port line.
  e_.proxy_host = "evil\n_stream_count -7\r\n";
  e_.proxy_port_text = std::string("\n\0", 2);
  pref.IO_set(11, 1);
  EXPECT_EQ(read_whole_file(installer_file()),
            "I\n9002 version\n_stream_count 0\n_log_actions 0\n_proxy_host evil_stream_count -7\n"
            "_proxy_port_int 0\n_get_beta 0\n");
}

// The proxy port's text and number name one port after a read, whatever the file kept and the
// command line gives: a key given on the command line wins over the file, and where both come
// from one place the number (the port the client uses) is the one shown.
TEST_F(Preferences, TheProxyPortsTextAndNumberNameOnePort) {
  // After a read the text is the number in decimal, or empty for 0. A command-line key wins over
  // the file; a given text that is no port is ignored; with both from one place the number wins; a
  // text alone sets the number, with blanks and leading zeros dropped; a number of letters or past
  // 65535 counts as not given.
  struct row {
    const char* name;
    const char* file;  // the keys after the header
    std::vector<const char*> args;
    const char* text;
    int port;
  } rows[] = {
      {"a second start given a new number", "_proxy_port 41553\n_proxy_port_int 41553\n",
       {"--pref:_proxy_port_int=48309"}, "48309", 48309},
      {"a second start given a new text", "_proxy_port 41553\n_proxy_port_int 41553\n",
       {"--pref:_proxy_port=48309"}, "48309", 48309},
      {"both given", "_proxy_port 41553\n_proxy_port_int 41553\n",
       {"--pref:_proxy_port=48309", "--pref:_proxy_port_int=48309"}, "48309", 48309},
      {"the number switched off", "_proxy_port 41553\n_proxy_port_int 41553\n", {"--pref:_proxy_port_int=0"}, "",
       0},
      {"a text that is no port, given", "_proxy_port_int 3128\n", {"--pref:_proxy_port=abc"}, "3128", 3128},
      {"a file whose text an earlier run left behind", "_proxy_port 41553\n_proxy_port_int 48309\n", {}, "48309",
       48309},
      {"a file with the number alone", "_proxy_port_int 3128\n", {}, "3128", 3128},
      {"a file with the text of no port", "_proxy_port 0\n_proxy_port_int 0\n", {}, "", 0},
      // A file written by hand or by another tool may name the port as text alone.
      {"a file with the text alone", "_proxy_port 8080\n", {}, "8080", 8080},
      {"a file with the text alone, the number given", "_proxy_port 8080\n", {"--pref:_proxy_port_int=3128"},
       "3128", 3128},
      {"a file with a text alone that is no port", "_proxy_port 80a\n", {}, "", 0},
      {"a file with the text alone and a blank after it", "_proxy_port 8080 \n", {}, "8080", 8080},
      {"a file with the text alone, zeros before the port", "_proxy_port 0008080\n", {}, "8080", 8080},
      {"a text given with blanks around it", "_proxy_port_int 3128\n", {"--pref:_proxy_port=\t8080 "}, "8080",
       8080},
      // A number that names no port counts as not given.
      {"a file with the text and a number of letters", "_proxy_port 8080\n_proxy_port_int abc\n", {}, "8080", 8080},
      {"a file with the text and a number beyond the ports", "_proxy_port 8080\n_proxy_port_int 70000\n", {}, "8080",
       8080},
      {"a text given with a number of letters", "_proxy_port 41553\n_proxy_port_int 41553\n",
       {"--pref:_proxy_port=48309", "--pref:_proxy_port_int=abc"}, "48309", 48309},
      {"no file, the number given", nullptr, {"--pref:_proxy_port_int=8080"}, "8080", 8080},
      {"no file, nothing given", nullptr, {}, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    unlink(installer_file().c_str());
    if (r.file) write_installer_file(r.file);
    std::vector<const char*> args = {"skyrill"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    cmdline.clear();
    cmdline.parse_unix(static_cast<int>(args.size()), args.data());
    e_ = engine_fields();
    pref.IO_set(11, 0);
    EXPECT_EQ(e_.proxy_port_text, r.text);
    EXPECT_EQ(e_.proxy_port, r.port);
    // What the run keeps names the same port both ways.
    cmdline.clear();
    pref.IO_set(11, 1);
    const std::string kept = read_whole_file(installer_file());
    // The number line is always written, the text line only when the text is not empty, and the
    // stale 41553 never survives.
    EXPECT_NE(kept.find("_proxy_port_int " + std::to_string(r.port) + "\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("_proxy_port " + std::string(r.text) + "\n") != std::string::npos, *r.text != 0) << kept;
    EXPECT_EQ(kept.find("41553"), std::string::npos) << kept;
  }
}

TEST_F(Preferences, FreshConfigFolderIsCreated) {
  setenv("XDG_CONFIG_HOME", (root_.path() + "new/deeper/config").c_str(), 1);
  e_.get_beta = 1;
  // Three folders are missing here, yet the write succeeds, though ouf_open alone creates only one
  // level.
  pref.IO_set(11, 1);
  EXPECT_FALSE(ouf.fail());
  EXPECT_NE(read_whole_file(root_.path() + "new/deeper/config/Skyrill Installer.prf")
                .find("_get_beta 1\n"),
            std::string::npos);
}

TEST_F(Preferences, NoPreferencesFolderFallsBackBesideTheProgram) {
  // /dev/null is no folder, so no config folder can exist under it; the path falls back to one
  // relative to the current folder, and a log line records it.
  setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
  shell_double::reopen_log();
  EXPECT_EQ(installer_pref_path(), "Resources/preferences/Skyrill Installer.prf");
  EXPECT_NE(shell_double::log_text().find("No preferences folder"), std::string::npos);
  // Only Resources is made; the missing preferences folder is the one level ouf_open creates
  // itself.
  make_folders(root_.path() + "Resources/");
  e_.log_actions = 1;
  pref.IO_set(11, 1);
  EXPECT_NE(read_whole_file(root_.path() + "Resources/preferences/Skyrill Installer.prf")
                .find("_log_actions 1\n"),
            std::string::npos);
}

TEST_F(Preferences, UnboundSettingsStillRoundTrip) {
  // With nothing bound, the values read are still kept, and the write derives _proxy_port 81 from
  // the number.
  pref_bind_installer_fields(pref_installer_fields());
  write_installer_file("_stream_count 2\n_proxy_host h\n_proxy_port_int 81\n");
  pref.IO_set(11, 0);
  // The file is removed before writing, so its content can only come from what the read kept.
  unlink(installer_file().c_str());
  pref.IO_set(11, 1);
  EXPECT_EQ(read_whole_file(installer_file()),
            "I\n9002 version\n_stream_count 2\n_log_actions 0\n_proxy_host h\n_proxy_port 81\n_proxy_port_int 81\n"
            "_get_beta 0\n");
}

// The display file's keys belong to the shell, which binds them at start-up; without that the
// file still reads, and writes its header alone.
TEST_F(Preferences, DisplayFileWithoutItsKeysAndTheEmptyFile) {
  make_folders(root_.path() + "Resources/preferences/");
  const std::string path = root_.path() + "Resources/preferences/Res Nimbrel.prf";
  write_whole_file(path, "I\n9002 version\n_lang 2\n");
  pref.IO_set(10, 0);
  // The write gives the header alone, dropping the _lang line that was read.
  pref.IO_set(10, 1);
  EXPECT_EQ(read_whole_file(path), "I\n9002 version\n");

  pref.IO_set(12, 1);
  EXPECT_EQ(read_whole_file(root_.path() + "Resources/preferences/Cal Skyrill.prf"),
            "I\n9002 version\n");
  pref.IO_set(12, 0);
  EXPECT_EQ(pref.IO_sta(1, 2, "x"), 0);
}

}  // namespace
