// The update check against the update host and two mirrors served by nginx: the list fetched
// and read, a mirror picked, the release directory fetched from it and read; and the lists that
// must not lead there: an error page (fetched again after a wait, never taken for a newer
// format), a list without mirrors, a newer updater and a newer format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/archive_fixtures.h"
#include "files/error_codes.h"
#include "install/download_scheduler.h"
#include "install/install_model.h"
#include "install/installation_scan.h"
#include "install/installer_state.h"
#include "install/newer_program_alerts.h"
#include "install/web_update.h"
#include "install/wizard_globals.h"
#include "net/http_client.h"
#include "platform/dialogs.h"
#include "platform/threads.h"
#include "runtime/constants.h"
#include "runtime/shell_services.h"
#include "shell/alerts.h"
#include "support/nginx_server.h"
#include "support/raw_peer.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"
#include "support/update_check_fixture.h"
#include "../install/web_mirror_fixture.h"
#include "wizard/server_list.h"

namespace {

using namespace std::string_literals;

class UpdateCheck : public update_check_test {
 protected:
  void SetUp() override {
    update_check_test::SetUp();
    if (HasFatalFailure()) return;
    list_file = nginx_root(nginx_hosts[0]) + name + "/serverlist9.txt";
    dest_dir_path = work.path() + "Skyrill 9/";
  }

  // A list naming both mirrors, each serving the release folder below the test's own folder.
  std::string two_mirror_list(const std::string& release) {
    return "I\n820 test list\nSERVERS\nFINAL " + release + "\nINS_VERSION 20402 https://x.example/ w\n" +
           "SERVER " + nginx_hosts[1] + "\n/" + name + "/\nA|Mirror A\n" + "SERVER " + nginx_hosts[2] +
           "\n/" + name + "/\nB|Mirror B\nENDOFLIST\n";
  }

  // The directory archive of a one-file release on the mirrors that have it.
  void publish_directory(const std::string& release, std::initializer_list<int> mirrors) {
    release_tree tree;
    tree["All/Resources/readme.txt"] = {"hello\n"};
    const std::string text = directory_text({}, tree);
    for (int m : mirrors) {
      const std::string folder = nginx_root(nginx_hosts[1 + m]) + name + "/" + release + "/";
      make_folders(folder);
      write_directory_archive(text, folder);
    }
  }

  // Steps the check once per "frame" until stop() holds; false when it did not within 60 s.
  template <class F>
  bool step_until(F stop) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      UTL_download_directory();
      usleep(200);
    }
    return true;
  }

  std::string list_file;
};

TEST_F(UpdateCheck, TheListLeadsToTheDirectoryOfThePickedMirror) {
  write_whole_file(list_file, two_mirror_list("Release 2"));
  publish_directory("Release 2", {0, 1});
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_ready);
  EXPECT_EQ(stg.server_count, 2);
  EXPECT_GE(stg.server_pick, 0);
  EXPECT_LT(stg.server_pick, 2);
  EXPECT_EQ(install_name, "Release 2");
  EXPECT_EQ(server_name[0], nginx_hosts[1]);
  EXPECT_EQ(server_path[1], "/" + name + "/Release 2/");
  EXPECT_EQ(server_desc[1], "B|Mirror B");
  EXPECT_EQ(server_list.phase, server_list_phase::read);
  ASSERT_EQ(sim_info.size(), 1u);
  EXPECT_EQ(sim_info[0].back().path, "All/Resources/readme.txt");
  EXPECT_TRUE(shell_double::alerts().empty());
  EXPECT_FALSE(path_exists(temp_path + "serverlist9.txt"));

  // Coming back to the search page reads the directory again from what is there.
  sim_info.clear();
  stg.dir_stage = dir_stage_read;
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(sim_info.size(), 1u);
}

TEST_F(UpdateCheck, AMirrorWithoutTheDirectoryHandsOverToTheOther) {
  write_whole_file(list_file, two_mirror_list("R"));
  publish_directory("R", {1});
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_ready);
  EXPECT_EQ(stg.server_pick, 1);
}

