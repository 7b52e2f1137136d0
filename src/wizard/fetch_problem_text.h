// What the search pages say while a fetch they wait for keeps failing: what went wrong, when the
// next try comes, and where a proxy is set. A failure must never read as progress.
#pragma once

#include <string>

#include "net/http_client.h"

// What went wrong, in one or two sentences, alone: for a fetch that is not tried again, and the
// start of fetch_problem_text. Translated, placeholders filled.
std::string fetch_problem_cause(const std::string& server, const http_outcome& failure);

// The page text for a failed fetch of a file from server (the name the user knows it by).
// failure is how the transfer ended; a transfer that ended well (done) brought a reply that is
// not what was asked for, which is what a network's sign-in page does. wait_seconds is the time
// left before the next try (0 or less: the try is under way). The last line says where the
// proxy is set (English, translated here): set_proxy_hint when the fetch went straight to the
// server, check_proxy_hint when it went through the proxy, which the user may have set just
// now. Translated, placeholders filled.
std::string fetch_problem_text(const std::string& server, const http_outcome& failure, double wait_seconds,
                               const char* set_proxy_hint, const char* check_proxy_hint);
