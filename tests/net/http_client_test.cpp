// The HTTP client against a scripted raw peer: request bytes on the wire, and the responses and
// faults a real server will not produce.
#include "net/http_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "files/archive_fixtures.h"
#include "platform/event_wait.h"
#include "platform/threads.h"
#include "support/raw_peer.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {
std::atomic<int64_t> fake_now{1000000000};
int64_t fake_clock() { return fake_now.load(); }
void advance_seconds(double s) { fake_now += static_cast<int64_t>(s * 1e6); }

const std::string ok_response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_set_time_source(fake_clock);
    shell_double::reset();
    shell_double::reopen_log();
    for (int i = 0; i < http_slot_count; ++i) http.cancel(i);
    http.proxy_host.clear();
    http.proxy_port_text.clear();
    http.proxy_port = 0;
    http.direct_port = 80;
    gProxyExclude.clear();
  }
  void TearDown() override {
    for (int i = 0; i < http_slot_count; ++i) http.cancel(i);
    platform_set_time_source(nullptr);
  }
  void use_proxy(const raw_peer& peer) {
    http.proxy_host = "127.0.0.1";
    http.proxy_port = peer.port();
  }
  // Polls until the slot reports a result, sleeping a little between passes (about 5 s at most,
  // measured on the real clock; the transfer's own clock stands still).
  int run(int slot, const std::string& server, const std::string& path, const std::string& local,
          uint64_t max_bytes = no_size_bound) {
    for (int i = 0; i < 5000; ++i) {
      int r = http.net_check(slot, server, path, local, max_bytes);
      if (r) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  // Polls a while after the peer has played its script and expects the transfer still running.
  void expect_running(int slot, const std::string& path, const std::string& local) {
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(http.net_check(slot, "s.test", path, local), 0) << "poll " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  temp_tree tree;
};
}  // namespace

// --- The request on the wire -------------------------------------------------------------

TEST_F(HttpClient, RequestBytesDirectAndThroughProxy) {
  const std::string origin_form =
      "GET /x%20y/f.zip HTTP/1.1\r\nConnection: close\r\nHost: localhost\r\n"
      "User-agent: Installer-APL/10r1\r\n\r\n";
  const std::string absolute_form =
      "GET http://localhost/x%20y/f.zip HTTP/1.1\r\nConnection: close\r\nHost: localhost\r\n"
      "User-agent: Installer-APL/10r1\r\n\r\n";
  struct row {
    const char* name;
    bool proxy_host, proxy_port;
    const char* exclude;
    bool via_proxy;
  } rows[] = {
      {"no proxy", false, false, nullptr, false},
      {"proxy", true, true, nullptr, true},
      {"proxy host without port", true, false, nullptr, false},
      {"proxy port without host", false, true, nullptr, false},
      {"excluded suffix", true, true, "host", false},
      {"suffix of another host", true, true, "xlocalhost", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    raw_peer direct({peer::send(ok_response)});
    raw_peer proxy({peer::send(ok_response)});
    http.direct_port = direct.port();
    http.proxy_host = r.proxy_host ? "127.0.0.1" : "";
    http.proxy_port = r.proxy_port ? proxy.port() : 0;
    gProxyExclude.clear();
    if (r.exclude) gProxyExclude.push_back(r.exclude);

    std::string local = tree.path() + "f.zip";
    EXPECT_EQ(run(2, "localhost", "/x y/f.zip", local), 1);
    EXPECT_EQ(read_whole_file(local), "ok");
    raw_peer& used = r.via_proxy ? proxy : direct;
    raw_peer& unused = r.via_proxy ? direct : proxy;
    EXPECT_EQ(used.request(), r.via_proxy ? absolute_form : origin_form);
    EXPECT_EQ(unused.connections(), 0u);
  }
}

TEST_F(HttpClient, RequestTargetIsPercentEncoded) {
  raw_peer peer({peer::send(ok_response)});
  use_proxy(peer);
  EXPECT_EQ(run(0, "s.test", "/a b/#?%+\xc3\xa9/~x-y_z.0.zip", tree.path() + "f"), 1);
  std::string req = peer.request();
  EXPECT_EQ(req.substr(0, req.find("\r\n")),
            "GET http://s.test/a%20b/%23%3F%25%2B%C3%A9/~x-y_z.0.zip HTTP/1.1");
}

TEST_F(HttpClient, ControlCharactersAreNeverSent) {
  raw_peer peer({peer::send(ok_response)});
  use_proxy(peer);
  const char* paths[] = {"/a\r\nX-Injected: 1\r\n\r\n", "/tab\there", "/nul\x7f"};
  for (const char* p : paths) {
    EXPECT_EQ(run(0, "s.test", p, tree.path() + "f"), 2) << p;
  }
  EXPECT_EQ(run(0, "s.test\r\nX: y", "/f", tree.path() + "f"), 2);
  EXPECT_EQ(peer.connections(), 0u);
  EXPECT_NE(shell_double::log_text().find("   GetOSErr   =" + std::to_string(EINVAL)),
            std::string::npos);
  EXPECT_FALSE(path_exists(tree.path() + "f"));
}

// --- Responses -------------------------------------------------------------------------------

// Each response run twice: into no file, and into a file already there. A whole answer replaces
// it; a failed transfer leaves no part of a file: the file it opened for the body (created, or
// emptied) goes, and one it never opened (the failure came before the body) stays as it was.
TEST_F(HttpClient, ResponseTable) {
  const std::string big_header(70000, 'a');
  std::string many_lines;
  for (int i = 0; i < 3000; ++i) many_lines += "X-Line-" + std::to_string(i) + ": 0123456789abcdef\r\n";
  struct row {
    const char* name;
    std::vector<peer_action> script;
    int result;
    const char* file;        // a whole answer's body, as the file holds it
    bool opened;             // the transfer opened the local file for the body
    const char* log;         // a text the log must hold; "" when no report is expected
    uint64_t max_bytes = no_size_bound;  // what the caller takes
  } rows[] = {
      {"200 with length", {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")},
       1, "hello", true, ""},
      {"length 0", {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), peer::hold()},
       1, "", true, ""},
      {"404 with body",
       {peer::send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope")}, 2, nullptr, true,
       "   IsComplete =1\n   IsErr      =0\n   GetStat    =3\n   GetOSErr   =20009\n"
       "   response   =Not Found (#404)\n\n"},
      {"1xx then 200 in one segment",
       {peer::send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"),
        peer::hold()},
       1, "hi", true, ""},
      {"1xx then 200 later",
       {peer::send("HTTP/1.1 100 Continue\r\nContent-Length: 99\r\n\r\n"), peer::pause(30),
        peer::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"), peer::hold()},
       1, "hi", true, ""},
      {"body in small pieces",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Le"), peer::pause(20),
        peer::send("ngth: 6\r\n\r\nab"), peer::pause(20), peer::send("cd"), peer::pause(20),
        peer::send("ef")},
       1, "abcdef", true, ""},
      {"lower-case header names",
       {peer::send("HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc"), peer::hold()}, 1, "abc",
       true, ""},
      {"duplicate header keeps its first value",
       {peer::send("HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 3\r\nx-a: 2\r\n"
                   "CONTENT-LENGTH: 3\r\n\r\nabc")},
       1, "abc", true, ""},
      {"conflicting lengths",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd")}, 2,
       nullptr, false, "conflicting Content-Length"},
      {"chunked body",
       {peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
        peer::hold()},
       2, nullptr, false, "unsupported Transfer-Encoding: chunked"},
      {"no length", {peer::send("HTTP/1.1 200 OK\r\n\r\nabc")}, 2, nullptr, false,
       "response without Content-Length"},
      {"unreadable length",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\nabc")}, 2, nullptr, false,
       "unreadable Content-Length"},
      {"negative length", {peer::send("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n")}, 2,
       nullptr, false, "unreadable Content-Length"},
      {"overflowing length",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nx")}, 2,
       nullptr, false, "unreadable Content-Length"},
      {"close before the length",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"), peer::close(),
        peer::hold()},
       2, nullptr, true, "closed before the announced length"},
      {"reset during the body",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"), peer::pause(30),
        peer::reset()},
       2, nullptr, true, "   IsComplete =0\n"},
      // Nothing past the announced length is written.
      {"longer body than announced",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef")}, 2, nullptr, true,
       "failed: longer body than announced\n"},
      {"longer body than announced, in a later piece",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab"), peer::pause(20),
        peer::send("cde" + std::string(300000, 'x')), peer::hold()},
       2, nullptr, true, "failed: longer body than announced\n"},
      // A length above what the caller takes is refused before the file is opened.
      {"length over the caller's bound",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef")}, 2, nullptr, false,
       "failed: the answer announces 6 bytes, more than the 5 expected\n", 5},
      {"length at the caller's bound",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde")}, 1, "abcde", true, "", 5},
      {"a body past the caller's bound and its length",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc"), peer::pause(20),
        peer::send("de" + std::string(300000, 'x')), peer::hold()},
       2, nullptr, true, "failed: longer body than announced\n", 5},
      // A status line with its reason empty, or without the blank before it, and lines ended by a
      // bare LF, are all HTTP/1.1 a recipient reads.
      {"an empty reason", {peer::send("HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok"), peer::hold()}, 1, "ok",
       true, ""},
      {"no blank after the code", {peer::send("HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok"), peer::hold()}, 1,
       "ok", true, ""},
      {"LF-only lines, then close",
       {peer::send("HTTP/1.1 200 OK\nContent-Length: 2\n\nok"), peer::close(), peer::hold()}, 1, "ok", true, ""},
      {"LF-only lines after an interim block",
       {peer::send("HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\r\nContent-Length: 3\n\r\nx\r\n"), peer::hold()}, 1,
       "x\r\n", true, ""},
      // Anything else where a status line belongs is an answer this client does not read, said
      // so in the log at once, whether or not a line end ever comes.
      {"a status code that is not three digits",
       {peer::send("HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\nok"), peer::hold()}, 2, nullptr, false,
       "failed: no HTTP/1.x status line where the answer begins: \"HTTP/1.1 2x"},
      {"a code out of range", {peer::send("HTTP/1.1 000 OK\r\nContent-Length: 0\r\n\r\n"), peer::hold()}, 2,
       nullptr, false, "failed: no HTTP/1.x status line where the answer begins: \"HTTP/1.1 000 OK\"\n"},
      {"another version", {peer::send("HTTP/2.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), peer::hold()}, 2,
       nullptr, false, "failed: no HTTP/1.x status line where the answer begins: \"HTTP/2"},
      {"a first line that is not HTTP",
       {peer::send("ICY 200 OK\r\nContent-Length: 2\r\n\r\nok"), peer::hold()}, 2, nullptr, false,
       "failed: no HTTP/1.x status line where the answer begins: \"I"},
      {"no status line at all (HTTP/0.9)", {peer::send("<html>hello</html>"), peer::close(), peer::hold()}, 2,
       nullptr, false, "failed: no HTTP/1.x status line where the answer begins: \"<"},
      {"a reason glued to the code", {peer::send("HTTP/1.1 200OK\r\nContent-Length: 2\r\n\r\nok"), peer::hold()},
       2, nullptr, false, "failed: no HTTP/1.x status line where the answer begins: \"HTTP/1.1 200O"},
      {"an interim block followed by no status line",
       {peer::send("HTTP/1.1 100 Continue\r\n\r\nContent-Length: 2\r\n\r\nok"), peer::hold()}, 2, nullptr,
       false, "failed: no HTTP/1.x status line where the answer begins: \"Content-Length: 2\"\n"},
      {"close before any response", {peer::close(), peer::hold()}, 2, nullptr, false,
       "closed before the response headers"},
      {"header block over 64 KB",
       {peer::send("HTTP/1.1 200 OK\r\nX-Big: " + big_header + "\r\n\r\n"), peer::hold()}, 2,
       nullptr, false, "larger than 64 KB"},
      {"many header lines over 64 KB",
       {peer::send("HTTP/1.1 200 OK\r\n" + many_lines + "Content-Length: 2\r\n\r\nok"),
        peer::hold()},
       2, nullptr, false, "larger than 64 KB"},
      {"500", {peer::send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1\r\n\r\nx")}, 2,
       nullptr, true, "   response   =Internal Server Error (#500)\n\n"},
      {"redirect is not followed",
       {peer::send("HTTP/1.1 301 Moved Permanently\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n")},
       2, nullptr, true, "(#301)"},
  };
  for (row& r : rows) {
    raw_peer peer(r.script);  // the script answers each connection
    use_proxy(peer);
    for (const bool file_before : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (file_before ? ", into a file already there" : ""));
      shell_double::reopen_log();
      std::string local = tree.path() + "out.bin";
      remove(local.c_str());
      if (file_before) write_whole_file(local, "there before");
      EXPECT_EQ(run(3, "s.test", "/f.bin", local, r.max_bytes), r.result);
      if (r.result == 1) {
        EXPECT_EQ(read_whole_file(local), r.file);
      } else if (file_before && !r.opened) {
        EXPECT_EQ(read_whole_file(local), "there before");
      } else {
        EXPECT_FALSE(path_exists(local)) << read_whole_file(local);
      }
      std::string log = shell_double::log_text();
      if (*r.log) {
        EXPECT_NE(log.find(r.log), std::string::npos) << log;
        EXPECT_NE(log.find("HTTP Error for " + local + "\n   server     =s.test\n"
                           "   file       =/f.bin\n"),
                  std::string::npos)
            << log;
      } else {
        EXPECT_EQ(log, "");
      }
    }
  }
}

// What a server says goes into the log with its control characters escaped: a status line or a
// header that holds a line break, a lone CR, an escape sequence or a NUL writes no line of its
// own, and the log stays plain text.
TEST_F(HttpClient, TheServersWordsAreLoggedEscaped) {
  using namespace std::string_literals;
  struct row {
    const char* name;
    std::string response;
    const char* logged;  // the log's line that carries the server's words
  } rows[] = {
      {"status line", "HTTP/1.1 404 Gone\rWARNING: forged line\x1b[2J\0!\r\nContent-Length: 0\r\n\r\n"s,
       "   response   =Gone\\rWARNING: forged line\\x1b[2J\\0! (#404)\n"},
      {"what stands for a status line", "\x1b[2J\rWARNING: forged line\0\r\n\r\n"s,
       "failed: no HTTP/1.x status line where the answer begins: \"\\x1b"},
      {"header value", "HTTP/1.1 200 OK\r\nTransfer-Encoding: x\x1b[2JWARNING: forged line\0\r\n\r\n"s,
       "failed: unsupported Transfer-Encoding: x\\x1b[2JWARNING: forged line\\0\n"},
      {"lone CR", "HTTP/1.1 200 OK\r\nContent-Length: 12\rWARNING: forged line\r\n\r\n"s,
       "failed: unreadable Content-Length: 12\\rWARNING: forged line\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    raw_peer peer({peer::send(r.response)});
    use_proxy(peer);
    shell_double::reopen_log();
    EXPECT_EQ(run(3, "s.test", "/f.bin", tree.path() + "out.bin"), 2);
    const std::string log = shell_double::log_text();
    EXPECT_NE(log.find(r.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("\nWARNING: forged"), std::string::npos) << log;
    EXPECT_EQ(log.find_first_of("\r\x1b"s + '\0'), std::string::npos) << log;
  }
}

// The body replaces whatever the local file held (a longer old file leaves no tail, an empty one
// is taken as it is), and one poll never takes more than its byte budget, however much the
// server has sent: a frame's pass over the transfers stays short.
TEST_F(HttpClient, TheLocalFileIsReplacedWholeInBoundedPolls) {
  std::string body(3 * http_receive_size + 17, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 4096);
  struct row {
    const char* name;
    bool exists;      // a local file is there before
    size_t old_size;  // of that many bytes
  } rows[] = {{"no file before", false, 0},
              {"an empty file", true, 0},
              {"a longer file", true, body.size() + 5000}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    raw_peer peer({peer::send(head + body), peer::hold()});
    use_proxy(peer);
    const std::string local = tree.path() + "replaced.bin";
    remove(local.c_str());
    if (r.exists) write_whole_file(local, std::string(r.old_size, 'z'));
    int result = 0;
    int64_t seen = 0, largest_poll = 0;
    for (int i = 0; i < 5000 && result == 0; ++i) {
      result = http.net_check(2, "s.test", "/f", local);
      const int64_t now = result == 0 && http.slots[2] ? http.slots[2]->bytes_written
                                                       : static_cast<int64_t>(body.size());
      largest_poll = std::max(largest_poll, now - seen);
      seen = now;
      if (result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result, 1);
    EXPECT_LE(largest_poll, static_cast<int64_t>(http_receive_size));
    EXPECT_TRUE(read_whole_file(local) == body) << read_whole_file(local).size() << " bytes";
  }
}

// The idle rule runs on the injected clock: a stalled transfer is given up after 30 s without
// progress, with no report, and a transfer that keeps receiving never times out. The part of the
// body a stalled transfer wrote goes with it; a file it never opened stays.
TEST_F(HttpClient, IdleRule) {
  struct row {
    const char* name;
    std::vector<peer_action> script;
    bool opened;  // the transfer opened the local file for the body
  } rows[] = {
      {"stalled in the body",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"), peer::hold()}, true},
      // (Lines ended by LF alone, and a status line without a reason, are read: see ResponseTable.)
      {"a header block not ended", {peer::send("HTTP/1.1 200 OK\nContent-Length: 2\n"), peer::hold()}, false},
      {"a status line not ended, that may yet be one", {peer::send("HTTP/1.1 200"), peer::hold()}, false},
      {"no response", {peer::hold()}, false},
  };
  for (row& r : rows) {
    SCOPED_TRACE(r.name);
    shell_double::reopen_log();
    raw_peer peer(r.script);
    use_proxy(peer);
    std::string local = tree.path() + "idle.bin";
    write_whole_file(local, "there before");
    ASSERT_EQ(http.net_check(1, "s.test", "/f", local), 0);
    ASSERT_TRUE(peer.wait_script_done());
    expect_running(1, "/f", local);
    advance_seconds(29.5);
    EXPECT_EQ(http.net_check(1, "s.test", "/f", local), 0);
    advance_seconds(1.0);
    EXPECT_EQ(http.net_check(1, "s.test", "/f", local), 2);
    EXPECT_EQ(shell_double::log_text(), "");
    EXPECT_EQ(http.percent_done(1), 0);
    if (r.opened) {
      EXPECT_FALSE(path_exists(local)) << read_whole_file(local);
    } else {
      EXPECT_EQ(read_whole_file(local), "there before");
    }
  }
}

// Each piece arrives 20 s after the one before (well inside the idle limit, but three gaps
// together are well beyond it), and each is large enough to keep the transfer above the rate
// floor.
TEST_F(HttpClient, ProgressRestartsTheIdleClock) {
  const std::string piece(32768, 'p');
  raw_peer peer({peer::send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(4 * piece.size()) +
                            "\r\n\r\n" + piece),
                 peer::gate(), peer::send(piece), peer::gate(), peer::send(piece),
                 peer::gate(), peer::send(piece)});
  use_proxy(peer);
  std::string local = tree.path() + "slow.bin";
  int r = 0;
  int64_t pieces_in = 1;
  for (int i = 0; i < 5000 && r == 0; ++i) {
    r = http.net_check(0, "s.test", "/f", local);
    // Once a whole piece is in, the next is sent 20 s later on the transfer's clock.
    if (r == 0 && http.slots[0] && http.slots[0]->bytes_written == pieces_in * static_cast<int64_t>(piece.size())) {
      advance_seconds(20);
      ASSERT_EQ(http.net_check(0, "s.test", "/f", local), 0) << "piece " << pieces_in;
      ++pieces_in;
      peer.open_gate();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pieces_in, 4);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(read_whole_file(local), piece + piece + piece + piece);
}

// A mirror that sends half a file and then drips keeps resetting the idle clock; the rate
// floor (1 KB/s over 30 s) gives up on it, while a slow but steady mirror finishes.
TEST_F(HttpClient, RateFloor) {
  struct row {
    const char* name;
    size_t drip_bytes;
    double seconds_per_drip;
    int drips;
    int want;
  } rows[] = {
      {"a byte every five seconds fails", 1, 5.0, 30, 2},
      {"two kilobytes a second finishes", 2048, 1.0, 45, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    shell_double::reopen_log();
    const std::string half(50000, 'h'), drip(r.drip_bytes, 'd');
    std::vector<peer_action> script{peer::send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                               std::to_string(half.size() + r.drips * drip.size()) +
                                               "\r\n\r\n" + half)};
    for (int i = 0; i < r.drips; ++i) {
      script.push_back(peer::gate());
      script.push_back(peer::send(drip));
    }
    script.push_back(peer::hold());
    raw_peer peer(script);
    use_proxy(peer);
    std::string local = tree.path() + "drip.bin";
    int result = 0;
    int64_t seen = 0;
    int drips_in = 0;
    for (int i = 0; i < 20000 && result == 0; ++i) {
      result = http.net_check(2, "s.test", "/f", local);
      if (result == 0 && http.slots[2]) seen = http.slots[2]->bytes_written;
      // Each drip is sent once the one before is wholly in, the drip interval later on the
      // transfer's clock.
      if (result == 0 && seen == static_cast<int64_t>(half.size() + drips_in * drip.size())) {
        if (drips_in > 0) advance_seconds(r.seconds_per_drip);
        if (drips_in++ < r.drips) peer.open_gate();
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_EQ(result, r.want);
    if (r.want == 2) {
      EXPECT_NE(shell_double::log_text().find("is too slow"), std::string::npos) << shell_double::log_text();
      EXPECT_LT(seen, static_cast<int64_t>(half.size() + r.drips * drip.size()));
    }
  }
}

TEST_F(HttpClient, PercentDone) {
  raw_peer peer({peer::gate(), peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
                 peer::hold()});
  use_proxy(peer);
  std::string local = tree.path() + "half.bin";
  EXPECT_EQ(http.percent_done(4), 0);
  ASSERT_EQ(http.net_check(4, "s.test", "/f", local), 0);
  EXPECT_EQ(http.percent_done(4), -1);
  peer.open_gate();
  for (int i = 0; i < 5000 && http.percent_done(4) != 50; ++i) {
    ASSERT_EQ(http.net_check(4, "s.test", "/f", local), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(http.percent_done(4), 50);

  // Lengths beyond 32 bits are read whole.
  raw_peer huge({peer::send("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nhello"),
                 peer::hold()});
  use_proxy(huge);
  http.cancel(4);
  for (int i = 0; i < 5000 && (!http.slots[4] || http.slots[4]->bytes_written < 5); ++i) {
    ASSERT_EQ(http.net_check(4, "s.test", "/huge", local), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(http.slots[4], nullptr);
  EXPECT_EQ(http.slots[4]->content_length, 5000000000LL);
  EXPECT_EQ(http.percent_done(4), 0);
}

// --- Failures before any response ------------------------------------------------------------

TEST_F(HttpClient, RefusedConnection) {
  unsigned short closed_port;
  {
    raw_peer gone({});
    closed_port = gone.port();
  }
  http.proxy_host = "127.0.0.1";
  http.proxy_port = closed_port;
  EXPECT_EQ(run(0, "s.test", "/f", tree.path() + "f"), 2);
  std::string log = shell_double::log_text();
  EXPECT_NE(log.find("   GetOSErr   =" + std::to_string(ECONNREFUSED) + "\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("   response   = (#-1)\n"), std::string::npos) << log;
}

TEST_F(HttpClient, UnknownHost) {
  EXPECT_EQ(http.net_check(0, "no-such-host.invalid", "/f", tree.path() + "f"), 2);
  std::string log = shell_double::log_text();
  EXPECT_NE(log.find("Translated server no-such-host.invalid to IP addy: 0.0.0.0 and port = 80\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("   IsErr      =1\n   GetStat    =0\n   GetOSErr   =20011\n"),
            std::string::npos)
      << log;
}

// How each transfer ended stays with its slot after the slot is freed, for a page to say why a
// fetch failed: where the connection went, the kind of failure and the server's status (its
// text printable ASCII only, and short).
TEST_F(HttpClient, TheLastOutcomeSaysHowATransferEnded) {
  const std::string long_reason = "Not \x01" "Found\x7f " + std::string(200, 'x') + " \xC3\xA9";
  // A header line that never ends, sent in pieces: four times the bound on the header block.
  std::vector<peer_action> endless_header_line = {peer::send("HTTP/1.1 200 OK\r\nX-Note: ")};
  for (int i = 0; i < 64; ++i) {
    endless_header_line.push_back(peer::send(std::string(4096, 'x')));
    endless_header_line.push_back(peer::pause(2));
  }
  endless_header_line.push_back(peer::hold());
  struct row {
    const char* name;
    std::vector<peer_action> script;
    const char* local;  // below the test's folder
    http_outcome::kind_t kind;
    int status;
    std::string status_text;
    uint64_t max_bytes = no_size_bound;
    int os_error = 0;  // the system's reason a local file could not be made or written
  } rows[] = {
      {"whole file", {peer::send(ok_response)}, "f", http_outcome::done, 200, "OK"},
      {"error page", {peer::send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope")}, "f",
       http_outcome::http_error, 404, "Not Found"},
      {"error without a length", {peer::send("HTTP/1.1 502 Bad Gateway\r\n\r\nx")}, "f", http_outcome::http_error,
       502, "Bad Gateway"},
      {"hostile reason", {peer::send("HTTP/1.1 403 " + long_reason + "\r\nContent-Length: 0\r\n\r\n")}, "f",
       http_outcome::http_error, 403, "Not Found " + std::string(70, 'x')},
      {"closed before any response", {peer::close(), peer::hold()}, "f", http_outcome::cut_off, 0, ""},
      {"local file", {peer::send(ok_response)}, "missing-folder/f", http_outcome::local_file, 200, "OK",
       no_size_bound, ENOENT},
      {"more than the caller takes", {peer::send(ok_response)}, "f", http_outcome::too_large, 200, "OK", 1},
      // An error page is an error page, whatever its length.
      {"error page over the bound", {peer::send("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope")},
       "f", http_outcome::http_error, 404, "Not Found", 1},
      // An answer this client will not read is not a connection that broke: the page says so.
      {"a framing it does not read",
       {peer::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"), peer::hold()}, "f",
       http_outcome::refused_reply, 200, "OK"},
      {"no length", {peer::send("HTTP/1.1 200 OK\r\n\r\nabc"), peer::hold()}, "f", http_outcome::refused_reply, 200,
       "OK"},
      {"conflicting lengths",
       {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc"), peer::hold()}, "f",
       http_outcome::refused_reply, 200, "OK"},
      {"a header block past its bound",
       {peer::send("HTTP/1.1 200 OK\r\nX: " + std::string(http_header_limit, 'x') + "\r\n"), peer::hold()}, "f",
       http_outcome::refused_reply, 200, "OK"},
      // A header line that never ends, its bytes still coming: refused once it passes the bound,
      // not kept growing until the peer stops.
      {"a header line without an end past the bound", endless_header_line, "f", http_outcome::refused_reply, 200,
       "OK"},
      {"a body longer than announced", {peer::send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcd"), peer::hold()},
       "f", http_outcome::refused_reply, 200, "OK"},
      {"an empty reason", {peer::send("HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok")}, "f", http_outcome::done, 200,
       ""},
      // No status line where one belongs is no broken connection, even when the peer then hangs
      // up.
      {"garbage for a status line", {peer::send("HTTP/1.1 OK\r\n\r\n"), peer::hold()}, "f",
       http_outcome::refused_reply, 0, ""},
      {"no status line (HTTP/0.9)", {peer::send("<html>hello</html>"), peer::close(), peer::hold()}, "f",
       http_outcome::refused_reply, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    raw_peer peer(r.script);
    use_proxy(peer);
    EXPECT_NE(run(4, "s.test", "/f", tree.path() + r.local, r.max_bytes), 0) << "the transfer did not end";
    const http_outcome& o = http.last_outcome[4];
    EXPECT_EQ(o.kind, r.kind);
    EXPECT_EQ(o.status_code, r.status);
    EXPECT_EQ(o.status_text, r.status_text);
    EXPECT_EQ(o.os_error, r.os_error);
    EXPECT_EQ(o.server, "s.test");
    EXPECT_EQ(o.contacted, "127.0.0.1");
    EXPECT_EQ(o.port, peer.port());
    EXPECT_TRUE(o.via_proxy);
  }

  // A request it will not send: nothing is sent, and the outcome says so, not that a connection
  // broke.
  {
    raw_peer unasked({peer::send(ok_response)});
    use_proxy(unasked);
    run(4, "s.test", "/f\x7f", tree.path() + "f");
    EXPECT_EQ(http.last_outcome[4].kind, http_outcome::refused_request);
    EXPECT_EQ(http.last_outcome[4].server, "s.test");
    EXPECT_EQ(unasked.connections(), 0u);
  }

  // Nothing listens on the proxy's port.
  unsigned short closed_port;
  {
    raw_peer gone({});
    closed_port = gone.port();
  }
  http.proxy_port = closed_port;
  run(4, "s.test", "/f", tree.path() + "f");
  EXPECT_EQ(http.last_outcome[4].kind, http_outcome::no_connection);
  EXPECT_EQ(http.last_outcome[4].port, closed_port);

  // A host that cannot be looked up, reached directly.
  http.proxy_port = 0;
  run(4, "no-such-host.invalid", "/f", tree.path() + "f");
  EXPECT_EQ(http.last_outcome[4].kind, http_outcome::no_host);
  EXPECT_EQ(http.last_outcome[4].contacted, "no-such-host.invalid");
  EXPECT_FALSE(http.last_outcome[4].via_proxy);

  // A server that never answers.
  raw_peer silent({peer::hold()});
  use_proxy(silent);
  ASSERT_EQ(http.net_check(4, "s.test", "/f", tree.path() + "f"), 0);
  advance_seconds(31);
  EXPECT_EQ(http.net_check(4, "s.test", "/f", tree.path() + "f"), 2);
  EXPECT_EQ(http.last_outcome[4].kind, http_outcome::stalled);
}

TEST_F(HttpClient, UncreatableLocalFile) {
  raw_peer peer({peer::send(ok_response)});
  use_proxy(peer);
  EXPECT_EQ(run(0, "s.test", "/f", tree.path() + "missing-folder/f"), 2);
  EXPECT_NE(shell_double::log_text().find("   GetOSErr   =" + std::to_string(ENOENT) + "\n"),
            std::string::npos);
}

// A body that cannot be written whole (its volume is full) leaves no part behind, and the volume
// has its room back; something at the local name that is not a regular file (here a device
// node that discards what it is given) is written to but never removed.
TEST_F(HttpClient, AFailedTransferRemovesOnlyARegularFileItOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "a small volume and a device node need root";
  small_tmpfs volume(tree.path() + "small/", "64k");
  if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string device = tree.path() + "null";
  const int probe = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? open(device.c_str(), O_WRONLY) : -1;
  if (probe < 0) GTEST_SKIP() << "no device node can be used here";
  close(probe);
  const std::string body(200000, 'b');
  struct row {
    const char* name;
    std::string response;
    std::string local;
    http_outcome::kind_t kind;
  } rows[] = {
      {"a full volume", "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + body, tree.path() + "small/f",
       http_outcome::local_file},
      {"a device", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", device, http_outcome::http_error},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    raw_peer peer({peer::send(r.response), peer::hold()});
    use_proxy(peer);
    EXPECT_EQ(run(4, "s.test", "/f", r.local), 2);
    EXPECT_EQ(http.last_outcome[4].kind, r.kind);
    EXPECT_EQ(http.last_outcome[4].os_error, r.kind == http_outcome::local_file ? ENOSPC : 0);
  }
  EXPECT_FALSE(path_exists(tree.path() + "small/f"));
  struct statvfs room;
  ASSERT_EQ(statvfs((tree.path() + "small/").c_str(), &room), 0);
  EXPECT_EQ(room.f_bfree, room.f_blocks);
  struct stat node;
  ASSERT_EQ(lstat(device.c_str(), &node), 0);
  EXPECT_TRUE(S_ISCHR(node.st_mode));
}

TEST_F(HttpClient, EmptyLocalPathSucceedsOnlyForAnEmptyBody) {
  raw_peer empty({peer::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
  use_proxy(empty);
  EXPECT_EQ(run(0, "s.test", "/f", ""), 1);
  raw_peer full({peer::send(ok_response)});
  use_proxy(full);
  EXPECT_EQ(run(0, "s.test", "/f", ""), 2);
}

// --- Slots -----------------------------------------------------------------------------------

TEST_F(HttpClient, CancelAndRestartOfASlot) {
  // Every connection sends half its file and waits for the gate before the rest.
  raw_peer peer({peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"), peer::gate(),
                 peer::send("world")});
  use_proxy(peer);
  std::string a = tree.path() + "a.bin", b = tree.path() + "b.bin";

  // Moving a busy slot to another file restarts it: b gets b's bytes, and a's part goes with the
  // transfer that was stopped.
  for (int i = 0; i < 5000 && http.percent_done(5) != 50; ++i) {
    ASSERT_EQ(http.net_check(5, "s.test", "/a", a), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(http.percent_done(5), 50);
  ASSERT_EQ(http.net_check(5, "s.test", "/b", b), 0);
  peer.open_gate();  // the first connection is closed by now; its rest goes nowhere
  EXPECT_EQ(run(5, "s.test", "/b", b), 1);
  EXPECT_EQ(read_whole_file(b), "helloworld");
  EXPECT_FALSE(path_exists(a)) << read_whole_file(a);
  ASSERT_EQ(peer.connections(), 2u);
  EXPECT_EQ(peer.request(1).substr(0, 24), "GET http://s.test/b HTTP");

  // Each argument counts: the same path to another local file, and another server, restart too,
  // each on a connection of its own. (With the gate open, a restart may end within its first
  // check: what counts is the new connection and the file it fills.)
  EXPECT_EQ(run(5, "s.test", "/b", a), 1);
  EXPECT_EQ(read_whole_file(a), "helloworld");
  EXPECT_EQ(peer.connections(), 3u);
  write_whole_file(a, "");
  EXPECT_EQ(run(5, "t.test", "/b", a), 1);
  EXPECT_EQ(read_whole_file(a), "helloworld");
  ASSERT_EQ(peer.connections(), 4u);
  EXPECT_EQ(peer.request(3).substr(0, 24), "GET http://t.test/b HTTP");

  // An explicit cancel frees a busy slot at once and closes the connection (this peer's second
  // gate is never opened). One before the answer leaves the local file as it was; one part way
  // through the body removes the part.
  raw_peer held({peer::gate(), peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"),
                 peer::gate(), peer::send("world")});
  use_proxy(held);
  ASSERT_EQ(http.net_check(5, "s.test", "/c", b), 0);
  http.cancel(5);
  EXPECT_EQ(http.slots[5], nullptr);
  EXPECT_EQ(read_whole_file(b), "helloworld");
  held.open_gate();
  for (int i = 0; i < 5000 && http.percent_done(5) != 50; ++i) {
    ASSERT_EQ(http.net_check(5, "s.test", "/c", b), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(http.percent_done(5), 50);
  http.cancel(5);
  EXPECT_EQ(http.percent_done(5), 0);
  EXPECT_EQ(http.slots[5], nullptr);
  EXPECT_FALSE(path_exists(b)) << read_whole_file(b);

  // Only the file the transfer opened goes: one made afresh at its name meanwhile (as the
  // scheduler makes each fetch's archive anew) is another's, and stays.
  raw_peer again({peer::send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"), peer::gate(),
                  peer::send("world")});
  use_proxy(again);
  for (int i = 0; i < 5000 && http.percent_done(5) != 50; ++i) {
    ASSERT_EQ(http.net_check(5, "s.test", "/d", b), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(http.percent_done(5), 50);
  ASSERT_EQ(unlink(b.c_str()), 0);
  write_whole_file(b, "made afresh");
  http.cancel(5);
  EXPECT_EQ(read_whole_file(b), "made afresh");
}

TEST_F(HttpClient, SlotsRunSideBySide) {
  raw_peer peer({peer::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n"), peer::pause(50),
                 peer::send("ok")});
  use_proxy(peer);
  int result[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 5000; ++i) {
    bool all = true;
    for (int s = 0; s < http_slot_count; ++s) {
      if (!result[s])
        result[s] = http.net_check(s, "s.test", "/" + std::to_string(s),
                                   tree.path() + std::to_string(s));
      all = all && result[s];
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int s = 0; s < http_slot_count; ++s) {
    EXPECT_EQ(result[s], 1) << s;
    EXPECT_EQ(read_whole_file(tree.path() + std::to_string(s)), "ok");
  }
}

// --- Waking the frame loop ------------------------------------------------------------------

namespace {
// One frame's wait, with the bounds that tell "woken" from "ran its time-out" on a loaded host.
bool frame_wait_woken(int timeout_ms) {
  auto start = std::chrono::steady_clock::now();
  bool woken = platform_wait_for_events(timeout_ms);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(5));
  if (!woken) {
    EXPECT_GE(took, std::chrono::milliseconds(timeout_ms * 3 / 4));
  }
  return woken;
}
}  // namespace

// A polled transfer marks its socket for the frame's wait: each frame starts as soon as the
// connection is up or the server answers, and a finished transfer marks nothing.
TEST_F(HttpClient, RunningTransferWakesTheFrameWait) {
  platform_wait_for_events(0);  // marks left by earlier polls without a wait
  raw_peer peer({peer::pause(300), peer::send(ok_response)});
  use_proxy(peer);
  std::string local = tree.path() + "f";
  int result = 0, frames = 0;
  for (; frames < 20; ++frames) {
    result = http.net_check(0, "s.test", "/f", local);
    if (result) break;
    EXPECT_TRUE(frame_wait_woken(10000)) << "frame " << frames;
  }
  EXPECT_EQ(result, 1);
  EXPECT_LT(frames, 20);
  EXPECT_EQ(read_whole_file(local), "ok");
  EXPECT_FALSE(frame_wait_woken(200));
}

// While the request is out and the server is silent there is nothing to do: the socket must be
// watched for reading only, or every frame would wake at once and spin.
TEST_F(HttpClient, SilentServerLetsTheFrameWaitRunOut) {
  platform_wait_for_events(0);
  raw_peer peer({peer::hold()});
  use_proxy(peer);
  std::string local = tree.path() + "f";
  auto request_sent = [] {
    return http.slots[0] && http.slots[0]->state == down_class::phase::awaiting_headers;
  };
  for (int i = 0; i < 5000 && !request_sent(); ++i) {
    ASSERT_EQ(http.net_check(0, "s.test", "/f", local), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(request_sent());
  ASSERT_FALSE(peer.request(0).empty());
  ASSERT_EQ(http.net_check(0, "s.test", "/f", local), 0);
  EXPECT_FALSE(frame_wait_woken(200));
  // A slot nobody polls any more marks nothing either.
  EXPECT_FALSE(frame_wait_woken(200));
}

TEST_F(HttpClient, MisuseRaisesFatalAlerts) {
  EXPECT_EQ(http.net_check(6, "s.test", "/f", "f"), 0);
  EXPECT_EQ(http.net_check(-1, "s.test", "/f", "f"), 0);
  EXPECT_EQ(http.net_check(0, "s.test/", "/f", "f"), 0);
  EXPECT_EQ(http.net_check(0, "s.test", "f", "f"), 0);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 4u);
  EXPECT_EQ(alerts[0].lines[0], "Too many download objects requested!");
  EXPECT_EQ(alerts[0].type, 2);
  EXPECT_EQ(alerts[0].line, 232);
  EXPECT_EQ(alerts[2].lines[0], "net_check error! You have a dirchar at the end of the server name!");
  EXPECT_EQ(alerts[2].lines[3], "s.test/");
  EXPECT_EQ(alerts[2].line, 247);
  EXPECT_EQ(alerts[3].lines[1], "You should!");
  EXPECT_EQ(alerts[3].lines[3], "f");
  EXPECT_EQ(alerts[3].line, 248);
  for (int s = 0; s < http_slot_count; ++s) EXPECT_EQ(http.slots[s], nullptr);
}

TEST(HttpProxy, SuffixRules) {
  http.proxy_host = "proxy.local";
  http.proxy_port = 0x10000 + 3128;  // only the low 16 bits are a port
  gProxyExclude = {".lan", "exact.org"};
  EXPECT_TRUE(http.UseProxy("mirror.test", 80));
  EXPECT_STREQ(http.ProxyHost("mirror.test", 80), "proxy.local");
  EXPECT_EQ(http.ProxyPort("mirror.test", 80), 3128);
  EXPECT_FALSE(http.UseProxy("box.lan", 80));
  EXPECT_FALSE(http.UseProxy("exact.org", 80));
  EXPECT_TRUE(http.UseProxy("xact.org", 80));  // an entry longer than the host never matches
  EXPECT_TRUE(http.UseProxy("box.LAN", 80));   // compared byte for byte
  EXPECT_STREQ(http.ProxyHost("box.lan", 80), "box.lan");
  EXPECT_EQ(http.ProxyPort("box.lan", 81), 81);
  http.proxy_host.clear();
  EXPECT_FALSE(http.UseProxy("mirror.test", 80));
  http.proxy_port = 0;
  gProxyExclude.clear();
}