TEST_F(UpdateCheck, ADirectoryArchiveThatCannotBeUnpackedSendsTheCheckElsewhereAndThenGivesUp) {
  write_whole_file(list_file, two_mirror_list("R"));
  publish_directory("R", {1});
  const std::string broken = nginx_root(nginx_hosts[1]) + name + "/R/";
  make_folders(broken);
  write_whole_file(broken + "directory.txt.zip", "PK\x03\x04 this is no zip archive");
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_ready);
  EXPECT_EQ(stg.server_pick, 1);
  // What the other mirror mended is no failure to show: the log alone says what A sent.
  EXPECT_TRUE(shell_double::alerts().empty());
  const std::string mended = shell_double::log_text();
  EXPECT_EQ(mended.find("WARNING: the release directory from " + nginx_hosts[2]), std::string::npos) << mended;
  if (mended.find("WARNING: the release directory from " + nginx_hosts[1]) != std::string::npos) {
    EXPECT_NE(mended.find("WARNING: the release directory from " + nginx_hosts[1] +
                          " cannot be used: its archive cannot be unpacked: " + error_str(err_zip_open) +
                          " (attempt 1 of " + std::to_string(retry_attempts(2)) + ")\n"),
              std::string::npos)
        << mended;
  }

  // Both mirrors broken: each attempt a line of the log, and one alert when the directory is
  // given up, in the interface language; then the check stops at stage 2. Each line is
  // translated with its placeholder, then filled.
  write_whole_file(nginx_root(nginx_hosts[2]) + name + "/R/directory.txt.zip", "not a zip either");
  // The alert names the last mirror and the archive there, as the user can look them up: not
  // the temporary copy, which is gone by then.
  const std::string archive = "/" + name + "/R/directory.txt.zip";
  const struct {
    const char* language;
    std::string (*translate)(const std::string& english);
    std::string lines[4];  // the third line: the words before the mirror's name
  } rows[] = {
      {"English",
       nullptr,
       {"The installer cannot extract a file.", "Error: " + error_str(err_zip_open) + ".", "Update server: ",
        "Compressed File: " + archive}},
      {"French",
       [](const std::string& english) -> std::string {
         if (english == "The installer cannot extract a file.") return "Impossible d'extraire un fichier.";
         if (english == "Error: %1:message%.") return "Erreur : %1:message%.";
         if (english == error_str(err_zip_open)) return "archive illisible";
         if (english == "Update server: ") return "Serveur de mise à jour : ";
         if (english == "Compressed File: ") return "Fichier compressé : ";
         return english;
       },
       {"Impossible d'extraire un fichier.", "Erreur : archive illisible.", "Serveur de mise à jour : ",
        "Fichier compressé : " + archive}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.language);
    shell_double::reset();
    shell_double::reopen_log();
    if (r.translate) shell_double::set_translation(r.translate);
    stg.dir_stage = dir_stage_fetch;
    ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
    EXPECT_EQ(stg.dir_stage, dir_stage_failed);
    const std::vector<recorded_alert> alerts = shell_double::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].type, t_alert);
    // Every attempt is in the log, with its mirror and why in words; both mirrors were asked.
    const std::string log = shell_double::log_text();
    const size_t last = log.rfind("WARNING: the release directory from ");
    ASSERT_NE(last, std::string::npos) << log;
    const std::string last_mirror = log.substr(last + 36, log.find(' ', last + 36) - last - 36);
    for (int line = 0; line < 4; ++line)
      EXPECT_EQ(alerts[0].lines[line], r.lines[line] + (line == 2 ? last_mirror : "")) << "line " << line + 1;
    int attempts = 0;
    bool asked[2] = {false, false};
    for (size_t at = 0; (at = log.find("WARNING: the release directory from ", at)) != std::string::npos; ++at) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      SCOPED_TRACE(line);
      ++attempts;
      for (int m = 0; m < 2; ++m) asked[m] = asked[m] || line.find(nginx_hosts[1 + m] + " ") != std::string::npos;
      EXPECT_NE(line.find(" cannot be used: its archive cannot be unpacked: " + error_str(err_zip_open) +
                          " (attempt " + std::to_string(attempts) + " of " + std::to_string(retry_attempts(2)) +
                          ")"),
                std::string::npos);
    }
    EXPECT_EQ(attempts, retry_attempts(2));
    EXPECT_TRUE(asked[0] && asked[1]);
    for (int i = 0; i < 10; ++i) UTL_download_directory();
    EXPECT_EQ(http.slots[directory_http_slot], nullptr);
  }
}

