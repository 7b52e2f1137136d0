// Whole builds of a full disc set (the kind this program links) from a real source tree into
// real disc masters, checked with unzip, zipinfo, md5sum and stat, and once against a release
// made independently with zip and md5sum.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "files/seven_zip.h"
#include "install/release_builder.h"
#include "install/release_directory.h"
#include "platform/stop_signals.h"
#include "runtime/shell_services.h"
#include "runtime/thread_layer.h"
#include "runtime/worker_pool.h"
#include "support/folder_modes.h"
#include "support/process.h"
#include "support/release_fixture.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

struct record {
  std::string kind;  // "DIR", "DISK" or "FILE"
  std::string folder;
  int disk = 0;
  int platform = 0, version = 0;
  long long zip_kb = 0, unz_kb = 0;
  std::string sig, name;
  bool after_empty_line = false;
};

std::vector<record> parse_records(const std::string& text) {
  std::vector<record> out;
  std::istringstream in(text);
  std::string line, previous;
  while (std::getline(in, line)) {
    record r;
    r.after_empty_line = previous.empty();
    if (line.compare(0, 4, "DIR ") == 0) {
      r.kind = "DIR";
      r.folder = line.substr(4);
    } else if (line.compare(0, 5, "DISK ") == 0) {
      r.kind = "DISK";
      r.disk = std::stoi(line.substr(5));
    } else if (line.compare(0, 5, "FILE ") == 0) {
      r.kind = "FILE";
      std::istringstream f(line.substr(5));
      std::string zero;
      f >> zero >> r.platform >> r.version >> r.zip_kb >> r.unz_kb >> r.sig;
      EXPECT_EQ(zero, "0") << line;
      f.get();
      std::getline(f, r.name);
    }
    if (!r.kind.empty()) out.push_back(r);
    previous = line;
  }
  return out;
}

