// The HTTP/1.1 client: six numbered transfer slots that the frame loop polls, each fetching one
// file with GET over a non-blocking socket straight into a local file, optionally through a
// proxy. Nothing here waits, apart from the host-name look-up when a transfer starts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/size_bound.h"

class PCSBSocket;

// Header names compare without regard to ASCII case, as HTTP defines them.
struct header_name_less {
  bool operator()(const std::string& a, const std::string& b) const;
};
using http_header_map = std::map<std::string, std::string, header_name_less>;

// How the last transfer of a slot ended, kept after net_check has freed the slot, so that a
// page can tell the user why a fetch failed.
struct http_outcome {
  enum kind_t {
    none,           // no transfer has ended on the slot yet
    done,           // the file arrived whole
    no_host,        // the name of the host (or of the proxy) could not be looked up
    no_connection,  // the host (or the proxy) refused or could not be reached
    http_error,     // the server answered with a status other than 2xx
    cut_off,        // the connection broke
    refused_request,  // the request holds what cannot be sent (a control character); never sent
    refused_reply,    // the answer came in a form this client does not read (no HTTP/1.x
                      // status line where one belongs, its framing, a header block past its
                      // bound, a body longer than announced)
    stalled,        // nothing, or too little, arrived for too long
    local_file,     // the local file could not be made or written; os_error says why
    too_large,      // the answer announced more bytes than the caller takes
  } kind = none;
  int status_code = 0;      // the server's status, when one came
  std::string status_text;  // its text ("Not Found")
  std::string server;       // the server the file was asked of
  std::string contacted;    // the host the connection went to: the server's, or the proxy's
  unsigned short port = 0;  // and its port
  bool via_proxy = false;
  int os_error = 0;  // for local_file: the system's error number (ENOSPC, EDQUOT, EACCES ...)
};

// One GET (or POST) transfer. Constructing it looks the host up and starts connecting;
// DoProcessing advances it by one non-blocking pass.
class down_class {
 public:
  // Where the transfer stands; every change happens in DoProcessing's switch.
  enum class phase {
    unreachable,       // never connected: unknown host or a refused request
    connecting,
    sending,           // request bytes still waiting for the socket
    awaiting_headers,  // reading status line and headers (interim blocks skipped)
    receiving_body,    // streaming the body into the file
    complete,          // the announced length is in, the connection closed
    failed,            // connection or protocol failure; `failure` says which
  };

  down_class(const char* server, unsigned short port, const char* path, bool is_post,
             const std::map<std::string, std::string>& headers, const char* body,
             int body_length, const char* local_file);
  ~down_class();
  down_class(const down_class&) = delete;
  down_class& operator=(const down_class&) = delete;

  void DoProcessing();
  // Handles bytes as if one receive had delivered them (the receive path of DoProcessing; the
  // response parser's fuzz target feeds it directly).
  void received(const char* data, size_t size);

  bool finished() const;
  bool succeeded() const;
  // The transfer state that the failure report prints: 0 no socket, 1 connecting, 2 socket
  // error, 3 closed, 4 sending, 5 receiving the body, 6 waiting for headers.
  int GetStat() const;
  bool IsDone() const { return GetStat() == 3; }
  bool IsComplete() const { return bytes_written == content_length; }
  bool IsErr() const;
  int GetOSErr() const;
  // Marks the socket for the frame's event wait, for the readiness this transfer needs next.
  void watch_socket() const;

  PCSBSocket* socket = nullptr;
  std::vector<char> outgoing;
  std::vector<char> incoming;
  bool headers_done = false;
  int status_code = 0;
  std::string status_text;
  http_header_map headers;
  int file = -1;  // the local file's descriptor while the body is written
  std::string local_path;
  // Whether this transfer opened a regular file at local_path for the body (created it, or took
  // it and emptied it), and which file that was: the one file it removes when it ends otherwise
  // than whole.
  bool opened_file = false;
  dev_t opened_device = 0;
  ino_t opened_inode = 0;
  int error = 0;
  int64_t content_length = -1;
  int64_t bytes_written = 0;
  // The most body bytes the caller takes: a final answer that announces more is refused before
  // its body is written. Set by net_check when the transfer starts.
  uint64_t body_limit = no_size_bound;
  double last_activity = 0;
  // Body bytes received since rate_window_start, for the rate floor.
  double rate_window_start = 0;
  int64_t rate_window_bytes = 0;