// With three mirrors, two of which send a directory that is refused, the third is asked at the
// latest once the other two have failed: the next attempt goes to a mirror that has not failed
// since every mirror was last asked, whatever the draws.
TEST_F(UpdateCheck, EveryMirrorIsAskedBeforeAnyIsAskedAgain) {
  write_whole_file(list_file, "I\n820 x\nSERVERS\nFINAL R\nSERVER " + nginx_hosts[1] + "\n/" + name + "/\nA|A\nSERVER " +
                                  nginx_hosts[2] + "\n/" + name + "/\nB|B\nSERVER " + nginx_hosts[1] + "\n/" + name +
                                  "/third/\nC|C\nENDOFLIST\n");
  const std::string unsafe = "I\n900 x\nINSTALLER\n\nDIR All/../\nFILE 0 0 1 1 1 0123456789abcdef0123456789abcdef a\n";
  for (int m : {0, 1}) {
    const std::string folder = nginx_root(nginx_hosts[1 + m]) + name + "/R/";
    make_folders(folder);
    write_directory_archive(unsafe, folder);
  }
  release_tree tree;
  tree["All/Resources/readme.txt"] = {"hello\n"};
  const std::string third = nginx_root(nginx_hosts[1]) + name + "/third/R/";
  make_folders(third);
  write_directory_archive(directory_text({}, tree), third);
  ASSERT_TRUE(step_until([] { return stg.server_count >= 0; }));
  ASSERT_EQ(stg.server_count, 3);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    shell_double::reopen_log();
    stg.server_pick = 0;
    web_update_begin();
    ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
    EXPECT_EQ(stg.dir_stage, dir_stage_ready);
    EXPECT_EQ(stg.server_pick, 2);
    EXPECT_LE(web_update.directory_unusable, 2);
  }
  EXPECT_TRUE(shell_double::alerts().empty());
}

// With every mirror failing, each round asks every mirror once: once all three have failed, the
// round starts again, so attempts 4 to 6, and every three after them, go to each mirror once.
TEST_F(UpdateCheck, EveryRoundAsksEveryMirrorOnce) {
  write_whole_file(list_file, "I\n820 x\nSERVERS\nFINAL R\nSERVER " + nginx_hosts[1] + "\n/" + name + "/\nA|A\nSERVER " +
                                  nginx_hosts[2] + "\n/" + name + "/\nB|B\nSERVER " + nginx_hosts[1] + "\n/" + name +
                                  "/third/\nC|C\nENDOFLIST\n");  // no mirror has the release
  ASSERT_TRUE(step_until([] { return stg.server_count >= 0; }));
  ASSERT_EQ(stg.server_count, 3);
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    stg.server_pick = 0;
    stg.dir_stage = dir_stage_fetch;
    web_update_begin();
    std::vector<int> asked;  // the mirror of each failed attempt, in order
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (asked.size() < 12) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up);
      const int pick = stg.server_pick;
      const int failures = web_update.directory_retry.failures;
      UTL_download_directory();
      if (web_update.directory_retry.failures > failures) asked.push_back(pick);
      usleep(200);
    }
    ASSERT_EQ(stg.dir_stage, dir_stage_fetch);
    for (size_t round = 0; round < 4; ++round) {
      std::vector<int> mirrors(asked.begin() + 3 * round, asked.begin() + 3 * round + 3);
      std::sort(mirrors.begin(), mirrors.end());
      EXPECT_EQ(mirrors, (std::vector<int>{0, 1, 2})) << "attempts " << 3 * round + 1 << " to " << 3 * round + 3;
    }
  }
}

