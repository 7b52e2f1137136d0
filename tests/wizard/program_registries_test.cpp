// The four programs as a monitoring client sees them: the statistics and remote commands that
// units of the program register from file-level objects are in the program's registries once
// its static initialisers have run, and the commands run when the client invokes them by id.
// A unit that nothing else calls is linked all the same. The client (registry_probe.cpp) is
// loaded into each real program, started from a folder of its own with "--cmnds=all", which
// prints the command registry and ends the program through exit() during start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/temp_tree.h"

namespace {

TEST(ProgramRegistries, EveryProgramRegistersItsStatisticsAndCommands) {
  // What the programs' units register, as the client prints it (kinds: 0 memory, 2 perf).
  const char* const wanted[] = {
      "command Dump Memory Info",
      "command Reload Pixel Shaders...",
      "stat 0 memory/chunky_buffers",
      "stat 2 fbo/flush_per_frame",
      "stat 0 memory/lazy_pools",
      "stat 2 perf/kill_cull",
  };
  // A sanitizer runtime must come first among the libraries; the client comes before it here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";

  for (const char* program :
       {"skyrill-installer", "skyrill-demo-installer", "skyrill-disc-installer", "skyrill-release-builder"}) {
    SCOPED_TRACE(program);
    temp_tree dir;
    const std::string exe = dir.path() + program;
    std::filesystem::copy_file(std::string(SKY_BINARY_DIR "/src/") + program, exe);
    process_result r = run_process({exe, "--cmnds=all"}, "",
                                   {std::string("LD_PRELOAD=") + SKY_REGISTRY_PROBE,
                                    "SKY_PROBE_INVOKE=Dump Memory Info|Reload Pixel Shaders...",
                                    "ASAN_OPTIONS=" + asan_options, "DISPLAY=", "WAYLAND_DISPLAY="},
                                   dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("sim/-none-/-none-"), std::string::npos) << r.out;

    // The client's lines without the commands' ids, which follow the order of registration.
    std::string seen;
    for (size_t at = 0; at < r.err.size();) {
      size_t end = r.err.find('\n', at);
      if (end == std::string::npos) end = r.err.size();
      std::string line = r.err.substr(at, end - at);
      at = end + 1;
      if (line.rfind("command ", 0) == 0 || line.rfind("invoked ", 0) == 0)
        line = line.substr(0, 8) + line.substr(line.find(' ', 8) + 1);
      seen += line + "\n";
    }
    for (const char* w : wanted) EXPECT_NE(seen.find(std::string(w) + "\n"), std::string::npos) << w << "\n" << r.err;

    // Both commands ran in the program: the memory report, written beside it, and the shader
    // reload, which finds no shader to rebuild.
    EXPECT_NE(seen.find("invoked Dump Memory Info\n"), std::string::npos) << r.err;
    EXPECT_NE(seen.find("invoked Reload Pixel Shaders...\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_whole_file(dir.path() + "MemoryLog.txt").rfind("dump_mem_stats: Remote Commanded Dump\n", 0), 0u);
  }
}

}  // namespace