long long file_size(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A Windows executable just big enough for the large-address-aware patch.
std::string tiny_pe() {
  std::string s(64 + 24, '\0');
  s[0] = 'M';
  s[1] = 'Z';
  s[60] = 64;
  s.replace(64, 4, std::string("PE\0\0", 4));
  return s;
}

int (*const original_md5)(const std::string&, std::string&) = builder_file_md5;

class FullBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_double::reset();
    shell_double::reset_builder_display();
    shell_double::reopen_log();
    src = tree.path() + "src/";
    auto files = sample_release_files(1);
    files.push_back({"All/Resources/default scenery/900 red terrain/red.png", noise(1200, 9)});
    files.push_back({"All/Resources/bitmaps/Earth Orbit Textures/orbit.png", "orbit"});
    files.push_back({"All/Global Scenery/-global terrain-/+40-120/+45-118.dsf", noise(4000, 8)});
    files.push_back({"All/Global Scenery/+50-010/+51-002.dsf", noise(2500, 10)});
    files.push_back({"All/Custom Scenery/DSF 900 Mars World-Wide/mars.dsf", "mars"});
    files.push_back({"All/Resources/stray prepared.dat", noise(3000, 11)});
    files.push_back({"Windows/Skyrill.exe", tiny_pe()});
    write_release_source(src, files);
    // Prepared archives: one where the disc installer asks for ".7z", one where nothing does.
    for (const char* f : {"All/Global Scenery/+50-010/+51-002.dsf", "All/Resources/stray prepared.dat"}) {
      // Debian's 7zip names its program 7zz before trixie.
      const std::string seven = path_exists("/usr/bin/7z") ? "7z" : "7zz";
      auto r = run_process({seven, "a", "-bso0", "-bsp0", src + f + ".7z", src + f});
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    builder_set_source_root(src);
    dst_fold_base = tree.path() + "masters/";
    make_folders(dst_fold_base);
    builder_disc_limit_kb = 630000.0;
  }
  void TearDown() override {
    builder_set_source_root("/Skyrill 9.00/");
    builder_disc_limit_kb = 630000.0;
    builder_file_md5 = original_md5;
    builder_thread_count = 0;
  }

  std::string release() const { return dst_fold_base + "disk_0/Skyrill 9.10r1/"; }
  // A fresh masters folder for one of several builds of the test.
  void new_masters(const std::string& name) {
    dst_fold_base = tree.path() + name + "/";
    make_folders(dst_fold_base);
  }
  // The files of the last scan whose archives are in the release folder of disc 0, in scan order.
  std::vector<bool> archived_in_scan_order() const {
    std::vector<bool> out;
    for (const std::string& source : comp_files) {
      const std::string path = release() + source.substr(src.size());
      out.push_back(path_exists(path + ".zip") || path_exists(path + ".7z"));
    }
    return out;
  }
  // Nothing of the build's own beside the disc folders (its staging folder is gone).
  void expect_only_disc_folders() const {
    for (const auto& e : std::filesystem::directory_iterator(dst_fold_base))
      EXPECT_EQ(e.path().filename().string().rfind("disk_", 0), 0u) << e.path();
  }
  std::string directory_text() const {
    auto r = run_process({"unzip", "-p", release() + "directory.txt.zip", "directory.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // Every FILE record with its release path, checking the DIR records on the way.
  std::map<std::string, record> files_by_path(const std::vector<record>& records) {
    std::map<std::string, record> out;
    std::string folder;
    for (const auto& r : records) {
      if (r.kind == "DIR") {
        EXPECT_TRUE(r.after_empty_line) << r.folder;
        EXPECT_NE(r.folder, folder) << "a DIR record that does not change the folder";
        folder = r.folder;
      }
      if (r.kind == "FILE") out[folder + r.name] = r;
    }
    return out;
  }

  temp_tree tree;
  std::string src;
};

TEST_F(FullBuild, WritesArchivesDirectoryAndDiscIdentity) {
  ASSERT_EQ(build_install(), 0);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].type, t_alert);
  EXPECT_EQ(alerts[0].lines[0], "OK compression is done. Checklist if doing net:");

  EXPECT_EQ(read_whole_file(dst_fold_base + "disk_0/dvd_version.txt"),
            "I\n900 version\nDVD\n\nVERSION Skyrill 9.10r1\n");
  EXPECT_FALSE(path_exists(release() + "directory.txt"));
  const std::string text = directory_text();
  ASSERT_EQ(text.compare(0, 25, "I\n900 version\nINSTALLER\n\n"), 0) << text;

  auto files = files_by_path(parse_records(text));
  const std::vector<std::string> want = {
      "All/Aircraft/General Aviation/c4 trainer.acf",
      "All/Airfoils/naca 2412.afl",
      "All/Global Scenery/+50-010/+51-002.dsf",
      "All/Global Scenery/-global terrain-/+40-120/+45-118.dsf",
      "All/Instructions/readme.txt",
      "All/Output/empty.txt",
      "All/Resources/bitmaps/Earth Orbit Textures/orbit.png",
      "All/Resources/default data/earth.dat",
      "All/Resources/default scenery/900 red terrain/red.png",
      "All/Resources/menus/English/Skyrill.txt",
      "All/Resources/retired.txt",
      "All/Resources/sizes/2000 bytes.dat",
      "All/Resources/sizes/999 bytes.dat",
      "All/Resources/stray prepared.dat",
      "All/Resources/text/English/Skyrill.txt",
      "All/Weapons/missile.wpn",
      "Linux/skyrill",
      "Macintosh/Skyrill.app.txt",
      "Windows/Skyrill.dll",
      "Windows/Skyrill.exe",
  };
  std::vector<std::string> have;
  for (const auto& f : files) have.push_back(f.first);
  EXPECT_EQ(have, want);

  const std::map<std::string, int> platforms = {{"All", 0}, {"Macintosh", 1}, {"Windows", 2}, {"Linux", 3}};
  for (const auto& [path, r] : files) {
    SCOPED_TRACE(path);
    const std::string source = src + path;
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const bool prepared = path == "All/Global Scenery/+50-010/+51-002.dsf";
    // The disc installer asks for every file under Global Scenery as 7z.
    const bool seven = path.find("Global Scenery/") != std::string::npos;
    const std::string archive = release() + path + (seven ? ".7z" : ".zip");
    EXPECT_EQ(r.platform, platforms.at(path.substr(0, path.find('/'))));
    EXPECT_EQ(r.version, 91001);
    EXPECT_EQ(r.unz_kb, file_size(source) / 1000);
    EXPECT_EQ(r.zip_kb, file_size(archive) / 1000);
    EXPECT_EQ(r.sig, md5sum_of(source));
    if (prepared) continue;
    EXPECT_FALSE(path_exists(release() + path + (seven ? ".zip" : ".7z")));
    if (seven) {
      temp_tree out;
      ASSERT_EQ(p7z_to_file(archive, out.path(), nullptr, 0), 0);
      EXPECT_EQ(read_whole_file(out.path() + leaf), read_whole_file(source));
      continue;
    }
    auto content = run_process({"unzip", "-p", archive});
    EXPECT_EQ(content.exit_code, 0);
    EXPECT_EQ(content.out, read_whole_file(source));
    auto names = run_process({"zipinfo", "-1", archive});
    EXPECT_EQ(names.out, leaf + "\n");
  }
  EXPECT_EQ(files["All/Resources/sizes/999 bytes.dat"].unz_kb, 0);
  EXPECT_EQ(files["All/Resources/sizes/2000 bytes.dat"].unz_kb, 2);

  // The executable keeps its mode inside its archive.
  auto listing = run_process({"zipinfo", release() + "Linux/skyrill.zip"});
  EXPECT_NE(listing.out.find("-rwxr-xr-x"), std::string::npos) << listing.out;

  // The Windows program is shipped patched, and its record describes the patched file.
  EXPECT_EQ(read_whole_file(src + "Windows/Skyrill.exe")[64 + 22] & 0x20, 0x20);

  // The prepared archive the disc installer asks for is the prepared file itself; the other one
  // is not shipped, its file is zipped as usual, and the log says so.
  struct stat a, b;
  ASSERT_EQ(stat((src + "All/Global Scenery/+50-010/+51-002.dsf.7z").c_str(), &a), 0);
  ASSERT_EQ(stat((release() + "All/Global Scenery/+50-010/+51-002.dsf.7z").c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_FALSE(path_exists(release() + "All/Global Scenery/+50-010/+51-002.dsf.zip"));
  EXPECT_NE(shell_double::log_text().find("Prepared archive not shipped (installers ask for \".zip\" here): " +
                                          src + "All/Resources/stray prepared.dat.7z"),
            std::string::npos);

  // Scenery of other worlds stays out of a full build of this one.
  EXPECT_FALSE(path_exists(release() + "All/Custom Scenery"));

  // The masters of one build are never overwritten by the next.
  shell_double::reset();
  shell_double::reset_builder_display();
  EXPECT_EQ(build_install(), 1);
  ASSERT_EQ(shell_double::alerts().size(), 1u);
  EXPECT_EQ(shell_double::alerts()[0].lines[0], "Could not make the dst_folder!");
}

// A prepared archive that holds more than its file (here another file packed beside it) is not
// shipped, since no installer would take it: the file is packed as 7z here, alone, and the log
// says why.
TEST_F(FullBuild, APreparedArchiveHoldingMoreThanItsFileIsNotShipped) {
  const std::string path = "All/Global Scenery/+50-010/+51-002.dsf";
  const std::string prepared = src + path + ".7z";
  const std::string seven = path_exists("/usr/bin/7z") ? "7z" : "7zz";
  auto added = run_process({seven, "a", "-bso0", "-bsp0", prepared, src + "All/Resources/stray prepared.dat"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  std::vector<std::string> items;
  ASSERT_EQ(p7z_item_names(prepared, &items), 0);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(build_install(), 0);
  const std::string shipped = release() + path + ".7z";
  EXPECT_EQ(p7z_item_names(shipped, &items), 0);
  EXPECT_EQ(items, std::vector<std::string>{"+51-002.dsf"});
  temp_tree out;
  unpack_limits limits;
  limits.only_file = "+51-002.dsf";
  EXPECT_EQ(p7z_to_file(shipped, out.path(), nullptr, 0, limits), 0);
  EXPECT_EQ(read_whole_file(out.path() + "+51-002.dsf"), read_whole_file(src + path));
  EXPECT_NE(shell_double::log_text().find("Prepared archive not shipped (it holds more than +51-002.dsf, or cannot be "
                                          "read): " + prepared),
            std::string::npos)
      << shell_double::log_text();
}

// A source name is the release manager's, and a prepared archive beside it is named after it:
// a Unicode line break or a byte that is not UTF-8 in the name stays on the line that says why
// the archive was not shipped, both where the installers ask for ".zip" and where the archive
// holds more than the file.
TEST_F(FullBuild, APreparedArchiveNotShippedIsLoggedWithItsNameEscaped) {
  const std::string seven = path_exists("/usr/bin/7z") ? "7z" : "7zz";
  // The scan refuses a control character in a name, but takes a NEL and a stray byte.
  const std::string odd = "odd\xc2\x85" "forged line\xff", shown = "odd\\xc2\\x85" "forged line\\xff";
  const std::string zipped = "All/Resources/" + odd + ".dat", tile = "All/Global Scenery/+50-010/" + odd + ".dsf";
  write_whole_file(src + zipped, noise(2000, 12));
  write_whole_file(src + tile, noise(2000, 13));
  for (const std::string& f : {zipped, tile}) {
    auto r = run_process({seven, "a", "-bso0", "-bsp0", src + f + ".7z", src + f});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  auto added =
      run_process({seven, "a", "-bso0", "-bsp0", src + tile + ".7z", src + "All/Resources/stray prepared.dat"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  ASSERT_EQ(build_install(), 0);
  EXPECT_TRUE(path_exists(release() + zipped + ".zip"));
  EXPECT_TRUE(path_exists(release() + tile + ".7z"));
  const std::string log = shell_double::log_text();
  for (const std::string& line :
       {"Prepared archive not shipped (installers ask for \".zip\" here): " + src + "All/Resources/" + shown +
            ".dat.7z\n",
        "Prepared archive not shipped (it holds more than " + shown + ".dsf, or cannot be read): " + src +
            "All/Global Scenery/+50-010/" + shown + ".dsf.7z\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  EXPECT_EQ(log.find("\xc2\x85" "forged line"), std::string::npos) << log;
}

TEST_F(FullBuild, MatchesAReleaseMadeWithZipAndMd5sum) {
  ASSERT_EQ(build_install(), 0);
  auto files = files_by_path(parse_records(directory_text()));
  temp_tree ref;
  int n = 0;
  for (const auto& [path, r] : files) {
    if (path.find("Global Scenery/") != std::string::npos) continue;  // 7z archives
    SCOPED_TRACE(path);
    const std::string source = src + path;
    const std::string archive = ref.path() + std::to_string(n++) + ".zip";
    auto z = run_process({"zip", "-q", "-X", "-j", "-6", archive, source});
    ASSERT_EQ(z.exit_code, 0) << z.err;
    auto md5 = run_process({"md5sum", source});
    EXPECT_EQ(r.sig, md5.out.substr(0, 32));
    EXPECT_EQ(r.unz_kb, file_size(source) / 1000);
    // Both archives deflate at the default level; their headers differ by a few bytes, which
    // may move a size across a whole KB.
    EXPECT_NEAR(static_cast<double>(r.zip_kb), static_cast<double>(file_size(archive) / 1000), 1.0);
    EXPECT_EQ(run_process({"unzip", "-p", release() + path + ".zip"}).out,
              run_process({"unzip", "-p", archive}).out);
  }
  EXPECT_EQ(n, 18);
}

TEST_F(FullBuild, SplitsDiscsWhereverTheArchivesCrossTheLimit) {
  for (int i = 0; i < 6; ++i)
    write_whole_file(src + "All/Output/noise " + std::to_string(i) + ".bin", noise(5000, 20 + i));
  builder_disc_limit_kb = 4.0;
  ASSERT_EQ(build_install(), 0);
  auto records = parse_records(directory_text());
  int disc = 0, discs_seen = 1;
  std::string folder;
  const record* last = nullptr;
  for (const auto& r : records) {
    if (r.kind == "DIR") folder = r.folder;
    if (r.kind == "DISK") {
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->kind, "FILE") << "a DISK record follows the file that crossed the limit";
      EXPECT_EQ(r.disk, disc + 1);
      disc = r.disk;
      ++discs_seen;
    }
    if (r.kind == "FILE") {
      const bool seven = folder.find("Global Scenery/") != std::string::npos;
      const std::string archive = dst_fold_base + "disk_" + std::to_string(disc) +
                                  "/Skyrill 9.10r1/" + folder + r.name + (seven ? ".7z" : ".zip");
      EXPECT_TRUE(path_exists(archive)) << archive;
    }
    last = &r;
  }
  // More discs than the three the scan prepares folders for.
  EXPECT_GE(discs_seen, 5);
  EXPECT_TRUE(path_exists(dst_fold_base + "disk_0/dvd_version.txt"));
  EXPECT_TRUE(path_exists(release() + "directory.txt.zip"));
}

// A set has at most as many discs as the installer takes (DISK 0 to last_disc_number): a release
// that needs more is refused with a fatal alert, and no directory is published that names a disc
// the installer would refuse.
TEST_F(FullBuild, AReleaseOfMoreDiscsThanASetMayHaveIsRefused) {
  for (int i = 0; i < last_disc_number + 2; ++i)
    write_whole_file(src + "All/Output/noise " + std::to_string(i) + ".bin", noise(2000, 100 + i));
  builder_disc_limit_kb = 0.5;  // every archive crosses the limit: one disc each
  EXPECT_EQ(build_install(), 1);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].type, t_exit);
  EXPECT_EQ(alerts[0].lines[0], "The release needs more discs than a disc set may have!");
  EXPECT_EQ(alerts[0].lines[1], "A set has at most 100 discs.");
  EXPECT_FALSE(path_exists(release() + "directory.txt.zip"));
}

// However many threads compile the files, the masters are the same: the directory with its
// records in scan order, the disc identity, every archive's bytes and name, and the disc each
// archive is on. A small disc limit makes the discs change while later files are under way,
// well past the three discs the scan makes folders for.
TEST_F(FullBuild, EveryOutputIsTheSameWhateverTheThreadCount) {
  for (int i = 0; i < 40; ++i)
    write_whole_file(src + "All/Output/noise " + std::to_string(i) + ".bin", noise(1500 + 700 * i, 40 + i));
  builder_disc_limit_kb = 30.0;
  std::map<std::string, std::string> one_thread;
  for (int threads : {1, 7}) {
    SCOPED_TRACE(threads);
    shell_double::reset();
    builder_thread_count = threads;
    new_masters("masters " + std::to_string(threads));
    ASSERT_EQ(build_install(), 0);
    expect_only_disc_folders();
    const auto listing = masters_listing(dst_fold_base);
    if (threads > 1) {
      EXPECT_EQ(listing, one_thread);
      continue;
    }
    one_thread = listing;
    EXPECT_EQ(listing.count("disk_9/Skyrill 9.10r1/All/Output"), 1u) << "the discs went past disc 9";
    EXPECT_EQ(listing.count("disk_0/Skyrill 9.10r1/All/Global Scenery/+50-010/+51-002.dsf.7z"), 1u);
  }
}

// The folders of the discs a build makes are the user's as its archives are: 0777 less the
// umask, the owner's bits always kept.
TEST_F(FullBuild, TheDiscFoldersFollowTheUmask) {
  int n = 0;
  for (const folder_umask_row& r : folder_umask_rows) {
    SCOPED_TRACE(umask_shown(r.mask));
    shell_double::reset();
    new_masters("masters " + std::to_string(n++));
    {
      umask_for_test mask(r.mask);
      ASSERT_EQ(build_install(), 0);
    }
    expect_only_disc_folders();
    const folder_bits made = folders_made({{dst_fold_base, 0}}, folder_modes(dst_fold_base));
    for (const std::string& f : {dst_fold_base + "disk_0/", release(), release() + "All/Resources/menus/English/"})
      EXPECT_EQ(made.count(f), 1u) << f;
    EXPECT_EQ(folders_without(made, r.folder), "");
  }
}

// The first failure in scan order stops the build with its alert, however the threads finish:
// the file the scan meets first is held back here, so that on many threads the later failure is
// back first. The masters are left as a build that stopped at that file leaves them.
TEST_F(FullBuild, AFileThatCannotBeDigestedFailsTheBuild) {
  builder_file_md5 = [](const std::string& path, std::string& digest) {
    if (path.find("readme.txt") != std::string::npos) {
      usleep(100000);
      return 20006;
    }
    if (path.find("missile.wpn") != std::string::npos) return 20006;
    return original_md5(path, digest);
  };
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    shell_double::reset();
    builder_thread_count = threads;
    new_masters("masters " + std::to_string(threads));
    EXPECT_EQ(build_install(), 1);
    auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].type, t_exit);
    EXPECT_EQ(alerts[0].lines[0], "Could not MD5 file!");
    EXPECT_EQ(alerts[0].lines[1], src + "All/Instructions/readme.txt");
    // No directory is published that could list another file's digest for it.
    EXPECT_FALSE(path_exists(release() + "directory.txt.zip"));
    EXPECT_FALSE(path_exists(dst_fold_base + "disk_0/dvd_version.txt"));
    // The archives of the files up to it (its own made before its digest), none after it.
    const auto stop = std::find(comp_files.begin(), comp_files.end(), src + "All/Instructions/readme.txt");
    ASSERT_NE(stop, comp_files.end());
    std::vector<bool> want(comp_files.size(), false);
    std::fill(want.begin(), want.begin() + (stop - comp_files.begin() + 1), true);
    EXPECT_EQ(archived_in_scan_order(), want);
    expect_only_disc_folders();
  }
}

// A fatal alert raised on a worker ends that worker, and its task never comes back; the builder
// program still leaves the masters folder as it found it, the staging folder included. None of
// the compile's own steps raises one there, so the last file's digest does: by then the files
// before it are on their discs (some on discs past the three the scan makes folders for), or
// the last of them still under way on the other workers.
TEST_F(FullBuild, TheBuilderProgramTakesAwayWhatItMadeAfterAWorkersFatalAlert) {
  std::string src_option = "--build_src=" + src, dst_option = "--build_dst=" + dst_fold_base;
  std::string program = "skyrill-release-builder";
  char* argv[] = {&program[0], &src_option[0], &dst_option[0]};
  EXPECT_EXIT(
      {
        THREAD_init();
        builder_thread_count = 4;
        builder_disc_limit_kb = 1.0;
        builder_file_md5 = [](const std::string& path, std::string& digest) {
          if (path.find("Windows/Skyrill.exe") != std::string::npos)
            __MACIBM_alert(0, "a worker's fatal alert", "", "", "", t_exit, "test", 1);
          return original_md5(path, digest);
        };
        // The shell would end the process once the main thread shows the report. The worker the
        // alert ended is never joined, as in the program; ending past the sanitizers' exit checks
        // keeps ThreadSanitizer from calling that thread a leak.
        shell_double::set_alert_action([](const recorded_alert& a) {
          if (a.type == t_exit && a.on_main_thread) syscall(SYS_exit_group, 3);
        });
        release_builder_main(3, argv);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(masters_listing(dst_fold_base), (std::map<std::string, std::string>()));
}

// The checklist's box comes after the build is whole. A stop that ends the program while a
// frozen display holds that box runs the program's undo of unfinished work; the finished discs
// are not unfinished work and stay.
TEST_F(FullBuild, AStopHeldInTheClosingBoxKeepsTheFinishedDiscs) {
  std::string src_option = "--build_src=" + src, dst_option = "--build_dst=" + dst_fold_base;
  std::string program = "skyrill-release-builder";
  char* argv[] = {&program[0], &src_option[0], &dst_option[0]};
  shell_double::set_alert_action([](const recorded_alert& a) {
    if (a.lines[0] == "OK compression is done. Checklist if doing net:") undo_unfinished_work_now();
  });
  EXPECT_EQ(release_builder_main(3, argv), 0);
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  ASSERT_EQ(alerts[0].lines[0], "OK compression is done. Checklist if doing net:");
  EXPECT_TRUE(path_exists(dst_fold_base + "disk_0/dvd_version.txt"));
  EXPECT_FALSE(directory_text().empty());
}

// A file that was in the masters folder where the build then puts an archive (on a later disc,
// whose folders may be there before a build) is not the build's to take away: a build that fails
// after that archive leaves a file at the path. Where the archive goes is seen in a whole build.
TEST_F(FullBuild, AFailedBuildLeavesAFileThatWasWhereItPutAnArchive) {
  builder_disc_limit_kb = 4.0;
  new_masters("whole");
  ASSERT_EQ(build_install(), 0);
  std::string placed;
  for (const auto& entry : masters_listing(dst_fold_base)) {
    const std::string& path = entry.first;
    const bool zip = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
    if (zip && path.rfind("disk_0/", 0) != 0 && path.find("/Skyrill 9.10r1/All/") != std::string::npos) {
      placed = path;
      break;
    }
  }
  ASSERT_FALSE(placed.empty()) << "no archive of a file under All went past the first disc";

  new_masters("failed");
  make_folders(dst_fold_base + placed.substr(0, placed.rfind('/') + 1));
  write_whole_file(dst_fold_base + placed, "the release manager's file\n");
  std::vector<std::string> before;
  for (const auto& entry : masters_listing(dst_fold_base)) before.push_back(entry.first);
  // The last file of the scan fails, once every archive under All is on its disc.
  builder_file_md5 = [](const std::string& path, std::string& digest) {
    if (path.find("Windows/Skyrill.exe") != std::string::npos) return 20006;
    return original_md5(path, digest);
  };
  shell_double::reset();
  std::string src_option = "--build_src=" + src, dst_option = "--build_dst=" + dst_fold_base;
  std::string program = "skyrill-release-builder";
  char* argv[] = {&program[0], &src_option[0], &dst_option[0]};
  EXPECT_EQ(release_builder_main(3, argv), 1);
  const auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "Could not MD5 file!");
  EXPECT_EQ(alerts[0].lines[1], src + "Windows/Skyrill.exe");
  EXPECT_TRUE(path_exists(dst_fold_base + placed));
  std::vector<std::string> after;
  for (const auto& entry : masters_listing(dst_fold_base)) after.push_back(entry.first);
  EXPECT_EQ(after, before);
}

// The files whose digest was taken, in the order taken.
std::mutex digested_lock;
std::vector<std::string> digested;

// A worker starts no file once the build has ended, however late the main thread comes to the
// end: here it marks the end of its own and takes the queued files back only once the one worker
// has taken every one of them, so the worker is left to see the end alone. The end comes on the
// worker, in the digest of a file early in the scan, while every file after it is still queued:
// a stop signal (its handler runs on that thread before raise returns), or a digest that fails
// (which the main thread sees only once that file is back).
TEST_F(FullBuild, AWorkerStartsNoQueuedFileOnceTheBuildEndsHoweverLateTheyAreTakenBack) {
  struct held_main_thread {
    held_main_thread() {
      UTL_worker_threads::take_back_held_for_tests = true;
      builder_end_held_for_tests = true;
    }
    ~held_main_thread() {
      UTL_worker_threads::take_back_held_for_tests = false;
      builder_end_held_for_tests = false;
      platform_release_stop_signals();
    }
  } held;
  using digest_function = int (*)(const std::string&, std::string&);
  struct row {
    const char* name;
    digest_function digest;
    std::vector<std::string> alert;  // its first two lines; none for the stop
  };
  const row rows[] = {
      {"a stop signal",
       [](const std::string& path, std::string& digest) {
         {
           std::lock_guard<std::mutex> hold(digested_lock);
           digested.push_back(path);
         }
         if (path.find("All/Instructions/readme.txt") != std::string::npos) raise(SIGTERM);
         return original_md5(path, digest);
       },
       {}},
      {"a file that cannot be digested",
       [](const std::string& path, std::string& digest) {
         {
           std::lock_guard<std::mutex> hold(digested_lock);
           digested.push_back(path);
         }
         if (path.find("All/Instructions/readme.txt") != std::string::npos) return 20006;
         return original_md5(path, digest);
       },
       {"Could not MD5 file!", src + "All/Instructions/readme.txt"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    shell_double::reset();
    platform_catch_stop_signals();
    digested.clear();
    new_masters(r.name);
    builder_thread_count = 1;
    builder_file_md5 = r.digest;
    EXPECT_EQ(build_install(), 1);
    EXPECT_EQ(platform_stop_signal(), r.alert.empty() ? SIGTERM : 0);
    const auto alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), r.alert.empty() ? 0u : 1u);
    if (!r.alert.empty()) {
      EXPECT_EQ(alerts[0].lines[0], r.alert[0]);
      EXPECT_EQ(alerts[0].lines[1], r.alert[1]);
    }
    const auto end = std::find(comp_files.begin(), comp_files.end(), src + "All/Instructions/readme.txt");
    ASSERT_NE(end, comp_files.end());
    ASSERT_GT(comp_files.end() - end, 10) << "too few files queued after the end";
    // One worker takes the files in scan order: the last one digested is the one the build ended at.
    EXPECT_EQ(digested, std::vector<std::string>(comp_files.begin(), end + 1));
    expect_only_disc_folders();
  }
}

TEST_F(FullBuild, KeyQStopsTheCompileStep) {
  for (int i = 0; i < 20; ++i)
    write_whole_file(src + "All/Output/f" + std::to_string(i) + ".txt", "x");
  shell_double::press_q_at_poll(1);
  EXPECT_EQ(build_install(), 1);
  auto lines = shell_double::builder_progress();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].status, "reg: 0: total files to compress: 40. now doing: 20.");
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].lines[0], "You hit Q dumbass!");
  // The twenty files taken before the key are on the disc; the files under way are not.
  std::vector<bool> want(comp_files.size(), false);
  std::fill(want.begin(), want.begin() + 20, true);
  EXPECT_EQ(archived_in_scan_order(), want);
  expect_only_disc_folders();
}

}  // namespace