// An answer in a form this updater does not read (a proxy that passes the list on in pieces) is
// said so in the log, and the list is asked for again.
TEST_F(UpdateCheck, AListAnsweredInAFormNotReadIsLoggedSoAndAskedAgain) {
  raw_peer in_pieces({peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")});
  http.proxy_port = in_pieces.port();
  write_whole_file(list_file, two_mirror_list("R"));
  ASSERT_TRUE(step_until([] { return server_list.retry.failures == 1; }));
  EXPECT_EQ(server_list.phase, server_list_phase::waiting);
  EXPECT_EQ(server_list.failure.kind, http_outcome::refused_reply);
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("WARNING: the server list from " + nginx_hosts[0] +
                     " could not be had (an answer in a form this updater does not read); trying again.\n"),
            std::string::npos)
      << log;
}

// A list's text with lines that name no record (skipped as the list is read) put before its end,
// to make it `size` bytes.
std::string padded_to(const std::string& list, size_t size) {
  const size_t end = list.rfind("ENDOFLIST");
  std::string padding;
  while (list.size() + padding.size() < size) {
    const size_t line = std::min<size_t>(100, size - list.size() - padding.size());
    padding += (line > 1 ? "#" + std::string(line - 2, '-') : "") + "\n";
  }
  return list.substr(0, end) + padding + list.substr(end);
}

// What no release directory lists is bounded: the server list by a bound of its own (64 KiB),
// the rest by the fixed bound (256 MiB). A server list that says it is larger, whether far
// larger (300 MB, a sparse file) or a real list padded to one byte past its bound, is refused
// before it is written, and the list is fetched again later; the same list padded to its bound
// is read. A directory archive on mirror A that says it is larger than its bound is refused
// before it is written, and one that unpacks past it (an archive of 300 MB of zeros) before any
// of it is unpacked; the check goes on with mirror B.
TEST_F(UpdateCheck, WhatNoDirectoryListsIsRefusedPastItsBound) {
  const off_t too_large = 300 << 20;
  const std::string bound = std::to_string(uint64_t(256) << 20);
  const off_t list_bound = 64 << 10;
  enum class what { list, directory_body, directory_unpack };
  struct row {
    const char* name;
    what sent;
    off_t list_size = 0;  // the server list's size, for the rows that send one
    bool padded = false;  // the list is the real one padded with skipped lines, or else sparse
  } rows[] = {
      {"a server list far past its bound", what::list, too_large},
      {"a server list one byte past its bound", what::list, list_bound + 1, true},
      {"a server list at its bound", what::list, list_bound, true},
      {"a directory archive past the bound", what::directory_body},
      {"a directory archive that unpacks past the bound", what::directory_unpack},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    web_update_stop_search();
    web_update = web_update_state{};
    std::memset(&stg, 0, sizeof stg);
    reset_installer_state();
    stg.download_os = 3;
    reset_server_list();
    shell_double::reset();
    shell_double::reopen_log();
    write_whole_file(list_file, two_mirror_list("R"));
    publish_directory("R", {0, 1});
    const std::string on_a = nginx_root(nginx_hosts[1]) + name + "/R/directory.txt.zip";
    if (r.sent == what::list) {
      if (r.padded) {
        const std::string padded = padded_to(two_mirror_list("R"), r.list_size);
        ASSERT_EQ(padded.size(), static_cast<size_t>(r.list_size));
        write_whole_file(list_file, padded);
      } else {
        ASSERT_TRUE(write_sparse_file(list_file, r.list_size));
      }
      fetch_retry_delay_scale = 1000;  // the wait outlasts the test
      ASSERT_TRUE(step_until([] {
        return server_list.phase == server_list_phase::waiting || server_list.phase == server_list_phase::read;
      }));
      fetch_retry_delay_scale = 0;
      EXPECT_FALSE(path_exists(temp_path + "serverlist9.txt")) << "the answer was kept";
      if (r.list_size <= list_bound) {
        EXPECT_EQ(server_list.phase, server_list_phase::read);
        EXPECT_EQ(stg.server_count, 2);
        EXPECT_EQ(server_path[1], "/" + name + "/R/");
        continue;
      }
      EXPECT_EQ(server_list.phase, server_list_phase::waiting);
      EXPECT_EQ(http.last_outcome[server_list_http_slot].kind, http_outcome::too_large);
      EXPECT_NE(shell_double::log_text().find("failed: the answer announces " + std::to_string(r.list_size) +
                                              " bytes, more than the " + std::to_string(list_bound) + " expected\n"),
                std::string::npos)
          << shell_double::log_text();
      EXPECT_NE(shell_double::log_text().find("the server list from " + nginx_hosts[0] +
                                              " could not be had (an answer larger than any list); trying again."),
                std::string::npos)
          << shell_double::log_text();
      continue;
    }
    if (r.sent == what::directory_body)
      ASSERT_TRUE(write_sparse_file(on_a, too_large));
    else
      ASSERT_TRUE(write_archive_of_zeros(on_a, "directory.txt", too_large));
    // The list read, the directory is asked of mirror A first, whichever the draw picked.
    ASSERT_TRUE(step_until([] { return server_list.phase == server_list_phase::read; }));
    stg.server_pick = 0;
    ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
    EXPECT_EQ(stg.dir_stage, dir_stage_ready);
    EXPECT_EQ(stg.server_pick, 1);
    const std::string log = shell_double::log_text();
    if (r.sent == what::directory_body)
      EXPECT_NE(log.find("failed: the answer announces " + std::to_string(too_large) + " bytes, more than the " +
                         bound + " expected\n"),
                std::string::npos)
          << log;
    else
      EXPECT_NE(log.find("Zip entry refused: directory.txt would unpack " + temp_path +
                         "directory.txt.zip past its bound of " + bound + " bytes.\n"),
                std::string::npos)
          << log;
  }
}

TEST_F(UpdateCheck, AnErrorPageIsFetchedAgainAfterAWaitAndNeverTakenForANewerFormat) {
  write_whole_file(list_file, "<html><body>Please log in to the hotel network</body></html>\n");
  fetch_retry_delay_scale = 1000;  // the wait outlasts the test
  ASSERT_TRUE(step_until([] { return server_list.phase == server_list_phase::waiting; }));
  EXPECT_EQ(server_list.retry.failures, 1);
  EXPECT_EQ(app_done, 0);
  EXPECT_EQ(stg.format_error, 0);
  EXPECT_TRUE(shell_double::alerts().empty());
  EXPECT_TRUE(shell_double::urls().empty());
  // While it waits nothing is fetched.
  for (int i = 0; i < 20; ++i) UTL_download_directory();
  EXPECT_EQ(http.slots[server_list_http_slot], nullptr);
  EXPECT_EQ(server_list.phase, server_list_phase::waiting);

  // Once the wait is over the list is fetched again; an unreachable list counts the same way.
  fetch_retry_delay_scale = 0;
  server_list.retry.retry_at = 0;
  unlink(list_file.c_str());
  ASSERT_TRUE(step_until([] { return server_list.retry.failures == 2; }));
  // The log names the cause the search page shows: here the server's answer to the missing list.
  EXPECT_NE(shell_double::log_text().find("the server list from " + nginx_hosts[0] +
                                          " could not be had (the answer 404 Not Found); trying again."),
            std::string::npos)
      << shell_double::log_text();
  write_whole_file(list_file, two_mirror_list("R"));
  publish_directory("R", {0, 1});
  server_list.retry.retry_at = 0;
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(server_list.retry.failures, 0);
}

// The waits of the list and of the directory run on the platform clock: with the test's clock
// standing still nothing is fetched again, however many frames pass, until the clock is moved
// past the wait, which doubles with each failure in a row.
std::atomic<int64_t> fake_now{0};
int64_t fake_clock() { return fake_now.load(); }

class UpdateCheckOnTestClock : public UpdateCheck {
 protected:
  void SetUp() override {
    UpdateCheck::SetUp();
    fake_now = 3000000000;
    platform_set_time_source(fake_clock);
    fetch_retry_delay_scale = 1;
  }
  void TearDown() override {
    platform_set_time_source(nullptr);
    UpdateCheck::TearDown();
  }
  // Steps at most frames frames until stop() holds (far less time than the waits): whether it did.
  template <class F>
  bool within_frames(int frames, F stop) {
    for (int i = 0; i < frames && !stop(); ++i) {
      UTL_download_directory();
      usleep(200);
    }
    return stop();
  }
  // The fetch behind retry, on transfer slot, has failed once: it is not asked again, however
  // many frames pass, until the clock passes the wait of 1 s, then that of 2 s; mend() makes the
  // next attempt work, and the check reads the directory.
  void expect_retries_on_the_clock(const retry_state& retry, int slot, const std::function<void()>& mend) {
    EXPECT_EQ(retry.failures, 1);
    EXPECT_DOUBLE_EQ(retry.seconds_left(), 1.0);
    EXPECT_FALSE(fetches_in(50, slot));
    EXPECT_EQ(retry.failures, 1);
    fake_now += 1000000;
    ASSERT_TRUE(within_frames(1000, [&] { return retry.failures == 2; }));
    EXPECT_DOUBLE_EQ(retry.seconds_left(), 2.0);
    mend();
    fake_now += 1999999;
    EXPECT_FALSE(fetches_in(50, slot));
    fake_now += 1;
    ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_ready; }));
    EXPECT_EQ(retry.failures, 0);
  }
  // Steps n frames and says whether a transfer was started on slot in any of them.
  bool fetches_in(int frames, int slot) {
    for (int i = 0; i < frames; ++i) {
      UTL_download_directory();
      if (http.slots[slot]) return true;
      usleep(200);
    }
    return false;
  }
};

