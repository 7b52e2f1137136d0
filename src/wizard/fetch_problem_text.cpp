/*
 * Builds the translated text that the search pages show when a fetch fails. fetch_problem_cause
 * turns the outcome kind into one sentence, naming either the server or the proxy, and
 * fetch_problem_text adds when the next try comes and a proxy hint.
 */
#include "wizard/fetch_problem_text.h"

#include <cmath>

#include "runtime/shell_services.h"
#include "wizard/disk_space_report.h"
#include "wizard/page_calls.h"

namespace {

std::string tr(const char* english) { return UTL_translate_string(english); }

}  // namespace

std::string fetch_problem_cause(const std::string& server, const http_outcome& f) {
  // The proxy's name comes from the host that was actually contacted, and it is used only when the
  // fetch went through the proxy.
  const std::string proxy = f.contacted;
  const std::string port = std::to_string(f.port);
  // Any kind without its own case falls to the default and reads as a broken-off connection.
  switch (f.kind) {
    case http_outcome::no_host:
      return f.via_proxy ? page_sub(tr("I could not find the address of the proxy %1:host%."), {proxy})
                         : page_sub(tr("I could not find the address of %1:host%."), {server});
    case http_outcome::no_connection:
      return f.via_proxy
                 ? page_sub(tr("I could not connect to the proxy %1:host% on port %2:port%."), {proxy, port})
                 : page_sub(tr("I could not connect to %1:host%."), {server});
    case http_outcome::http_error: {
      // The status is the code plus the server's reason text when there is one: 404 with "Not
      // Found" gives "404 Not Found".
      std::string status = std::to_string(f.status_code);
      if (!f.status_text.empty()) status += " " + f.status_text;
      return page_sub(tr("%1:host% answered with the error \"%2:status%\"."), {server, status});
    }
    case http_outcome::stalled: return page_sub(tr("%1:host% did not answer in time."), {server});
    case http_outcome::local_file:
      return page_sub(tr("I could not save what %1:host% sent on this computer."), {server});
    case http_outcome::too_large:
      return page_sub(tr("%1:host% sent a much larger file than expected, so I did not keep it."), {server});
    case http_outcome::refused_request:
      return page_sub(tr("I did not ask %1:host%: the request holds characters that cannot be sent."), {server});
    case http_outcome::refused_reply:
      return page_sub(tr("%1:host% answered in a form I cannot read."), {server});
    case http_outcome::done:
      return page_sub(tr("%1:host% answered with a page that is not what I asked for. A network that wants you to "
                         "sign in first (in a hotel or an airport, say) answers like this: sign in with your web "
                         "browser, and I will get through."),
                      {server});
    default: return page_sub(tr("The connection to %1:host% broke off."), {server});
  }
}

std::string fetch_problem_text(const std::string& server, const http_outcome& failure, double wait_seconds,
                               const char* set_proxy_hint, const char* check_proxy_hint) {
  // The wait is rounded up because time_str truncates. 0.2 s left reads "1 second", not "0
  // seconds", and 130.5 s becomes 131, which reads "2 minutes".
  const std::string when = wait_seconds > 0
                               ? page_sub(tr("I will try again in %1:time%."), {time_str(std::ceil(wait_seconds))})
                               : tr("I am trying again now.");
  // The hints arrive in English and are translated here. The one chosen depends on whether this
  // try went through the proxy.
  return fetch_problem_cause(server, failure) + " " + when + "\n\n" + tr(failure.via_proxy ? check_proxy_hint : set_proxy_hint);
}
