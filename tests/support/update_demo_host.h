// The update the run command shows, made by its own tool (tests/support/update_demo): both
// releases built by our builder, nginx serving the update host and two mirrors, the outdated
// installation. A program started with prefs_args() reaches that host through its proxy
// settings. Stopped when it goes out of scope.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_tree.h"

struct update_demo {
  temp_tree dir;
  std::string tool = SKY_BINARY_DIR "/tests/support/sky_update_demo";
  std::string port, host, install;

  bool prepare(std::string* problem) {
    process_result r = run_process({tool, "prepare", dir.path()});
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
      const std::string key = line.substr(0, eq);
      if (key == "SKY_DEMO_PORT") port = value;
      else if (key == "SKY_DEMO_HOST") host = value;
      else if (key == "SKY_DEMO_INSTALL") install = value;
    }
    *problem = r.err + r.out;
    return r.exit_code == 0 && !port.empty() && !install.empty();
  }
  // The command-line settings that send the program's requests to this host.
  std::vector<std::string> prefs_args() const {
    return {"--pref:_proxy_host=127.0.0.1", "--pref:_proxy_port_int=" + port, "--pref:_update_host=" + host};
  }
  // The web updater's arguments for the sample installation, in English, against this host.
  std::vector<std::string> updater_args() const {
    std::vector<std::string> args = {"-path", install, "--lang=en"};
    for (const std::string& a : prefs_args()) args.push_back(a);
    return args;
  }
  process_result check() { return run_process({tool, "check", dir.path()}); }
  ~update_demo() { run_process({tool, "stop", dir.path()}); }
};