TEST_F(UpdateCheckOnTestClock, TheListIsFetchedAgainOnlyWhenTheClockHasPassedTheWait) {
  write_whole_file(list_file, "<html>sign in first</html>\n");
  ASSERT_TRUE(step_until([] { return server_list.phase == server_list_phase::waiting; }));
  expect_retries_on_the_clock(server_list.retry, server_list_http_slot, [this] {
    write_whole_file(list_file, two_mirror_list("R"));
    publish_directory("R", {0, 1});
  });
}

TEST_F(UpdateCheckOnTestClock, TheDirectoryIsFetchedAgainOnlyWhenTheClockHasPassedTheWait) {
  write_whole_file(list_file, two_mirror_list("R"));  // neither mirror has the release yet
  ASSERT_TRUE(step_until([] { return web_update.directory_retry.failures == 1; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_fetch);
  expect_retries_on_the_clock(web_update.directory_retry, directory_http_slot,
                              [this] { publish_directory("R", {0, 1}); });
}

TEST_F(UpdateCheck, AListWithoutMirrorsFetchesNothingMore) {
  write_whole_file(list_file, "I\n820 x\nSERVERS\nFINAL R\nENDOFLIST\n");
  ASSERT_TRUE(step_until([] { return stg.server_count >= 0; }));
  for (int i = 0; i < 10; ++i) UTL_download_directory();
  EXPECT_EQ(stg.server_count, 0);
  EXPECT_EQ(stg.dir_stage, dir_stage_failed);
  EXPECT_EQ(server_list.phase, server_list_phase::no_mirrors);
  EXPECT_EQ(http.slots[directory_http_slot], nullptr);
  EXPECT_EQ(app_done, 0);
}

// A list whose release line names no folder the mirrors could have (a DEL, an escape sequence,
// a NUL or a lone CR inside the line, a character that breaks lines, bytes that are no UTF-8),
// or that has no release line for this updater at all, ends the check at once: no mirror is
// asked for anything, and nothing is asked again however long the page stays.
TEST_F(UpdateCheck, AListWithoutAUsableReleaseAsksNoMirror) {
  const std::string servers = "SERVER " + nginx_hosts[1] + "\n/" + name + "/\nA|Mirror A\n" + "SERVER " +
                              nginx_hosts[2] + "\n/" + name + "/\nB|Mirror B\nENDOFLIST\n";
  struct row {
    const char* name;
    std::string release_lines;
    int beta;
  } rows[] = {
      {"a DEL after the name", "FINAL Skyrill 9.10r1\x7f\n", 0},
      {"an escape sequence", "FINAL R\x1b[2J\n", 0},
      // A NUL or a lone CR inside the line: the name is not what comes before it.
      {"a NUL inside the name", "FINAL Skyrill 9.10\0r1\n"s, 0},
      {"a lone CR inside the name", "FINAL Skyrill 9.10\rr1\n", 0},
      {"a NUL before junk", "FINAL Skyrill 9.10r0\0junk\n"s, 0},
      // Characters that break lines for some readers, and bytes that are no UTF-8.
      {"a NEL", "FINAL Skyrill 9.10\xc2\x85r1\n", 0},
      {"a LINE SEPARATOR", "FINAL Skyrill 9.10\xe2\x80\xa8r1\n", 0},
      {"a PARAGRAPH SEPARATOR", "FINAL Skyrill 9.10\xe2\x80\xa9r1\n", 0},
      {"a C1 control sequence introducer", "FINAL R\xc2\x9b" "2J\n", 0},
      {"a stray byte", "FINAL Skyrill 9.10\xffr1\n", 0},
      {"an overlong slash", "FINAL ..\xc0\xafR\n", 0},
      {"no release line", "BETA R\n", 0},
      {"a beta name that is no folder, beside a usable final one", "FINAL R\nBETA ../R\n", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_server_list();
    install_name = no_install_name;
    stg.get_beta = r.beta;
    shell_double::reset();
    shell_double::reopen_log();
    http.last_outcome[directory_http_slot] = http_outcome{};
    // Whatever the name could be taken for, the mirrors have it.
    for (const char* release : {"R", "Skyrill 9.10r1", "Skyrill 9.10r1\x7f", "R\x1b[2J", "Not Yet Scanned",
                                "Skyrill 9.10", "Skyrill 9.10r0", "Skyrill 9.10\xc2\x85r1", "Skyrill 9.10\xffr1"})
      publish_directory(release, {0, 1});
    write_whole_file(list_file, "I\n820 x\nSERVERS\n" + r.release_lines + servers);
    ASSERT_TRUE(step_until([] { return stg.server_count >= 0; }));
    bool asked = false;
    for (int i = 0; i < 20 && !asked; ++i) {
      UTL_download_directory();
      asked = http.slots[directory_http_slot] != nullptr;
      usleep(200);
    }
    EXPECT_FALSE(asked) << "a mirror was asked for a directory";
    http.cancel(directory_http_slot);
    EXPECT_EQ(server_list.phase, server_list_phase::no_release);
    EXPECT_EQ(stg.dir_stage, dir_stage_failed);
    EXPECT_EQ(stg.server_count, 0);
    EXPECT_EQ(http.last_outcome[directory_http_slot].kind, http_outcome::none);
    EXPECT_TRUE(sim_info.empty());
    EXPECT_TRUE(shell_double::alerts().empty());
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find("WARNING: the server list names no release this installer can use; no update server is "
                       "asked.\n"),
              std::string::npos)
        << log;
  }
  stg.get_beta = 0;

  // A usable release line is not undone by a later one that names no folder: it leads on.
  reset_server_list();
  install_name = no_install_name;
  stg.dir_stage = dir_stage_fetch;  // as the search page starts again
  write_whole_file(list_file, "I\n820 x\nSERVERS\nFINAL R\nFINAL ..\n" + servers);
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_ready);
  EXPECT_EQ(install_name, "R");
}

// A request the HTTP client will not send is not sent again: the check stops with the reason,
// where a broken connection would be tried again after a wait.
TEST_F(UpdateCheck, AListRequestThatCannotBeSentIsNotSentAgain) {
  write_whole_file(list_file, two_mirror_list("R"));
  server_list_remote_path = "/" + name + "/serverlist9.txt\x7f";
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed; }));
  for (int i = 0; i < 20; ++i) {
    UTL_download_directory();
    ASSERT_EQ(http.slots[server_list_http_slot], nullptr);
  }
  EXPECT_EQ(server_list.phase, server_list_phase::unaskable);
  EXPECT_EQ(server_list.failure.kind, http_outcome::refused_request);
  EXPECT_EQ(server_list.retry.failures, 1);
  EXPECT_EQ(stg.server_count, -1);
}

