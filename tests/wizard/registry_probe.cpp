// A monitoring client inside a real program: a library loaded with LD_PRELOAD that takes the
// program's call of exit(). By then every static initialiser of the program has run, so the
// registries hold all that the program's units register; the client opens the statistics
// registry, writes every statistic ("stat <kind> <name>") and every remote command
// ("command <id> <name>") to standard error, and invokes the commands that $SKY_PROBE_INVOKE
// names ('|'-separated) by their ids ("invoked <id> <name>" after each), before the program's
// own exit goes on. The program's symbols are found through its dynamic symbol table (the
// programs are linked with -rdynamic).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/memory/stats.h"

namespace {

bool named_in(const std::string& list, const char* name) {
  size_t start = 0;
  for (;;) {
    const size_t bar = list.find('|', start);
    if (list.compare(start, bar == std::string::npos ? std::string::npos : bar - start, name) == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

void probe() {
  UTL_stat::init_stats();
  for (const auto& kind : UTL_stat::all_stats())
    for (const UTL_stat* s : kind.second) std::fprintf(stderr, "stat %d %s\n", static_cast<int>(kind.first), s->name);
  const char* invoke = std::getenv("SKY_PROBE_INVOKE");
  for (const UTL_remote_cmd* c = UTL_remote_cmd::cmd_list; c; c = c->next)
    std::fprintf(stderr, "command %d %s\n", c->id, c->name);
  for (const UTL_remote_cmd* c = UTL_remote_cmd::cmd_list; c; c = c->next) {
    if (!invoke || !named_in(invoke, c->name)) continue;
    UTL_remote_cmd::invoke(nullptr, c->id);
    std::fprintf(stderr, "invoked %d %s\n", c->id, c->name);
  }
  std::fflush(stderr);
}

}  // namespace

extern "C" void exit(int status) noexcept {
  static bool probed = false;
  if (!probed) {
    probed = true;
    probe();
  }
  using exit_call = void (*)(int);
  reinterpret_cast<exit_call>(dlsym(RTLD_NEXT, "exit"))(status);
  std::abort();  // the real exit does not return
}