  phase state = phase::connecting;
  std::string failure;  // why a protocol-level failure happened, for the log
  // How it ended, for net_check's outcome: where it connected to and the kind of failure.
  http_outcome outcome;
  // The request this transfer serves, so that a slot can tell a different request apart.
  std::string server_name, remote_path, local_file_name;

 private:
  bool parse_header_block(std::string* problem);
  bool read_status_line(const std::string& line);
  std::string body_problem();
  bool store_body(const char* data, size_t size);
  int open_local_file();
  void fail(const std::string& why, http_outcome::kind_t kind = http_outcome::cut_off);
  void close_file();
  void remove_partial_file();
  size_t header_bytes = 0;  // header text consumed so far, for the size cap
  // The next line read begins a response block: the answer's first line, or the one after an
  // interim (1xx) block's blank line. Only an HTTP/1.x status line may stand there.
  bool awaiting_status = true;
};

// The client's transfer slots: 0 the server list, 1 the release directory, and from
// first_download_http_slot on the download scheduler's four streams.
constexpr int http_slot_count = 6;
constexpr int first_download_http_slot = 2;
// The transfer slot of download stream i (0..3).
constexpr int download_http_slot(int stream) { return first_download_http_slot + stream; }

// What a poll of a transfer slot says. After finished or failed the slot is free again.
enum net_check_result : int32_t {
  transfer_running = 0,
  transfer_finished = 1,  // the file is complete and closed
  transfer_failed = 2,    // failed or timed out
};

class http_class {
 public:
  http_class();

  // Polls slot 0..5: a net_check_result. One poll takes at most http_receive_size bytes of the
  // transfer's response. An answer that announces more than max_bytes (files/size_bound.h) fails
  // the transfer (http_outcome::too_large) with none of its body written; a body is never written
  // past the length it announced. max_bytes is taken when the transfer starts. A transfer that
  // fails leaves no part of a file behind: the local file it opened for the answer's body is
  // removed (a broken, stalled, overlong or unwritable body, an error page); a file it never
  // opened (it failed before an answer came, or refused the answer's headers) is left as it was.
  int net_check(int slot, const std::string& server, const std::string& path, const std::string& local,
                uint64_t max_bytes = no_size_bound);
  // Stops the slot's transfer, if any, and frees the slot. A file the transfer had opened for the
  // body is removed with it, as after a failure: a cancelled transfer is never whole (a finished
  // one has already left its slot), and no caller may take a part for the file. One it had not
  // opened yet stays as it was.
  void cancel(int slot);
  // Progress in percent; 0 for a free slot, -1 while the length is unknown.
  int percent_done(int slot);

  bool UseProxy(const char* host, unsigned short port);
  const char* ProxyHost(const char* host, unsigned short port);
  unsigned short ProxyPort(const char* host, unsigned short port);

  std::string proxy_host;       // preference "_proxy_host"
  std::string proxy_port_text;  // preference "_proxy_port"
  int proxy_port = 0;           // preference "_proxy_port_int"; 0 = no proxy
  // The servers' port when no proxy applies: 80, moved only by tests that cannot bind 80.
  unsigned short direct_port = 80;
  down_class* slots[http_slot_count];
  http_outcome last_outcome[http_slot_count];

 private:
  // Frees the slot after its transfer ended, keeping how in last_outcome.
  void end_transfer(int slot, http_outcome::kind_t kind);
};

extern http_class http;

// Host-name suffixes that bypass the proxy.
extern std::vector<std::string> gProxyExclude;

// How long a transfer may go without progress, and the rate it must keep up, before net_check
// gives up on it: the idle and rate limits of retry_policy (net/retry_policy.h).
// The largest header block accepted; more is taken as a broken or hostile peer.
constexpr size_t http_header_limit = 65536;
// One poll of a transfer receives up to this many bytes, in one read, and writes them to the file
// in one write: large reads cost far less per byte than many small ones, and the bound keeps a
// frame's pass over four fast transfers near a millisecond.
constexpr size_t http_receive_size = 256 * 1024;