// A mirror whose requests the HTTP client will not send (its path holds a control character) is
// passed over at once, without the wait a failed fetch earns, and not asked again: the directory
// comes from the other mirror.
TEST_F(UpdateCheck, AMirrorThatCannotBeAskedHandsTheDirectoryToTheOtherAtOnce) {
  write_whole_file(list_file, two_mirror_list("R"));
  publish_directory("R", {0, 1});
  ASSERT_TRUE(step_until([] { return stg.server_count >= 0; }));
  ASSERT_EQ(stg.server_count, 2);
  server_path[0] += "\x1b";
  stg.server_pick = 0;
  web_update_begin();
  stg.dir_stage = dir_stage_fetch;
  fetch_retry_delay_scale = 1000;  // a wait would outlast the test
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_ready);
  EXPECT_EQ(stg.server_pick, 1);
  EXPECT_EQ(web_update.directory_retry.failures, 0);

  // With no mirror that can be asked the check stops, naming why.
  server_path[1] += "\x1b";
  stg.server_pick = 0;
  web_update_begin();
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_failed);
  EXPECT_EQ(http.last_outcome[directory_http_slot].kind, http_outcome::refused_request);
  EXPECT_TRUE(shell_double::alerts().empty());
}

TEST_F(UpdateCheck, ANewerUpdaterEndsTheProgramAtItsPage) {
  write_whole_file(list_file, "I\n820 x\nSERVERS\nFINAL R\nINS_VERSION 20403 https://www.skyrill.example/new/ x\n"
                              "SERVER " + nginx_hosts[1] + "\n/p/\nA|A\nENDOFLIST\n");
  ASSERT_TRUE(step_until([] { return app_done != 0; }));
  EXPECT_EQ(shell_double::urls(), std::vector<std::string>{"https://www.skyrill.example/new/"});
  EXPECT_EQ(server_list.phase, server_list_phase::newer_program);
  EXPECT_EQ(stg.server_count, -1);
  ASSERT_EQ(shell_double::alerts().size(), 1u);

  // A page that is not a web address is not opened.
  reset_server_list();
  app_done = 0;
  shell_double::reset();
  write_whole_file(list_file, "I\n820 x\nSERVERS\nINS_VERSION 20403 file:///etc/passwd x\nENDOFLIST\n");
  ASSERT_TRUE(step_until([] { return app_done != 0; }));
  EXPECT_TRUE(shell_double::urls().empty());
}

// The newer updater's alert is an ordinary one: the shell's own alert returns once it is answered,
// and the page the list names opens after it. A fatal alert would end the program inside the
// alert, before the page. The check runs in a child process with the shell's alert in place of the
// double (its box answered at once) and a page opener of the test's: the child ends with 0 only
// once the page was opened.
TEST_F(UpdateCheck, TheShellsAlertForANewerUpdaterReturnsAndItsPageOpens) {
  // The child shares this test's folders, which the parent removes.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  write_whole_file(list_file, "I\n820 x\nSERVERS\nFINAL R\nINS_VERSION 20403 https://www.skyrill.example/new/ x\n"
                              "SERVER " + nginx_hosts[1] + "\n/p/\nA|A\nENDOFLIST\n");
  diagnostics_folder = work.path();  // the memory report the alert writes once it is answered
  EXPECT_EXIT(
      {
        platform_set_alert_box([](const std::string&, const std::string&) {});
        shell_hooks hooks;
        hooks.alert = shell_alert;
        hooks.open_url = [](std::string url) { std::_Exit(url == "https://www.skyrill.example/new/" ? 0 : 3); };
        install_shell_hooks(hooks);
        step_until([] { return app_done != 0; });
        std::_Exit(4);  // the check ended without opening a page
      },
      testing::ExitedWithCode(0), "");
  diagnostics_folder.clear();
  GTEST_FLAG_SET(death_test_style, style);
}

// A record of the release directory whose fields hold control characters is refused, and the
// log shows the record with them escaped: nothing the mirror wrote starts a line of the log.
TEST_F(UpdateCheck, TheDirectorysFieldsAreLoggedEscaped) {
  write_whole_file(list_file, two_mirror_list("R"));
  const std::string text = "I\n900 x\nINSTALLER\n\nDIR All/\x1b[2J/\n"
                           "FILE 0 0 91001 1 1 0123456789abcdef0123456789abcdef a\x01\x7f.txt\n";
  for (int m : {0, 1}) {
    const std::string folder = nginx_root(nginx_hosts[1 + m]) + name + "/R/";
    make_folders(folder);
    write_directory_archive(text, folder);
  }
  ASSERT_TRUE(step_until([] { return stg.dir_stage == dir_stage_failed || stg.dir_stage == dir_stage_ready; }));
  EXPECT_EQ(stg.dir_stage, dir_stage_failed);
  const std::string log = shell_double::log_text();
  EXPECT_NE(log.find("WARNING: the release directory is damaged or unsafe (unsafe path): "
                     "\"All/\\x1b[2J/a\\x01\\x7f.txt\"; it is not used.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find_first_of("\x1b\x01\x7f"), std::string::npos) << log;
}

// A field of the list that holds control characters (an escape sequence, a vertical tab, a bell)
// is logged with them escaped, in the warning that passes it over.
TEST_F(UpdateCheck, TheListsFieldsAreLoggedEscaped) {
  struct row {
    const char* name;
    const char* record;
    const char* logged;
  } rows[] = {
      {"release name", "FINAL R\x1b[2J\x0bX\n",
       "WARNING: the server list's release name \"R\\x1b[2J\\x0bX\" is not a folder name; passed over.\n"},
      {"installer version", "INS_VERSION 2\x1b[31m https://x.example/ w\n",
       "WARNING: the server list's INS_VERSION \"2\\x1b[31m\" is not a number; passed over.\n"},
      {"installer page", "INS_VERSION 20403 \x1b]0;x\x07 w\n",
       "WARNING: the server list names a web page that is not an http address: \"\\x1b]0;x\\x07\"\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    reset_server_list();
    app_done = 0;
    shell_double::reset();
    shell_double::reopen_log();
    write_whole_file(list_file, std::string("I\n820 x\nSERVERS\n") + r.record + "ENDOFLIST\n");
    ASSERT_TRUE(step_until([] { return stg.server_count >= 0 || app_done != 0; }));
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find(r.logged), std::string::npos) << log;
    EXPECT_EQ(log.find_first_of("\x1b\x0b\x07"), std::string::npos) << log;
  }
  app_done = 0;
}

TEST_F(UpdateCheck, ANewerListFormatAsksForANewInstaller) {
  write_whole_file(list_file, "I\n821 x\nSERVERS\nFINAL R\nENDOFLIST\n");
  ASSERT_TRUE(step_until([] { return app_done != 0; }));
  EXPECT_EQ(stg.format_error, 2);
  EXPECT_EQ(shell_double::urls(), std::vector<std::string>{maker_download_page});
  EXPECT_EQ(server_list.phase, server_list_phase::newer_program);
}

}  // namespace
